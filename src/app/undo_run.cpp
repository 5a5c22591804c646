/*
 * Takes a kept run back one archive at a time. The loaded records are grouped by archive path,
 * each archive's present file version is matched against the versions its records left, and the
 * records still in force become one plan, carried out by one journaled rewrite. A missing or
 * changed archive is reported and passed over, and a failure within one archive is reported there,
 * except an unwritable journal, which is thrown on. The exit status is read from the log's failure
 * state, since the steps for an archive return nothing.
 */
#include "app/undo_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/archive_outcome.h"
#include "app/undo_plan.h"
#include "util/archive/opened_archive.h"
#include "util/archive/read_entry.h"
#include "util/failure.h"
#include "util/file_id.h"
#include "util/journal/kept_runs.h"
#include "util/report/log.h"
#include "util/report/messages.h"
#include "util/rewrite/archive_rewrite.h"
#include "util/rewrite/commit_holding.h"
#include "util/rewrite/rewrite_entries.h"
#include "util/zip/reader.h"

namespace {

// One archive's records, in the order the run wrote them.
struct ArchiveRecords {
  std::string archive;
  std::vector<JournalRecord> records;
};

// Groups keep the order in which their archives first appear: records for A, B, A give A with two
// records, then B with one.
std::vector<ArchiveRecords> ByArchive(std::vector<JournalRecord> records) {
  std::vector<ArchiveRecords> archives;
  for (JournalRecord& record : records) {
    auto known = std::find_if(archives.begin(), archives.end(),
                              [&](const ArchiveRecords& seen) { return seen.archive == record.archive; });
    // The path is copied into the new group before the record is moved from below. The iterator is
    // taken anew from insert, because growing the vector may invalidate the old one.
    if (known == archives.end()) known = archives.insert(archives.end(), {record.archive, {}});
    known->records.push_back(std::move(record));
  }
  return archives;
}

// How many of the records are still in force: those up to the last whose
// file the archive still is. A later record whose rename never happened (its
// group failed) is passed over; none matching means the archive changed.
std::size_t RecordsInForce(const OpenedArchive& archive, const std::vector<JournalRecord>& records) {
  const FileVersion now = FileVersion::Of(archive.baseline());
  // Searches from the newest record down. With three records where the third was never renamed
  // into place, records[1].left matches and the result is 2.
  for (std::size_t count = records.size(); count > 0; --count) {
    if (records[count - 1].left == now) return count;
  }
  return 0;
}

void RestoreArchive(OpenedArchive& archive, std::span<const JournalRecord> records) {
  const UndoPlan plan = PlanUndo(archive.reader().entries(), records,
                                 [&](const std::string& name) { return GetZippedFileByte(archive, name); });
  std::optional<AddedEntry> added;
  if (plan.added) added = AddedEntry{plan.added->name, plan.added->data};
  std::unique_ptr<ArchiveRewrite> rewrite = RewriteArchiveEntries(
      archive,
      [&](std::size_t index, const ZipEntry& /*entry*/) -> std::optional<ZipNameBytes> {
        // name_of has one slot for each current entry, in the same order, so the entry's index is
        // enough; an empty slot leaves the entry out.
        if (!plan.name_of[index]) return std::nullopt;
        return ZipNameBytes{plan.name_of[index]->bytes, plan.name_of[index]->utf8};
      },
      added);
  // The inverse must be handed over before the commit, as it describes what the commit is about to
  // replace.
  rewrite->Journal(plan.inverse);
  CommitAtOnce(*rewrite);
  ArchiveRestored(archive.path(), plan.not_restored);
}

void UndoArchive(const ArchiveRecords& archive_records) {
  const std::string& path = archive_records.archive;
  struct stat status {};
  // Checked before opening, so that an archive that is gone counts as changed instead of raising a
  // failure.
  if (::stat(path.c_str(), &status) != 0) {
    ArchiveChangedSince(path);
    return;
  }
  try {
    OpenedArchive archive(path);
    const std::size_t in_force = RecordsInForce(archive, archive_records.records);
    if (in_force == 0) {
      ArchiveChangedSince(path);
      return;
    }
    RestoreArchive(archive, std::span(archive_records.records).first(in_force));
  } catch (FailureError& error) {
    if (error.failure().kind == FailureKind::kJournalUnwritable) throw;
    error.NameSubjectIfUnnamed(path);
    UndoFailed(error.failure());
  }
}

}  // namespace

int UndoRun(const std::string& run, const std::string& folder, std::string_view prog) {
  std::optional<LoadedRun> loaded;
  try {
    loaded = LoadKeptRun(folder, run);
  } catch (const FailureError& error) {
    JournalFailed(prog, error.failure());
    return 1;
  }
  if (!loaded) {
    NoKeptRun(prog, run, folder);
    return 1;
  }
  UndoStarting(loaded->header.id);
  bool run_ended = false;
  for (const ArchiveRecords& archive : ByArchive(std::move(loaded->records))) {
    const Outcome outcome = ProcessOrReport(archive.archive, prog, [&] { UndoArchive(archive); });
    run_ended = outcome == Outcome::kRunEnds;
    if (run_ended || LogLossPending()) break;
  }
  if (const auto lost = TakeLogLoss()) LogLinesLost(prog, *lost);
  return run_ended || AnyFailureLogged() ? 1 : 0;
}
