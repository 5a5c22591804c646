// Stopping the real binary during a large rewrite: every signal whose default
// action ends the process removes the run's temporary file and ends it with
// 128 + the signal number, and the archive is always whole, either as it was
// or completely rewritten. A file-size limit is a write failure like any
// other.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/archive_by_path.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"
#include "util/archive/read_entry.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// An archive with a document and one stored entry of `megabytes` MiB.
void MakeLargeArchive(const fs::path& path, int megabytes) {
  const std::string script =
      "import os, sys, zipfile\n"
      "block = os.urandom(1 << 20)\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('ComicInfo.xml', '<ComicInfo><Title>old</Title></ComicInfo>')\n"
      "    with z.open(zipfile.ZipInfo('pages.bin', (2020, 1, 1, 0, 0, 0)), 'w') as f:\n"
      "        for _ in range(int(sys.argv[2])):\n"
      "            f.write(block)\n";
  const RunResult made = RunPython(script, {path.string(), std::to_string(megabytes)});
  if (made.status != 0) throw std::runtime_error("python3 could not build " + path.string() + ": " + made.err);
}

// Starts veltrane on one archive with a new title.
RunningProgram StartTitleRun(const fs::path& archive, const std::string& title, bool hangup_ignored = false) {
  return RunningProgram({VELTRANE_BIN, "--in", archive.string(), "--title", title}, {.hangup_ignored = hangup_ignored});
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  return RunProgram({"cmp", "-s", a.string(), b.string()}).status == 0;
}

// A complete archive that carries the given title.
::testing::AssertionResult RewrittenWithTitle(const fs::path& archive, const std::string& title) {
  if (!UnzipTestPasses(archive)) return ::testing::AssertionFailure() << "unzip -t finds the archive damaged";
  const std::string document = GetZippedFileByte(archive.string(), "ComicInfo.xml");
  if (document.find("<Title>" + title + "</Title>") == std::string::npos) {
    return ::testing::AssertionFailure() << "the document is " << document;
  }
  return ::testing::AssertionSuccess();
}

// The system calls of one whole run, as the fault seam counts them.
int CallsOfATitleRun(const fs::path& archive, const fs::path& scratch) {
  const fs::path trace = scratch / "calls.trace";
  std::vector<std::string> env = FaultEnvironment("");
  env.push_back("VELTRANE_FAULT_TRACE=" + trace.string());
  const RunResult run = Veltrane({"--in", archive.string(), "--title", "counted"}, scratch, env);
  if (run.status != 0) throw std::runtime_error("the whole run failed: " + run.out + run.err);
  std::ifstream lines(trace);
  int calls = 0;
  for (std::string line; std::getline(lines, line);) ++calls;
  return calls;
}

// SIGINT right before calls spread evenly over a whole rewrite, from the
// first to the last: the archive is whole each time, as it was or rewritten,
// and no temporary file is left.
TEST(EndToEndInterruption, SigintBeforeCallsAcrossALargeRewriteLeavesTheArchiveWholeAndNoTemporaryFile) {
  TempFolder tmp;
  const fs::path archive = tmp.path() / "book.cbz";
  const fs::path before = tmp.path() / "before.cbz";
  const fs::path temporary = archive.string() + ".tmp";
  MakeLargeArchive(archive, 16);
  const int calls = CallsOfATitleRun(archive, tmp.path());
  ASSERT_TRUE(RewrittenWithTitle(archive, "counted"));

  constexpr int kPoints = 24;
  int stopped_before_the_rename = 0;
  int stopped_after_the_rename = 0;
  for (int point = 0; point < kPoints; ++point) {
    const int call = 1 + point * (calls - 1) / (kPoints - 1);
    const std::string title = "before call " + std::to_string(call) + " of " + std::to_string(calls);
    SCOPED_TRACE(title);
    // A second name keeps the old file: a rewrite replaces the archive's
    // name by a new file and never writes into the old one.
    ASSERT_EQ(::link(archive.c_str(), before.c_str()), 0);
    const RunResult run = Veltrane({"--in", archive.string(), "--title", title}, tmp.path(),
                                   FaultEnvironment("*:SIGINT:" + std::to_string(call)));

    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    struct stat now {
    }, old{};
    ASSERT_EQ(::stat(archive.c_str(), &now), 0);
    ASSERT_EQ(::stat(before.c_str(), &old), 0);
    if (now.st_ino == old.st_ino) {
      // A signal before the handlers are installed, at the very start, ends
      // the process by its default action; nothing was written.
      EXPECT_TRUE(run.status == 128 + SIGINT || run.status == -SIGINT) << run.status << run.out << run.err;
      EXPECT_TRUE(SameBytes(archive, before));
      ++stopped_before_the_rename;
    } else {
      // Stopped after the rename (130), or the signal fell on a call made
      // after the run's last check of it (0).
      EXPECT_TRUE(run.status == 0 || run.status == 128 + SIGINT) << run.status << run.out << run.err;
      EXPECT_TRUE(RewrittenWithTitle(archive, title));
      ++stopped_after_the_rename;
    }
    ASSERT_EQ(::unlink(before.c_str()), 0);
  }
  EXPECT_GT(stopped_before_the_rename, 0) << "no signal came during a rewrite";
  EXPECT_GT(stopped_after_the_rename, 0) << "no signal came after the rename";
}

