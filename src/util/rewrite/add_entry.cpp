#include "util/rewrite/add_entry.h"

#include <algorithm>

#include "util/archive/opened_archive.h"
#include "util/archive/read_entry.h"
#include "util/report/messages.h"
#include "util/rewrite/commit_holding.h"
#include "util/rewrite/rewrite_entries.h"
#include "util/zip/reader.h"

namespace {

// What stood under `name` before, for the run's journal; nothing when no
// entry has that name.
std::optional<std::string> PreviousContent(OpenedArchive& archive, const std::string& name) {
  const std::vector<ZipEntry>& entries = archive.reader().entries();
  const bool present =
      std::any_of(entries.begin(), entries.end(), [&](const ZipEntry& entry) { return entry.name == name; });
  if (!present) return std::nullopt;
  return GetZippedFileByte(archive, name);
}

// For the run's journal: the document under the new entry's name before, and
// the one of another name that gives way to it, if any.
ArchiveChange DocumentsReplaced(OpenedArchive& archive, const std::string& file_name,
                                const std::string& replaced_name) {
  ArchiveChange change;
  change.documents.push_back({JournalName{file_name, true}, PreviousContent(archive, file_name)});
  if (replaced_name != file_name) {
    if (std::optional<std::string> previous = PreviousContent(archive, replaced_name)) {
      change.documents.push_back({JournalName{replaced_name, true}, std::move(previous)});
    }
  }
  return change;
}

// Commits (or hands to the batch) a rewrite that carries its journal record;
// a dry run plans the rewrite and has none.
// A journal that cannot be written stops the run, not only this archive.
bool CommitJournaled(OpenedArchive& archive, ArchiveChange change,
                     const std::function<std::unique_ptr<ArchiveRewrite>()>& rewrite_archive) {
  try {
    std::unique_ptr<ArchiveRewrite> rewrite = rewrite_archive();
    if (!rewrite) return true;  // none in a dry run
    rewrite->Journal(std::move(change));
    CommitOrHold(archive, std::move(rewrite));
    return true;
  } catch (const FailureError& error) {
    if (error.failure().kind == FailureKind::kJournalUnwritable) throw;
    ZipUpdateFailed(error.failure());
    return false;
  }
}

// Rewrites the archive with file_data stored as file_name: every entry named
// file_name or replaced_name gives way to it. With `in_place` it takes the
// place of the first entry named file_name, otherwise it is stored last.
bool StoreEntry(OpenedArchive& archive, const std::string& file_name, std::string_view file_data,
                const std::string& replaced_name, bool in_place) {
  AddedEntry added{file_name, file_data};
  ArchiveChange change;
  try {
    change = DocumentsReplaced(archive, file_name, replaced_name);
    if (in_place) {
      const std::vector<ZipEntry>& entries = archive.reader().entries();
      const auto first =
          std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& entry) { return entry.name == file_name; });
      if (first != entries.end()) added.at = static_cast<std::size_t>(first - entries.begin());
    }
  } catch (const FailureError& error) {
    ZipUpdateFailed(error.failure());
    return false;
  }
  // Names are compared decoded and written as the entry stored them.
  return CommitJournaled(archive, std::move(change), [&] {
    return RewriteArchiveEntries(
        archive,
        [&](std::size_t /*index*/, const ZipEntry& entry) -> std::optional<ZipNameBytes> {
          if (entry.name == file_name || entry.name == replaced_name) return std::nullopt;
          return entry.NameToWrite();
        },
        added);
  });
}

}  // namespace

bool AddFileToZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data) {
  return AddFileToZip(archive, file_name, file_data, file_name);
}

bool AddFileToZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data,
                  const std::string& replaced_name) {
  return StoreEntry(archive, file_name, file_data, replaced_name, /*in_place=*/false);
}

bool ReplaceFileInZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data) {
  return StoreEntry(archive, file_name, file_data, file_name, /*in_place=*/true);
}
