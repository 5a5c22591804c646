// What a user at a terminal sees on standard error during a run over a
// folder: the archive under way while the log goes to a file, and one summary
// line at the end; and that nothing of it reaches a standard error that is no
// terminal. Through the real binary on a pseudo-terminal.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>
#include <string>

#include "support/build_kind.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/terminal_runs.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string kOwnDocument = "<?xml version='1.0' encoding='utf-8'?>\n<ComicInfo><Title>T</Title></ComicInfo>";
const std::string kClearLine = "\r\x1b[K";

// Three archives under lib/: one gets a new document, one already holds the
// title given, one is no zip archive.
void MakeLibrary(const TempFolder& tmp) {
  MakeZip(tmp.path() / "lib/new.cbz", {{"001.jpg", "page"}});
  MakeZip(tmp.path() / "lib/same.cbz", {{"ComicInfo.xml", kOwnDocument}, {"001.jpg", "page"}});
  WriteFile(tmp.path() / "lib/junk.cbz", "no zip archive");
}

// The summary line, on a line of its own, as the last thing on the terminal.
const std::regex kSummary(
    "(^|\n|\r\x1b\\[K)아카이브 3개 발견: 업데이트/생성 1개, 변경 없음 1개, 실패 1개 \\(\\d+\\.\\d초\\)\n$");

// Columns as a terminal shows them: Hangul two, the rest one.
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte & 0xC0) == 0x80) continue;
    columns += byte >= 0xE0 ? 2 : 1;
  }
  return columns;
}

TEST(EndToEndRunProgress, WithTheLogInAFileTheTerminalShowsProgressErrorsAndTheSummary) {
  TempFolder tmp;
  MakeLibrary(tmp);
  const TerminalRun run = VeltraneOnTerminal({"--root", "lib", "--title", "T"}, tmp.path(), OutputTo::kFile);
  EXPECT_EQ(run.status, 1);
  // The first archive is drawn at once.
  EXPECT_EQ(run.terminal.rfind(kClearLine + "[1/3] lib/", 0), 0u) << run.terminal;
  EXPECT_TRUE(std::regex_search(run.terminal, kSummary)) << run.terminal;
  // The error line starts a line of its own, never after a progress text.
  const std::size_t error = run.terminal.find("veltrane: error: lib/junk.cbz: ");
  ASSERT_NE(error, std::string::npos) << run.terminal;
  EXPECT_TRUE(error == 0 || run.terminal[error - 1] == '\n' ||
              run.terminal.compare(error - kClearLine.size(), kClearLine.size(), kClearLine) == 0)
      << run.terminal;
  // The log is what it always was.
  EXPECT_NE(run.out.find("T : ComicInfo.xml 생성됨: lib/new.cbz\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("[1/3]"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("아카이브 3개"), std::string::npos) << run.out;
}

TEST(EndToEndRunProgress, WithTheLogOnTheTerminalOnlyTheSummaryIsAdded) {
  TempFolder tmp;
  MakeLibrary(tmp);
  const TerminalRun run = VeltraneOnTerminal({"--root", "lib", "--title", "T"}, tmp.path(), OutputTo::kTerminal);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.terminal.find("[1/3]"), std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find(" : ComicInfo.xml 생성됨: lib/new.cbz\n"), std::string::npos) << run.terminal;
  EXPECT_TRUE(std::regex_search(run.terminal, kSummary)) << run.terminal;
}

TEST(EndToEndRunProgress, NothingOfItWithoutATerminalOrForOneArchive) {
  TempFolder tmp;
  MakeLibrary(tmp);
  const RunResult piped = Veltrane({"--root", "lib", "--title", "T"}, tmp.path());
  EXPECT_EQ(piped.status, 1);
  EXPECT_TRUE(LinesMatch(piped.err, {"veltrane: error: lib/junk.cbz: *"})) << piped.err;

  // One archive named by --in (its document made by the run above): its
  // log says all there is.
  const TerminalRun one = VeltraneOnTerminal({"--in", "lib/new.cbz", "--title", "U"}, tmp.path(), OutputTo::kFile);
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.terminal, "");
  EXPECT_NE(one.out.find("ComicInfo.xml 업데이트됨: lib/new.cbz"), std::string::npos) << one.out;
}

