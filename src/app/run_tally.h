#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "util/report/archive_record.h"

// How an archive's processing ended, for the summary.
enum class ArchiveResult { kUpdated, kCreated, kUnchanged, kFailed };
ArchiveResult ResultOf(const ArchiveRecord& record, bool failed);

// The counts of a run's archives.
struct RunTally {
  std::size_t archives = 0, updated = 0, created = 0, unchanged = 0, failed = 0;
  // For every value option whose expression was applied: the archives in
  // which it matched nothing.
  std::map<std::string, std::size_t> unmatched;
};
