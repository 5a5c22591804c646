/*
 * Turns each finished rewrite into a journal record and appends the whole group in one call, ahead
 * of the renames. A record joins the archive's absolute path, the version of the new file and the
 * rewrite's change.
 */
#include "util/rewrite/journal_rewrites.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "util/failure.h"
#include "util/file_id.h"
#include "util/journal/run_journal.h"
#include "util/rewrite/archive_rewrite.h"

namespace {

// An undo may run from another folder: the journal names archives by
// absolute paths, made without resolving links, as the run met them.
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // A path that cannot be made absolute is recorded as it was given.
  return error ? path : absolute.string();
}

JournalRecord RecordOf(const ArchiveRewrite& rewrite) {
  struct stat left {};
  // Asks the open descriptor, not the temporary name, so the record describes the very file that
  // was written.
  if (::fstat(rewrite.new_file(), &left) != 0) {
    RaiseSystemFailure(FailureKind::kJournalUnwritable, rewrite.temporary_path(),
                       "cannot be examined for the run's journal", errno);
  }
  return {AbsolutePath(rewrite.archive().path()), FileVersion::Of(left), rewrite.change()};
}

}  // namespace

void JournalBeforeRenames(std::span<ArchiveRewrite* const> rewrites) {
  RunJournal* journal = ActiveRunJournal();
  if (journal == nullptr || rewrites.empty()) return;
  std::vector<JournalRecord> records;
  records.reserve(rewrites.size());
  try {
    // Every record is built before the append: if one fails, none of the group reaches the
    // journal.
    for (const ArchiveRewrite* rewrite : rewrites) records.push_back(RecordOf(*rewrite));
    journal->Append(records);
  } catch (const FailureError& error) {
    RaiseFailure(FailureKind::kJournalUnwritable, "",
                 "the run's journal cannot be written (" + error.failure().Describe() +
                     "); nothing is renamed, the archive is not rewritten, and the run stops "
                     "(--keep none runs without a journal)");
  }
}
