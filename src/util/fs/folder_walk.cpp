#include "util/fs/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "util/failure.h"
#include "util/text.h"
#include "util/unique_fd.h"

namespace {

std::vector<std::string> ComparisonForms(const std::vector<std::string>& listExt) {
  std::vector<std::string> forms;
  for (std::string_view ext : listExt) {
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    forms.push_back(LowerText(ext));
  }
  return forms;
}

enum class EntryKind { kFile, kFolder, kLinkedFolder };

// A folder, a link to a folder (listed but never entered), or a file: every
// other kind, broken links and entries that cannot be examined included.
EntryKind KindOf(int folder_fd, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (fstatat(folder_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kFile;
    if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
    if (!S_ISLNK(info.st_mode)) return EntryKind::kFile;
    type = DT_LNK;
  }
  if (type == DT_DIR) return EntryKind::kFolder;
  if (type == DT_LNK) {
    struct stat target {};
    if (fstatat(folder_fd, entry.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode)) return EntryKind::kLinkedFolder;
  }
  return EntryKind::kFile;
}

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

// A listing of the folder open as `folder_fd`, through a descriptor of its
// own, which closing the listing closes; null with errno set on failure.
DIR* OpenListing(int folder_fd) {
  const int copy = dup(folder_fd);
  if (copy < 0) return nullptr;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    const int error = errno;
    close(copy);
    errno = error;
  }
  return dir;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// One folder on the way from the start down to the folder being searched:
// its entry in the listing's folder table, and its subfolders (entries of
// that table too), searched in listing order.
struct Level {
  std::size_t folder = 0;
  std::vector<std::size_t> subfolders;
  std::size_t next = 0;
};

// The search of a tree by descriptors, without recursion: the way down is a
// stack of levels on the heap, and folders are opened by name from their
// parent's descriptor, so neither the depth nor the length of the paths is
// bounded. Paths are never held: every name lives once in the listing, and
// a path is put together only to report a folder. Only the folder being
// searched is held open (two descriptors at most, for a moment): its
// listing is read whole, each subfolder is opened from it, the folder is
// closed, and when the subfolder is done its parent is reached again
// through "..". Should ".." no longer lead to the parent (a folder was moved
// meanwhile), the parent is opened again by its names from the start.
class FolderSearch {
 public:
  FolderSearch(const std::vector<std::string>& forms, FileListing& found, const UnlistableFolder& unlistable)
      : forms_(forms), found_(found), unlistable_(unlistable) {}

  void Run(const std::string& start) {
    const std::size_t start_folder = found_.AddFolder(FileListing::kNoFolder, start);
    // The start is followed when it is a link.
    UniqueFd folder(open(start.c_str(), kFolderFlags));
    if (!folder.is_open()) return Report(start_folder, SystemErrorText(errno));
    Enter(std::move(folder), start_folder);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next < level.subfolders.size()) {
        EnterSubfolder(level.subfolders[level.next++]);
      } else {
        levels_.pop_back();
        if (!levels_.empty()) ReturnToParent();
      }
    }
  }

 private:
  void Report(std::size_t folder, const std::string& error) const {
    if (unlistable_) unlistable_(found_.FolderPath(folder), error);
  }

