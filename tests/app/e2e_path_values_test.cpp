// Path variables over a real library, through the binary: folder names that
// hold regular-expression syntax, a name that is not UTF-8, and runs that
// name their folder by "." or not at all. Archives are built and read back
// with Python's zipfile and checked with unzip -t.

#include <gtest/gtest.h>

#include <map>

#include "e2e_pages.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string StoredDocument(const fs::path& archive) { return ReadZip(archive).back().content; }

std::string Titled(const std::string& title) {
  return Created("<Title>" + title + "</Title><Manga>Yes</Manga><Count>-1</Count>");
}

// Archives under lib/, each named "{folder} - {n}.cbz" in its own folder.
std::map<std::string, std::string> MakeLibrary(const fs::path& root, const std::vector<std::string>& folders) {
  std::map<std::string, std::string> bytes;
  for (const std::string& folder : folders) {
    const std::string name = "lib/" + folder + "/" + folder + " - 01.cbz";
    fs::create_directories(root / "lib" / folder);
    MakeZip(root / name, kPages);
    bytes[name] = ReadFile(root / name);
  }
  return bytes;
}

// A co-user's folder name cannot end the run or escape its literal meaning.
TEST(EndToEndPathValues, FolderNamesAreMatchedLiterally) {
  TempFolder tmp;
  MakeLibrary(tmp.path(), {"Bad (", "Foo (2019)", "a.c", "[x]+", "Plain"});
  const RunResult run = Veltrane({"--root", "lib", "--title", "<filename>:s/<currentfolder> - //"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string folder : {"Bad (", "Foo (2019)", "a.c", "[x]+", "Plain"}) {
    const fs::path archive = tmp.path() / "lib" / folder / (folder + " - 01.cbz");
    EXPECT_EQ(StoredDocument(archive), Titled("01")) << folder;
    EXPECT_TRUE(UnzipTestPasses(archive)) << folder;
  }
}

// An expression that only one archive's path makes invalid fails that archive
// alone; one that is invalid whatever the path ends the run untouched.
TEST(EndToEndPathValues, InvalidForOneArchiveOrForAll) {
  TempFolder tmp;
  const auto before = MakeLibrary(tmp.path(), {"a|b", "Plain"});
  const std::string odd = "lib/a|b/a|b - 01.cbz";
  // "|" in the folder's name cuts the pattern "(a" off from its ")".
  const RunResult run = Veltrane({"--root", "lib", "--title", "x:s|(<currentfolder>)|y|"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "veltrane: error: " + odd +
                         ": --title: invalid expression 's|(a|b)|y|': pattern: missing closing parenthesis at the end "
                         "of the pattern\n");
  EXPECT_EQ(ReadFile(tmp.path() / odd), before.at(odd));
  EXPECT_FALSE(fs::exists(tmp.path() / (odd + ".tmp")));
  EXPECT_EQ(StoredDocument(tmp.path() / "lib/Plain/Plain - 01.cbz"), Titled("x"));

  const auto again = MakeLibrary(tmp.path(), {"Bad (", "Foo (2019)"});
  const RunResult typed = Veltrane({"--root", "lib", "--title", "<filename>:s/<currentfolder>(//"}, tmp.path());
  EXPECT_EQ(typed.status, 1);
  EXPECT_NE(typed.err.find(": --title: invalid expression 's/"), std::string::npos) << typed.err;
  EXPECT_EQ(std::count(typed.err.begin(), typed.err.end(), '\n'), 1) << typed.err;
  for (const auto& [name, bytes] : again) EXPECT_EQ(ReadFile(tmp.path() / name), bytes) << name;
}

// A name that is not UTF-8 (a legacy code page) is refused before it is
// substituted in; the archive stays as it was and the run goes on.
TEST(EndToEndPathValues, NameThatIsNotUtf8IsRefusedForItsArchive) {
  TempFolder tmp;
  fs::create_directories(tmp.path() / "lib");
  MakeZip(tmp.path() / "lib/euc.cbz", kPages);
  const std::string broken = "lib/\xB9\xD9\xB6\xF7_01.cbz";  // "바람" in EUC-KR
  fs::rename(tmp.path() / "lib/euc.cbz", tmp.path() / broken);
  const std::string before = ReadFile(tmp.path() / broken);
  MakeZip(tmp.path() / "lib/good_01.cbz", kPages);
  const RunResult run = Veltrane({"--root", "lib", "--title", "<filename>:s/_/ /g"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  // The broken bytes are shown escaped; D9 B6 happens to be a character.
  const std::string shown = "\\xb9\xD9\xB6\\xf7_01";
  EXPECT_EQ(run.err, "veltrane: error: lib/" + shown + ".cbz: --title: the text '" + shown +
                         "' is not valid UTF-8, so no expression is applied to it\n");
  EXPECT_EQ(ReadFile(tmp.path() / broken), before);
  EXPECT_EQ(StoredDocument(tmp.path() / "lib/good_01.cbz"), Titled("good 01"));
}

// "." and a path without folders name the folder the run stands in.
TEST(EndToEndPathValues, DotAndBareNamesNameTheWorkingFolder) {
  TempFolder tmp;
  const fs::path series = tmp.path() / "만화" / "원피스";
  fs::create_directories(series / "외전");
  MakeZip(series / "원피스 05권.cbz", kPages);
  MakeZip(series / "외전" / "원피스 외전.cbz", kPages);
  const RunResult root = Veltrane({"--root", ".", "--series", "<currentfolder>", "--volume", "<parentfolder>"}, series);
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(StoredDocument(series / "원피스 05권.cbz"),
            Created("<Series>원피스</Series><Manga>Yes</Manga><Volume>만화</Volume><Count>-1</Count>"));
  EXPECT_EQ(StoredDocument(series / "외전" / "원피스 외전.cbz"),
            Created("<Series>외전</Series><Manga>Yes</Manga><Volume>원피스</Volume><Count>-1</Count>"));

  MakeZip(series / "원피스 06권.cbz", kPages);
  const RunResult in = Veltrane({"--in", "원피스 06권.cbz", "--series", "<currentfolder>"}, series);
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(StoredDocument(series / "원피스 06권.cbz"),
            Created("<Series>원피스</Series><Manga>Yes</Manga><Count>-1</Count>"));
  EXPECT_TRUE(UnzipTestPasses(series / "원피스 06권.cbz"));
}

}  // namespace
