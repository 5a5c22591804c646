// The look at each listed archive before "파일 발견", through the real binary:
// only an archive that is not there is passed over in silence; a look that
// fails is that archive's failure line and exit status 1, and an archive
// whose folder was renamed during the run is still reached, or reported.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_pages.h"
#include "support/faults.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kTagged = {"001.jpg", "002.jpg", "ComicInfo.xml"};
const std::vector<std::string> kUntagged = {"001.jpg", "002.jpg"};

// lib/a.cbz, lib/s/b.cbz and lib/z.cbz: the archive in the middle is the one
// the tests look at.
void MakeLibrary(const fs::path& tmp) {
  for (const char* name : {"lib/a.cbz", "lib/s/b.cbz", "lib/z.cbz"}) MakeZip(tmp / name, kPages);
}

TEST(EndToEndListedLookup, OnlyAnArchiveThatIsNotThereIsPassedOverInSilence) {
  struct Case {
    std::string error;
    std::string reason;  // empty: not there, passed over
  };
  const Case cases[] = {
      {"ENOENT", ""},
      {"ENOTDIR", ""},
      {"EIO", "Input/output error"},
      {"EACCES", "Permission denied"},
      {"ESTALE", "Stale file handle"},
      {"ENOMEM", "Cannot allocate memory"},
      {"EINTR", "Interrupted system call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempFolder tmp;
    MakeLibrary(tmp.path());
    const std::string before = ReadFile(tmp / "lib/s/b.cbz");

    // The first look at b.cbz is the one before "파일 발견".
    const RunResult run =
        Veltrane({"--root", "lib", "--title", "T"}, tmp.path(), FaultEnvironment("fstatat:" + c.error + ":1:b.cbz"));

    for (const char* other : {"lib/a.cbz", "lib/z.cbz"}) EXPECT_EQ(Names(ReadZip(tmp / other)), kTagged) << other;
    EXPECT_EQ(ReadFile(tmp / "lib/s/b.cbz"), before);
    EXPECT_FALSE(PathExists(tmp / "lib/s/b.cbz.tmp"));
    if (c.reason.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out.find("lib/s/b.cbz"), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(run.err, "veltrane: error: lib/s/b.cbz: cannot be examined (" + c.reason + "); left untouched\n");
      EXPECT_NE(run.out.find("T : 파일 발견: lib/s/b.cbz\n"), std::string::npos) << run.out;
    }
  }
}

// The --root path itself: only a path that leads nowhere has no such file or
// folder; the look before the listing fails the run with its reason.
TEST(EndToEndListedLookup, AFailedLookAtTheRootIsNotNoSuchFolder) {
  struct Case {
    std::string faults;
    std::string err;
  };
  const Case cases[] = {
      {"stat:EIO:1:lib", "veltrane: error: lib: cannot be examined (Input/output error)\n"},
      {"stat:EACCES:1:lib", "veltrane: error: lib: cannot be examined (Permission denied)\n"},
      {"stat:ENOENT:1:lib", "veltrane: error: lib: no such file or folder\n"},
      // The second look, once the run has said which folder it takes.
      {"stat:EIO:2:lib", "veltrane: error: lib: cannot be examined (Input/output error)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    TempFolder tmp;
    MakeLibrary(tmp.path());

    const RunResult run = Veltrane({"--root", "lib", "--title", "T"}, tmp.path(), FaultEnvironment(c.faults));

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(Names(ReadZip(tmp / "lib/a.cbz")), kUntagged);
  }
}

// A co-user's folder of mode 0744 can be listed but not searched: every
// archive in it is named by the listing and fails, none is passed over.
TEST(EndToEndListedLookup, AnArchiveInAFolderThatCannotBeSearchedFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as one user in another's folder";
  if (RunProgram({"setpriv", "--help"}).status != 0) GTEST_SKIP() << "setpriv is needed to run as another user";
  constexpr uid_t kCoUser = kOtherUser - 1;
  TempFolder tmp;
  MakeLibrary(tmp.path());
  MakeZip(tmp / "lib/s/c.cbz", kPages);
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(::chown(tmp.path().c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown((tmp / "lib/s").c_str(), kCoUser, kCoUser), 0);
  ASSERT_EQ(::chmod((tmp / "lib/s").c_str(), 0744), 0);
  const std::string before = ReadFile(tmp / "lib/s/b.cbz");

  const RunResult run = WithTimesMasked(
      RunProgram({"setpriv", "--reuid=" + std::to_string(kOtherUser), "--regid=" + std::to_string(kOtherUser),
                  "--clear-groups", VELTRANE_BIN, "--root", "lib", "--title", "T"},
                 {.cwd = tmp.path()}));
  ASSERT_EQ(::chmod((tmp / "lib/s").c_str(), 0755), 0);

  EXPECT_EQ(run.status, 1);
  // The listing's own order within the folder is the file system's.
  for (const char* archive : {"lib/s/b.cbz", "lib/s/c.cbz"}) {
    EXPECT_NE(run.err.find(std::string("veltrane: error: ") + archive +
                           ": cannot be examined (Permission denied); left untouched\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find(std::string("T : 파일 발견: ") + archive + "\n"), std::string::npos) << run.out;
  }
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  EXPECT_EQ(ReadFile(tmp / "lib/s/b.cbz"), before);
  for (const char* other : {"lib/a.cbz", "lib/z.cbz"}) EXPECT_EQ(Names(ReadZip(tmp / other)), kTagged) << other;
}

// The run is stopped right before it looks at one archive, the series
// folder is renamed, and the run goes on.
RunResult RunRenamingMidway(const fs::path& tmp, const std::string& stop_before, const fs::path& from,
                            const fs::path& to) {
  RunningProgram run({VELTRANE_BIN, "--root", "lib", "--title", "T"},
                     {.cwd = tmp, .env = FaultEnvironment("fstatat:SIGSTOP:1:" + stop_before)});
  if (!WaitUntilStopped(run.pid())) {
    ADD_FAILURE() << "the run ended before it looked at " << stop_before;
    return {};
  }
  fs::rename(from, to);
  ::kill(run.pid(), SIGCONT);
  return WithTimesMasked(run.Wait());
}

TEST(EndToEndListedLookup, ASeriesRenamedWhileItsArchivesAreProcessedIsStillTagged) {
  TempFolder tmp;
  for (const char* name : {"lib/series/01.cbz", "lib/series/02.cbz", "lib/series/03.cbz"}) MakeZip(tmp / name, kPages);

  // Stopped after the first archive of the folder, before the second, in
  // the order in which the file system lists them.
  const fs::path listed = tmp / "lib/series";
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(listed)) order.push_back(entry.path().filename().string());
  ASSERT_EQ(order.size(), 3u);
  const RunResult run = RunRenamingMidway(tmp.path(), order[1], listed, tmp / "lib/moved");

  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* name : {"01.cbz", "02.cbz", "03.cbz"}) {
    EXPECT_EQ(Names(ReadZip(tmp.path() / "lib/moved" / name)), kTagged) << name;
  }
}

// Renamed before the first of its archives was looked at: the folder the
// listing read is no longer where it was, and each archive says so.
TEST(EndToEndListedLookup, AFolderRenamedBeforeItsTurnIsReportedNotPassedOver) {
  TempFolder tmp;
  MakeZip(tmp / "lib/a.cbz", kPages);
  for (const char* name : {"lib/series/01.cbz", "lib/series/02.cbz"}) MakeZip(tmp / name, kPages);

  const RunResult run = RunRenamingMidway(tmp.path(), "a.cbz", tmp / "lib/series", tmp / "lib/moved");

  EXPECT_EQ(run.status, 1);
  for (const char* name : {"01.cbz", "02.cbz"}) {
    EXPECT_NE(run.err.find(std::string("veltrane: error: lib/series/") + name +
                           ": its folder was moved or removed since the listing; left untouched\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Names(ReadZip(tmp.path() / "lib/moved" / name)), kUntagged) << name;
  }
  EXPECT_EQ(Names(ReadZip(tmp / "lib/a.cbz")), kTagged);
}

}  // namespace
