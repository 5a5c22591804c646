#include "util/archive/list_entries.h"

#include <sys/stat.h>

#include "util/text.h"
#include "util/zip/reader.h"

std::vector<std::string> GetZipContentList(OpenedArchive& archive) {
  if (!archive.is_regular()) return {};
  const std::vector<ZipEntry>& entries = archive.reader().entries();
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const ZipEntry& entry : entries) names.push_back(entry.name);
  return names;
}

std::vector<std::string> GetZipContentList(const std::optional<std::string>& path) {
  if (IsEmptyStr(path)) return {};
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  OpenedArchive archive(*path);
  return GetZipContentList(archive);
}
