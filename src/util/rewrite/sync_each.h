#pragma once

#include <span>
#include <vector>

// Flushes every file to disk (fsync), a few at a time from worker threads
// started once per run: a disk serves parallel flushes together, where one
// thread would wait for each in turn. Returns each file's errno, 0 for a
// file flushed. The workers never take the interrupting signals, which stay
// with the calling thread. Called from one thread at a time.
std::vector<int> SyncEach(std::span<const int> files);
