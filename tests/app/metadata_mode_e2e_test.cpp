// Metadata mode end to end: the real binary on real archives built by
// Python's zipfile, the results read back with zipfile and `unzip -t`.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>";

// The raw string needs its own delimiter, because the title's closing parenthesis followed by a
// quote would end a plain one. The parenthesised part of the title gives the substitution
// expressions something to remove.
const std::string kGallery = R"j({"galleryBlock":{"title":"Title (Extra)","artists":["A","B"],
    "relatedTags":["t1","t2"],"language":"korean"},"galleryInfo":{"files":[{"name":"01.jpg"},{"name":"02.jpg"}]}})j";

// The pieces of the document that kGallery gives before any value is laid
// over it, in their order.
const std::string kTitle = "<Title>Title (Extra)</Title>";
// Artists are joined with a comma and a space, tags below with a bare comma; the comparisons are
// by exact text, so the difference matters.
const std::string kWriter = "<Writer>A, B</Writer>";
const std::string kTags = "<Tags>t1,t2</Tags>";
const std::string kLanguageManga = "<LanguageISO>ko</LanguageISO><Manga>Yes</Manga>";
// One Page for each of the gallery's files, numbered from 0: two files give Image 0 and 1.
const std::string kPages = R"(<Pages><Page Type="Story" Image="0" /><Page Type="Story" Image="1" /></Pages>)";
const std::string kBuilt =
    kDeclaration + "\n<ComicInfo>" + kTitle + kWriter + kTags + kLanguageManga + kPages + "</ComicInfo>";

std::string Document(const std::string& content) { return kDeclaration + "\n<ComicInfo>" + content + "</ComicInfo>"; }

// Matches the exact, top-level name and returns the first such entry. The fallback text equals no
// expected document, so a missing entry fails a comparison instead of passing as empty content.
std::string StoredDocument(const fs::path& archive) {
  for (const auto& entry : ReadZip(archive)) {
    if (entry.name == "ComicInfo.xml") return entry.content;
  }
  return "<none>";
}

}  // namespace

// Follows one run through everything it touches: the printed document, the log lines, the order of
// entries and the content stored. The archive holds a document to replace and a lower-case
// namesake that must survive.
TEST(MetadataModeEndToEnd, PrintsAndStoresTheDocumentWithTheValues) {
  TempFolder folder;
  const fs::path archive = folder.path() / "a.cbz";
  MakeZip(archive, {{"01.jpg", "one"},
                    {".metadata", kGallery, kDeflated},
                    {"ComicInfo.xml", "<ComicInfo><Title>old</Title></ComicInfo>"},
                    {"comicinfo.xml", "lower case"},
                    {"02.jpg", "two", kDeflated}});

  // The title expression removes a parenthesised ending and the spaces before it, turning "Title
  // (Extra)" into "Title". Volume and number both get -1, yet the expected document has a Volume
  // and no Number.
  const RunResult run = Veltrane({"--in", "a.cbz", "--metadata", "--print", "--title", R"(s/ *\(.*\)$//)", "--tags",
                                  "a,b", "--count", "12", "--volume", "-1", "--number", "-1"},
                                 folder.path());
  // Values given as options change the order too: Volume and Count stand before Pages, while the
  // replaced Tags move from behind Writer to the end.
  const std::string body =
      "<ComicInfo><Title>Title</Title><Writer>A, B</Writer><LanguageISO>ko</LanguageISO>"
      "<Manga>Yes</Manga><Volume>-1</Volume><Count>12</Count>" +
      kPages + "<Tags>a,b</Tags></ComicInfo>";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(LinesMatch(run.out, {"T : 입력된 태그: a,b", "T : 대상 파일: a.cbz", "T : .metadata 처리 중: a.cbz",
                                   kDeclaration, body, "T : ComicInfo.xml이 CBZ에 추가됨: a.cbz"}));

  // The top-level ComicInfo.xml is replaced and moves to the end; the one in
  // another letter case stays.
  const std::vector<ReadEntry> entries = ReadZip(archive);
  EXPECT_EQ(Names(entries),
            (std::vector<std::string>{"01.jpg", ".metadata", "comicinfo.xml", "02.jpg", "ComicInfo.xml"}));
  // The stored document is the two printed lines joined by a newline, with nothing after the root
  // element.
  EXPECT_EQ(entries.back().content, kDeclaration + "\n" + body);
  EXPECT_EQ(entries[2].content, "lower case");
  EXPECT_TRUE(UnzipTestPasses(archive));
}

