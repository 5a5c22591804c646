#include "util/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "util/text.h"

namespace {

std::vector<std::string> ComparisonForms(const std::vector<std::string>& listExt) {
  std::vector<std::string> forms;
  for (std::string_view ext : listExt) {
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    forms.push_back(LowerText(ext));
  }
  return forms;
}

std::string JoinPath(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

enum class EntryKind { kFile, kFolder, kLinkedFolder };

// A folder, a link to a folder (listed but never entered), or a file: every
// other kind, broken links and entries that cannot be examined included.
EntryKind KindOf(const dirent& entry, const std::string& path) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return EntryKind::kFile;
    if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
    if (!S_ISLNK(info.st_mode)) return EntryKind::kFile;
    type = DT_LNK;
  }
  if (type == DT_DIR) return EntryKind::kFolder;
  if (type == DT_LNK) {
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return EntryKind::kLinkedFolder;
  }
  return EntryKind::kFile;
}

// The kernel gives up after as many links in one lookup.
constexpr int kMaxLinksFollowed = 40;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsWanted(const char* name, const std::vector<std::string>& forms) {
  if (name[0] == '.') return false;  // hidden file
  const std::string ext = LowerText(GetExtStr(name, false));
  for (const auto& form : forms) {
    if (ext == form) return true;
  }
  return false;
}

// Reads the folder's whole listing first, so the folder is closed before its
// subfolders are searched: open handles never grow with the depth.
void SearchFolder(const std::string& folder, const std::vector<std::string>& forms, std::vector<std::string>& found) {
  std::vector<std::string> subfolders;
  {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return;  // unreadable, removed meanwhile or not a folder
    while (const dirent* entry = readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = JoinPath(folder, entry->d_name);
      switch (KindOf(*entry, path)) {
        case EntryKind::kFolder: subfolders.push_back(std::move(path)); break;
        case EntryKind::kLinkedFolder: break;  // never entered, so a cycle of links cannot make the search loop
        case EntryKind::kFile:
          if (IsWanted(entry->d_name, forms)) found.push_back(std::move(path));
          break;
      }
    }
  }
  for (const auto& subfolder : subfolders) SearchFolder(subfolder, forms, found);
}

}  // namespace

bool IsExistsPath(std::optional<std::string_view> path) {
  if (IsEmptyStr(path)) return false;
  const std::string text(*path);
  if (text.find('\0') != std::string::npos) return false;  // no file system accepts it
  struct stat info {};
  return stat(text.c_str(), &info) == 0;
}

std::vector<std::string> ListFileExtRcr(const std::string& pathTrg, const std::vector<std::string>& listExt) {
  std::vector<std::string> found;
  if (pathTrg.find('\0') != std::string::npos) return found;
  SearchFolder(pathTrg, ComparisonForms(listExt), found);
  return found;
}

std::string GetExtStr(std::string_view file_path, bool bDot) {
  const auto dot = file_path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(file_path.substr(bDot ? dot : dot + 1));
}

std::optional<ForeignLink> FindForeignLink(const std::string& path) {
  std::filesystem::path current = path;
  for (int followed = 0; followed < kMaxLinksFollowed; ++followed) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
    if (status.st_uid != geteuid() && status.st_uid != 0) return ForeignLink{current.string(), status.st_uid};
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) return std::nullopt;
    // A relative target is relative to the folder that holds the link.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return std::nullopt;
}
