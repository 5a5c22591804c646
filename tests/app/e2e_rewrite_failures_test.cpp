// Every way the in-place rewrite of an archive can fail, reached through the
// real binary by making one system call fail (support/faults.h): the run
// logs the failure and ends with status 1, and the archive's folder is left
// exactly as it was, the archive byte for byte and no temporary file.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/faults.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Every file in the folder by name, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return files;
}

// An interrupted run's temporary file: private to its owner, and cut off
// somewhere after the first local header.
void WriteLeftover(const fs::path& path) {
  WriteFile(path, std::string("PK\x03\x04", 4) + "an interrupted run's partial archive");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

struct Case {
  // The fault plan, as VELTRANE_FAULT takes it: the call as the code makes
  // it, the errno, which use of the call fails, and the suffix of the path
  // it must concern.
  std::string faults;
  // The log line's text after "ZIP 파일 업데이트 오류: ".
  std::string failure;
  // An interrupted run's temporary file lies beside the archive at the start.
  bool leftover = false;
  // A title long enough that the new ComicInfo.xml leaves the writer's
  // buffer before its CRC-32 is known, which is then patched in the file.
  bool long_title = false;
  // The rewrite's own temporary file stays: the fault makes it look as if
  // another run had taken the file over (locked it, or put another file
  // under its name), and then removing it is that run's business, never
  // this one's. It is empty.
  bool taken_over = false;
};

const Case kCases[] = {
    // Looking at the archive before anything is written.
    {"faccessat:EIO:1:book.cbz", "book.cbz: Input/output error"},
    // Creating the temporary file.
    {"openat:EACCES:1:book.cbz.tmp", "book.cbz.tmp: cannot create: Permission denied"},
    {"openat:EEXIST:1+:book.cbz.tmp",
     "book.cbz.tmp: another run is rewriting the archive (its temporary file is locked); left untouched, the "
     "archive is not rewritten"},
    {"flock:EWOULDBLOCK:1:book.cbz.tmp",
     "book.cbz.tmp: another run is rewriting the archive (its temporary file is locked); left untouched, the "
     "archive is not rewritten",
     false, false, true},
    {"flock:ENOLCK:1:book.cbz.tmp", "book.cbz.tmp: cannot lock: No locks available; the archive is not rewritten"},
    // The name no longer leads to the file just created.
    {"fstatat:ENOENT:1:book.cbz.tmp",
     "book.cbz.tmp: another run is rewriting the archive (its temporary file is locked); left untouched, the "
     "archive is not rewritten",
     false, false, true},
    // The look at the file just created fails: the run's own failure, told as
    // it is, and the file is removed again.
    {"fstat:EIO:1:book.cbz.tmp",
     "book.cbz.tmp: cannot examine the file just created: Input/output error; the archive is not rewritten"},
    {"fstat:ENOMEM:1:book.cbz.tmp",
     "book.cbz.tmp: cannot examine the file just created: Cannot allocate memory; the archive is not rewritten"},
    {"fstatat:EIO:1:book.cbz.tmp",
     "book.cbz.tmp: cannot examine the file just created: Input/output error; the archive is not rewritten"},
    {"fstatat:ESTALE:1:book.cbz.tmp",
     "book.cbz.tmp: cannot examine the file just created: Stale file handle; the archive is not rewritten"},
    // Removing an interrupted run's leftover.
    {"fstatat:EIO:1:book.cbz.tmp", "book.cbz.tmp: Input/output error", true},
    {"openat:EACCES:2:book.cbz.tmp",
     "book.cbz.tmp: cannot open to see whether another run is writing it: Permission denied; left untouched, the "
     "archive is not rewritten",
     true},
    {"flock:EWOULDBLOCK:1:book.cbz.tmp",
     "book.cbz.tmp: another run is rewriting the archive (its temporary file is locked); left untouched, the "
     "archive is not rewritten",
     true},
    {"flock:ENOLCK:1:book.cbz.tmp",
     "book.cbz.tmp: cannot lock: No locks available; left untouched, the archive is not rewritten", true},
    {"unlinkat:EACCES:1:book.cbz.tmp", "book.cbz.tmp: cannot remove the stale temporary file: Permission denied", true},
    // Writing the new archive.
    {"write:ENOSPC:1:book.cbz.tmp", "book.cbz.tmp: cannot write: No space left on device"},
    {"pwrite:EIO:1:book.cbz.tmp", "book.cbz.tmp: cannot write: Input/output error", false, true},
    // Committing it.
    {"fchmod:EPERM:1:book.cbz.tmp", "book.cbz: cannot set permissions: Operation not permitted"},
    {"flistxattr:EIO:1:book.cbz",
     "book.cbz: cannot carry over its extended attributes, which cannot be listed (Input/output error); left "
     "untouched"},
    {"fsync:EIO:1:book.cbz.tmp", "book.cbz.tmp: cannot sync to disk: Input/output error"},
    {"fstatat:ENOENT:2:book.cbz.tmp",
     "book.cbz.tmp: no longer the file this run wrote; nothing renamed, the archive is not rewritten"},
    {"fstatat:ESTALE:2:book.cbz",
     "book.cbz: was replaced or changed by another program during the rewrite; left as that program made it"},
    {"renameat:EXDEV:1:book.cbz.tmp", "cannot replace book.cbz with book.cbz.tmp: Invalid cross-device link"},
};

TEST(EndToEndRewriteFailures, EachFailedCallLeavesTheFolderAsItWasAndEndsWithStatusOne) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.faults + (c.leftover ? " (with a leftover)" : ""));
    TempFolder tmp;
    MakeZip(tmp.path() / "book.cbz", {{"001.jpg", "page one"}, {"002.jpg", "page two"}});
    if (c.leftover) WriteLeftover(tmp / "book.cbz.tmp");
    const auto before = Snapshot(tmp.path());

    const std::string title = c.long_title ? std::string(70000, 't') : "T";
    const RunResult run = Veltrane({"--in", "book.cbz", "--title", title}, tmp.path(), FaultEnvironment(c.faults));

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("T : ZIP 파일 업데이트 오류: " + c.failure + "\n"), std::string::npos) << run.out;
    auto expected = before;
    if (c.taken_over) expected["book.cbz.tmp"] = "";
    EXPECT_EQ(Snapshot(tmp.path()), expected);
  }
}

