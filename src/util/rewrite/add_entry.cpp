#include "util/rewrite/add_entry.h"

#include <algorithm>

#include "util/archive/opened_archive.h"
#include "util/report/messages.h"
#include "util/rewrite/commit_holding.h"
#include "util/rewrite/rewrite_entries.h"
#include "util/zip/reader.h"

bool AddFileToZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data) {
  return AddFileToZip(archive, file_name, file_data, file_name);
}

bool AddFileToZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data,
                  const std::string& replaced_name) {
  try {
    // Every entry named file_name or replaced_name gives way to the new one.
    // Names are compared decoded and written as the entry stored them.
    CommitOrHold(archive, RewriteArchiveEntries(
                              archive,
                              [&](std::size_t /*index*/, const ZipEntry& entry) -> std::optional<ZipNameBytes> {
                                if (entry.name == file_name || entry.name == replaced_name) return std::nullopt;
                                return entry.NameToWrite();
                              },
                              AddedEntry{file_name, file_data}));
    return true;
  } catch (const FailureError& error) {
    ZipUpdateFailed(error.failure());
    return false;
  }
}

bool ReplaceFileInZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data) {
  try {
    const std::vector<ZipEntry>& entries = archive.reader().entries();
    const auto first =
        std::find_if(entries.begin(), entries.end(), [&](const ZipEntry& entry) { return entry.name == file_name; });
    AddedEntry added{file_name, file_data};
    if (first != entries.end()) added.at = static_cast<std::size_t>(first - entries.begin());
    CommitOrHold(archive, RewriteArchiveEntries(
                              archive,
                              [&](std::size_t /*index*/, const ZipEntry& entry) -> std::optional<ZipNameBytes> {
                                if (entry.name == file_name) return std::nullopt;
                                return entry.NameToWrite();
                              },
                              added));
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
