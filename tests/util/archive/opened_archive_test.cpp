#include "util/archive/opened_archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "util/failure.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// What opening a path gives: the name found and the folder's listing entry
// for it, or the failure's text (a file that is not regular is held by name
// only, and refused when it is to be read).
struct Opened {
  std::string name;
  ino_t inode = 0;
  std::string failure;
};

Opened Open(const std::string& path) {
  try {
    const OpenedArchive archive(path);
    archive.RequireRegular();
    struct stat status {};
    if (::fstatat(archive.folder(), archive.name().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
    EXPECT_EQ(status.st_ino, archive.baseline().st_ino);
    return {archive.name(), status.st_ino, ""};
  } catch (const FailureError& error) {
    return {"", 0, error.what()};
  }
}

ino_t InodeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(OpenedArchive, FollowsEveryLinkToTheFileItselfInItsOwnFolder) {
  TempFolder dir;
  WriteFile(dir / "store/real.zip", "bytes");
  fs::create_directories(dir.path() / "lib/deep");
  fs::create_symlink("../store/real.zip", dir.path() / "lib/relative.cbz");
  fs::create_symlink(dir.path() / "store/real.zip", dir.path() / "lib/absolute.cbz");
  fs::create_symlink("relative.cbz", dir.path() / "lib/chain.cbz");
  fs::create_symlink("../store", dir.path() / "lib/shelf");
  // ".." after a folder link is the linked folder's own parent, as the kernel has it.
  fs::create_symlink(dir.path() / "store", dir.path() / "lib/deep/away");
  const ino_t real = InodeOf(dir.path() / "store/real.zip");
  for (const char* path : {"store/real.zip", "lib/relative.cbz", "lib/absolute.cbz", "lib/chain.cbz",
                           "lib/shelf/real.zip", "lib//shelf/./real.zip", "lib/deep/away/../store/real.zip"}) {
    SCOPED_TRACE(path);
    const Opened opened = Open(dir / path);
    EXPECT_EQ(opened.failure, "");
    EXPECT_EQ(opened.name, "real.zip");
    EXPECT_EQ(opened.inode, real);
  }
}

TEST(OpenedArchive, RefusesWhatIsNoRegularFileAndWhatCannotBeFollowed) {
  TempFolder dir;
  WriteFile(dir / "file.cbz", "bytes");
  fs::create_directories(dir.path() / "folder.cbz");
  fs::create_symlink("loop-b", dir.path() / "loop-a");
  fs::create_symlink("loop-a", dir.path() / "loop-b");
  fs::create_symlink("nowhere", dir.path() / "broken.cbz");
  ASSERT_EQ(::mkfifo((dir / "fifo.cbz").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string failure;  // after the path and ": "
  };
  const Case cases[] = {
      {"folder.cbz", "is a folder, not a regular file; never opened, left untouched"},
      {"fifo.cbz", "is a FIFO, not a regular file; never opened, left untouched"},
      {"file.cbz/", "cannot open: Not a directory"},
      {"loop-a", "cannot open: Too many levels of symbolic links"},
      {"broken.cbz", "cannot open: No such file or directory"},
      {"missing/file.cbz", "cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = dir / c.path;
    EXPECT_EQ(Open(path).failure, path + ": " + c.failure);
  }
  EXPECT_EQ(Open("").failure, "cannot open: No such file or directory");
  EXPECT_EQ(Open("/").failure, "/: is a folder, not a regular file; never opened, left untouched");
}

// A listed archive whose name leads nowhere is not there, where a path given
// to the constructor fails; what is there opens as the constructor opens it,
// the archives of one folder from the folder walked to for the first.
TEST(OpenedArchive, AListedArchiveThatLeadsNowhereIsNotThere) {
  TempFolder dir;
  WriteFile(dir / "lib/file.cbz", "bytes");
  WriteFile(dir / "lib/other.cbz", "other bytes");
  fs::create_directories(dir.path() / "lib/folder.cbz");
  fs::create_symlink("loop.cbz", dir.path() / "lib/loop.cbz");
  fs::create_symlink("nowhere", dir.path() / "lib/broken.cbz");
  fs::create_symlink("file.cbz/inside", dir.path() / "lib/under-a-file.cbz");
  fs::create_symlink("file.cbz", dir.path() / "lib/link.cbz");
  WalkedFolders walked;
  for (const std::string name : {"gone.cbz", "loop.cbz", "broken.cbz", "under-a-file.cbz"}) {
    EXPECT_EQ(OpenedArchive::OpenListed(dir / ("lib/" + name), walked), nullptr) << name;
  }
  const struct {
    std::string name;
    std::string file;
  } present[] = {{"file.cbz", "file.cbz"}, {"link.cbz", "file.cbz"}, {"other.cbz", "other.cbz"}};
  for (const auto& [name, file] : present) {
    const std::unique_ptr<OpenedArchive> archive = OpenedArchive::OpenListed(dir / ("lib/" + name), walked);
    ASSERT_NE(archive, nullptr) << name;
    EXPECT_EQ(archive->name(), file);
    EXPECT_EQ(archive->baseline().st_ino, InodeOf(dir.path() / "lib" / file)) << name;
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.back().prefix, dir / "lib/");
  }
  const std::unique_ptr<OpenedArchive> folder = OpenedArchive::OpenListed(dir / "lib/folder.cbz", walked);
  ASSERT_NE(folder, nullptr);
  EXPECT_FALSE(folder->is_regular());
}

// Archives of folders side by side are walked to from the folder their
// paths share, and each ends as a walk of its own path from the start
// does: a folder link on one way is not taken for a link on the next.
TEST(OpenedArchive, ListedArchivesOfNeighbouringFoldersEachKeepTheirOwnWay) {
  TempFolder dir;
  WriteFile(dir / "lib/a/x.cbz", "x");
  WriteFile(dir / "store/y.cbz", "y");
  WriteFile(dir / "lib/a/z.cbz", "z");
  WriteFile(dir / "lib/c/d/w.cbz", "w");
  fs::create_symlink("../store", dir.path() / "lib/b");
  WalkedFolders walked;
  for (const char* path : {"lib/a/x.cbz", "lib/b/y.cbz", "lib/a/z.cbz", "lib/c/d/w.cbz", "lib/b/y.cbz"}) {
    SCOPED_TRACE(path);
    const std::unique_ptr<OpenedArchive> listed = OpenedArchive::OpenListed(dir / path, walked);
    const OpenedArchive alone(dir / path);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->name(), alone.name());
    EXPECT_EQ(listed->baseline().st_ino, alone.baseline().st_ino);
    EXPECT_EQ(listed->followed_links(), alone.followed_links());
    EXPECT_EQ(listed->PathInFolder("n"), alone.PathInFolder("n"));
  }
  EXPECT_TRUE(OpenedArchive::OpenListed(dir / "lib/b/y.cbz", walked)->followed_links());
  EXPECT_FALSE(OpenedArchive::OpenListed(dir / "lib/a/x.cbz", walked)->followed_links());
}

// The first link of another user on the way is remembered, named as the
// walk met it; links of the running user and of root are not.
TEST(OpenedArchive, RemembersTheFirstLinkOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  TempFolder dir;
  WriteFile(dir / "store/real.zip", "bytes");
  fs::create_symlink("store", dir.path() / "shelf");
  fs::create_symlink("shelf/real.zip", dir.path() / "book.cbz");
  fs::create_symlink("store/real.zip", dir.path() / "own.cbz");
  ASSERT_EQ(::lchown((dir / "shelf").c_str(), kOtherUser, kOtherUser), 0);
  const std::string book = dir / "book.cbz";
  const OpenedArchive through(book);
  ASSERT_TRUE(through.foreign_link().has_value());
  EXPECT_EQ(through.foreign_link()->path, dir.path().string() + "/shelf");
  EXPECT_EQ(through.foreign_link()->owner, kOtherUser);

  ASSERT_EQ(::lchown(book.c_str(), kOtherUser, kOtherUser), 0);
  const OpenedArchive itself(book);
  ASSERT_TRUE(itself.foreign_link().has_value());
  EXPECT_EQ(itself.foreign_link()->path, book);

  const OpenedArchive own(dir / "own.cbz");
  EXPECT_FALSE(own.foreign_link().has_value());
  EXPECT_TRUE(own.followed_links());
}

}  // namespace
