/*
 * Checks, on real files in throw-away folders, how an archive is replaced through a temporary file
 * beside it, and what must stop that. Most tests plant a state on disk, run the helper that opens,
 * writes one entry and commits, and then look at the archive, the temporary name and the failure's
 * text. A few tests hold the rewrite open themselves, to look or interfere between its start and
 * its commit. What depends on who runs it goes through a child process that can take another user
 * id. The order is fixed: an opened archive, a rewrite made from it, entries through its writer,
 * then the commit, and a rewrite that goes out of scope uncommitted removes its own temporary
 * file.
 */
#include "util/rewrite/archive_rewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "util/archive/opened_archive.h"
#include "util/failure.h"
#include "util/rewrite/group_commit.h"

using namespace test_support;

namespace {

// These bytes are no zip archive. The rewrite takes them all the same, so the tests can tell an
// untouched archive by comparing the whole text, and a replaced one by its single new entry.
constexpr const char* kOldBytes = "the archive as it was";

// Rewrites the archive to hold one new entry.
void RewriteWithOneEntry(const std::string& archive) {
  // The opened archive is declared before the rewrite made from it, so it is destroyed after it.
  // Every test that holds a rewrite open keeps this order.
  OpenedArchive opened(archive);
  ArchiveRewrite rewrite(opened);
  rewrite.writer().AddEntry("new.txt", "new");
  CommitAlone(rewrite);
}

// RewriteWithOneEntry in a child process, as `user` when one is given: 0 when
// the rewrite failed, with the failure's text in `log`, and 1 when it went
// through.
int RewriteInChild(const std::string& archive, const std::string& log, std::optional<uid_t> user) {
  // A gtest failure recorded in the child would not reach the parent process. The outcome
  // therefore comes back as the exit status and the printed text, and the caller asserts on both.
  return RunInChild(
      [&] {
        try {
          RewriteWithOneEntry(archive);
        } catch (const FailureError& error) {
          std::printf("%s", error.what());
          return 0;
        }
        return 1;
      },
      log, user);
}

TEST(ArchiveRewrite, CommitReplacesTheArchiveAndLeavesNoTemporaryFile) {
  TempFolder dir;
  const std::string archive = dir / "a.cbz";
  WriteFile(archive, kOldBytes);
  RewriteWithOneEntry(archive);
  // The listing holds the new entry alone: a rewrite carries over nothing from the old archive
  // unless entries are added to it.
  EXPECT_EQ(Listing(archive), "new.txt=new;");
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

TEST(ArchiveRewrite, AnAbandonedRewriteRemovesItsTemporaryFileOnly) {
  TempFolder dir;
  const std::string archive = dir / "a.cbz";
  WriteFile(archive, kOldBytes);
  // The failure is raised inside the block that owns the rewrite, so stack unwinding destroys the
  // rewrite without a commit. That is the path under test.
  try {
    OpenedArchive opened_rewrite(archive);
    ArchiveRewrite rewrite(opened_rewrite);
    ASSERT_TRUE(PathExists(rewrite.temporary_path()));
    // The entry is announced with 10 bytes but gets 5, so the rewrite is dropped in the middle of
    // an entry, not between two.
    rewrite.writer().BeginEntry("half.jpg", 10);
    rewrite.writer().Write(std::span<const char>("12345", 5));
    RaiseFailure(FailureKind::kZipUnreadable, "", "stopped half-way");
  } catch (const FailureError&) {
  }
  EXPECT_EQ(ReadFile(archive), kOldBytes);
  EXPECT_FALSE(PathExists(archive + ".tmp"));

  // Something else put under the temporary name meanwhile is not ours to remove.
  {
    OpenedArchive opened_rewrite(archive);
    ArchiveRewrite rewrite(opened_rewrite);
    // A rename keeps the file itself and changes just its name. The rewrite's own file now lies at
    // "moved-away", and the temporary name leads to a different file when the rewrite is destroyed
    // at the end of this block.
    ASSERT_EQ(::rename((archive + ".tmp").c_str(), (dir / "moved-away").c_str()), 0);
    WriteFile(archive + ".tmp", "someone else's file");
  }
  EXPECT_EQ(ReadFile(archive + ".tmp"), "someone else's file");
  EXPECT_EQ(ReadFile(archive), kOldBytes);
}

TEST(ArchiveRewrite, AnythingButAStaleSingleLinkFileUnderTheTemporaryNameStopsTheRewrite) {
  struct Case {
    const char* what;
    // A gtest ASSERT inside one of these functions returns from that function alone; the test goes
    // on with the next step.
    std::function<void(const TempFolder&, const std::string&)> plant;
    std::function<void(const TempFolder&, const std::string&)> check_untouched;
  };
  const Case cases[] = {
      {"symbolic link to a file",
       [](const TempFolder& dir, const std::string& tmp) {
         WriteFile(dir / "victim", "precious");
         ASSERT_EQ(::symlink((dir / "victim").c_str(), tmp.c_str()), 0);
       },
       [](const TempFolder& dir, const std::string& tmp) {
         EXPECT_EQ(ReadFile(dir / "victim"), "precious");
         char target[4096] = {};
         // readlink writes no terminating zero. The array starts zeroed and its last byte is held
         // back, so the target reads as a proper string.
         ASSERT_GT(::readlink(tmp.c_str(), target, sizeof target - 1), 0);
         EXPECT_EQ(std::string(target), dir / "victim");
       }},
      {"dangling symbolic link",
       [](const TempFolder& dir, const std::string& tmp) {
         // Opening the temporary name with O_CREAT and following the link would create the missing
         // target. The check is therefore that this file never appears.
         ASSERT_EQ(::symlink((dir / "would-be-created").c_str(), tmp.c_str()), 0);
       },
       [](const TempFolder& dir, const std::string&) { EXPECT_FALSE(PathExists(dir / "would-be-created")); }},
      {"file with a second hard link",
       [](const TempFolder& dir, const std::string& tmp) {
         // Both names lead to one and the same file, so truncating or writing the temporary name
         // would change the content seen under the other name too.
         WriteFile(dir / "other-name", "shared");
         ASSERT_EQ(::link((dir / "other-name").c_str(), tmp.c_str()), 0);
       },
       [](const TempFolder& dir, const std::string& tmp) {
         EXPECT_EQ(ReadFile(dir / "other-name"), "shared");
         EXPECT_EQ(ReadFile(tmp), "shared");
       }},
      {"folder",
       [](const TempFolder&, const std::string& tmp) {
         ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0);
         WriteFile(tmp + "/inside", "kept");
       },
       [](const TempFolder&, const std::string& tmp) { EXPECT_EQ(ReadFile(tmp + "/inside"), "kept"); }},
      {"FIFO", [](const TempFolder&, const std::string& tmp) { ASSERT_EQ(::mkfifo(tmp.c_str(), 0644), 0); },
       [](const TempFolder&, const std::string& tmp) {
         // The type is checked with lstat and the FIFO is not opened, because opening one for
         // reading blocks until a writer comes.
         struct stat status {};
         ASSERT_EQ(::lstat(tmp.c_str(), &status), 0);
         EXPECT_TRUE(S_ISFIFO(status.st_mode));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "a.cbz";
    const std::string tmp = archive + ".tmp";
    WriteFile(archive, kOldBytes);
    c.plant(dir, tmp);
    try {
      RewriteWithOneEntry(archive);
      // This records a failure without leaving the test, so the checks below still show what the
      // unwanted rewrite did to the planted file.
      ADD_FAILURE() << "the rewrite went ahead";
    } catch (const FailureError& error) {
      EXPECT_EQ(error.failure().kind, FailureKind::kArchiveUnsafe);
      // The failure has to name the temporary path, not the archive, since that is the file the
      // user must look at.
      EXPECT_EQ(error.failure().subject, tmp) << error.what();
    }
    EXPECT_EQ(ReadFile(archive), kOldBytes);
    c.check_untouched(dir, tmp);
  }
}

// What an interrupted run leaves: its own 0600 file, empty or begun as a
// zip archive. Only that is removed; the user's own file of that name is not.
TEST(ArchiveRewrite, OnlyALeftoverOfThisToolIsRemovedUnderTheTemporaryName) {
  constexpr const char* kNotOurs =
      ": exists and is not a leftover of this tool; left untouched, the archive is not rewritten";
  struct Case {
    const char* what;
    std::string content;
    mode_t mode;
    bool removed;
  };
  // Mode and content must both fit before a file is removed. The third case has the zip signature
  // but mode 0644, the fourth has mode 0600 but plain text, and each is kept for the one condition
  // it misses.
  const Case cases[] = {
      {"begun as a zip archive", std::string("PK\x03\x04", 4) + "half an entry", 0600, true},
      {"empty", "", 0600, true},
      {"begun as a zip archive, but of another mode", std::string("PK\x03\x04", 4) + "half", 0644, false},
      {"of our mode, but no zip archive", "my notes on the book", 0600, false},
      {"a user's file", "my notes on the book", 0644, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "a.cbz";
    const std::string tmp = archive + ".tmp";
    WriteFile(archive, kOldBytes);
    WriteFile(tmp, c.content);
    // The mode is set explicitly because the mode of a newly made file depends on the umask. chmod
    // is not subject to it.
    ASSERT_EQ(::chmod(tmp.c_str(), c.mode), 0);
    // Whoever still holds a removed file sees it unchanged: it was unlinked,
    // and the new temporary file is a different one.
    const int held = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // One body serves both outcomes: each branch first checks that it is the one the case expects,
    // then checks the files.
    try {
      RewriteWithOneEntry(archive);
      EXPECT_TRUE(c.removed) << "the rewrite went ahead";
      EXPECT_EQ(Listing(archive), "new.txt=new;");
      EXPECT_FALSE(PathExists(tmp));
    } catch (const FailureError& error) {
      EXPECT_FALSE(c.removed) << error.what();
      EXPECT_EQ(std::string(error.what()), tmp + kNotOurs);
      EXPECT_EQ(ReadFile(archive), kOldBytes);
      EXPECT_EQ(ReadFile(tmp), c.content);
    }
    std::string buffer(64, '\0');
    // The descriptor was opened before the rewrite and still leads to the old file even when its
    // name is gone. The 64 bytes are more than the longest content here, so a file that had been
    // emptied, overwritten or appended to would show.
    buffer.resize(static_cast<std::size_t>(::pread(held, buffer.data(), buffer.size(), 0)));
    EXPECT_EQ(buffer, c.content);
    ::close(held);
  }
}

// Root in a user's shared folder: the co-user's file under the temporary
// name is said to be theirs, and is left alone.
TEST(ArchiveRewrite, AnotherUsersFileUnderTheTemporaryNameIsNamedAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  TempFolder dir;
  const std::string archive = dir / "a.cbz";
  const std::string tmp = archive + ".tmp";
  WriteFile(archive, kOldBytes);
  // Signature and mode are those of a leftover that would be removed. The owner is the one thing
  // that differs, so the refusal can come from nothing else.
  WriteFile(tmp, std::string("PK\x03\x04", 4));
  ASSERT_EQ(::chmod(tmp.c_str(), 0600), 0);
  ASSERT_EQ(::chown(tmp.c_str(), kOtherUser, kOtherUser), 0);
  try {
    RewriteWithOneEntry(archive);
    ADD_FAILURE() << "the rewrite went ahead";
  } catch (const FailureError& error) {
    EXPECT_EQ(std::string(error.what()),
              tmp + ": exists and is owned by another user (uid 65534); left untouched, the archive is not rewritten");
  }
  EXPECT_EQ(ReadFile(archive), kOldBytes);
  EXPECT_TRUE(PathExists(tmp));
}

// A link to an archive leads the rewrite to the archive itself, in its own
// folder: the link stays a link, and the temporary file lies beside the
// archive, under the archive's own name.
TEST(ArchiveRewrite, ALinkToTheArchiveIsKeptAndTheArchiveItLeadsToIsRewritten) {
  struct Case {
    const char* what;
    std::string target;  // of the link at a.cbz, relative to the folder
  };
  // In the first case a.cbz links to a.cbz.tmp, so the name derived from the link would be the
  // archive itself. Derived from the target it is a.cbz.tmp.tmp. In the second case it is
  // store/real.zip.tmp, in the target's folder and not in the link's.
  const Case cases[] = {
      {"a file that bears the link's temporary name", "a.cbz.tmp"},
      {"a file in another folder", "store/real.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "a.cbz";
    const std::string real = dir / c.target;
    WriteFile(real, kOldBytes);
    ASSERT_EQ(::symlink(c.target.c_str(), archive.c_str()), 0);
    {
      OpenedArchive opened(archive);
      ArchiveRewrite rewrite(opened);
      // The path is built from the folder and the link's target, so it holds just when the rewrite
      // resolved the link before choosing its temporary name.
      EXPECT_EQ(rewrite.temporary_path(), dir.path().string() + "/" + c.target + ".tmp");
      rewrite.writer().AddEntry("new.txt", "new");
      CommitAlone(rewrite);
    }
    char target[4096] = {};
    ASSERT_GT(::readlink(archive.c_str(), target, sizeof target - 1), 0);
    // The link's text must still be the relative target it was made with, not an absolute path put
    // in its place.
    EXPECT_EQ(std::string(target), c.target);
    EXPECT_EQ(Listing(real), "new.txt=new;");
    EXPECT_FALSE(PathExists(real + ".tmp"));
  }
}

TEST(ArchiveRewrite, KeepsThePermissionBitsWhateverTheUmask) {
  // umask can be read only by setting it, so this call fetches the old value for the last line to
  // restore. The umask belongs to the whole process and would otherwise carry over into later
  // tests.
  const mode_t old_umask = ::umask(0);
  for (const mode_t umask_value : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    ::umask(umask_value);
    // A mode given at creation is cut by the umask: 0666 under 077 would come out as 0600. Modes
    // such as 0666 and 0604 therefore survive only if the bits are set after the file is made.
    // With umask 0, the 0600 case shows that nothing is widened either.
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}, mode_t{0604}, mode_t{0755}, mode_t{0666}}) {
      TempFolder dir;
      const std::string archive = dir / "a.cbz";
      WriteFile(archive, kOldBytes);
      ASSERT_EQ(::chmod(archive.c_str(), mode), 0);
      RewriteWithOneEntry(archive);
      struct stat status {};
      ASSERT_EQ(::stat(archive.c_str(), &status), 0);
      // The mask drops the file type from st_mode and keeps the permission bits with setuid,
      // setgid and sticky, so an extra special bit would fail the comparison too.
      EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << "mode " << mode << " umask " << umask_value;
    }
  }
  ::umask(old_umask);
}

TEST(ArchiveRewrite, KeepsOwnerAndGroupWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempFolder dir;
  const std::string archive = dir / "a.cbz";
  WriteFile(archive, kOldBytes);
  // Owner and group are different numbers, and neither is root's 0, so a mix-up of the two or a
  // file left with root's ids would show. Numeric ids need no matching account.
  ASSERT_EQ(::chown(archive.c_str(), 4321, 4322), 0);
  RewriteWithOneEntry(archive);
  struct stat status {};
  ASSERT_EQ(::stat(archive.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 4322u);
}

TEST(ArchiveRewrite, ARefusedRenameIsAFailureThatLeavesTheArchiveAsItWas) {
  TempFolder dir;
  // A folder cannot be replaced by a file.
  const std::string folder = dir / "folder.cbz";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  WriteFile(folder + "/page.jpg", "kept");
  EXPECT_THROW(RewriteWithOneEntry(folder), FailureError);
  EXPECT_EQ(ReadFile(folder + "/page.jpg"), "kept");
  EXPECT_FALSE(PathExists(folder + ".tmp"));

  // A sticky folder keeps others from replacing a user's file, however
  // writable the file itself is: the case of a shared folder.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of one user and run as another";
  // Mode 01777 lets the other user create the temporary file here, but the sticky bit allows a
  // file to be replaced only by its owner, the folder's owner or a privileged process. The rewrite
  // thus gets as far as the rename and fails there.
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  const std::string archive = dir / "theirs.cbz";
  WriteFile(archive, kOldBytes);
  // The archive is made writable for everyone, so that it is not refused earlier as read-only and
  // the sticky folder is what stops the rewrite.
  ASSERT_EQ(::chmod(archive.c_str(), 0666), 0);
  const std::string log = dir / "child.log";
  const int status = RewriteInChild(archive, log, kOtherUser);
  EXPECT_EQ(status, 0) << "the archive of another user in a sticky folder was replaced";
  EXPECT_NE(ReadFile(log).find("cannot replace " + archive), std::string::npos) << ReadFile(log);
  EXPECT_EQ(ReadFile(archive), kOldBytes);
  // The failed rename must not leave the finished temporary file behind, or it would lie in the
  // shared folder.
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

// The file of a live run: the lock that tells it from a leftover.
class LockedFile {
 public:
  // A flock lock belongs to the open file, not to the process. A second open of the same path
  // conflicts with it even within this test, which is why no child process is needed.
  explicit LockedFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // A constructor cannot use ASSERT, which returns a value-less result from the function, so a
    // failed lock is recorded and the test goes on. LOCK_NB makes a held lock fail at once instead
    // of hanging the test.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot lock " << path;
  }
  ~LockedFile() {
    // Closing the descriptor also releases the lock, as nothing else here shares this open file.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, so copying is ruled out.
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

 private:
  int fd_;
};

// Tries the lock on a descriptor of its own and gives it up again by closing that, so a probe
// leaves no lock behind. A path that cannot be opened also gives false.
bool CanLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

constexpr const char* kAnotherRun = ": another run is rewriting the archive";

TEST(ArchiveRewrite, HoldsItsTemporaryFileLockedUntilTheRenameOrTheRemoval) {
  TempFolder dir;
  const std::string archive = dir / "a.cbz";
  WriteFile(archive, kOldBytes);
  {
    OpenedArchive opened_rewrite(archive);
    ArchiveRewrite rewrite(opened_rewrite);
    EXPECT_FALSE(CanLock(rewrite.temporary_path()));
    rewrite.writer().AddEntry("new.txt", "new");
    // Asked again after an entry is written, since the lock has to last through the writing and
    // not just from the creation.
    EXPECT_FALSE(CanLock(rewrite.temporary_path()));
    CommitAlone(rewrite);
  }
  EXPECT_EQ(Listing(archive), "new.txt=new;");
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

// A temporary file that someone holds locked belongs to a live run: it is
// neither removed nor written, and the rewrite fails naming it.
TEST(ArchiveRewrite, ALockedTemporaryFileIsAnotherRunsAndIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string& archive)> while_locked;
  };
  const Case cases[] = {
      {"a second rewrite of the same archive",
       [](const std::string& archive) {
         OpenedArchive opened_live(archive);
         ArchiveRewrite live(opened_live);
         live.writer().AddEntry("live.txt", "live");
         try {
           // The failing second rewrite is destroyed inside this call. Its clean-up must spare the
           // live run's file, or the commit of the live run below would find its temporary name
           // gone.
           RewriteWithOneEntry(archive);
           ADD_FAILURE() << "the second rewrite went ahead";
         } catch (const FailureError& error) {
           // rfind with position 0 matches only at the start of the text, so the result 0 means
           // that the message begins with this path and reason. Whatever follows them is left
           // open.
           EXPECT_EQ(std::string(error.what()).rfind(archive + ".tmp" + kAnotherRun, 0), 0u) << error.what();
         }
         // The live run is not disturbed: it still owns its file and renames it.
         CommitAlone(live);
         EXPECT_EQ(Listing(archive), "live.txt=live;");
       }},
      {"a file that someone else holds locked",
       [](const std::string& archive) {
         const std::string tmp = archive + ".tmp";
         // With this signature and mode 0600 the file would pass for a leftover and be removed.
         // The lock is all that protects it.
         const std::string half_written = std::string("PK\x03\x04", 4) + "half-written by another run";
         WriteFile(tmp, half_written);
         ASSERT_EQ(::chmod(tmp.c_str(), 0600), 0);
         // The lock is held to the end of this function, so it covers the rewrite attempt and the
         // checks after it.
         const LockedFile lock(tmp);
         try {
           RewriteWithOneEntry(archive);
           ADD_FAILURE() << "the rewrite went ahead";
         } catch (const FailureError& error) {
           EXPECT_EQ(std::string(error.what()).rfind(tmp + kAnotherRun, 0), 0u) << error.what();
         }
         EXPECT_EQ(ReadFile(tmp), half_written);
         EXPECT_EQ(ReadFile(archive), kOldBytes);
         ::unlink(tmp.c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "a.cbz";
    WriteFile(archive, kOldBytes);
    c.while_locked(archive);
    // Holds for both cases for different reasons: the live run renamed its file away, and the
    // other case unlinks the file it planted.
    EXPECT_FALSE(PathExists(archive + ".tmp"));
  }
}

// The rename moves the file this rewrite wrote, onto the archive it read:
// when either name has changed hands meanwhile, nothing is renamed.
TEST(ArchiveRewrite, RenamesNothingWhenTheTemporaryNameOrTheArchiveChangedHands) {
  struct Case {
    const char* what;
    std::function<void(const TempFolder&, const std::string& archive)> meanwhile;
    // Appended directly to the archive's path, so a text that begins with ".tmp" makes the failure
    // name the temporary file, and one that begins with ":" makes it name the archive.
    std::string expected_error;            // after the path that the failure names
    std::string archive_after, tmp_after;  // "" when no file is left at the temporary name
  };
  // The first two cases change what the temporary name leads to, the last two what the archive's
  // name leads to. A replaced archive is a different file under the old name, while one written in
  // place is the same file with other content, so the file's identity alone would not reveal the
  // last case.
  const Case cases[] = {
      {"another file put under the temporary name",
       [](const TempFolder& dir, const std::string& archive) {
         ASSERT_EQ(::rename((archive + ".tmp").c_str(), (dir / "moved-away").c_str()), 0);
         WriteFile(archive + ".tmp", "someone else's file");
       },
       ".tmp: no longer the file this run wrote; nothing renamed", kOldBytes, "someone else's file"},
      {"the temporary file removed",
       [](const TempFolder&, const std::string& archive) { ::unlink((archive + ".tmp").c_str()); },
       ".tmp: no longer the file this run wrote; nothing renamed", kOldBytes, ""},
      {"the archive replaced by another program",
       [](const TempFolder& dir, const std::string& archive) {
         WriteFile(dir / "other", "another program's archive");
         ASSERT_EQ(::rename((dir / "other").c_str(), archive.c_str()), 0);
       },
       ": was replaced or changed by another program during the rewrite", "another program's archive", ""},
      {"the archive written in place",
       [](const TempFolder&, const std::string& archive) { WriteFile(archive, std::string(kOldBytes) + " and more"); },
       ": was replaced or changed by another program during the rewrite", std::string(kOldBytes) + " and more", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "a.cbz";
    WriteFile(archive, kOldBytes);
    try {
      OpenedArchive opened_rewrite(archive);
      ArchiveRewrite rewrite(opened_rewrite);
      rewrite.writer().AddEntry("new.txt", "new");
      // The change comes after the entry is written and before the commit, so the commit is the
      // step that has to notice it.
      c.meanwhile(dir, archive);
      CommitAlone(rewrite);
      ADD_FAILURE() << "the rewrite renamed its file";
    } catch (const FailureError& error) {
      EXPECT_EQ(std::string(error.what()).rfind(archive + c.expected_error, 0), 0u) << error.what();
    }
    EXPECT_EQ(ReadFile(archive), c.archive_after);
    // An empty string stands for a missing file. Where the archive changed hands, the rewrite's
    // own temporary file has to be removed; where a foreign file took the temporary name, that
    // file has to stay.
    if (c.tmp_after.empty()) {
      EXPECT_FALSE(PathExists(archive + ".tmp"));
    } else {
      EXPECT_EQ(ReadFile(archive + ".tmp"), c.tmp_after);
    }
  }
}

// Read-only is how users protect finished archives: such an archive is never
// replaced, even where its folder would allow the rename.
TEST(ArchiveRewrite, AReadOnlyArchiveIsLeftAlone) {
  TempFolder dir;
  const std::string archive = dir / "a.cbz";
  WriteFile(archive, kOldBytes);
  ASSERT_EQ(::chmod(archive.c_str(), 0444), 0);
  const std::string log = dir / "child.log";
  // With the folder open to everyone, the other user could create the temporary file and rename it
  // over the archive. The archive's own mode 0444 is then the only reason to refuse.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // Root may write anything, so the archive is tried as another user then.
  const std::optional<uid_t> user = ::geteuid() == 0 ? std::optional<uid_t>(kOtherUser) : std::nullopt;
  const int status = RewriteInChild(archive, log, user);
  EXPECT_EQ(status, 0) << "a read-only archive was rewritten";
  // The whole output is compared, not a part of it, so the child may print nothing besides this
  // one message.
  EXPECT_EQ(ReadFile(log), archive + ": is read-only (Permission denied); left untouched");
  EXPECT_EQ(ReadFile(archive), kOldBytes);
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

TEST(ArchiveRewrite, AnImmutableArchiveIsReadOnlyEvenForRoot) {
  TempFolder dir;
  const std::string archive = dir / "a.cbz";
  WriteFile(archive, kOldBytes);
  // Setting the flag takes privilege and a file system that supports it, so a refusal skips the
  // test instead of failing it.
  if (RunProgram({"chattr", "+i", archive}).status != 0) GTEST_SKIP() << "chattr +i not available here";
  try {
    RewriteWithOneEntry(archive);
    ADD_FAILURE() << "an immutable archive was rewritten";
  } catch (const FailureError& error) {
    EXPECT_EQ(error.failure().kind, FailureKind::kArchiveUnsafe);
    EXPECT_EQ(error.failure().subject, archive);
    // The reason differs from that of the 0444 archive: the system answers a write to an immutable
    // file with "Operation not permitted", where missing permission bits give "Permission denied".
    EXPECT_EQ(error.failure().detail, "is read-only (Operation not permitted); left untouched");
  }
  // The flag has to go before the test ends, because an immutable file cannot be deleted and the
  // temporary folder could not be cleared.
  RunProgram({"chattr", "-i", archive});
  EXPECT_EQ(ReadFile(archive), kOldBytes);
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

// A link that another user made decides where a rewrite's result lands: in
// that user's folder, with the content of whatever the link names.
TEST(ArchiveRewrite, ALinkOwnedByAnotherUserIsNeverReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, target; the first is the archive's path
    std::string foreign;                                     // the link given to the other user
    std::string expected_error;
  };
  // In the second case book.cbz leads to step, and step to secret/a.zip. Just step is given away,
  // so checking the owner of the first link alone would let the rewrite through.
  const Case cases[] = {
      {"the archive's path itself",
       {{"book.cbz", "secret/a.zip"}},
       "book.cbz",
       "book.cbz: is a symbolic link owned by another user (uid 65534); the link and its target are left untouched"},
      {"a link further on the way",
       {{"book.cbz", "step"}, {"step", "secret/a.zip"}},
       "step",
       "book.cbz: leads through the symbolic link {dir}/step, owned by another user (uid 65534); the links and "
       "their target are left untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    ASSERT_EQ(::mkdir((dir / "secret").c_str(), 0700), 0);
    WriteFile(dir / "secret/a.zip", kOldBytes);
    for (const auto& [name, target] : c.links) ASSERT_EQ(::symlink(target.c_str(), (dir / name).c_str()), 0);
    // lchown changes the link itself; chown would follow it and give away the archive it leads to.
    ASSERT_EQ(::lchown((dir / c.foreign).c_str(), kOtherUser, kOtherUser), 0);
    const std::string archive = dir / "book.cbz";
    try {
      RewriteWithOneEntry(archive);
      ADD_FAILURE() << "the link was replaced";
    } catch (const FailureError& error) {
      std::string expected = dir.path().string() + "/" + c.expected_error;
      // The folder's path is known only at run time, so the table carries a five-character mark
      // that is replaced here. The first case has no mark and stays as it is.
      if (const auto at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, dir.path().string());
      EXPECT_EQ(error.failure().kind, FailureKind::kArchiveUnsafe);
      EXPECT_EQ(std::string(error.what()), expected);
    }
    char target[4096] = {};
    ASSERT_GT(::readlink(archive.c_str(), target, sizeof target - 1), 0);
    // The first pair is the link at the archive's path, so its target must still be the one it was
    // made with.
    EXPECT_EQ(std::string(target), c.links.front().second);
    EXPECT_EQ(ReadFile(dir / "secret/a.zip"), kOldBytes);
    EXPECT_FALSE(PathExists(archive + ".tmp"));
  }
}

TEST(ArchiveRewrite, ALinkOfTheRunningUserOrOfRootIsKeptAndItsTargetRewritten) {
  TempFolder dir;
  WriteFile(dir / "target.zip", kOldBytes);
  const std::string archive = dir / "book.cbz";
  ASSERT_EQ(::symlink("target.zip", archive.c_str()), 0);
  RewriteWithOneEntry(archive);
  EXPECT_EQ(Listing(archive), "new.txt=new;");
  struct stat status {};
  // lstat looks at the link and not at its target. Without it, a regular file put in the link's
  // place would go unnoticed, since the listing above reads the same through either.
  ASSERT_EQ(::lstat(archive.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(Listing(dir / "target.zip"), "new.txt=new;");
}

}  // namespace
