#include "util/archive/opened_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/failure.h"
#include "util/zip/reader.h"

namespace {

// The kernel gives up after as many links in one lookup.
constexpr int kMaxLinksFollowed = 40;

[[noreturn]] void FailToOpen(const std::string& path, int error) {
  RaiseFailure(FailureKind::kZipUnreadable, path, std::string("cannot open: ") + std::strerror(error));
}

std::string DescribeKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

[[noreturn]] void RefuseKind(const std::string& path, mode_t mode) {
  RaiseFailure(FailureKind::kArchiveUnsafe, path,
               "is " + DescribeKind(mode) + ", not a regular file; never opened, left untouched");
}

// A folder as a place to look names up in: O_PATH needs no read permission,
// only the search permission that any lookup through it needs.
UniqueFd OpenFolder(int at, const char* name) {
  return UniqueFd(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The whole target of a link, however long.
bool ReadLink(int folder, const std::string& name, off_t size_hint, std::string& target) {
  target.assign(size_hint > 0 ? static_cast<std::size_t>(size_hint) + 1 : 256, '\0');
  for (;;) {
    const ssize_t got = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) < target.size()) {
      target.resize(static_cast<std::size_t>(got));
      return true;
    }
    target.resize(target.size() * 2);  // the link grew since it was examined
  }
}

// Takes the next name off the front of `rest`, and the slashes before it;
// the slash after it stays, so that `rest` tells whether more names follow.
std::string TakeName(std::string& rest) {
  const std::size_t start = rest.find_first_not_of('/');
  if (start == std::string::npos) {
    rest.clear();
    return {};
  }
  const std::size_t end = rest.find('/', start);
  std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  rest.erase(0, end == std::string::npos ? rest.size() : end);
  return name;
}

bool OnlySlashes(const std::string& text) { return text.find_first_not_of('/') == std::string::npos; }

bool IsForeign(const struct stat& link) { return link.st_uid != ::geteuid() && link.st_uid != 0; }

}  // namespace

OpenedArchive::OpenedArchive(std::string path, std::optional<WalkedFolder>* walked) : path_(std::move(path)) {
  Resolve(walked);
  OpenRegularFile();
}

OpenedArchive::~OpenedArchive() = default;

