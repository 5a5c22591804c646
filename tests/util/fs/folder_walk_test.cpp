/*
 * Runs the extension lookup, the existence check and the folder search on real trees, each built
 * in a fresh temporary folder. The fixture's file helper returns the path the search should
 * report, so expected lists grow while the tree is built. Tests of closed folders lock one, run
 * the call through WithoutRoot and compare the lines that come back; the fixture then gives the
 * permissions back. Results are sorted before comparison where their order is not part of the
 * check.
 */
#include "util/fs/folder_walk.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/folder_chain.h"
#include "support/processes.h"
#include "support/temp_folder.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// A test in a fresh temporary folder, `root_`.
class TempTree : public ::testing::Test {
 protected:
  void TearDown() override {
    // Give back any permission a test took away, so the tree can be removed.
    for (const auto& folder : locked_) fs::permissions(folder, fs::perms::owner_all);
  }
  // The path is root_ joined with the relative name, the same text the search builds from its
  // start path. Names such as sub/deep/x.cbz come without their folders being made first, so this
  // relies on WriteFile to make them.
  std::string Touch(const std::string& relative) {
    const fs::path path = fs::path(root_) / relative;
    WriteFile(path, "x");
    return path.string();
  }
  std::string Folder(const std::string& relative) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path);
    return path.string();
  }
  void Lock(const std::string& folder) {
    fs::permissions(folder, fs::perms::none);
    locked_.push_back(folder);
  }
  // Must stay above root_: members are initialised in the order of declaration, and root_ is taken
  // from this one.
  const TempFolder folder_;
  const std::string root_ = folder_.path().string();
  std::vector<std::string> locked_;
};

// Runs `work` in a child process that has given up root, when the tests run
// as root, so that permissions bind; the paths it returns come back through
// the child's log. Without root the work runs in this process.
std::vector<std::string> WithoutRoot(const std::function<std::vector<std::string>()>& work) {
  if (geteuid() != 0) return work();
  const TempFolder folder;
  const std::string log = folder / "paths";
  const int status = RunInChild(
      [&] {
        for (const auto& path : work()) std::printf("%s\n", path.c_str());
        return 0;
      },
      log, kOtherUser);
  // A child that failed comes back as a line of its own, so a test that expects no paths fails too
  // instead of passing by accident.
  if (status != 0) return {"<the child ended with " + std::to_string(status) + ">"};
  const std::string text = ReadFile(log);
  std::vector<std::string> lines;
  // Takes only lines that end in a newline. With "a\nb\n" the first runs from 0 to 1 and the
  // second from 2 to 3; the search from 4 finds nothing and ends the loop. A path with a newline
  // in it would come back as two.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

TEST(GetExtStr, LastDotOfTheWholeText) {
  struct Case {
    const char* path;
    bool bDot;
    const char* ext;
  };
  // The dot is looked for in the whole text, folders included, so "dir.v2/file" gives ".v2/file".
  // "name." and "cbz" differ only when the dot is kept.
  const Case cases[] = {
      {"vol.1.CBZ", true, ".CBZ"},
      {"vol.1.CBZ", false, "CBZ"},
      {"name.", true, "."},
      {"name.", false, ""},
      {"cbz", true, ""},
      {"cbz", false, ""},
      {".cbz", false, "cbz"},
      {"dir.v2/file", true, ".v2/file"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetExtStr(c.path, c.bDot), c.ext) << c.path << " bDot=" << c.bDot;
  }
  EXPECT_EQ(GetExtStr("a.cbz"), ".cbz");  // the dot is kept by default
}

TEST_F(TempTree, IsExistsPathFollowsLinksAndTreatsBlankAsAbsent) {
  const std::string file = Touch("a.cbz");
  fs::create_symlink(root_ + "/missing", root_ + "/broken");
  fs::create_symlink(file, root_ + "/good");
  struct Case {
    std::optional<std::string> path;
    bool exists;
  };
  // The last path holds a NUL byte after the name of a real file. Cut there, as a C string would
  // be, it would name a.cbz and exist; false shows that the whole text counts.
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {" \t ", false},
      {file, true},
      {root_, true},
      {root_ + "/good", true},
      {root_ + "/broken", false},
      {root_ + "/missing", false},
      {std::string(file + '\0' + "x"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsExistsPath(c.path), c.exists) << (c.path ? *c.path : "<absent>");
  }
}

TEST_F(TempTree, IsExistsPathIsFalseBehindAFolderWithoutSearchPermission) {
  // Opens the root to the other user, so that the closed folder is the only thing in the way.
  fs::permissions(root_, fs::perms::all);
  const std::string file = Touch("closed/a.cbz");
  Lock(root_ + "/closed");
  const auto seen =
      WithoutRoot([&] { return IsExistsPath(file) ? std::vector<std::string>{"exists"} : std::vector<std::string>{}; });
  EXPECT_TRUE(seen.empty()) << seen.front();
}

TEST_F(TempTree, DiscoveryPicksArchivesByExtensionAndSkipsHiddenFiles) {
  const std::vector<std::string> wanted = {Touch("Book.CBZ"), Touch("a.tar.cbz"), Touch(".hidden/inside.cbz"),
                                           Touch("sub/deep/x.cbz")};
  for (const char* other : {".book.cbz", "book.cbz.tmp", "book.cbz.bak", "cbz", "notes.txt", "sub/.dot.cbz"}) {
    Touch(other);
  }
  fs::create_symlink(root_ + "/nowhere", root_ + "/broken.cbz");
  fs::create_symlink(root_ + "/Book.CBZ", root_ + "/linked.cbz");
  // Were the search to enter this link, sub/deep/x.cbz would turn up a second time under
  // link_to_sub. Links named like archives are listed under their own names, even with a missing
  // target.
  fs::create_symlink(root_ + "/sub", root_ + "/link_to_sub");

  std::vector<std::string> expected = wanted;
  expected.push_back(root_ + "/broken.cbz");
  expected.push_back(root_ + "/linked.cbz");
  EXPECT_EQ(Sorted(ListFileExtRcr(root_, {"cbz"})), Sorted(expected));
  // The wanted extension may carry a dot and any case.
  EXPECT_EQ(Sorted(ListFileExtRcr(root_, {".CBZ"})), Sorted(expected));
  EXPECT_EQ(Sorted(ListFileExtRcr(root_, {"txt", "bak"})), Sorted({root_ + "/notes.txt", root_ + "/book.cbz.bak"}));
  EXPECT_TRUE(ListFileExtRcr(root_, {}).empty());
}

TEST_F(TempTree, FolderFilesComeBeforeSubfoldersWhateverTheNames) {
  const std::string inner = Touch("a/a.cbz");
  const std::string deeper = Touch("a/b/a.cbz");
  const std::string outer = Touch("z.cbz");
  const std::string sibling = Touch("b/c.cbz");
  const auto found = ListFileExtRcr(root_, {"cbz"});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0], outer);
  // Each subfolder with all its descendants before the next subfolder.
  const auto at = [&](const std::string& p) { return std::find(found.begin(), found.end(), p) - found.begin(); };
  EXPECT_EQ(at(deeper), at(inner) + 1);
  // The order of a and b is left to the file system. With a first, its two files take 1 and 2 and
  // the sibling comes at 3; with b first the sibling is at 1. At 2 it would split a's files.
  EXPECT_TRUE(at(sibling) == 1 || at(sibling) == 3);
}

