/*
 * Copies the entry names out of the archive's reader, checking first for a regular file because
 * reader() raises otherwise.
 */
#include "util/archive/list_entries.h"

#include "util/zip/reader.h"

std::vector<std::string> GetZipContentList(OpenedArchive& archive) {
  if (!archive.is_regular()) return {};
  const std::vector<ZipEntry>& entries = archive.reader().entries();
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const ZipEntry& entry : entries) names.push_back(entry.name);
  return names;
}
