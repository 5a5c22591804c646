#include "util/fs/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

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

std::string JoinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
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

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// One folder on the way from the start down to the folder being searched:
// its name in its parent, its path, its identity (so that the way back up
// can be checked), and its subfolders, searched in listing order.
struct Level {
  std::string name;
  std::string path;
  struct stat identity {};
  std::vector<std::string> subfolders;
  std::size_t next = 0;
};

// The search of a tree by descriptors, without recursion: the way down is a
// stack of levels on the heap, and folders are opened by name from their
// parent's descriptor, so neither the depth nor the length of the paths is
// bounded. Only the folder being searched is held open (two descriptors at
// most, for a moment): its listing is read whole, each subfolder is opened
// from it, the folder is closed, and when the subfolder is done its parent
// is reached again through "..". Should ".." no longer lead to the parent
// (a folder was moved meanwhile), the parent is opened again by its names
// from the start.
class FolderSearch {
 public:
  FolderSearch(const std::vector<std::string>& forms, std::vector<std::string>& found,
               const UnlistableFolder& unlistable)
      : forms_(forms), found_(found), unlistable_(unlistable) {}

  void Run(const std::string& start) {
    // The start is followed when it is a link.
    UniqueFd folder(open(start.c_str(), kFolderFlags));
    if (!folder.is_open()) return Report(start, ErrnoText());
    Enter(std::move(folder), "", start);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next < level.subfolders.size()) {
        // A copy: entering the subfolder adds a level, which may move the others.
        const std::string name = level.subfolders[level.next++];
        EnterSubfolder(name, JoinPath(level.path, name));
      } else {
        levels_.pop_back();
        if (!levels_.empty()) ReturnToParent();
      }
    }
  }

 private:
  void Report(const std::string& folder, const std::string& error) const {
    if (unlistable_) unlistable_(folder, error);
  }

  static std::string ErrnoText() { return std::strerror(errno); }

  // Reads the whole listing of the folder open as `folder`, takes its
  // wanted files, and makes it the current level.
  void Enter(UniqueFd folder, std::string name, std::string path) {
    Level level{std::move(name), std::move(path), {}, {}, 0};
    if (fstat(folder.get(), &level.identity) != 0) Report(level.path, ErrnoText());
    std::unique_ptr<DIR, DirCloser> dir(OpenListing(folder.get()));
    if (!dir) {
      Report(level.path, ErrnoText());
    } else {
      errno = 0;
      while (const dirent* entry = readdir(dir.get())) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..") Take(folder.get(), *entry, level);
        errno = 0;
      }
      if (errno != 0) Report(level.path, ErrnoText());  // what was read so far is kept
    }
    current_ = std::move(folder);
    levels_.push_back(std::move(level));
  }

  void Take(int folder_fd, const dirent& entry, Level& level) {
    switch (KindOf(folder_fd, entry)) {
      case EntryKind::kFolder: level.subfolders.emplace_back(entry.d_name); break;
      case EntryKind::kLinkedFolder: break;  // never entered, so a cycle of links cannot make the search loop
      case EntryKind::kFile:
        if (IsWanted(entry.d_name, forms_)) found_.push_back(JoinPath(level.path, entry.d_name));
        break;
    }
  }

  void EnterSubfolder(const std::string& name, std::string path) {
    // O_NOFOLLOW: a folder replaced by a link since the listing is not
    // entered, as a linked folder never is.
    UniqueFd folder(openat(current_.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!folder.is_open()) {
      const int error = errno;
      struct stat now {};
      if (fstatat(current_.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(now.st_mode)) return;
      errno = error;
      return Report(path, ErrnoText());
    }
    current_.reset();  // reached again through ".." once the subfolder is done
    Enter(std::move(folder), name, std::move(path));
  }

  // Makes the parent of the folder just searched current again.
  void ReturnToParent() {
    UniqueFd parent(openat(current_.get(), "..", kFolderFlags));
    struct stat identity {};
    if (parent.is_open() && fstat(parent.get(), &identity) == 0 && SameFile(identity, levels_.back().identity)) {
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
      UniqueFd folder(depth == 0 ? open(levels_.front().path.c_str(), kFolderFlags)
                                 : openat(current_.get(), levels_[depth].name.c_str(), kFolderFlags | O_NOFOLLOW));
      struct stat identity {};
      if (!folder.is_open() || fstat(folder.get(), &identity) != 0 || !SameFile(identity, levels_[depth].identity)) {
        Report(levels_[depth].path, "moved or removed during the search");
        levels_.resize(depth);
        return;
      }
      current_ = std::move(folder);
    }
  }

  const std::vector<std::string>& forms_;
  std::vector<std::string>& found_;
  const UnlistableFolder& unlistable_;
  std::vector<Level> levels_;
  UniqueFd current_;
};

}  // namespace

bool IsExistsPath(std::optional<std::string_view> path) {
  if (IsEmptyStr(path)) return false;
  const std::string text(*path);
  if (text.find('\0') != std::string::npos) return false;  // no file system accepts it
  struct stat info {};
  return stat(text.c_str(), &info) == 0;
}

std::vector<std::string> ListFileExtRcr(const std::string& pathTrg, const std::vector<std::string>& listExt) {
  return ListFileExtRcr(pathTrg, listExt, nullptr);
}

std::vector<std::string> ListFileExtRcr(const std::string& pathTrg, const std::vector<std::string>& listExt,
                                        const UnlistableFolder& unlistable) {
  std::vector<std::string> found;
  if (pathTrg.find('\0') != std::string::npos) return found;
  const std::vector<std::string> forms = ComparisonForms(listExt);
  FolderSearch(forms, found, unlistable).Run(pathTrg);
  return found;
}

std::string GetExtStr(std::string_view file_path, bool bDot) {
  const auto dot = file_path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return std::string(file_path.substr(bDot ? dot : dot + 1));
}