TEST_F(TempTree, FilesKeepTheFileSystemsListingOrder) {
  for (int i = 0; i < 40; ++i) Touch(std::to_string(i) + "p.cbz");
  std::vector<std::string> listing;
  // The expected order is read from the folder itself once the last file is made, so nothing
  // changes it between this reading and the search.
  for (const auto& entry : fs::directory_iterator(root_)) listing.push_back(entry.path().string());
  EXPECT_EQ(ListFileExtRcr(root_, {"cbz"}), listing);
}

TEST_F(TempTree, PathsBeginWithTheStartPathAsGiven) {
  Touch("s/a.cbz");
  EXPECT_EQ(ListFileExtRcr(root_ + "/", {"cbz"}), std::vector<std::string>{root_ + "/s/a.cbz"});
  EXPECT_EQ(ListFileExtRcr(root_ + "/s/../s", {"cbz"}), std::vector<std::string>{root_ + "/s/../s/a.cbz"});
  // A link given as the start is followed.
  fs::create_symlink(root_ + "/s", root_ + "/start");
  EXPECT_EQ(ListFileExtRcr(root_ + "/start", {"cbz"}), std::vector<std::string>{root_ + "/start/a.cbz"});
}

TEST_F(TempTree, StartThatIsNoFolderGivesNothing) {
  const std::string file = Touch("a.cbz");
  EXPECT_TRUE(ListFileExtRcr(file, {"cbz"}).empty());
  EXPECT_TRUE(ListFileExtRcr(root_ + "/missing", {"cbz"}).empty());
  EXPECT_TRUE(ListFileExtRcr("", {"cbz"}).empty());
}

TEST_F(TempTree, UnreadableFolderIsLeftOutSilently) {
  fs::permissions(root_, fs::perms::all);
  const std::string kept = Touch("open/a.cbz");
  Touch("closed/b.cbz");
  // The other user must be able to list this folder whatever the umask was, or its file would be
  // missing too.
  fs::permissions(root_ + "/open", fs::perms::all);
  Lock(root_ + "/closed");
  EXPECT_EQ(WithoutRoot([&] { return ListFileExtRcr(root_, {"cbz"}); }), std::vector<std::string>{kept});
  Lock(root_);
  EXPECT_TRUE(WithoutRoot([&] { return ListFileExtRcr(root_, {"cbz"}); }).empty());
}

