#include "util/flatten/folder_separators.h"

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"

using test_support::Unhex;

namespace {

TEST(SlashedFolders, BackslashesSeparateUnlessTheyAreSecondBytesOfShiftJis) {
  struct Case {
    const char* what;
    std::string name;
    bool utf8;
    std::string slashed;
  };
  const Case cases[] = {
      {"UTF-8: every backslash", "a\\b/c\\d.jpg", true, "a/b/c/d.jpg"},
      {"UTF-8: no separator", "표지.jpg", true, "표지.jpg"},
      {"legacy ASCII", "ch1\\001.jpg", false, "ch1/001.jpg"},
      // 表紙.jpg: 95 5C 8E 86, and 表 alone at the end, which is no folder.
      {"Shift-JIS second bytes", Unhex("955c8e862e6a7067"), false, Unhex("955c8e862e6a7067")},
      {"Shift-JIS ending in a second byte 0x5C", Unhex("642f955c"), false, Unhex("642f955c")},
      // テスト\ページ1.jpg: the 0x5C stands alone.
      {"Shift-JIS with a backslash of its own", Unhex("8365835883675c8379815b8357312e6a7067"), false,
       Unhex("8365835883672f8379815b8357312e6a7067")},
      // 表紙\ソ.jpg: only the backslash between the two names separates.
      {"Shift-JIS mixed", Unhex("955c8e865c835c2e6a7067"), false, Unhex("955c8e862f835c2e6a7067")},
      // 한글\표지.jpg in CP949: Hangul reads as half-width katakana in
      // Shift-JIS, and the 0x5C stands alone in both.
      {"CP949", Unhex("c7d1b1db5cc7a5c1f62e6a7067"), false, Unhex("c7d1b1db2fc7a5c1f62e6a7067")},
      // 폴더\1.jpg: F5 5C would be one character in Shift-JIS, which the
      // bytes fit as well; where the code page cannot be told, no cut.
      {"CP949 that reads as Shift-JIS too", Unhex("c6fab4f55c312e6a7067"), false, Unhex("c6fab4f55c312e6a7067")},
      // Neither code page: code page 437 or another single-byte one.
      {"no double-byte code page", Unhex("805c41"), false, Unhex("802f41")},
      {"a Shift-JIS character whose second byte is 0x5C", Unhex("815c41"), false, Unhex("815c41")},
      {"the same bytes flagged UTF-8", Unhex("955c"), true, Unhex("952f")},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SlashedFolders(c.name, c.utf8), c.slashed) << c.what;
    EXPECT_EQ(HoldsFolderSeparator(c.name, c.utf8), c.slashed.find('/') != std::string::npos) << c.what;
  }
}

}  // namespace
