#include "util/archive_rewrite.h"
#include "util/copy_zip_entry.h"
#include "util/entry_bounds.h"
#include "util/messages.h"
#include "util/zip.h"
#include "util/zip/overlap_check.h"
#include "util/zip/reader.h"

bool AddFileToZip(const std::string& zip_path, const std::string& file_name, std::string_view file_data) {
  try {
    ZipReader source(zip_path);
    RefuseOverlappingEntries(source);
    RefuseUnboundedRewrite(source, zip_path, NewEntrySize(file_name, file_data.size()));
    ArchiveRewrite rewrite(zip_path);
    // Entries are copied by position, so entries that share a name each keep
    // their own content; every entry named file_name gives way to the new one.
    // Names are compared decoded and written as the entry stored them.
    const auto& entries = source.entries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
      if (entries[index].name == file_name) continue;
      CopyZipEntry(source, index, rewrite.writer(), entries[index].NameToWrite());
    }
    rewrite.writer().AddEntry(file_name, file_data);
    rewrite.writer().SetArchiveComment(source.comment());
    rewrite.Commit();
    return true;
  } catch (const FailureError& error) {
    ZipUpdateFailed(error.failure());
    return false;
  }
}
