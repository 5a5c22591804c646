/*
 * Takes a batch of finished rewrites from temporary files to renamed archives that survive a power
 * cut. CommitTogether runs the steps in a fixed order: flush the new files, write the journal,
 * rename one by one, flush the renames, complete. The steps share one results vector, where a
 * rewrite's slot has the same index as the rewrite and stays empty while nothing has failed. A
 * Failure before the first rename stops the whole group; a later one is noted per rewrite while
 * the others go on.
 */
#include "util/rewrite/group_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "util/failure.h"
#include "util/file_id.h"
#include "util/interruption_signals.h"
#include "util/rewrite/archive_rewrite.h"
#include "util/rewrite/journal_rewrites.h"
#include "util/rewrite/sync_each.h"
#include "util/unique_fd.h"

namespace {

Failure SyncFailure(const ArchiveRewrite& rewrite, int error) {
  return SystemFailure(FailureKind::kArchiveUnsafe, rewrite.temporary_path(), "cannot sync to disk", error);
}

// For a rewrite whose own flush succeeded: `error` is the errno of another file in the group.
Failure GroupSyncFailure(const ArchiveRewrite& rewrite, int error) {
  return {FailureKind::kArchiveUnsafe, rewrite.temporary_path(),
          "not renamed: a temporary file written with it could not be synced to disk (" + SystemErrorText(error) +
              "); the archive is not rewritten",
          error};
}

// Names the archive, not the temporary file as the two above do, because the rename has already
// happened by then.
Failure NotDurable(const ArchiveRewrite& rewrite, int error) {
  return {FailureKind::kArchiveUnsafe, rewrite.archive().path(),
          "replaced, but the change could not be synced to disk (" + SystemErrorText(error) +
              "); it may not survive a power cut",
          error};
}

// 1. Every new file on disk, or none renamed.
bool FlushNewFiles(std::span<ArchiveRewrite* const> rewrites, std::vector<std::optional<Failure>>& results) {
  std::vector<int> files;
  files.reserve(rewrites.size());
  for (const ArchiveRewrite* rewrite : rewrites) files.push_back(rewrite->new_file());
  const std::vector<int> errors = SyncEach(files);
  int first_error = 0;
  // Keeps the first errno that is not 0: errors of {0, 5, 28} give 5, so rewrite 0 is told of 5
  // while 1 and 2 report their own.
  for (const int error : errors) first_error = first_error != 0 ? first_error : error;
  if (first_error == 0) return true;
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    results[i] = errors[i] != 0 ? SyncFailure(*rewrites[i], errors[i]) : GroupSyncFailure(*rewrites[i], first_error);
  }
  return false;
}

// A folder renamed in, as a file that can be flushed: the archive's
// descriptor of it only names it.
struct FolderToSync {
  FileId identity;
  UniqueFd opened;
  // Meaningful only while `opened` is open; a folder that could not be opened has no place there.
  std::size_t file;  // its place among the files flushed
};

// 3. The renamed files and their folders, each folder once, flushed
// together. A folder that cannot be opened for reading (write and search
// permission alone) is covered by flushing its whole file system instead.
void FlushRenames(std::span<ArchiveRewrite* const> rewrites, std::vector<std::optional<Failure>>& results) {
  std::vector<int> files;
  // Grows in step with `files`. Two rewrites in one folder, the first needing its own flush, give
  // files {new file 0, folder} and decides {{0}, {0, 1}}.
  std::vector<std::vector<std::size_t>> decides;  // for each file flushed, the rewrites it makes durable
  std::vector<FolderToSync> folders;
  std::vector<std::size_t> unreadable_folder;
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    // Its rename failed, so there is nothing to make durable.
    if (results[i]) continue;
    if (!rewrites[i]->attributes_flushed_with_data()) {
      files.push_back(rewrites[i]->new_file());
      decides.push_back({i});
    }
    const int folder = rewrites[i]->archive().folder();
    struct stat status {};
    if (::fstat(folder, &status) != 0) {
      results[i] = NotDurable(*rewrites[i], errno);
      continue;
    }
    auto known = std::find_if(folders.begin(), folders.end(),
                              [&](const FolderToSync& seen) { return seen.identity == FileId::Of(status); });
    if (known == folders.end()) {
      // Opening "." through the descriptor reaches the same folder even if its path has changed
      // meanwhile.
      UniqueFd opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (opened.is_open()) {
        files.push_back(opened.get());
        decides.emplace_back();
      }
      known = folders.insert(folders.end(), {FileId::Of(status), std::move(opened), files.size() - 1});
    }
    if (known->opened.is_open()) {
      decides[known->file].push_back(i);
    } else {
      unreadable_folder.push_back(i);
    }
  }
  // `folders` still owns the opened descriptors here, so the plain numbers in `files` remain
  // valid.
  const std::vector<int> errors = SyncEach(files);
  for (std::size_t at = 0; at < files.size(); ++at) {
    if (errors[at] == 0) continue;
    for (const std::size_t i : decides[at]) {
      // A rewrite can depend on two flushes, its file's and its folder's; the first failure is the
      // one kept.
      if (!results[i]) results[i] = NotDurable(*rewrites[i], errors[at]);
    }
  }
  for (const std::size_t i : unreadable_folder) {
    if (!results[i] && ::syncfs(rewrites[i]->new_file()) != 0) results[i] = NotDurable(*rewrites[i], errno);
  }
}

}  // namespace

std::vector<std::optional<Failure>> CommitTogether(std::span<ArchiveRewrite* const> rewrites,
                                                   const std::function<void(std::size_t)>& renamed_one) {
  std::vector<std::optional<Failure>> results(rewrites.size());
  if (rewrites.empty()) return results;
  if (!FlushNewFiles(rewrites, results)) return results;
  JournalBeforeRenames(rewrites);
  // Kept apart from `results`, since a rewrite can be renamed and still fail to become durable; it
  // must be completed all the same.
  std::vector<bool> renamed(rewrites.size(), false);
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    try {
      // Lives for one turn of the loop, so a waiting signal is delivered between two archives and
      // not after the whole group.
      const InterruptionsDeferred deferred;
      rewrites[i]->Replace();
      renamed[i] = true;
      if (renamed_one) renamed_one(i);
    } catch (const FailureError& error) {
      results[i] = error.failure();
    }
  }
  FlushRenames(rewrites, results);
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    if (renamed[i]) rewrites[i]->Complete();
  }
  return results;
}

void CommitAlone(ArchiveRewrite& rewrite) {
  rewrite.Finish();
  // The group has one member, so the returned vector has exactly one slot for front() to read.
  ArchiveRewrite* const group[] = {&rewrite};
  if (const std::optional<Failure> failure = CommitTogether(group).front()) RaiseFailure(*failure);
}
