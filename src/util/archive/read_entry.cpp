#include "util/archive/read_entry.h"

#include "util/zip/reader.h"

std::string GetZippedFileByte(OpenedArchive& archive, const std::string& FileName) {
  if (!archive.is_regular()) return {};
  ZipReader& reader = archive.reader();
  const auto& entries = reader.entries();
  // Where several entries share the name, the last one in the central
  // directory is the one read.
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].name != FileName) continue;
    if (entries[i].uncompressed_size > kMaxEntryReadWhole) {
      RaiseFailure(FailureKind::kZipUnreadable, archive.path(),
                   "entry \"" + FileName + "\" declares " + std::to_string(entries[i].uncompressed_size) +
                       " bytes, more than the " + std::to_string(kMaxEntryReadWhole) + " bytes read into memory");
    }
    return reader.ReadEntry(i);
  }
  RaiseFailure(FailureKind::kZipUnreadable, archive.path(), "no entry named \"" + FileName + "\"");
}
