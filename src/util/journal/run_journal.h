#pragma once

#include <span>
#include <string>
#include <vector>

#include "util/journal/archive_change.h"
#include "util/journal/journal_codec.h"
#include "util/unique_fd.h"

// The journal of one run: a file "{id}.journal" in the journal folder
// (journal_folder.h), mode 0600, holding the run's header and one record per
// rewrite, written before that rewrite is renamed over its archive. The file
// is created with the first record, so a run that changes nothing leaves no
// journal.
class RunJournal {
 public:
  RunJournal(std::string folder, RunHeader header);

  // Appends the records and makes them durable. Raises a Failure of kind
  // kJournalUnwritable naming the journal when they cannot be; the run must
  // then rename nothing more.
  void Append(std::span<const JournalRecord> records);

  const std::string& id() const { return header_.id; }
  bool written() const { return file_.is_open(); }

 private:
  void Create();

  std::string folder_path_;
  RunHeader header_;
  std::string path_;
  UniqueFd folder_;
  UniqueFd file_;
};

// The journal that the commits of this process write to, or none (a run
// that keeps no journal, or code run outside a run, such as the tests of
// the rewrite itself).
void UseRunJournal(RunJournal* journal);
RunJournal* ActiveRunJournal();

// A new run's name: its start in UTC, "YYYYMMDD-HHMMSS-uuuuuu", so that the
// names sort as the runs started.
std::string NewRunId();
