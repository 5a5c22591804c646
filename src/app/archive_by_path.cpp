#include "app/archive_by_path.h"

#include <cerrno>

#include "comicinfo/gallery_metadata.h"
#include "util/archive/list_entries.h"
#include "util/archive/opened_archive.h"
#include "util/archive/read_entry.h"
#include "util/failure.h"
#include "util/flatten/flatten_archive.h"
#include "util/report/messages.h"
#include "util/rewrite/add_entry.h"
#include "util/text.h"

namespace {

// A failure to open an archive because its path leads to no file: it is
// missing, a link leads nowhere, a name on the way is no folder, or a name
// is longer than any file's can be.
bool LeadsNowhere(const Failure& failure) {
  const int cause = failure.error;
  return cause == ENOENT || cause == ENOTDIR || cause == ELOOP || cause == ENAMETOOLONG;
}

// The archive at `path`, or nothing when the path leads to no file. Any
// other failure to open it is raised.
std::optional<OpenedArchive> OpenIfThere(const std::string& path) {
  try {
    return std::optional<OpenedArchive>(std::in_place, path);
  } catch (const FailureError& error) {
    if (LeadsNowhere(error.failure())) return std::nullopt;
    throw;
  }
}

}  // namespace

std::vector<std::string> GetZipContentList(const std::optional<std::string>& path) {
  if (IsEmptyStr(path)) return {};
  std::optional<OpenedArchive> archive = OpenIfThere(*path);
  return archive ? GetZipContentList(*archive) : std::vector<std::string>{};
}

std::string GetZippedFileByte(const std::string& pathZip, const std::string& FileName) {
  std::optional<OpenedArchive> archive = OpenIfThere(pathZip);
  return archive ? GetZippedFileByte(*archive, FileName) : std::string();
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

bool FlattenZipArchive(const std::string& zip_path) {
  try {
    OpenedArchive archive(zip_path);
    return FlattenZipArchive(archive);
  } catch (const FailureError& error) {
    FlattenFailed(error.failure());
    return false;
  }
}

std::string MetadataToComicInfoXML(const std::string& strArcPath, const std::optional<std::string>& volume,
                                   const std::optional<std::string>& number, const std::optional<std::string>& count) {
  std::optional<OpenedArchive> archive;
  try {
    archive.emplace(strArcPath);
  } catch (const FailureError& error) {
    if (!LeadsNowhere(error.failure())) {
      MetadataConversionFailed(error.failure());
      return {};
    }
  }
  if (!archive) {
    MetadataNotFound(strArcPath);
    return {};
  }
  return MetadataToComicInfoXML(*archive, volume, number, count);
}
