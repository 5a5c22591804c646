/*
 * Lists the entry names of a zip archive, folders and repeated names included.
 */
#include <sys/stat.h>

#include "util/text.h"
#include "util/zip.h"
#include "util/zip/reader.h"

std::vector<std::string> GetZipContentList(const std::optional<std::string>& path) {
  if (IsEmptyStr(path)) return {};
  struct stat st {};
  // Opening a FIFO could block, so only regular files, links followed, reach the reader.
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const ZipReader reader(*path);
  std::vector<std::string> names;
  names.reserve(reader.entries().size());
  for (const ZipEntry& entry : reader.entries()) names.push_back(entry.name);
  return names;
}