// A path wider than the terminal is cut at the front, so that the line never
// wraps (a wrapped line could not be drawn over) and the archive's own name
// stays in sight.
TEST(EndToEndRunProgress, ALongPathIsCutToTheTerminalsWidth) {
  TempFolder tmp;
  std::string folder = "lib";
  for (int level = 0; level < 6; ++level) folder += "/긴 폴더 이름 " + std::to_string(level);
  MakeZip(tmp.path() / folder / "마지막 권.cbz", {{"001.jpg", "page"}});
  const TerminalRun run = VeltraneOnTerminal({"--root", "lib", "--series", "S"}, tmp.path(), OutputTo::kFile);
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.terminal.rfind(kClearLine, 0), 0u) << run.terminal;
  const std::string drawn = run.terminal.substr(kClearLine.size(), run.terminal.find('\r', 1) - kClearLine.size());
  EXPECT_EQ(drawn.rfind("[1/1] …", 0), 0u) << drawn;
  EXPECT_TRUE(drawn.ends_with(" 5/마지막 권.cbz")) << drawn;
  EXPECT_LE(Columns(drawn), 79u) << drawn;
  EXPECT_GE(Columns(drawn), 77u) << drawn;  // cut no more than needed
}

// Ctrl-C while a batch renames its archives: the progress line is cleared,
// and the summary tells what was done until then, the archives renamed
// before the signal among the updated, and that the run was interrupted.
TEST(EndToEndRunProgress, AnInterruptedRunShowsTheSummaryOfWhatWasDone) {
  TempFolder tmp;
  MakeLibrary(tmp);
  for (int i = 1; i <= 3; ++i) MakeZip(tmp.path() / ("lib/more-" + std::to_string(i) + ".cbz"), {{"001.jpg", "p"}});
  // The signal comes right before the second rename, which it lets finish.
  const TerminalRun run = VeltraneOnTerminal({"--root", "lib", "--title", "T"}, tmp.path(), OutputTo::kFile,
                                             FaultEnvironment("renameat:SIGINT:2"));
  EXPECT_EQ(run.status, 128 + SIGINT) << run.terminal;
  std::size_t renamed = 0;
  for (const char* name : {"new", "more-1", "more-2", "more-3"}) {
    const std::vector<std::string> names = Names(ReadZip(tmp.path() / ("lib/" + std::string(name) + ".cbz")));
    renamed += names.size() == 2 ? 1 : 0;
  }
  EXPECT_EQ(renamed, 2u);
  const std::regex summary(
      "(^|\n|\r\x1b\\[K)아카이브 6개 발견: 업데이트/생성 2개, 변경 없음 1개, 실패 1개 \\(\\d+\\.\\d초, 중단됨\\)\n$");
  EXPECT_TRUE(std::regex_search(run.terminal, summary)) << run.terminal;
  // Nothing is drawn after the progress line was cleared.
  const std::size_t cleared = run.terminal.rfind(kClearLine);
  ASSERT_NE(cleared, std::string::npos) << run.terminal;
  EXPECT_EQ(run.terminal.find("/6] ", cleared), std::string::npos) << run.terminal;

  // Without a terminal the interruption adds nothing to standard error.
  TempFolder piped_tmp;
  MakeLibrary(piped_tmp);
  MakeZip(piped_tmp.path() / "lib/more.cbz", {{"001.jpg", "p"}});
  const RunResult piped =
      Veltrane({"--root", "lib", "--title", "T"}, piped_tmp.path(), FaultEnvironment("renameat:SIGINT:1"));
  EXPECT_EQ(piped.status, 128 + SIGINT);
  EXPECT_EQ(piped.err.find("아카이브"), std::string::npos) << piped.err;
}

}  // namespace

// A run over a folder that runs out of memory ends with the one line that
// says so, after the progress has gone: the line is not preceded by the
// clearing of a progress line that no longer exists, nor does the program
// fault on the way.
TEST(EndToEndRunProgress, RunningOutOfMemoryInAFolderRunWritesOnlyItsLine) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator aborts when address space runs out";
  TempFolder tmp;
  // Documents near the largest that is read, of nearly as many elements as
  // a tree may hold: parsing one takes far more than the room left below.
  std::string document = "<?xml version=\"1.0\"?><ComicInfo>";
  for (int i = 0; i < 99000; ++i) document += "<Tags>" + std::string(140, 't') + "</Tags>";
  document += "</ComicInfo>";
  std::vector<ZipToMake> archives;
  for (const char* name : {"a.cbz", "b.cbz", "c.cbz"}) {
    archives.push_back(
        {.path = tmp.path() / "lib" / name, .entries = {{"001.jpg", "page"}, {"ComicInfo.xml", document}}});
  }
  MakeZips(archives);
  // Room for the program and its libraries, not for such a tree.
  const RunResult run =
      Veltrane({"--root", "lib", "--title", "T"}, {.cwd = tmp.path(), .address_space_limit = 96ull << 20});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("veltrane: error: lib/") && run.err.ends_with(".cbz: out of memory\n") &&
              std::count(run.err.begin(), run.err.end(), '\n') == 1)
      << run.err;
  EXPECT_EQ(run.err.find(kClearLine), std::string::npos);
}
