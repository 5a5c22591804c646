/*
 * Checks how GetPathParts splits an archive path into folder names, file name and extension, with
 * and without a working folder to resolve the path against, and how FolderPart cuts the last name
 * off a path. Each test walks a table and names the failing path in its message. The splitting is
 * purely textual: none of these paths has to exist.
 */
#include "expr/path_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string path;
  std::string currentfolder;
  std::string parentfolder;
  std::string filename;
  std::string ext;
};

// The extension starts at the last dot, unless nothing but dots stands before it: ".cbz" and
// "..cbz" are all name, while "name." has the extension ".". Repeated slashes count as one, and a
// backslash is an ordinary character.
TEST(GetPathParts, UsualAndUnusualArchivePaths) {
  const Case cases[] = {
      {"comics/Series A/Vol 03.cbz", "Series A", "comics", "Vol 03", ".cbz"},
      {"Vol 03.cbz", "", "", "Vol 03", ".cbz"},
      {"./Vol 03.cbz", ".", "", "Vol 03", ".cbz"},
      {"/Vol 03.cbz", "", "", "Vol 03", ".cbz"},
      {"/data/Vol 03.cbz", "data", "", "Vol 03", ".cbz"},
      {"../x/y.cbz", "x", "..", "y", ".cbz"},
      {"a//b//c.cbz", "b", "a", "c", ".cbz"},
      {".cbz", "", "", ".cbz", ""},
      {"..cbz", "", "", "..cbz", ""},
      {".hidden.cbz", "", "", ".hidden", ".cbz"},
      {"a.b.c.cbz", "", "", "a.b.c", ".cbz"},
      {"name.", "", "", "name", "."},
      {"x\\y.cbz", "", "", "x\\y", ".cbz"},
      {"dir.v2/name", "dir.v2", "", "name", ""},
      {"//x.cbz", "", "", "x", ".cbz"},
      {"a/b/", "b", "a", "", ""},
      {"/", "", "", "", ""},
      {"", "", "", "", ""},
      {"root/만화/제1권.cbz", "만화", "root", "제1권", ".cbz"},
  };
  for (const auto& c : cases) {
    // Without a working folder, "." and ".." are reported as they stand.
    const PathParts parts = GetPathParts(c.path);
    EXPECT_EQ(parts.currentfolder, c.currentfolder) << c.path;
    EXPECT_EQ(parts.parentfolder, c.parentfolder) << c.path;
    EXPECT_EQ(parts.filename, c.filename) << c.path;
    EXPECT_EQ(parts.ext, c.ext) << c.path;
    // The full path stays exactly as given, with its "./" and doubled slashes.
    EXPECT_EQ(parts.fullpath, c.path);
  }
}

// Where the path names its folder by ".", ".." or not at all, the folder's
// own name comes from the working folder; other names are the path's own.
TEST(GetPathParts, FoldersNamedWithinTheWorkingFolder) {
  struct FolderCase {
    std::string path;
    std::string working_folder;
    std::string currentfolder;
    std::string parentfolder;
  };
  // For "../x/y.cbz" in "/home/u/lib", ".." drops "lib" and "x" is added, which leaves "x" inside
  // "u". Climbing past the root stops there and gives empty names.
  const FolderCase cases[] = {
      {"원피스 06권.cbz", "/home/u/만화/원피스", "원피스", "만화"},
      {"./원피스 06권.cbz", "/home/u/만화/원피스", "원피스", "만화"},
      {"./Series/v1.cbz", "/home/u/lib", "Series", "lib"},
      {".//./v1.cbz", "/home/u/lib", "lib", "u"},
      {"../v1.cbz", "/home/u/lib", "u", "home"},
      {"../x/y.cbz", "/home/u/lib", "x", "u"},
      {"a/./b/../c.cbz", "/w", "a", "w"},
      {"x\\y.cbz", "/w/d", "d", "w"},
      {"comics/Series A/Vol 03.cbz", "/w", "Series A", "comics"},
      // The root has no name, and nothing lies above it.
      {"v.cbz", "/", "", ""},
      {"v.cbz", "/top", "top", ""},
      {"../../../v.cbz", "/a/b", "", ""},
      // An absolute path does not look at the working folder.
      {"/data/v.cbz", "/w/d", "data", ""},
      {"/v.cbz", "/w/d", "", ""},
      {"/data/../v.cbz", "/w/d", "", ""},
  };
  for (const auto& c : cases) {
    const PathParts parts = GetPathParts(c.path, c.working_folder);
    EXPECT_EQ(parts.currentfolder, c.currentfolder) << c.path << " in " << c.working_folder;
    EXPECT_EQ(parts.parentfolder, c.parentfolder) << c.path << " in " << c.working_folder;
    EXPECT_EQ(parts.fullpath, c.path);
  }
}

TEST(FolderPart, SlashesAtTheEndGoUnlessOnlySlashesRemain) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b", "a"}, {"a//b", "a"}, {"/b", "/"}, {"//b", "//"}, {"b", ""}, {"a/b/", "a/b"},
  };
  // In "a//b" the name goes first, then both slashes. "a/b/" ends in an empty name, so only its
  // slash goes.
  for (const auto& [text, folder] : cases) EXPECT_EQ(FolderPart(text), folder) << text;
}

}  // namespace
