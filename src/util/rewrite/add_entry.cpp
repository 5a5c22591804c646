#include "util/rewrite/add_entry.h"

#include <algorithm>

#include "util/archive/opened_archive.h"
#include "util/archive/read_entry.h"
#include "util/report/messages.h"
#include "util/rewrite/rewrite_entries.h"

namespace {

// For the run's journal: the document that the new entry replaces, if any.
ArchiveChange DocumentReplaced(OpenedArchive& archive, const std::string& file_name) {
  const std::vector<ZipEntry>& entries = archive.reader().entries();
  const bool present =
      std::any_of(entries.begin(), entries.end(), [&](const ZipEntry& entry) { return entry.name == file_name; });
  std::optional<std::string> previous;
  if (present) previous = GetZippedFileByte(archive, file_name);
  return {{}, {}, {{JournalName{file_name, true}, std::move(previous)}}};
}

}  // namespace

bool AddFileToZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data) {
  try {
    ArchiveChange change = DocumentReplaced(archive, file_name);
    // Every entry named file_name gives way to the new one. Names are
    // compared decoded and written as the entry stored them.
    std::unique_ptr<ArchiveRewrite> rewrite = RewriteArchiveEntries(
        archive,
        [&](std::size_t /*index*/, const ZipEntry& entry) -> std::optional<ZipNameBytes> {
          if (entry.name == file_name) return std::nullopt;
          return entry.NameToWrite();
        },
        AddedEntry{file_name, file_data});
    rewrite->Journal(std::move(change));
    archive.Commit(std::move(rewrite));
    return true;
  } catch (const FailureError& error) {
    // A journal that cannot be written stops the run, not only this archive.
    if (error.failure().kind == FailureKind::kJournalUnwritable) throw;
    ZipUpdateFailed(error.failure());
    return false;
  }
}

bool AddFileToZip(const std::string& zip_path, const std::string& file_name, std::string_view file_data) {
  try {
    OpenedArchive archive(zip_path);
    return AddFileToZip(archive, file_name, file_data);
  } catch (const FailureError& error) {
    ZipUpdateFailed(error.failure());
    return false;
  }
}
