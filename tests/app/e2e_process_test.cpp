// Updating, creating and printing ComicInfo.xml through the real binary, with
// the archives read back by Python's zipfile and checked by unzip -t.

#include <gtest/gtest.h>

#include "e2e_pages.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// The expected content of an archive after a rewrite. kPages packs 001.jpg with kDeflated, but
// here it is expected with 0 like the other entries, so an equal result shows that the pages were
// written again and not copied in their packed form.
std::vector<ReadEntry> StoredPagesThen(const std::vector<ReadEntry>& last) {
  std::vector<ReadEntry> entries = {{"001.jpg", "page one", 0}, {"002.jpg", "page two", 0}};
  entries.insert(entries.end(), last.begin(), last.end());
  return entries;
}

// The test framework builds a new fixture object for each test, so no test sees another's
// archives. Archive() and Run() both start from tmp_, so a name such as "a.cbz" serves to make the
// file, to pass as an argument and to match in the output.
class EndToEndProcess : public ::testing::Test {
 protected:
  // Places `extra` after the two pages and returns the full path for reading back. Callers pass
  // names like "Series/v1.cbz" without creating the folder first, so this relies on MakeZip to
  // make it.
  fs::path Archive(const std::string& name, std::vector<Entry> extra = {}) {
    MakeZip(tmp_.path() / name, PagesAnd(extra));
    return tmp_.path() / name;
  }
  RunResult Run(const std::vector<std::string>& args) { return Veltrane(args, tmp_.path()); }
  TempFolder tmp_;
};

}  // namespace

TEST_F(EndToEndProcess, CreationWritesANewDocumentLast) {
  struct Case {
    std::vector<std::string> values;
    std::string document;
  };
  // Manga and Count appear in a created document even when not asked for, Count as -1. A given
  // count is normalised: " +007 " loses its spaces, sign and zeros and becomes 7, while 0 is a
  // real value and is kept. <filename> is the name without its extension, so "a_b" becomes "a b".
  // Of a repeated option the last one wins.
  const Case cases[] = {
      {{"--title", "T"}, Created("<Title>T</Title><Manga>Yes</Manga><Count>-1</Count>")},
      {{"--count", " +007 "}, Created("<Manga>Yes</Manga><Count>7</Count>")},
      {{"--count", "0"}, Created("<Manga>Yes</Manga><Count>0</Count>")},
      {{"--count", "-1", "--title", "<filename>:s/_/ /g"},
       Created("<Title>a b</Title><Manga>Yes</Manga><Count>-1</Count>")},
      {{"--title", "first", "--title", "second"}, Created("<Title>second</Title><Manga>Yes</Manga><Count>-1</Count>")},
  };
  for (const auto& c : cases) {
    const fs::path archive = Archive("a_b.cbz");
    std::vector<std::string> args = {"--in", "a_b.cbz"};
    args.insert(args.end(), c.values.begin(), c.values.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 0) << c.document << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "T : 대상 파일: a_b.cbz\nT : comicinfo.xml 없음: a_b.cbz\nT : ComicInfo.xml 생성됨: a_b.cbz\n");
    EXPECT_EQ(ReadZip(archive), StoredPagesThen({{"ComicInfo.xml", c.document, 0}}));
    EXPECT_TRUE(UnzipTestPasses(archive));
    EXPECT_FALSE(fs::exists(archive.string() + ".tmp"));
    // The cases share one folder and one archive name; without this the next case could start from
    // an archive that already holds a document.
    fs::remove(archive);
  }
}

// The counterpart of the empty --tags in NoValuesMeansNoDocument: "," splits into two tags, so a
// value was given and creation goes ahead, although nothing of it reaches the document.
TEST_F(EndToEndProcess, ASingleCommaIsTwoEmptyTags) {
  const fs::path archive = Archive("a.cbz");
  const RunResult run = Run({"--in", "a.cbz", "--tags", ","});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "T : 입력된 태그: ,\nT : 대상 파일: a.cbz\nT : comicinfo.xml 없음: a.cbz\nT : ComicInfo.xml 생성됨: a.cbz\n");
  // Creation drops the empty tags, but the document is made all the same.
  EXPECT_EQ(ReadZip(archive), StoredPagesThen({{"ComicInfo.xml", Created("<Manga>Yes</Manga><Count>-1</Count>"), 0}}));
}