namespace {

// Each folder that cannot be listed, as "{folder}: {error}", in `told`.
UnlistableFolder Recorder(std::vector<std::string>& told) {
  return [&told](const std::string& folder, const std::string& error) { told.push_back(folder + ": " + error); };
}

// The paths of the compact listing, in its order.
std::vector<std::string> ListedPaths(const std::string& root, const UnlistableFolder& unlistable) {
  const FileListing listing = ListFiles(root, {"cbz"}, unlistable);
  std::vector<std::string> paths;
  for (FileListing::Cursor file(listing); file.Next();) paths.push_back(listing.FilePath(file.folder(), file.name()));
  return paths;
}

}  // namespace

TEST_F(TempTree, UnlistableFoldersAreToldAndTheRestOfTheTreeIsSearched) {
  fs::permissions(root_, fs::perms::all);
  const std::string before = Touch("a/a.cbz");
  Touch("a/closed/b.cbz");
  Touch("a/closed/inner/c.cbz");
  const std::string after = Touch("z/d.cbz");
  for (const char* open : {"/a", "/z"}) fs::permissions(root_ + open, fs::perms::all);
  Lock(root_ + "/a/closed");
  // The search may run in a child, whose changes to memory do not reach this process. The reports
  // therefore travel in the returned list, marked "told" to set them apart from the paths found.
  const auto search = [&] {
    std::vector<std::string> told;
    std::vector<std::string> found = ListedPaths(root_, Recorder(told));
    for (const auto& line : told) found.push_back("told " + line);
    return found;
  };
  // One report stands for the closed folder and all below it: closed/inner cannot be seen, so it
  // is not told separately.
  EXPECT_EQ(Sorted(WithoutRoot(search)), Sorted({before, after, "told " + root_ + "/a/closed: Permission denied"}));
  // The start itself.
  Lock(root_);
  EXPECT_EQ(WithoutRoot(search), std::vector<std::string>{"told " + root_ + ": Permission denied"});
}

// The report of a/b/closed comes while the search is in a/b, which the
// test then moves away: ".." from a/b no longer leads to a, and the search
// must find a again by its names to go on with a's other subfolder.
TEST_F(TempTree, AFolderMovedDuringTheSearchDoesNotLoseItsParentsOtherSubfolders) {
  fs::permissions(root_, fs::perms::all);
  Touch("a/b/closed/x.cbz");
  const std::string other = Touch("a/c/y.cbz");
  // The rename is done by the user the search runs as, who needs write permission on the folders
  // it touches.
  for (const char* open : {"/a", "/a/b", "/a/c"}) fs::permissions(root_ + open, fs::perms::all);
  Lock(root_ + "/a/b/closed");
  const auto search = [&] {
    std::vector<std::string> told;
    std::vector<std::string> found = ListedPaths(root_, [&](const std::string& folder, const std::string& error) {
      told.push_back("told " + folder + ": " + error);
      fs::rename(root_ + "/a/b", root_ + "/moved");
    });
    found.insert(found.end(), told.begin(), told.end());
    return found;
  };
  EXPECT_EQ(Sorted(WithoutRoot(search)), Sorted({other, "told " + root_ + "/a/b/closed: Permission denied"}));
  // The closed folder now lies under moved, and TearDown would throw on its old path.
  locked_ = {root_ + "/moved/closed"};
}

TEST_F(TempTree, DiscoveryReachesFoldersBeyondAnyPathLength) {
  // 24 levels of 200-byte names: the deepest paths run to some 4,900 bytes.
  const FolderChain chain(root_, std::string(200, 'n'), 24);
  for (const int level : {0, 12, 24}) chain.WriteAt(level, "at" + std::to_string(level) + ".cbz", "x");
  chain.WriteAt(24, "notes.txt", "x");
  const std::vector<std::string> expected = {chain.PathAt(0) + "/at0.cbz", chain.PathAt(12) + "/at12.cbz",
                                             chain.PathAt(24) + "/at24.cbz"};
  // Makes sure the deepest path really is longer than a single system call accepts; with shorter
  // names the test would pass without proving anything.
  ASSERT_GT(expected.back().size(), std::size_t{PATH_MAX});
  std::vector<std::string> told;
  // Compared unsorted: a folder's files come before its subfolders, and each level has just one
  // subfolder, so only one order is possible.
  EXPECT_EQ(ListedPaths(root_, Recorder(told)), expected);
  EXPECT_TRUE(told.empty()) << told.front();
}
