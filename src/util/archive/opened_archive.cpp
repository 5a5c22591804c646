#include "util/archive/opened_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "util/failure.h"
#include "util/file_id.h"
#include "util/zip/reader.h"

namespace {

// The kernel gives up after as many links in one lookup.
constexpr int kMaxLinksFollowed = 40;

// The folders kept for the next walk: the archive's own, and the one above
// it that the folders beside it share. Each is a descriptor held open, as
// many as the duplicates of the archive's folder that sharing it saves.
constexpr std::size_t kKeptFolders = 2;

[[noreturn]] void FailToOpen(const std::string& path, int error) {
  RaiseSystemFailure(FailureKind::kZipUnreadable, path, "cannot open", error);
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

// Raised while a listed archive's own name is looked up and nothing is there.
struct NothingThere {};

}  // namespace

// The state of a walk along the path.
struct OpenedArchive::Walk {
  Walk(const std::string& path, bool listed_archive)
      : rest(path), parent(path.substr(0, path.rfind('/') + 1)), listed(listed_archive), in_folder(parent.empty()) {}

  std::string rest;    // what is left of the path to walk
  std::string parent;  // the path up to and including its last slash
  bool listed = false;
  // The walk stands in the archive's folder, or follows its name from there.
  bool in_folder = false;
  int links_followed = 0;
  std::size_t kept = 0;  // the length of the path's longest prefix whose folder is kept
};

OpenedArchive::OpenedArchive(std::string path) : OpenedArchive(std::move(path), nullptr, false) {}

OpenedArchive::OpenedArchive(std::string path, WalkedFolders* walked, bool listed) : path_(std::move(path)) {
  Resolve(walked, listed);
  OpenRegularFile();
}

std::unique_ptr<OpenedArchive> OpenedArchive::OpenListed(std::string path, WalkedFolders& walked) {
  try {
    return std::unique_ptr<OpenedArchive>(new OpenedArchive(std::move(path), &walked, true));
  } catch (const NothingThere&) {
    return nullptr;
  }
}

OpenedArchive::~OpenedArchive() = default;

// Walks the path name by name. Each name is examined without following it;
// a link's target takes its place in what is left of the path, and a folder
// is entered through the descriptor of the one before, never by its path.
void OpenedArchive::Resolve(WalkedFolders* walked, bool listed) {
  if (path_.empty()) FailToOpen(path_, ENOENT);
  if (path_.find('\0') != std::string::npos) FailToOpen(path_, EINVAL);
  Walk walk(path_, listed);
  if (walked == nullptr || !StartInWalkedFolder(*walked, walk)) StartAt(walk.rest, walk);
  for (;;) {
    if (walked != nullptr) KeepWalkedFolder(*walked, walk);
    if (TakeStep(walk)) return;
  }
}

// From "/" or the working folder, as `text` begins.
void OpenedArchive::StartAt(const std::string& text, const Walk& walk) {
  const bool absolute = text.front() == '/';
  UniqueFd start = OpenFolder(AT_FDCWD, absolute ? "/" : ".");
  if (!start.is_open()) FailToLook(walk, errno);
  folder_ = std::make_shared<const UniqueFd>(std::move(start));
  folder_text_.assign(absolute ? 1 : 0, '/');
}

// From the deepest folder of the walk before that lies on this path's way;
// false when none does.
bool OpenedArchive::StartInWalkedFolder(WalkedFolders& walked, Walk& walk) {
  const auto on_the_way = std::find_if(walked.rbegin(), walked.rend(), [this](const WalkedFolder& known) {
    return path_.size() > known.prefix.size() && path_.starts_with(known.prefix);
  });
  // The deeper ones lie off this path.
  walked.erase(on_the_way.base(), walked.end());
  if (walked.empty()) return false;
  const WalkedFolder& known = walked.back();
  folder_ = known.folder;
  folder_text_ = known.folder_text;
  foreign_link_ = known.foreign_link;
  followed_links_ = known.followed_links;
  walk.links_followed = known.links_followed;
  walk.rest = path_.substr(known.prefix.size() - 1);
  walk.kept = known.prefix.size();
  walk.in_folder = walk.kept == walk.parent.size();
  return true;
}

// The walk stands in the folder of a prefix of the path the first time what
// is left is all of the path after that prefix (a link's target goes in
// front of what is left, which is longer until the target is walked). The
// deepest few such folders are kept for the next walk.
void OpenedArchive::KeepWalkedFolder(WalkedFolders& walked, Walk& walk) const {
  const std::string& rest = walk.rest;
  if (rest.empty() || rest.front() != '/' || rest.size() > path_.size()) return;
  const std::size_t prefix = path_.size() - rest.size() + 1;
  if (prefix <= walk.kept || path_.compare(prefix - 1, std::string::npos, rest) != 0) return;
  walk.kept = prefix;
  walk.in_folder = walk.in_folder || prefix == walk.parent.size();
  walked.push_back(
      {path_.substr(0, prefix), folder_, folder_text_, foreign_link_, followed_links_, walk.links_followed});
  if (walked.size() > kKeptFolders) walked.erase(walked.begin());
}

// Takes the next name of the path; true once it was the archive's own.
bool OpenedArchive::TakeStep(Walk& walk) {
  std::string name = TakeName(walk.rest);
  if (name.empty()) RefuseKind(path_, S_IFDIR);  // the path names "/" itself
  const bool last = OnlySlashes(walk.rest);
  struct stat status {};
  if (::fstatat(folder(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) FailToLook(walk, errno);
  if (S_ISLNK(status.st_mode)) {
    FollowLink(name, status, last, walk);
    return false;
  }
  if (last && walk.rest.empty()) {
    name_ = std::move(name);
    baseline_ = status;  // examined without following, as OpenRegularFile needs it
    return true;
  }
  // A folder on the way, or the last name followed by a slash.
  EnterFolder(name, walk);
  if (last) RefuseKind(path_, S_IFDIR);
  return false;
}

void OpenedArchive::FollowLink(const std::string& name, const struct stat& link, bool last, Walk& walk) {
  if (++walk.links_followed > kMaxLinksFollowed) FailToLook(walk, ELOOP);
  followed_links_ = true;
  if (!foreign_link_ && IsForeign(link)) {
    NoteForeignLink(name, link, walk.links_followed == 1 && last && walk.rest.empty());
  }
  std::string target;
  if (!ReadLink(folder(), name, link.st_size, target)) FailToLook(walk, errno);
  if (target.empty()) FailToLook(walk, ENOENT);
  walk.rest.insert(0, target);
  if (target.front() == '/') StartAt(target, walk);
}

// The archive's own path is named as given; a link met later by the way the
// walk spelled it.
void OpenedArchive::NoteForeignLink(const std::string& name, const struct stat& link, bool is_given_path) {
  foreign_link_ = ForeignLink{is_given_path ? path_ : folder_text_ + name, link.st_uid};
}

void OpenedArchive::EnterFolder(const std::string& name, const Walk& walk) {
  UniqueFd next = OpenFolder(folder(), name.c_str());
  if (!next.is_open()) FailToLook(walk, errno);
  folder_ = std::make_shared<const UniqueFd>(std::move(next));
  folder_text_ += name + "/";
}

// A listed archive's own name that leads nowhere is not there; any other
// failure to look at it is told as such.
void OpenedArchive::FailToLook(const Walk& walk, int error) const {
  if (!walk.listed || !walk.in_folder) FailToOpen(path_, error);
  if (error == ENOENT || error == ENOTDIR || error == ELOOP) throw NothingThere{};
  RaiseFailure(Failure{FailureKind::kZipUnreadable, path_,
                       "cannot be examined (" + SystemErrorText(error) + "); left untouched", error});
}

// The kind is examined before the open (by Resolve), so that a device or a FIFO is never
// opened (opening some devices has effects); O_NOFOLLOW and O_NONBLOCK cover
// a name swapped meanwhile, and the open file is compared with what was
// examined. Anything else is recorded, not opened: it has no entries, and
// the reader refuses it.
void OpenedArchive::OpenRegularFile() {
  if (!S_ISREG(baseline_.st_mode)) return;
  const struct stat examined = baseline_;
  file_.reset(::openat(folder(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!file_.is_open()) FailToOpen(path_, errno);
  if (::fstat(file_.get(), &baseline_) != 0) FailToOpen(path_, errno);
  if (!S_ISREG(baseline_.st_mode) || FileId::Of(baseline_) != FileId::Of(examined)) {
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