// --print would leave the archive alone in any case, so it is the exact output that proves no
// document was made: one would be shown after the second line. The title expands to "v1", from
// which the expression removes everything. The empty count does no harm here because nothing is
// created; next to a real title it fails the run, as UnhandledFailuresEndWithStatusOne shows.
TEST_F(EndToEndProcess, NoValuesMeansNoDocument) {
  const fs::path archive = Archive("Series/v1.cbz");
  const std::string before = ReadFile(archive);
  // An empty expansion, an empty count and empty texts are no values.
  const RunResult run = Run({"--in", "Series/v1.cbz", "--title", "<filename>:s/v1//", "--count", "", "--author", "",
                             "--tags", "", "--print"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "T : 대상 파일: Series/v1.cbz\nT : comicinfo.xml 없음: Series/v1.cbz\n");
  EXPECT_EQ(ReadFile(archive), before);
}

// The printed document takes the place of the "생성됨" line, which would claim a write that did not
// happen.
TEST_F(EndToEndProcess, CreationWithPrintShowsTheDocumentOnly) {
  const fs::path archive = Archive("a.cbz");
  const std::string before = ReadFile(archive);
  const RunResult run = Run({"--in", "a.cbz", "--series", "S", "--print"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "T : 대상 파일: a.cbz\nT : comicinfo.xml 없음: a.cbz\n" +
                         Created("<Series>S</Series><Manga>Yes</Manga><Count>-1</Count>") + "\n");
  EXPECT_EQ(ReadFile(archive), before);
}

// A document in a folder is written back under its name, in its place.
TEST_F(EndToEndProcess, UpdateWritesBackUnderTheFoundName) {
  const std::string stored = "<ComicInfo><Title>Old</Title></ComicInfo>";
  // The document's name differs in case and sits in a folder, and another entry follows it. A
  // rewrite that renamed the document or moved it to the end would fail the comparison below.
  const fs::path archive = Archive("a.cbz", {{"Sub/COMICINFO.XML", stored, kDeflated}, {"Sub/other.xml", "<other/>"}});
  // A title with no text before the expression is applied to the stored title, so "Old" becomes
  // "New".
  const RunResult run = Run({"--in", "a.cbz", "--title", "s/Old/New/", "--number", "3"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "T : 대상 파일: a.cbz\nT : comicinfo.xml 발견됨: a.cbz (경로: Sub/COMICINFO.XML)\n"
            "T : ComicInfo.xml 업데이트됨: a.cbz (경로: Sub/COMICINFO.XML)\n");
  // Unlike creation, an update adds no Manga or Count: the result holds what was stored plus the
  // given number. The declaration is new, since the stored text had none.
  EXPECT_EQ(ReadZip(archive),
            StoredPagesThen(
                {{"Sub/COMICINFO.XML", kDeclaration + "<ComicInfo><Title>New</Title><Number>3</Number></ComicInfo>", 0},
                 {"Sub/other.xml", "<other/>", 0}}));
  EXPECT_TRUE(UnzipTestPasses(archive));
}

TEST_F(EndToEndProcess, FoundDocumentLeftAloneOrPrinted) {
  const std::string ours = Created("<Title>T</Title><Manga>Yes</Manga><Count>-1</Count>");
  // A byte order mark, CRLF line ends and a two-byte character: details that parsing and writing
  // the document again could lose. With --print and no values it must come out byte for byte.
  const std::string foreign = "\xEF\xBB\xBF<ComicInfo>\r\n  <Title>Caf\xC3\xA9</Title>\r\n</ComicInfo>";
  struct Case {
    std::string stored;
    std::vector<std::string> options;
    std::string shown;  // what follows the "발견됨" line
  };
  // An empty stored document is neither filled in nor an error, even with a title given. When a
  // value does change the document, --print shows the changed text while the archive keeps the old
  // one.
  const Case cases[] = {
      {foreign, {}, ""},
      {foreign, {"--print"}, foreign + "\n"},
      {"", {"--title", "T"}, ""},
      {"", {"--print"}, ""},
      {ours, {"--title", "T", "--count", "-1"}, ""},  // nothing changes: no rewrite, no message
      {ours, {"--title", "U", "--print"}, Created("<Title>U</Title><Manga>Yes</Manga><Count>-1</Count>") + "\n"},
      {ours, {"--title", "T", "--print"}, ours + "\n"},
  };
  for (const auto& c : cases) {
    const fs::path archive = Archive("a.cbz", {{"ComicInfo.xml", c.stored}});
    const std::string before = ReadFile(archive);
    std::vector<std::string> args = {"--in", "a.cbz"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "T : 대상 파일: a.cbz\nT : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)\n" + c.shown)
        << c.stored;
    // Comparing the whole file catches even a rewrite with equal content, because 001.jpg goes in
    // deflated and a rewrite would store it.
    EXPECT_EQ(ReadFile(archive), before) << c.stored;
    fs::remove(archive);
  }
}

// Failures that no operation handles, for the one --in archive: a failure of
// the archive (not a zip archive, a document that is not UTF-8 when printed)
// and one of the run (an empty count when a document must be created).
TEST_F(EndToEndProcess, UnhandledFailuresEndWithStatusOne) {
  struct Case {
    std::vector<Entry> entries;  // empty: the file is not a zip archive
    std::vector<std::string> options;
    std::string out_after_target;
  };
  // The lone byte E9 before "<" is not valid UTF-8. It and the two bad counts fail after the
  // search for a document has been logged, while the file that is no zip archive fails before
  // that. A count of one space is treated like an empty one.
  const Case cases[] = {
      {{}, {"--title", "T"}, ""},
      {{{"ComicInfo.xml", "<ComicInfo><Title>Caf\xE9</Title></ComicInfo>"}},
       {"--print"},
       "T : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)\n"},
      {{{"001.jpg", "x"}}, {"--title", "T", "--count", ""}, "T : comicinfo.xml 없음: a.cbz\n"},
      {{{"001.jpg", "x"}}, {"--title", "T", "--count", " "}, "T : comicinfo.xml 없음: a.cbz\n"},
  };
  for (const auto& c : cases) {
    const fs::path archive = tmp_.path() / "a.cbz";
    if (c.entries.empty()) {
      WriteFile(archive, "this is not a zip archive");
    } else {
      MakeZip(archive, c.entries);
    }
    const std::string before = ReadFile(archive);
    std::vector<std::string> args = {"--in", "a.cbz"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 1) << c.out_after_target;
    EXPECT_EQ(run.out, "T : 대상 파일: a.cbz\n" + c.out_after_target);
    // One line on standard error that names the archive.
    EXPECT_NE(run.err.find("a.cbz"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(ReadFile(archive), before);
    fs::remove(archive);
  }
}

// A print that cannot be written is a failure, not a quiet success; the
// archive is never touched.
TEST_F(EndToEndProcess, PrintToAFailingOutputEndsTheRun) {
  // One archive has a document to update and the other needs a new one, so both ways to a printed
  // document meet the failing output.
  const std::vector<std::vector<Entry>> archives = {{{"ComicInfo.xml", "<ComicInfo><Title>T</Title></ComicInfo>"}},
                                                    {{"001.jpg", "x"}}};
  for (const auto& entries : archives) {
    const fs::path archive = tmp_.path() / "a.cbz";
    MakeZip(archive, entries);
    const std::string before = ReadFile(archive);
    // Writes to /dev/full fail for lack of space. The redirection needs a shell, so Run() is not
    // used; the argument after the script becomes $0, which keeps the binary's path out of the
    // script's text.
    const RunResult run = WithTimesMasked(RunProgram(
        {"sh", "-c", "\"$0\" --in a.cbz --title U --print > /dev/full", VELTRANE_BIN}, {.cwd = tmp_.path()}));
    EXPECT_EQ(run.status, 1) << entries[0].name;
    EXPECT_EQ(run.err, "veltrane: error: a.cbz: the document could not be written to standard output\n");
    EXPECT_EQ(ReadFile(archive), before);
    fs::remove(archive);
  }
}

TEST_F(EndToEndProcess, DamagedComicInfoEntryIsReported) {
  const std::string document = "<ComicInfo><Title>Old</Title></ComicInfo>";
  const fs::path archive = Archive("a.cbz", {{"ComicInfo.xml", document}});
  std::string bytes = ReadFile(archive);
  // The text can be found in the archive's bytes because this entry is packed without kDeflated.
  // One byte is replaced by another, so sizes and offsets still hold and the entry is found by
  // name; the failure comes when its content is read.
  bytes[bytes.find("Old")] = 'X';  // the stored CRC-32 no longer matches
  WriteFile(archive, bytes);
  const RunResult run = Run({"--in", "a.cbz", "--title", "New"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "T : 대상 파일: a.cbz\nT : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)\n");
  EXPECT_NE(run.err.find("a.cbz"), std::string::npos) << run.err;
  // Compared with the damaged bytes, not with the archive as first built: the run must not replace
  // what it cannot read.
  EXPECT_EQ(ReadFile(archive), bytes);
}

TEST_F(EndToEndProcess, FolderRunSkipsANonZipArchiveAndGoesOn) {
  // Files of a folder come before its subfolders, so the order is fixed.
  const fs::path first = Archive("lib/1.cbz");
  WriteFile(tmp_.path() / "lib/sub/bad.cbz", "");
  const fs::path last = Archive("lib/sub/deeper/9.cbz");
  const RunResult run = Run({"--root", "lib", "--title", "<filename>"});
  EXPECT_EQ(run.status, 1);
  // The bad archive gets its "파일 발견" line but no "없음" line, since it fails before a document can
  // be looked for. <filename> is expanded anew per archive, giving the titles 1 and 9 below.
  EXPECT_EQ(run.out,
            "T : 입력 폴더: lib\nT : 파일 발견: lib/1.cbz\nT : comicinfo.xml 없음: lib/1.cbz\n"
            "T : ComicInfo.xml 생성됨: lib/1.cbz\nT : 파일 발견: lib/sub/bad.cbz\n"
            "T : 파일 발견: lib/sub/deeper/9.cbz\nT : comicinfo.xml 없음: lib/sub/deeper/9.cbz\n"
            "T : ComicInfo.xml 생성됨: lib/sub/deeper/9.cbz\n");
  // rfind with position 0 tests for a prefix, so the detail that may follow "not a zip archive" is
  // left open.
  EXPECT_EQ(run.err.rfind("veltrane: error: lib/sub/bad.cbz: not a zip archive", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(ReadFile(tmp_.path() / "lib/sub/bad.cbz"), "");
  EXPECT_EQ(ReadZip(first),
            StoredPagesThen({{"ComicInfo.xml", Created("<Title>1</Title><Manga>Yes</Manga><Count>-1</Count>"), 0}}));
  EXPECT_EQ(ReadZip(last),
            StoredPagesThen({{"ComicInfo.xml", Created("<Title>9</Title><Manga>Yes</Manga><Count>-1</Count>"), 0}}));
  EXPECT_TRUE(UnzipTestPasses(last));
}

TEST_F(EndToEndProcess, RewriteThatFailsIsLoggedAndTheRunGoesOn) {
  // A folder with an archive's name passes the search as having no document and fails at the
  // rewrite. That failure is logged on standard output, so standard error stays empty while the
  // status is still 1.
  fs::create_directories(tmp_.path() / "folder.cbz");
  const RunResult run = Run({"--in", "folder.cbz", "--title", "T"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(
      run.out.rfind("T : 대상 파일: folder.cbz\nT : comicinfo.xml 없음: folder.cbz\nT : ZIP 파일 업데이트 오류: ", 0),
      0u)
      << run.out;
  EXPECT_EQ(run.out.find("생성됨"), std::string::npos) << run.out;
  // Three lines: the target, the missing document and the error, whose reason the prefix test
  // above leaves open.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
}