TEST(EndToEndInterruption, EachSignalDuringTheCopyRemovesTheTemporaryFileAndGivesItsStatus) {
  struct Case {
    int signal_number;
    bool ignored_at_start;  // inherited as ignored, as under nohup
    int expected_status;
  };
  const Case cases[] = {
      {SIGINT, false, 128 + SIGINT},       {SIGTERM, false, 128 + SIGTERM},
      {SIGHUP, false, 128 + SIGHUP},       {SIGHUP, true, 0},
      {SIGQUIT, false, 128 + SIGQUIT},     {SIGUSR1, false, 128 + SIGUSR1},
      {SIGUSR2, false, 128 + SIGUSR2},     {SIGALRM, false, 128 + SIGALRM},
      {SIGVTALRM, false, 128 + SIGVTALRM}, {SIGPROF, false, 128 + SIGPROF},
      {SIGXCPU, false, 128 + SIGXCPU},     {SIGPIPE, false, 128 + SIGPIPE},
  };
  TempFolder tmp;
  const fs::path archive = tmp.path() / "book.cbz";
  const fs::path before = tmp.path() / "before.cbz";
  const fs::path temporary = archive.string() + ".tmp";
  MakeLargeArchive(archive, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(::strsignal(c.signal_number) + std::string(c.ignored_at_start ? ", ignored at start" : ""));
    ASSERT_EQ(::link(archive.c_str(), before.c_str()), 0);
    // A title of its own, so that every run has something to rewrite.
    const std::string title = "new " + std::to_string(c.signal_number);
    RunningProgram run = StartTitleRun(archive, title, c.ignored_at_start);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!fs::exists(fs::symlink_status(temporary)) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(run.pid(), c.signal_number);
    EXPECT_EQ(run.Wait().status, c.expected_status);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    if (c.expected_status == 0) {
      EXPECT_TRUE(RewrittenWithTitle(archive, title));
    } else {
      EXPECT_TRUE(SameBytes(archive, before));
    }
    ASSERT_EQ(::unlink(before.c_str()), 0);
  }
}

// Under a file-size limit (ulimit -f) the write that passes it fails with
// EFBIG instead of ending the process by SIGXFSZ: the rewrite fails as any
// write failure does, removing its temporary file, and the run goes on.
TEST(EndToEndInterruption, AFileSizeLimitIsAWriteFailure) {
  TempFolder tmp;
  const fs::path archive = tmp.path() / "book.cbz";
  MakeLargeArchive(archive, 8);
  const fs::path before = tmp.path() / "before.cbz";
  ASSERT_EQ(::link(archive.c_str(), before.c_str()), 0);
  // 4096 blocks of 512 bytes: 2 MiB, well below the archive's size.
  const RunResult run = RunProgram(
      {"sh", "-c", "ulimit -f 4096 && exec \"$0\" --in book.cbz --title new", VELTRANE_BIN}, {.cwd = tmp.path()});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find(" : ZIP 파일 업데이트 오류: book.cbz.tmp: "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("File too large"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(fs::symlink_status(archive.string() + ".tmp")));
  EXPECT_TRUE(SameBytes(archive, before));
}

// SIGTERM while a batch renames its archives over the old ones: every archive
// already renamed is told of as updated, no other is, and each archive is
// either the old one or the new one, whole. The signal is sent right before
// the Nth rename, which is held back until that rename is done.
TEST(EndToEndInterruption, SigtermDuringTheRenamesOfABatchTellsOfEveryArchiveRenamed) {
  constexpr int kArchives = 4;
  for (int nth = 1; nth <= kArchives; ++nth) {
    SCOPED_TRACE("SIGTERM before rename " + std::to_string(nth));
    TempFolder tmp;
    for (int i = 1; i <= kArchives; ++i)
      MakeZip(tmp.path() / "lib" / (std::to_string(i) + ".cbz"), {{"001.jpg", "page"}});
    const RunResult run = Veltrane({"--root", "lib", "--title", "T"}, tmp.path(),
                                   FaultEnvironment("renameat:SIGTERM:" + std::to_string(nth)));
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.out << run.err;
    const std::vector<std::string> lines = LogMessages(run.out);
    int renamed = 0;
    for (int i = 1; i <= kArchives; ++i) {
      const std::string path = "lib/" + std::to_string(i) + ".cbz";
      SCOPED_TRACE(path);
      EXPECT_TRUE(UnzipTestPasses(tmp.path() / path));
      const std::vector<std::string> names = Names(ReadZip(tmp.path() / path));
      const bool updated = std::find(names.begin(), names.end(), "ComicInfo.xml") != names.end();
      renamed += updated ? 1 : 0;
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "파일 발견: " + path), 1) << run.out;
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "ComicInfo.xml 생성됨: " + path), updated ? 1 : 0) << run.out;
      EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / (path + ".tmp"))));
    }
    EXPECT_EQ(renamed, nth);
  }
}

// The lines of a folder run's archive are written together once it is done;
// a signal before then still writes those logged so far, each once.
TEST(EndToEndInterruption, ASignalDuringAnArchiveOfAFolderRunWritesItsLinesSoFar) {
  TempFolder tmp;
  MakeZip(tmp / "lib/1.cbz", {{"001.jpg", "page"}, {"ComicInfo.xml", "<ComicInfo><Title>old</Title></ComicInfo>"}});
  const std::string before = ReadFile(tmp / "lib/1.cbz");

  const RunResult run =
      Veltrane({"--root", "lib", "--title", "T"}, tmp.path(), FaultEnvironment("openat:SIGTERM:1:1.cbz.tmp"));

  EXPECT_EQ(run.status, 128 + SIGTERM) << run.out << run.err;
  const std::vector<std::string> lines = LogMessages(run.out);
  EXPECT_EQ(lines, (std::vector<std::string>{"입력 폴더: lib", "파일 발견: lib/1.cbz",
                                             "comicinfo.xml 발견됨: lib/1.cbz (경로: ComicInfo.xml)"}))
      << run.out;
  EXPECT_EQ(ReadFile(tmp / "lib/1.cbz"), before);
}

}  // namespace
