#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/journal/archive_change.h"
#include "util/journal/journal_codec.h"
#include "util/journal/keep_rule.h"

// A kept run as its journal tells it.
struct KeptRun {
  RunHeader header;
  std::size_t archives = 0;  // distinct archives it changed
};

// The kept runs in the journal folder, oldest first. A missing folder holds
// none. Raises a Failure of kind kJournalUnwritable when the folder cannot
// be read safely.
std::vector<KeptRun> ListKeptRuns(const std::string& folder);

// The records of the run named `id` ("last": the newest), in the order
// they were written; nothing when there is no such run.
struct LoadedRun {
  RunHeader header;
  std::vector<JournalRecord> records;
};
std::optional<LoadedRun> LoadKeptRun(const std::string& folder, const std::string& id);

// Removes the journals that `rule` does not keep; `now_epoch` is this
// moment in seconds since 1970.
void PruneKeptRuns(const std::string& folder, const KeepRule& rule, long long now_epoch);
