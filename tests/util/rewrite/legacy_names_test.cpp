// Names stored in a local code page without flag bit 11 keep their bytes
// through a rewrite and a flattening: every independent reader lists the
// result exactly as it lists an archive built with the expected names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/archive_by_path.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "support/zip_headers.h"
#include "util/flatten/flatten_archive.h"
#include "util/rewrite/add_entry.h"
#include "util/zip/reader.h"

using namespace test_support;

namespace {

// "한글 폴더/" and "한글 폴더/페이지 1.jpg" in CP949.
const std::string kCp949Folder = Unhex("c7d1b1db20c6fab4f52f");
const std::string kCp949Page = kCp949Folder + Unhex("c6e4c0ccc1f620312e6a7067");
const std::string kCp949PageBase = Unhex("c6e4c0ccc1f620312e6a7067");
// "テスト/ページ1.jpg" in Shift-JIS.
const std::string kSjisPage = Unhex("8365835883672f8379815b8357312e6a7067");
const std::string kSjisPageBase = Unhex("8379815b8357312e6a7067");
// "表紙/ソ.jpg" in Shift-JIS: the second bytes of 表 and ソ are 0x5C, the backslash.
const std::string kSjisBackslashes = Unhex("955c8e862f835c2e6a7067");
const std::string kSjisBackslashesBase = Unhex("835c2e6a7067");
// "d/表" in Shift-JIS.
const std::string kSjisFront = Unhex("642f955c");
const std::string kSjisFrontBase = Unhex("955c");
// "한글\페이지 1.jpg" in CP949.
const std::string kCp949BackslashPage = Unhex("c7d1b1db5c") + Unhex("c6e4c0ccc1f620312e6a7067");

Entry Legacy(const std::string& name, const std::string& content, int method = 0) {
  return {name, content, method, true};
}

enum class Operation { kRewrite, kFlatten };

struct Case {
  const char* what;
  Operation operation;
  std::vector<Entry> source;
  std::vector<Entry> expected;  // built as a reference archive with these names
};

TEST(LegacyNames, KeepTheirStoredBytesThroughRewriteAndFlattening) {
  const Entry document{"ComicInfo.xml", "<ComicInfo/>"};
  const Case cases[] = {
      {"CP949 rewritten",
       Operation::kRewrite,
       {Legacy(kCp949Folder, ""), Legacy(kCp949Page, "page", 8), {"표지.jpg", "cover"}},
       {Legacy(kCp949Folder, ""), Legacy(kCp949Page, "page"), {"표지.jpg", "cover"}, document}},
      {"CP949 flattened",
       Operation::kFlatten,
       {Legacy(kCp949Folder, ""), Legacy(kCp949Page, "page", 8), {"권1/표지.jpg", "cover"}},
       {Legacy(kCp949PageBase, "page"), {"표지.jpg", "cover"}}},
      {"Shift-JIS rewritten",
       Operation::kRewrite,
       {Legacy(kSjisPage, "page", 8), {"ascii.jpg", "a"}},
       {Legacy(kSjisPage, "page"), {"ascii.jpg", "a"}, document}},
      {"Shift-JIS flattened",
       Operation::kFlatten,
       {Legacy(kSjisPage, "page", 8), {"ascii.jpg", "a"}},
       {Legacy(kSjisPageBase, "page"), {"ascii.jpg", "a"}}},
      // A 0x5C that ends a Shift-JIS character separates nothing: 表紙 is
      // the folder, ソ.jpg the page, and 表 alone at the end is no folder.
      {"Shift-JIS with 0x5C second bytes flattened",
       Operation::kFlatten,
       {Legacy(kSjisBackslashes, "page"), Legacy(kSjisFront, "front")},
       {Legacy(kSjisBackslashesBase, "page"), Legacy(kSjisFrontBase, "front")}},
      {"CP949 with backslash separators flattened",
       Operation::kFlatten,
       {Legacy(kCp949BackslashPage, "page", 8)},
       {Legacy(kCp949PageBase, "page")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "book.cbz";
    const std::string reference = dir / "reference.cbz";
    MakeZip(archive, c.source);
    MakeZip(reference, c.expected);
    testing::internal::CaptureStdout();
    const bool result = c.operation == Operation::kRewrite ? AddFileToZip(archive, "ComicInfo.xml", "<ComicInfo/>")
                                                           : FlattenZipArchive(archive);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << log;
    EXPECT_EQ(IndependentReaderNames(archive), IndependentReaderNames(reference));
    // The stored bytes and flags themselves, as the test's own parser reads them.
    const ParsedArchive parsed = ParseArchive(archive);
    ASSERT_EQ(parsed.entries.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(parsed.entries[i].name, c.expected[i].name);
      const bool utf8 = !c.expected[i].legacy_name && std::any_of(c.expected[i].name.begin(), c.expected[i].name.end(),
                                                                  [](char ch) { return (ch & 0x80) != 0; });
      EXPECT_EQ(parsed.entries[i].flags, utf8 ? 0x0800 : 0);
      EXPECT_EQ(parsed.entries[i].local_flags, parsed.entries[i].flags);
    }
    EXPECT_EQ(Listing(archive), Listing(reference));
    EXPECT_EQ(IndependentReaderComplaints(archive), std::vector<std::string>{});
  }
}

// Lookups keep using the decoded name: a legacy entry whose code page 437
// reading is the new entry's name gives way to it, and its bytes go with it.
TEST(LegacyNames, AreLookedUpByTheirDecodedName) {
  TempFolder dir;
  const std::string archive = dir / "book.cbz";
  // "Ä.xml" in code page 437 is the byte 0x8E.
  MakeZip(archive, {Legacy("\x8e.xml", "old"), Legacy("\x8e"
                                                      "a.jpg",
                                                      "A")});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(AddFileToZip(archive, "Ä.xml", "new"));
  testing::internal::GetCapturedStdout();
  const ParsedArchive parsed = ParseArchive(archive);
  ASSERT_EQ(parsed.entries.size(), 2u);
  EXPECT_EQ(parsed.entries[0].name,
            "\x8e"
            "a.jpg");
  EXPECT_EQ(parsed.entries[0].flags, 0);
  EXPECT_EQ(parsed.entries[1].name, "Ä.xml");
  EXPECT_EQ(parsed.entries[1].flags, 0x0800);
  EXPECT_EQ(Listing(archive), "Äa.jpg=A;Ä.xml=new;");
}

}  // namespace
