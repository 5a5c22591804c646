#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/unique_fd.h"

class ZipReader;

// A symbolic link whose owner is neither the running user nor root: one that
// the kernel's protected-links rule would not follow for the running user in
// a shared folder. Its owner chooses where a write through it lands.
struct ForeignLink {
  std::string path;
  uid_t owner = 0;
};

// A folder that a walk stood in, and how it got there. A run over a library
// hands the deepest folders of one archive's walk, its own and the one above
// it, to the next (WalkedFolders), so that the archives of a folder, and of the folders
// beside it, are looked up from the deepest folder their paths share instead
// of walking every folder on the way again (three system calls a level).
struct WalkedFolder {
  std::string prefix;  // the path up to and including the slash after the folder, as given
  // Shared with the archives opened in it: no descriptor is duplicated.
  std::shared_ptr<const UniqueFd> folder;
  std::string folder_text;
  std::optional<ForeignLink> foreign_link;
  bool followed_links = false;
  int links_followed = 0;
};

// The folders of the last walk, outermost first.
using WalkedFolders = std::vector<WalkedFolder>;

// One archive, opened once for the whole of its processing. Every stage
// (flattening, listing, reading the document, the rewrite) works through the
// descriptors held here and never looks the path up again, so a folder on the
// way that is renamed or replaced by a link meanwhile cannot send a later
// stage elsewhere.
//
// The path is resolved component by component from "/" or the working
// folder, each symbolic link read and followed here (at most 40 in all, as
// the kernel allows), so that the archive ends up as a name in the folder
// that really holds it: a link to an archive leads to that archive, in its
// own folder, and the link itself stays. The first link on the way whose
// owner is neither the running user nor root is remembered: reading through
// it is allowed, rewriting is not (its owner chose where the result lands).
//
// Only a regular file is ever opened: the kind is examined without following
// anything before the open, and the open file is compared with what was
// examined. Anything else is held as a name only: it lists no entries, and
// reading or rewriting it is refused. The examination of the open file (device, inode, size, modification and change
// time) is the baseline against which a rewrite checks, before its rename,
// that the archive is still the file that was read.
class OpenedArchive {
 public:
  // Raises a Failure naming `path`: kZipUnreadable when the path cannot be
  // followed or opened, kArchiveUnsafe when the file changed while it was
  // being opened.
  explicit OpenedArchive(std::string path);
  // An archive of a listing, whose look-up is the check that it is still
  // there: nullptr when nothing is under its name (removed since, or a link
  // that leads nowhere: ENOENT, ENOTDIR or ELOOP once the walk stands in
  // its folder), and a look there that fails otherwise is a kZipUnreadable
  // Failure "cannot be examined (...); left untouched". Other failures are
  // the constructor's. The walk starts from the deepest folder of `walked`
  // on the path's way (the same text up to that folder), and leaves its own
  // folders there for the next one.
  static std::unique_ptr<OpenedArchive> OpenListed(std::string path, WalkedFolders& walked);
  ~OpenedArchive();
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  // The path exactly as the processing received it, for every message.
  const std::string& path() const { return path_; }
  // The folder that holds the archive, and the archive's name in it.
  int folder() const { return folder_->get(); }
  const std::string& name() const { return name_; }
  // Another name in the archive's folder, as a path to show in messages.
  std::string PathInFolder(const std::string& name) const { return folder_text_ + name; }

  // False for a folder, device, FIFO or socket, which is never opened.
  bool is_regular() const { return S_ISREG(baseline_.st_mode); }
  // Raises a kArchiveUnsafe Failure naming what it is unless it is a regular file.
  void RequireRegular() const;
  int fd() const { return file_.get(); }
  const struct stat& baseline() const { return baseline_; }
  const std::optional<ForeignLink>& foreign_link() const { return foreign_link_; }
  // True when a symbolic link was followed on the way to the archive.
  bool followed_links() const { return followed_links_; }

  // The archive's central directory, read on first use from the descriptor.
  // Raises a kArchiveUnsafe Failure for what is not a regular file.
  ZipReader& reader();

  // After a rewrite renamed `file` over the archive's name: the archive is
  // now that file, and its current status the new baseline.
  void TakeRenamedFile(UniqueFd file);

  // Frees the reader (its directory and buffers), as while a rewrite waits
  // for its commit; a later read reads the directory again.
  void CloseReader();

 private:
  struct Walk;
  OpenedArchive(std::string path, WalkedFolders* walked, bool listed);
  void Resolve(WalkedFolders* walked, bool listed);
  void StartAt(const std::string& text, const Walk& walk);
  bool StartInWalkedFolder(WalkedFolders& walked, Walk& walk);
  void KeepWalkedFolder(WalkedFolders& walked, Walk& walk) const;
  bool TakeStep(Walk& walk);
  void FollowLink(const std::string& name, const struct stat& link, bool last, Walk& walk);
  void NoteForeignLink(const std::string& name, const struct stat& link, bool is_given_path);
  void EnterFolder(const std::string& name, const Walk& walk);
  [[noreturn]] void FailToLook(const Walk& walk, int error) const;
  void OpenRegularFile();

  std::string path_;
  std::string folder_text_;  // how the folder reads in messages, "" or ending in "/"
  std::shared_ptr<const UniqueFd> folder_;
  std::string name_;
  UniqueFd file_;
  struct stat baseline_ {};
  std::optional<ForeignLink> foreign_link_;
  bool followed_links_ = false;
  std::unique_ptr<ZipReader> reader_;
};