// Walks the path name by name. Each name is examined without following it;
// a link's target takes its place in what is left of the path, and a folder
// is entered through the descriptor of the one before, never by its path.
void OpenedArchive::Resolve(std::optional<WalkedFolder>* walked) {
  if (path_.empty()) FailToOpen(path_, ENOENT);
  if (path_.find('\0') != std::string::npos) FailToOpen(path_, EINVAL);
  std::string rest = path_;
  const auto start_at = [&](const std::string& text) {
    const bool absolute = text.front() == '/';
    folder_ = OpenFolder(AT_FDCWD, absolute ? "/" : ".");
    if (!folder_.is_open()) FailToOpen(path_, errno);
    folder_text_.assign(absolute ? 1 : 0, '/');
  };
  int links_followed = 0;
  // The last name, with the slash before it: what is left of the path once
  // the walk stands in the folder that holds it. Until then what is left is
  // longer (a link's target goes in front of it), so the first time it is
  // all that is left, the walk stands there.
  const std::size_t last_slash = path_.rfind('/');
  const std::string parent = last_slash == std::string::npos ? "" : path_.substr(0, last_slash + 1);
  const std::string last_name = path_.substr(parent.size());
  const std::string tail = parent.empty() ? last_name : "/" + last_name;
  bool parent_reached = walked == nullptr || last_name.empty();
  if (!parent_reached && *walked && (*walked)->parent == parent) {
    const WalkedFolder& known = **walked;
    folder_.reset(::fcntl(known.folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!folder_.is_open()) FailToOpen(path_, errno);
    folder_text_ = known.folder_text;
    foreign_link_ = known.foreign_link;
    followed_links_ = known.followed_links;
    links_followed = known.links_followed;
    rest = tail;
    parent_reached = true;
  } else {
    start_at(rest);
  }
  for (;;) {
    if (!parent_reached && rest == tail) {
      KeepWalkedFolder(*walked, parent, links_followed);
      parent_reached = true;
    }
    std::string name = TakeName(rest);
    if (name.empty()) RefuseKind(path_, S_IFDIR);  // the path names "/" itself
    const bool last = OnlySlashes(rest);
    struct stat status {};
    if (::fstatat(folder_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) FailToOpen(path_, errno);
    if (S_ISLNK(status.st_mode)) {
      if (++links_followed > kMaxLinksFollowed) FailToOpen(path_, ELOOP);
      followed_links_ = true;
      if (!foreign_link_ && IsForeign(status)) {
        // The archive's own path is named as given; a link met later by the
        // way the walk spelled it.
        const bool is_given_path = links_followed == 1 && last && rest.empty();
        foreign_link_ = ForeignLink{is_given_path ? path_ : folder_text_ + name, status.st_uid};
      }
      std::string target;
      if (!ReadLink(folder_.get(), name, status.st_size, target)) FailToOpen(path_, errno);
      if (target.empty()) FailToOpen(path_, ENOENT);
      rest.insert(0, target);
      if (target.front() == '/') start_at(target);
      continue;
    }
    if (last && rest.empty()) {
      name_ = std::move(name);
      baseline_ = status;  // examined without following, as OpenRegularFile needs it
      return;
    }
    // A folder on the way, or the last name followed by a slash.
    UniqueFd next = OpenFolder(folder_.get(), name.c_str());
    if (!next.is_open()) FailToOpen(path_, errno);
    folder_ = std::move(next);
    folder_text_ += name + "/";
    if (last) RefuseKind(path_, S_IFDIR);
  }
}

void OpenedArchive::KeepWalkedFolder(std::optional<WalkedFolder>& walked, const std::string& parent,
                                     int links_followed) const {
  UniqueFd kept(::fcntl(folder_.get(), F_DUPFD_CLOEXEC, 0));
  if (!kept.is_open()) {
    walked.reset();  // the next archive walks its own way
    return;
  }
  walked = WalkedFolder{parent, std::move(kept), folder_text_, foreign_link_, followed_links_, links_followed};
}

// The kind is examined before the open (by Resolve), so that a device or a FIFO is never
// opened (opening some devices has effects); O_NOFOLLOW and O_NONBLOCK cover
// a name swapped meanwhile, and the open file is compared with what was
// examined. Anything else is recorded, not opened: it has no entries, and
// the reader refuses it.
void OpenedArchive::OpenRegularFile() {
  if (!S_ISREG(baseline_.st_mode)) return;
  const struct stat examined = baseline_;
  file_.reset(::openat(folder_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!file_.is_open()) FailToOpen(path_, errno);
  if (::fstat(file_.get(), &baseline_) != 0) FailToOpen(path_, errno);
  if (!S_ISREG(baseline_.st_mode) || baseline_.st_dev != examined.st_dev || baseline_.st_ino != examined.st_ino) {
    file_.reset();
    RaiseFailure(FailureKind::kArchiveUnsafe, path_, "was replaced while it was being opened; left untouched");
  }
}

void OpenedArchive::RequireRegular() const {
  if (!is_regular()) RefuseKind(path_, baseline_.st_mode);
}

ZipReader& OpenedArchive::reader() {
  RequireRegular();
  if (!reader_) {
    // Through the descriptor held here, at the size the baseline examined:
    // no new lookup of the name, no second descriptor, no second look.
    reader_ = std::make_unique<ZipReader>(path_, file_.get(), static_cast<std::uint64_t>(baseline_.st_size));
  }
  return *reader_;
}

void OpenedArchive::TakeRenamedFile(UniqueFd file) {
  reader_.reset();
  file_ = std::move(file);
  if (::fstat(file_.get(), &baseline_) != 0) FailToOpen(path_, errno);
}

void OpenedArchive::CloseReader() { reader_.reset(); }