// Failures that the rewrite works around: the run goes on and the archive
// is rewritten, leaving no temporary file.
TEST(EndToEndRewriteFailures, FailuresWorkedAroundStillRewriteTheArchive) {
  const Case cases[] = {
      // The leftover's name seems to move on while it is checked: it is
      // looked at again, and removed then.
      {"fstat:EIO:1:book.cbz.tmp", "", true},
      {"fstatat:ENOENT:2:book.cbz.tmp", "", true},
      // The owner cannot be given away: the group alone is kept.
      {"fchown:EPERM:1:book.cbz.tmp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults + (c.leftover ? " (with a leftover)" : ""));
    TempFolder tmp;
    MakeZip(tmp.path() / "book.cbz", {{"001.jpg", "page one"}});
    if (c.leftover) WriteLeftover(tmp / "book.cbz.tmp");

    const RunResult run = Veltrane({"--in", "book.cbz", "--title", "T"}, tmp.path(), FaultEnvironment(c.faults));

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Listing(tmp / "book.cbz").rfind("001.jpg=page one;ComicInfo.xml=<?xml", 0), 0u);
    EXPECT_TRUE(UnzipTestPasses(tmp.path() / "book.cbz"));
    EXPECT_FALSE(PathExists(tmp / "book.cbz.tmp"));
  }
}

}  // namespace

// A flush after the rename fails, of its folder (the new name) or, where
// the file system cannot mark the temporary file and the file takes the
// archive's attributes only at the rename, of the new file: the archive is
// the new one, but the run cannot promise that it survives a power cut, so
// it says so and ends with status 1.
TEST(EndToEndRewriteFailures, AFlushAfterTheRenameIsAFailureOfARewriteThatHappened) {
  for (const std::string faults : {"fsync:EIO:1:/lib", "fsetxattr:ENOTSUP:1:book.cbz.tmp,fsync:EIO:1:lib/book.cbz"}) {
    SCOPED_TRACE(faults);
    TempFolder tmp;
    MakeZip(tmp.path() / "lib" / "book.cbz", {{"001.jpg", "page one"}});

    const RunResult run = Veltrane({"--in", "lib/book.cbz", "--title", "T"}, tmp.path(), FaultEnvironment(faults));

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("T : ZIP 파일 업데이트 오류: lib/book.cbz: replaced, but the change could not be "
                           "synced to disk (Input/output error); it may not survive a power cut\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("ComicInfo.xml 생성됨"), std::string::npos) << run.out;
    EXPECT_EQ(Listing((tmp.path() / "lib" / "book.cbz").string()).rfind("001.jpg=page one;ComicInfo.xml=<?xml", 0), 0u);
    EXPECT_FALSE(PathExists((tmp.path() / "lib" / "book.cbz.tmp").string()));
  }
}
