#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "util/failure.h"

class ArchiveRewrite;

// Commits finished rewrites (ArchiveRewrite::Finish) together, so that a
// run over many archives pays the disk's flush latency once per group
// rather than once per archive, with the promises of a single commit:
//
//  1. The new files are flushed to disk together (SyncEach). If any flush
//     fails, every rewrite of the group fails and no archive is touched: a
//     disk that failed one flush cannot be trusted with the others.
//  1a. What each rewrite replaces is written to the run's journal and made
//     durable (JournalBeforeRenames); when it cannot be, the Failure is
//     raised and no archive is touched.
//  2. Each new file is renamed over its archive, in order, after its own
//     check that both names still lead to the files of this rewrite
//     (ArchiveRewrite::Replace). A failure there is that archive's alone.
//  3. Each folder renamed in, once, and the renamed files that took their
//     archive's attributes only at the rename (a file system without the
//     temporary file's mark), are flushed together: only then is a rename
//     sure to survive a power cut. Until then each replaced file is held
//     open, so that its blocks cannot be reused while the old name may
//     still lead to them.
//  4. Each renamed rewrite completes (ArchiveRewrite::Complete).
//
// Returns, for each rewrite in order, the Failure that kept it from being
// committed (the rewrite then still holds its temporary file, which its
// destructor removes) or that left it renamed but not surely durable; nothing
// for a rewrite committed in full. Telling of hard links is the caller's.
//
// `renamed`, when given, is called with the place of each rewrite renamed
// over its archive, as one step with the rename for signals: an
// interruption comes before both or after both, so that what it reports as
// renamed is exactly what was.
std::vector<std::optional<Failure>> CommitTogether(std::span<ArchiveRewrite* const> rewrites,
                                                   const std::function<void(std::size_t)>& renamed = {});

// Finishes one rewrite (ArchiveRewrite::Finish) and commits it as a group of
// one, with the same promises; raises the Failure that kept it from being
// committed in full.
void CommitAlone(ArchiveRewrite& rewrite);