// Every row starts from the same .metadata and names the exact root content expected, so both the
// value and the position of each element are checked.
TEST(MetadataModeEndToEnd, ValuesLaidOverTheBuiltDocument) {
  struct Case {
    std::vector<std::string> options;
    std::string content;  // the stored root's content
  };
  const std::string rest = kTags + kLanguageManga;
  // For a.cbz the placeholder <filename> stands for "a": "<filename> 2" gives "a 2", while
  // "<filename>:s/a//" gives an empty text, which leaves the built title in place just as an empty
  // option does. A bare s/// works on the built title. Counts keep their spelling, so " +5 " and
  // "05" are stored as typed. Writer is replaced where it stands, whereas Series and Tags go to
  // the end.
  const Case cases[] = {
      {{"--title", ""}, kTitle + kWriter + rest + kPages},
      {{"--title", "Plain"}, "<Title>Plain</Title>" + kWriter + rest + kPages},
      {{"--title", "<filename>:s/a//"}, kTitle + kWriter + rest + kPages},
      {{"--title", "<filename> 2"}, "<Title>a 2</Title>" + kWriter + rest + kPages},
      {{"--title", "s/^Title/Name/"}, "<Title>Name (Extra)</Title>" + kWriter + rest + kPages},
      {{"--author", "W", "--series", "S"}, kTitle + "<Writer>W</Writer>" + rest + kPages + "<Series>S</Series>"},
      {{"--count", " +5 "}, kTitle + kWriter + rest + "<Count> +5 </Count>" + kPages},
      {{"--count", "05", "--volume", "2", "--number", "7"},
       kTitle + kWriter + rest + "<Volume>2</Volume><Number>7</Number><Count>05</Count>" + kPages},
      {{"--volume", "-1", "--number", "-1"}, kTitle + kWriter + rest + "<Volume>-1</Volume>" + kPages},
      {{"--tags", "a,b"}, kTitle + kWriter + kLanguageManga + kPages + "<Tags>a,b</Tags>"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& option : c.options) shown += option + " ";
    SCOPED_TRACE(shown);
    TempFolder folder;
    MakeZip(folder.path() / "a.cbz", {{".metadata", kGallery}});
    std::vector<std::string> args = {"--metadata", "--in", "a.cbz"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Veltrane(args, folder.path());
    std::vector<std::string> lines = {"T : 대상 파일: a.cbz", "T : .metadata 처리 중: a.cbz",
                                      "T : ComicInfo.xml이 CBZ에 추가됨: a.cbz"};
    // Looks at the first option only, so a row that gives --tags must put it first for this line
    // to be expected.
    if (c.options.front() == "--tags") lines.insert(lines.begin(), "T : 입력된 태그: a,b");
    EXPECT_TRUE(LinesMatch(run.out, lines));
    EXPECT_EQ(StoredDocument(folder.path() / "a.cbz"), Document(c.content));
  }

  // An expression on a title that .metadata does not give yields the empty
  // text, which writes no Title.
  TempFolder folder;
  MakeZip(folder.path() / "u.cbz", {{".metadata", R"({"galleryBlock":{"artists":["A"]}})"}});
  const RunResult run = Veltrane({"--metadata", "--in", "u.cbz", "--title", R"(s/ *\(.*\)$//)"}, folder.path());
  EXPECT_EQ(run.status, 0);
  // Without a language there is no LanguageISO, and without files no Pages, but Manga is written
  // all the same.
  EXPECT_EQ(StoredDocument(folder.path() / "u.cbz"), Document("<Writer>A</Writer><Manga>Yes</Manga>"));
}

// Two archives that must fail are mixed with two that must succeed. The run's status is 1 because
// of the failures, yet both good archives get their document, including the one in a subfolder
// whose entry is spelled .METADATA.
TEST(MetadataModeEndToEnd, EveryArchiveUnderTheRootIsTried) {
  TempFolder folder;
  WriteFile(folder.path() / "lib" / "1-text.cbz", "not a zip archive");
  MakeZip(folder.path() / "lib" / "2-none.cbz", {{"01.jpg", "x"}});
  MakeZip(folder.path() / "lib" / "3-good.cbz", {{".metadata", kGallery}});
  MakeZip(folder.path() / "lib" / "sub" / "4-good.cbz", {{".METADATA", kGallery}});
  const RunResult run = Veltrane({"--metadata", "--root", "lib"}, folder.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(StoredDocument(folder.path() / "lib" / "3-good.cbz"), kBuilt);
  EXPECT_EQ(StoredDocument(folder.path() / "lib" / "sub" / "4-good.cbz"), kBuilt);
  // Every archive gets its three lines in order, whatever the listing order.
  const std::string root = (fs::path("lib") / "").string();
  struct Expected {
    std::string path;
    std::string middle;  // the mapping's line, or empty for a stored document
  };
  const Expected expected[] = {
      {root + "1-text.cbz", ".metadata 변환 중 오류 발생: "},
      {root + "2-none.cbz", ".metadata 파일을 찾을 수 없습니다: " + root + "2-none.cbz"},
      {root + "3-good.cbz", ""},
      {root + "sub/4-good.cbz", ""},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    // Searching for the archive's own line makes the check independent of the order in which
    // archives are handled. The newline at the end keeps a longer path from matching.
    const std::size_t start = run.out.find("T : .metadata 처리 중: " + e.path + "\n");
    ASSERT_NE(start, std::string::npos) << run.out;
    std::istringstream lines(run.out.substr(start));
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    // A successful archive has just one line after the processing line, so a third is read for
    // failures alone.
    if (e.middle.empty()) {
      EXPECT_EQ(second, "T : ComicInfo.xml이 CBZ에 추가됨: " + e.path);
      continue;
    }
    std::getline(lines, third);
    // Only the beginning is compared, since the conversion error for 1-text.cbz continues with a
    // detail that the table leaves open.
    EXPECT_TRUE(second.starts_with("T : " + e.middle)) << second;
    EXPECT_EQ(third, "T : ComicInfo.xml 생성 실패: " + e.path);
  }
}

// The file as a second run must find it when it left the archive alone.
struct FileIdentity {
  // Catches a rewrite that put a new file in the archive's place, even if its bytes came out
  // equal.
  ino_t inode;
  struct timespec modified;
  std::string bytes;
};

// Throws when the file cannot be examined, so that two missing files can never compare as the same
// one.
FileIdentity IdentityOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path.string());
  return {status.st_ino, status.st_mtim, ReadFile(path)};
}

