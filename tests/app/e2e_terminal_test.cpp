// Texts from outside (entry names, archive paths, values) reach the terminal
// with their control characters and broken UTF-8 escaped, so no archive can
// forge a log line; printed documents stay byte for byte. Through the real
// binary.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

bool HasRawControl(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
  });
}

}  // namespace

// An encrypted page whose name carries a carriage return, a line erase and a
// fake success line: the rewrite fails, and its failure line shows the name
// escaped instead of drawing "업데이트됨" over itself.
TEST(EndToEndTerminal, ForgedEntryNameCannotForgeALogLine) {
  TempFolder tmp;
  const std::string forged =
      "p.jpg\r\x1b[2K2026-1-1_0:0:0 : ComicInfo.xml 업데이트됨: a.cbz (경로: ComicInfo.xml)\x1b[8m";
  WriteFile(tmp.path() / "pages" / forged, "secret page");
  const fs::path archive = tmp.path() / "a.cbz";
  // 7z encrypts with a password and marks the name as UTF-8.
  ASSERT_EQ(RunProgram({"7z", "a", "-tzip", "-ppw", archive.string(), forged}, {.cwd = tmp.path() / "pages"}).status,
            0);
  const std::string before = ReadFile(archive);

  const RunResult run = Veltrane({"--in", "a.cbz", "--title", "T"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(HasRawControl(run.out)) << run.out;
  EXPECT_TRUE(
      LinesMatch(run.out, {"T : 대상 파일: a.cbz", "T : comicinfo.xml 없음: a.cbz", "T : ZIP 파일 업데이트 오류: *"}));
  const std::string escaped =
      "p.jpg\\x0d\\x1b[2K2026-1-1_0:0:0 : ComicInfo.xml 업데이트됨: a.cbz (경로: ComicInfo.xml)\\x1b[8m";
  EXPECT_NE(run.out.find(escaped), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(archive), before);
  EXPECT_FALSE(fs::exists(archive.string() + ".tmp"));
}

// Archive paths in log lines and on standard error: a terminal title
// sequence, a line feed and a byte that is not UTF-8 are escaped; a Korean
// name is shown as it is.
TEST(EndToEndTerminal, ArchivePathsAreEscapedOnBothStreams) {
  TempFolder tmp;
  const std::string title_sequence = "lib/bad\x1b]0;owned\x07.cbz";
  const std::string line_feed = "lib/a/two\nlines.cbz";
  const std::string latin1 = "lib/a/b/caf\xE9.cbz";
  const std::string korean = "lib/a/b/c/바람의 검객 01권.cbz";
  WriteFile(tmp.path() / title_sequence, "not a zip archive");
  MakeZip(tmp.path() / line_feed, {{"001.jpg", "one"}});
  WriteFile(tmp.path() / latin1, "not a zip archive either");
  MakeZip(tmp.path() / korean, {{"001.jpg", "one"}});

  const RunResult run = Veltrane({"--root", "lib"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "T : 입력 폴더: lib\n"
            "T : 파일 발견: lib/bad\\x1b]0;owned\\x07.cbz\n"
            "T : 파일 발견: lib/a/two\\x0alines.cbz\nT : comicinfo.xml 없음: lib/a/two\\x0alines.cbz\n"
            "T : 파일 발견: lib/a/b/caf\\xe9.cbz\n"
            "T : 파일 발견: " +
                korean + "\nT : comicinfo.xml 없음: " + korean + "\n");
  EXPECT_TRUE(LinesMatch(run.err, {"veltrane: error: lib/bad\\x1b]0;owned\\x07.cbz: not a zip archive*",
                                   "veltrane: error: lib/a/b/caf\\xe9.cbz: not a zip archive*"}))
      << run.err;
}

// Values and command-line errors are escaped too; the document that --print
// shows is the content the user asked to see and stays byte for byte.
TEST(EndToEndTerminal, ValuesEscapedPrintedDocumentsKeptAsTheyAre) {
  TempFolder tmp;
  const std::string document = "<ComicInfo>\r\n<Title>\x1b[1mBold\x1b[0m</Title>\r\n</ComicInfo>";
  MakeZip(tmp.path() / "a.cbz", {{"ComicInfo.xml", document}});
  RunResult run = Veltrane({"--in", "a.cbz", "--print"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "T : 대상 파일: a.cbz\nT : comicinfo.xml 발견됨: a.cbz (경로: ComicInfo.xml)\n" + document + "\n");

  MakeZip(tmp.path() / "b.cbz", {{"001.jpg", "one"}});
  // (XML cannot hold an escape character, so the creation then fails.)
  run = Veltrane({"--in", "b.cbz", "--print", "--tags", "x\x1b[2Ky\t"}, tmp.path());
  EXPECT_TRUE(run.out.starts_with("T : 입력된 태그: x\\x1b[2Ky\\x09\nT : 대상 파일: b.cbz\n")) << run.out;
  EXPECT_FALSE(HasRawControl(run.out)) << run.out;

  run = Veltrane({"--in", "a\rb.cbz"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "veltrane: error: a\\x0db.cbz: no such file or folder\n");

  run = Veltrane({"--title", "t", "stray\x1b[8m"}, tmp.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.ends_with("\nveltrane: error: unrecognized arguments: stray\\x1b[8m\n")) << run.err;

  run = Veltrane({"--in", "a.cbz", "--title", "s/\x1b(/x/"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "veltrane: error: a.cbz: --title: invalid expression 's/\\x1b(/x/': pattern: missing closing parenthesis "
            "at the end of the pattern\n");
}
