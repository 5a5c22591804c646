// A user's slips on a whole library, through the real binary: an invalid
// expression, a count that is no integer, a bad archive among good ones, a
// print that cannot be written. Archives are built and read back with
// Python's zipfile and checked with unzip -t.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "e2e_pages.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  for (const auto& arg : args) shown += "[" + arg + "] ";
  return shown;
}

// A library whose archives come in a fixed order: files of a folder come
// before its subfolders, so each archive lies one folder deeper than the one
// before. Two of them hold a document, one holds none, one holds nested
// pages that --fix-arc-path would move.
class Library {
 public:
  explicit Library(const fs::path& root) : root_(root) {
    Add("t1/1권.cbz", PagesAnd({{"ComicInfo.xml", "<ComicInfo><Title>바람의 검객 (제1권)</Title></ComicInfo>"}}));
    Add("t1/a/2권.cbz", PagesAnd({}));
    Add("t1/a/b/3권.cbz", PagesAnd({{"ComicInfo.xml", "<ComicInfo><Title>바람의 검객 (제3권)</Title></ComicInfo>"}}));
    Add("t1/a/b/c/4권.cbz", {{"pages/001.jpg", "page one"}});
  }
  void Add(const std::string& name, const std::vector<Entry>& entries) {
    MakeZip(root_ / name, entries);
    bytes_[name] = ReadFile(root_ / name);
  }
  // Every archive byte for byte as built, and no temporary file left.
  ::testing::AssertionResult Untouched() const {
    for (const auto& [name, bytes] : bytes_) {
      if (ReadFile(root_ / name) != bytes) return ::testing::AssertionFailure() << name << " changed";
      if (fs::exists(root_ / (name + ".tmp"))) return ::testing::AssertionFailure() << name << ".tmp left";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  fs::path root_;
  std::map<std::string, std::string> bytes_;
};

}  // namespace

// A regex typo once overwrote every title with the expression itself. Now it
// ends the run before the first archive is touched, whatever the mode.
TEST(EndToEndLibrary, InvalidExpressionLeavesEveryArchiveByteForByte) {
  struct Case {
    std::vector<std::string> options;
    std::string error;
  };
  const std::string first = "veltrane: error: t1/1권.cbz: ";
  const Case cases[] = {
      {{"--title", "s/ \\((제\\d+권\\)$//"},
       "--title: invalid expression 's/ \\((제\\d+권\\)$//': pattern: missing closing parenthesis at the end of the "
       "pattern"},
      {{"--number", "<filename>:s/(\\d+권/$1/"},
       "--number: invalid expression 's/(\\d+권/$1/': pattern: missing closing parenthesis at the end of the pattern"},
      {{"--fix-arc-path", "--author", "A", "--volume", "<filename>:s/(\\d+)권/$2/"},
       "--volume: invalid expression 's/(\\d+)권/$2/': replacement: group 2 does not exist (the pattern has 1 group)"},
      {{"--metadata", "--series", "s/x/\\q/"},
       "--series: invalid expression 's/x/\\q/': replacement: unknown escape \\q"},
      {{"--print", "--fix-xml", "--author", "s/*//"},
       "--author: invalid expression 's/*//': pattern: quantifier does not follow a repeatable item at character 1 of "
       "the pattern"},
  };
  for (const auto& c : cases) {
    TempFolder tmp;
    const Library library(tmp.path());
    std::vector<std::string> args = {"--root", "t1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Veltrane(args, tmp.path());
    EXPECT_EQ(run.status, 1) << Shown(args);
    EXPECT_EQ(run.out, "T : 입력 폴더: t1\nT : 파일 발견: t1/1권.cbz\n") << Shown(args);
    EXPECT_EQ(run.err, first + c.error + "\n") << Shown(args);
    EXPECT_TRUE(library.Untouched()) << Shown(args);
  }
}

// A valid title fix over a folder where some archives have no document: a
// value that only transforms the stored text gives those archives nothing,
// so they get no document and are left exactly as they were.
TEST(EndToEndLibrary, TitleFixLeavesArchivesWithoutADocumentAlone) {
  TempFolder tmp;
  const Library library(tmp.path());
  const std::string untagged_before = ReadFile(tmp.path() / "t1/a/2권.cbz");
  const RunResult run = Veltrane({"--root", "t1", "--title", "s/ \\(제\\d+권\\)$//"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string fixed = kDeclaration + "<ComicInfo><Title>바람의 검객</Title></ComicInfo>";
  EXPECT_EQ(ReadZip(tmp.path() / "t1/1권.cbz").back().content, fixed);
  EXPECT_EQ(ReadZip(tmp.path() / "t1/a/b/3권.cbz").back().content, fixed);
  EXPECT_EQ(ReadFile(tmp.path() / "t1/a/2권.cbz"), untagged_before);
  EXPECT_EQ(ReadZip(tmp.path() / "t1/a/b/c/4권.cbz").size(), 1u);
  // The untagged archives get the line of an archive with nothing to do.
  EXPECT_NE(run.out.find("T : comicinfo.xml 없음: t1/a/2권.cbz\nT : 파일 발견: t1/a/b/3권.cbz\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("생성됨"), std::string::npos) << run.out;
  for (const char* name : {"t1/1권.cbz", "t1/a/b/3권.cbz"}) {
    EXPECT_TRUE(UnzipTestPasses(tmp.path() / name)) << name;
  }

  // Beside another value, such an expression still gives nothing: the new
  // document holds the other value alone.
  MakeZip(tmp.path() / "new.cbz", kPages);
  const std::vector<std::string> transforms = {"--title", "s/^/[Scan] /", "--author", "s/a/b/"};
  std::vector<std::string> print = {"--in", "new.cbz", "--print"};
  print.insert(print.end(), transforms.begin(), transforms.end());
  const RunResult alone = Veltrane(print, tmp.path());
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out, "T : 대상 파일: new.cbz\nT : comicinfo.xml 없음: new.cbz\n");
  print.insert(print.end(), {"--series", "S"});
  const RunResult beside = Veltrane(print, tmp.path());
  EXPECT_EQ(beside.out, "T : 대상 파일: new.cbz\nT : comicinfo.xml 없음: new.cbz\n" +
                            Created("<Series>S</Series><Manga>Yes</Manga><Count>-1</Count>") + "\n");
}

TEST(EndToEndLibrary, CountThatIsNoIntegerTouchesNothing) {
  TempFolder tmp;
  const Library library(tmp.path());
  for (const std::string count : {"5권", "5.0", " 5 권", "--5"}) {
    const std::vector<std::string> args = {"--root", "t1", "--count=" + count};
    const RunResult run = Veltrane(args, tmp.path());
    EXPECT_EQ(run.status, 2) << count;
    EXPECT_EQ(run.out, "") << count;
    EXPECT_EQ(run.err.rfind("usage: veltrane [-h] [--root ROOT_DIR]", 0), 0u) << run.err;
    const std::string last = "\nveltrane: error: argument --count: invalid int value: '" + count + "'\n";
    EXPECT_TRUE(run.err.ends_with(last)) << run.err;
    EXPECT_TRUE(library.Untouched()) << count;
  }

  // A valid count is written as before: as given on update, as a plain
  // integer on creation.
  const RunResult run = Veltrane({"--root", "t1/a/b", "--count", "05"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadZip(tmp.path() / "t1/a/b/3권.cbz").back().content,
            kDeclaration + "<ComicInfo><Title>바람의 검객 (제3권)</Title><Count>05</Count></ComicInfo>");
  EXPECT_EQ(ReadZip(tmp.path() / "t1/a/b/c/4권.cbz").back().content, Created("<Manga>Yes</Manga><Count>5</Count>"));
}

// The failures of one archive are reported as before, and the run goes on
// with the next archive; the run ends with exit status 1.
TEST(EndToEndLibrary, BadArchivesAreSkippedAndTheRunGoesOn) {
  TempFolder tmp;
  const fs::path lib = tmp.path() / "lib";
  MakeZip(lib / "1.cbz", kPages);
  WriteFile(lib / "a/empty.cbz", "");
  WriteFile(lib / "a/b/rar.cbz", std::string("Rar!\x1a\x07\x01\x00", 8) + std::string(200, '\x33'));
  MakeZip(lib / "a/b/c/2.cbz", kPages);
  MakeZip(lib / "a/b/c/d/damaged.cbz", PagesAnd({{"ComicInfo.xml", "<ComicInfo><Title>Old</Title></ComicInfo>"}}));
  std::string damaged = ReadFile(lib / "a/b/c/d/damaged.cbz");
  damaged[damaged.find("Old")] = 'X';  // the stored CRC-32 no longer matches
  WriteFile(lib / "a/b/c/d/damaged.cbz", damaged);
  MakeZip(lib / "a/b/c/d/e/3.cbz", kPages);
  const std::string rar = ReadFile(lib / "a/b/rar.cbz");

  const RunResult run = Veltrane({"--root", "lib", "--title", "T"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  auto processed = [](const std::string& path) {
    return "T : 파일 발견: " + path + "\nT : comicinfo.xml 없음: " + path + "\nT : ComicInfo.xml 생성됨: " + path +
           "\n";
  };
  EXPECT_EQ(run.out, "T : 입력 폴더: lib\n" + processed("lib/1.cbz") + "T : 파일 발견: lib/a/empty.cbz\n" +
                         "T : 파일 발견: lib/a/b/rar.cbz\n" + processed("lib/a/b/c/2.cbz") +
                         "T : 파일 발견: lib/a/b/c/d/damaged.cbz\n"
                         "T : comicinfo.xml 발견됨: lib/a/b/c/d/damaged.cbz (경로: ComicInfo.xml)\n" +
                         processed("lib/a/b/c/d/e/3.cbz"));
  EXPECT_TRUE(LinesMatch(run.err, {"veltrane: error: lib/a/empty.cbz: not a zip archive*",
                                   "veltrane: error: lib/a/b/rar.cbz: not a zip archive*",
                                   "veltrane: error: lib/a/b/c/d/damaged.cbz: entry \"ComicInfo.xml\": CRC-32*"}))
      << run.err;
  EXPECT_EQ(ReadFile(lib / "a/empty.cbz"), "");
  EXPECT_EQ(ReadFile(lib / "a/b/rar.cbz"), rar);
  EXPECT_EQ(ReadFile(lib / "a/b/c/d/damaged.cbz"), damaged);
  for (const char* name : {"1.cbz", "a/b/c/2.cbz", "a/b/c/d/e/3.cbz"}) {
    EXPECT_EQ(ReadZip(lib / name).back().content, Created("<Title>T</Title><Manga>Yes</Manga><Count>-1</Count>"))
        << name;
  }
}

// A document that is not UTF-8 cannot be printed: that archive is reported
// and the next one is still printed.
TEST(EndToEndLibrary, DocumentThatCannotBePrintedIsSkipped) {
  TempFolder tmp;
  const std::string latin1 = "<ComicInfo><Title>Caf\xE9</Title></ComicInfo>";
  const std::string good = "<ComicInfo><Title>Good</Title></ComicInfo>";
  MakeZip(tmp.path() / "lib/1.cbz", PagesAnd({{"ComicInfo.xml", latin1}}));
  MakeZip(tmp.path() / "lib/a/2.cbz", PagesAnd({{"ComicInfo.xml", good}}));
  const RunResult run = Veltrane({"--root", "lib", "--print"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "T : 입력 폴더: lib\nT : 파일 발견: lib/1.cbz\nT : comicinfo.xml 발견됨: lib/1.cbz (경로: ComicInfo.xml)\n"
            "T : 파일 발견: lib/a/2.cbz\nT : comicinfo.xml 발견됨: lib/a/2.cbz (경로: ComicInfo.xml)\n" +
                good + "\n");
  EXPECT_EQ(run.err, "veltrane: error: lib/1.cbz: ComicInfo.xml is not valid UTF-8 and cannot be printed\n");
}

// Standard output that cannot be written is a failure of the process, not of
// one archive: the run ends at the first print, with one line on standard
// error.
TEST(EndToEndLibrary, PrintThatCannotBeWrittenEndsTheRunAtOnce) {
  TempFolder tmp;
  MakeZip(tmp.path() / "lib/1.cbz", PagesAnd({{"ComicInfo.xml", "<ComicInfo><Title>A</Title></ComicInfo>"}}));
  MakeZip(tmp.path() / "lib/a/2.cbz", PagesAnd({{"ComicInfo.xml", "<ComicInfo><Title>B</Title></ComicInfo>"}}));
  const RunResult run = WithTimesMasked(
      RunProgram({"sh", "-c", "\"$0\" --root lib --print > /dev/full", VELTRANE_BIN}, {.cwd = tmp.path()}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "veltrane: error: lib/1.cbz: the document could not be written to standard output\n");
}

// A search that runs into the engine's limits is no match: the title stays as
// it is, and the expression is never written.
TEST(EndToEndLibrary, RegexThatHitsTheEnginesLimitsIsNoMatch) {
  TempFolder tmp;
  const std::string words = "Story word word word word word!";
  const fs::path stored = tmp.path() / "stored.cbz";
  // Stored in the form that an update writes, so that an unchanged title
  // means no rewrite at all.
  MakeZip(stored, PagesAnd({{"ComicInfo.xml", kDeclaration + "<ComicInfo><Title>" + words + "</Title></ComicInfo>"}}));
  const std::string before = ReadFile(stored);
  RunResult run = Veltrane({"--in", "stored.cbz", "--title", "s/^(\\w+\\s?)*$/Clean/"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "T : 대상 파일: stored.cbz\nT : comicinfo.xml 발견됨: stored.cbz (경로: ComicInfo.xml)\n");
  EXPECT_EQ(ReadFile(stored), before);

  // The suffix form keeps its source.
  MakeZip(tmp.path() / "new.cbz", kPages);
  run = Veltrane({"--in", "new.cbz", "--title", words + ":s/^(\\w+\\s?)*$/Clean/", "--print"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "T : 대상 파일: new.cbz\nT : comicinfo.xml 없음: new.cbz\n" +
                         Created("<Title>" + words + "</Title><Manga>Yes</Manga><Count>-1</Count>") + "\n");
}