  // Reads the whole listing of the folder open as `folder`, takes its
  // wanted files, and makes it the current level.
  void Enter(UniqueFd folder, std::size_t listed) {
    Level level{listed, {}, 0};
    struct stat identity {};
    if (fstat(folder.get(), &identity) != 0) {
      Report(listed, SystemErrorText(errno));
    } else {
      found_.SetIdentity(listed, identity);
    }
    std::unique_ptr<DIR, DirCloser> dir(OpenListing(folder.get()));
    if (!dir) {
      Report(listed, SystemErrorText(errno));
    } else {
      errno = 0;
      while (const dirent* entry = readdir(dir.get())) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..") Take(folder.get(), *entry, level);
        errno = 0;
      }
      if (errno != 0) Report(listed, SystemErrorText(errno));  // what was read so far is kept
    }
    current_ = std::move(folder);
    levels_.push_back(std::move(level));
  }

  void Take(int folder_fd, const dirent& entry, Level& level) {
    switch (KindOf(folder_fd, entry)) {
      case EntryKind::kFolder: level.subfolders.push_back(found_.AddFolder(level.folder, entry.d_name)); break;
      case EntryKind::kLinkedFolder: break;  // never entered, so a cycle of links cannot make the search loop
      case EntryKind::kFile:
        if (IsWanted(entry.d_name, forms_)) found_.AddFile(level.folder, entry.d_name);
        break;
    }
  }

  void EnterSubfolder(std::size_t subfolder) {
    const std::string name(found_.FolderName(subfolder));
    // O_NOFOLLOW: a folder replaced by a link since the listing is not
    // entered, as a linked folder never is.
    UniqueFd folder(openat(current_.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!folder.is_open()) {
      const int error = errno;
      struct stat now {};
      if (fstatat(current_.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(now.st_mode)) return;
      return Report(subfolder, SystemErrorText(error));
    }
    current_.reset();  // reached again through ".." once the subfolder is done
    Enter(std::move(folder), subfolder);
  }

  // Makes the parent of the folder just searched current again.
  void ReturnToParent() {
    UniqueFd parent(openat(current_.get(), "..", kFolderFlags));
    struct stat identity {};
    if (parent.is_open() && fstat(parent.get(), &identity) == 0 &&
        found_.IsListedFolder(levels_.back().folder, identity)) {
      current_ = std::move(parent);
      return;
    }
    current_.reset();
    ReopenByNames();
  }

  // Opens the current level again from the start, name by name, checking
  // that each is still the folder it was. A level that is gone or was
  // replaced is reported, and the search goes on above it.
  void ReopenByNames() {
    for (std::size_t depth = 0; depth < levels_.size(); ++depth) {
      const std::size_t listed = levels_[depth].folder;
      const std::string name(found_.FolderName(listed));
      UniqueFd folder(depth == 0 ? open(name.c_str(), kFolderFlags)
                                 : openat(current_.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
      struct stat identity {};
      if (!folder.is_open() || fstat(folder.get(), &identity) != 0 || !found_.IsListedFolder(listed, identity)) {
        Report(listed, "moved or removed during the search");
        levels_.resize(depth);
        return;
      }
      current_ = std::move(folder);
    }
  }

  const std::vector<std::string>& forms_;
  FileListing& found_;
  const UnlistableFolder& unlistable_;
  std::vector<Level> levels_;
  UniqueFd current_;
};

}  // namespace

bool IsExistsPath(std::optional<std::string_view> path) { return !IsEmptyStr(path) && PathError(*path) == 0; }

int PathError(std::string_view path) {
  const std::string text(path);
  if (text.find('\0') != std::string::npos) return EINVAL;  // no file system accepts it
  struct stat info {};
  return stat(text.c_str(), &info) == 0 ? 0 : errno;
}

FileListing ListFiles(const std::string& pathTrg, const std::vector<std::string>& listExt,
                      const UnlistableFolder& unlistable) {
  FileListing found;
  if (pathTrg.find('\0') != std::string::npos) return found;
  const std::vector<std::string> forms = ComparisonForms(listExt);
  FolderSearch(forms, found, unlistable).Run(pathTrg);
  found.Trim();
  return found;
}

std::vector<std::string> ListFileExtRcr(const std::string& pathTrg, const std::vector<std::string>& listExt) {
  const FileListing listing = ListFiles(pathTrg, listExt, nullptr);
  std::vector<std::string> paths;
  paths.reserve(listing.size());
  for (FileListing::Cursor file(listing); file.Next();) paths.push_back(listing.FilePath(file.folder(), file.name()));
  return paths;
}

std::string GetExtStr(std::string_view file_path, bool bDot) {
  const auto dot = file_path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(file_path.substr(bDot ? dot : dot + 1));
}