// The times are compared down to the nanosecond, because two runs can easily fall within one
// second.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
         a.bytes == b.bytes;
}

// A second identical run over a library finds every document already stored
// and leaves every archive as it is: the same file, time and bytes, and only
// the line that tells of the archive's .metadata.
TEST(MetadataModeEndToEnd, StoringTheSameDocumentAgainLeavesEveryArchiveAlone) {
  TempFolder folder;
  const std::vector<std::string> archives = {"lib/1.cbz", "lib/sub/2.cbz", "lib/3.cbz"};
  for (const std::string& archive : archives) MakeZip(folder.path() / archive, {{".metadata", kGallery}});
  // The extra values make the stored document differ from what .metadata alone gives, so the
  // second run has to lay them over again before it can find the document unchanged.
  const std::vector<std::string> args = {"--metadata", "--root", "lib", "--series", "<currentfolder>", "--count", "3"};
  ASSERT_EQ(Veltrane(args, folder.path()).status, 0);
  std::vector<FileIdentity> stored;
  // Taken between the two runs: the first run is allowed to rewrite the archives, the second is
  // not.
  for (const std::string& archive : archives) stored.push_back(IdentityOf(folder.path() / archive));

  const RunResult again = Veltrane(args, folder.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  for (std::size_t i = 0; i < archives.size(); ++i) {
    SCOPED_TRACE(archives[i]);
    EXPECT_TRUE(SameFile(IdentityOf(folder.path() / archives[i]), stored[i]));
    const std::string processing = "T : .metadata 처리 중: " + archives[i] + "\n";
    const std::size_t at = again.out.find(processing);
    ASSERT_NE(at, std::string::npos) << again.out;
    // The next line, if any, is the next archive's.
    const std::string after = again.out.substr(at + processing.size());
    EXPECT_TRUE(after.empty() || after.starts_with("T : 파일 발견: ")) << after;
  }
  // Searched in the whole output, so a stored document reported anywhere in the second run fails
  // the test.
  EXPECT_EQ(again.out.find("ComicInfo.xml이 CBZ에 추가됨"), std::string::npos) << again.out;
}

// Only the very document, held once, under the name that would be replaced,
// leaves the archive alone; --print still shows it.
TEST(MetadataModeEndToEnd, AnyOtherStoredDocumentIsReplaced) {
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    bool left_alone;
  };
  // The deflated row shows that the content counts, not its stored form, nor the order of the
  // entries. One row adds a newline at the end and another drops the first character, so a near
  // match must still be replaced. Two equal copies are replaced as well, and a copy in a folder
  // does not count as the archive's document.
  const Case cases[] = {
      {"the same document", {{".metadata", kGallery}, {"ComicInfo.xml", kBuilt}}, true},
      {"the same document, deflated", {{"ComicInfo.xml", kBuilt, kDeflated}, {".metadata", kGallery}}, true},
      {"one byte more", {{".metadata", kGallery}, {"ComicInfo.xml", kBuilt + "\n"}}, false},
      {"one byte less", {{".metadata", kGallery}, {"ComicInfo.xml", kBuilt.substr(1)}}, false},
      {"the same document twice",
       {{".metadata", kGallery}, {"ComicInfo.xml", kBuilt}, {"ComicInfo.xml", kBuilt}},
       false},
      {"the same document in a folder", {{".metadata", kGallery}, {"info/ComicInfo.xml", kBuilt}}, false},
      {"no document", {{".metadata", kGallery}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    MakeZip(folder.path() / "a.cbz", c.entries);
    const FileIdentity before = IdentityOf(folder.path() / "a.cbz");
    const RunResult run = Veltrane({"--metadata", "--print", "--in", "a.cbz"}, folder.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // The printed body is what follows the declaration and its newline, hence the size plus one.
    // It is expected in every row, including those where nothing is written.
    std::vector<std::string> lines = {"T : 대상 파일: a.cbz", "T : .metadata 처리 중: a.cbz", kDeclaration,
                                      kBuilt.substr(kDeclaration.size() + 1)};
    if (!c.left_alone) lines.push_back("T : ComicInfo.xml이 CBZ에 추가됨: a.cbz");
    EXPECT_TRUE(LinesMatch(run.out, lines));
    // Works in both directions: rows to be left alone must keep the very same file, and the others
    // must show a changed one.
    EXPECT_EQ(SameFile(IdentityOf(folder.path() / "a.cbz"), before), c.left_alone);
    EXPECT_EQ(StoredDocument(folder.path() / "a.cbz"), kBuilt);
    EXPECT_TRUE(UnzipTestPasses(folder.path() / "a.cbz"));
  }
}

// The same nested archive goes through two runs, so the first must leave it untouched for the
// second to start from the folder layout.
TEST(MetadataModeEndToEnd, OtherTreatmentsAroundTheMode) {
  TempFolder folder;
  // Without --fix-arc-path an entry in a folder is not found; with it, the
  // entry reaches the top level first.
  MakeZip(folder.path() / "nested.cbz", {{"sub/01.jpg", "x"}, {"sub/.metadata", kGallery}});
  const std::string before = ReadFile(folder.path() / "nested.cbz");
  const RunResult nested = Veltrane({"--metadata", "--in", "nested.cbz"}, folder.path());
  EXPECT_TRUE(LinesMatch(
      nested.out, {"T : 대상 파일: nested.cbz", "T : .metadata 처리 중: nested.cbz",
                   "T : .metadata 파일을 찾을 수 없습니다: nested.cbz", "T : ComicInfo.xml 생성 실패: nested.cbz"}));
  // Failing to find .metadata must not cost the archive a single byte.
  EXPECT_EQ(ReadFile(folder.path() / "nested.cbz"), before);
  const RunResult flattened = Veltrane({"--metadata", "--fix-arc-path", "--in", "nested.cbz"}, folder.path());
  EXPECT_TRUE(
      LinesMatch(flattened.out, {"T : 대상 파일: nested.cbz", "T : 아카이브 폴더 구조 제거 완료: nested.cbz",
                                 "T : .metadata 처리 중: nested.cbz", "T : ComicInfo.xml이 CBZ에 추가됨: nested.cbz"}));
  // Both entries lose their folder, so sub/01.jpg becomes 01.jpg, and the new document is appended
  // after them.
  EXPECT_EQ(Names(ReadZip(folder.path() / "nested.cbz")),
            (std::vector<std::string>{"01.jpg", ".metadata", "ComicInfo.xml"}));

  // --fix-xml has no effect: a stored document with a bare ampersand is
  // replaced unread.
  MakeZip(folder.path() / "amp.cbz", {{".metadata", kGallery}, {"ComicInfo.xml", "<ComicInfo>R&D</ComicInfo>"}});
  const RunResult fixed = Veltrane({"--metadata", "--fix-xml", "--in", "amp.cbz"}, folder.path());
  EXPECT_TRUE(LinesMatch(fixed.out, {"T : 대상 파일: amp.cbz", "T : .metadata 처리 중: amp.cbz",
                                     "T : ComicInfo.xml이 CBZ에 추가됨: amp.cbz"}));
  // Equality with the built document shows that nothing of the old R&D text was carried over.
  EXPECT_EQ(StoredDocument(folder.path() / "amp.cbz"), kBuilt);
}
