#include "util/rewrite/add_entry.h"

#include "util/archive/opened_archive.h"
#include "util/report/messages.h"
#include "util/rewrite/rewrite_entries.h"

bool AddFileToZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data) {
  try {
    // Every entry named file_name gives way to the new one. Names are
    // compared decoded and written as the entry stored them.
    auto rewrite = RewriteArchiveEntries(
        archive,
        [&](std::size_t /*index*/, const ZipEntry& entry) -> std::optional<ZipNameBytes> {
          if (entry.name == file_name) return std::nullopt;
          return entry.NameToWrite();
        },
        AddedEntry{file_name, file_data});
    if (rewrite) archive.Commit(std::move(rewrite));  // none in a dry run
    return true;
  } catch (const FailureError& error) {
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
