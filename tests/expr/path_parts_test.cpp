/*
 * Splits archive paths as plain text and compares folder, parent folder, file name and extension
 * with a table; a second test covers the helper that cuts off the last component.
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

TEST(GetPathParts, UsualAndUnusualArchivePaths) {
  // The extension starts at the last dot, but dots that lead the name do not count: "..cbz" has
  // none, while ".hidden.cbz" has ".cbz". Only "/" separates, so a backslash stays in the name. A
  // trailing slash means an empty file name, which makes "b" the current folder of "a/b/".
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
    const PathParts parts = GetPathParts(c.path);
    EXPECT_EQ(parts.currentfolder, c.currentfolder) << c.path;
    EXPECT_EQ(parts.parentfolder, c.parentfolder) << c.path;
    EXPECT_EQ(parts.filename, c.filename) << c.path;
    EXPECT_EQ(parts.ext, c.ext) << c.path;
    EXPECT_EQ(parts.fullpath, c.path);
  }
}

TEST(FolderPart, SlashesAtTheEndGoUnlessOnlySlashesRemain) {
  // "a//b" loses both slashes, but "//b" keeps them because nothing else would remain.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b", "a"}, {"a//b", "a"}, {"/b", "/"}, {"//b", "//"}, {"b", ""}, {"a/b/", "a/b"},
  };
  for (const auto& [text, folder] : cases) EXPECT_EQ(FolderPart(text), folder) << text;
}

}  // namespace
