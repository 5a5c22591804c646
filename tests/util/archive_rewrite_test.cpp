/*
 * Checks that replacing an archive is all or nothing: new entries go into a file named after the
 * archive plus ".tmp", and only Commit puts that file in the archive's place. Tests prepare an
 * archive in a scratch folder, rewrite or abandon it, then compare what is left under both names.
 * Most go through RewriteWithOneEntry, which commits; the tests of abandoned rewrites hold an
 * ArchiveRewrite themselves and let it go out of scope without Commit. A refused rewrite must
 * throw ZipError and leave the old archive as it was.
 */
#include "util/archive_rewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "util/rewrite_test_support.h"
#include "util/zip.h"

using namespace rewrite_test;

namespace {

// Plain text, not a zip: rewrites that succeed over it show that the old content need not be
// readable as an archive, and a failed rewrite that touched it shows up in a simple string
// comparison.
constexpr const char* kOldBytes = "the archive as it was";

// Names and contents of an archive as our reader sees them.
void RewriteWithOneEntry(const std::string& archive) {
  // A ZipError from the constructor, AddEntry or Commit passes straight to the caller, which is
  // what the tests of refusals catch.
  ArchiveRewrite rewrite(archive);
  rewrite.writer().AddEntry("new.txt", "new");
  rewrite.Commit();
}

TEST(ArchiveRewrite, CommitReplacesTheArchiveAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const std::string archive = dir / "a.cbz";
  WriteFileBytes(archive, kOldBytes);
  RewriteWithOneEntry(archive);
  EXPECT_EQ(Listing(archive), "new.txt=new;");
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

TEST(ArchiveRewrite, AnAbandonedRewriteRemovesItsTemporaryFileOnly) {
  ScratchDir dir;
  const std::string archive = dir / "a.cbz";
  WriteFileBytes(archive, kOldBytes);
  try {
    ArchiveRewrite rewrite(archive);
    // Without this check, the later one that the temporary file is gone would also pass if none
    // had ever been made.
    ASSERT_TRUE(PathExists(rewrite.temporary_path()));
    // The entry is begun with a size of 10 and given 5 bytes, so the exception leaves in the
    // middle of it. Unwinding destroys `rewrite` before the handler is entered, so the checks
    // below see what its destructor did.
    rewrite.writer().BeginEntry("half.jpg", 10);
    rewrite.writer().Write(std::span<const char>("12345", 5));
    throw ZipError("stopped half-way");
  } catch (const ZipError&) {
  }
  EXPECT_EQ(ReadFileBytes(archive), kOldBytes);
  EXPECT_FALSE(PathExists(archive + ".tmp"));

  // Something else put under the temporary name meanwhile is not ours to remove.
  {
    ArchiveRewrite rewrite(archive);
    // Moving the rewrite's own file away frees the name for a different file. At the end of the
    // scope the destructor must tell the two apart; removing whatever bears the name would delete
    // the newcomer.
    ASSERT_EQ(::rename((archive + ".tmp").c_str(), (dir / "moved-away").c_str()), 0);
    WriteFileBytes(archive + ".tmp", "someone else's file");
  }
  EXPECT_EQ(ReadFileBytes(archive + ".tmp"), "someone else's file");
  EXPECT_EQ(ReadFileBytes(archive), kOldBytes);
}

TEST(ArchiveRewrite, AnythingButAStaleSingleLinkFileUnderTheTemporaryNameStopsTheRewrite) {
  // `plant` puts one obstacle at the temporary name before the rewrite, and `check_untouched`
  // looks at it, or at what it leads to, afterwards. A failed ASSERT inside these lambdas leaves
  // only the lambda, not the test.
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&, const std::string&)> plant;
    std::function<void(const ScratchDir&, const std::string&)> check_untouched;
  };
  const Case cases[] = {
      {"symbolic link to a file",
       [](const ScratchDir& dir, const std::string& tmp) {
         WriteFileBytes(dir / "victim", "precious");
         ASSERT_EQ(::symlink((dir / "victim").c_str(), tmp.c_str()), 0);
       },
       [](const ScratchDir& dir, const std::string& tmp) {
         EXPECT_EQ(ReadFileBytes(dir / "victim"), "precious");
         // readlink adds no terminating null; the zeroed buffer and the size less one provide it.
         char target[4096] = {};
         ASSERT_GT(::readlink(tmp.c_str(), target, sizeof target - 1), 0);
         EXPECT_EQ(std::string(target), dir / "victim");
       }},
      {"dangling symbolic link",
       [](const ScratchDir& dir, const std::string& tmp) {
         // Opening such a link with O_CREAT but without O_EXCL would create the file it points to,
         // so the check looks for that file.
         ASSERT_EQ(::symlink((dir / "would-be-created").c_str(), tmp.c_str()), 0);
       },
       [](const ScratchDir& dir, const std::string&) { EXPECT_FALSE(PathExists(dir / "would-be-created")); }},
      {"file with a second hard link",
       [](const ScratchDir& dir, const std::string& tmp) {
         WriteFileBytes(dir / "other-name", "shared");
         // Both names now lead to one inode, so writing through the temporary name would change
         // "other-name" as well.
         ASSERT_EQ(::link((dir / "other-name").c_str(), tmp.c_str()), 0);
       },
       [](const ScratchDir& dir, const std::string& tmp) {
         EXPECT_EQ(ReadFileBytes(dir / "other-name"), "shared");
         EXPECT_EQ(ReadFileBytes(tmp), "shared");
       }},
      {"folder",
       [](const ScratchDir&, const std::string& tmp) {
         ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0);
         WriteFileBytes(tmp + "/inside", "kept");
       },
       [](const ScratchDir&, const std::string& tmp) { EXPECT_EQ(ReadFileBytes(tmp + "/inside"), "kept"); }},
      {"FIFO",
       [](const ScratchDir&, const std::string& tmp) { ASSERT_EQ(::mkfifo(tmp.c_str(), 0644), 0); },
       [](const ScratchDir&, const std::string& tmp) {
         struct stat status {};
         // lstat looks at the FIFO without opening it; opening one blocks until the other end is
         // opened too.
         ASSERT_EQ(::lstat(tmp.c_str(), &status), 0);
         EXPECT_TRUE(S_ISFIFO(status.st_mode));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string archive = dir / "a.cbz";
    const std::string tmp = archive + ".tmp";
    WriteFileBytes(archive, kOldBytes);
    c.plant(dir, tmp);
    try {
      RewriteWithOneEntry(archive);
      ADD_FAILURE() << "the rewrite went ahead";
    } catch (const ZipError& error) {
      // rfind with position 0 can match only at the start, so the message must begin with the
      // temporary path and ": ", naming the obstacle rather than the archive.
      EXPECT_EQ(std::string(error.what()).rfind(tmp + ": ", 0), 0u) << error.what();
    }
    EXPECT_EQ(ReadFileBytes(archive), kOldBytes);
    c.check_untouched(dir, tmp);
  }
}

TEST(ArchiveRewrite, AStaleTemporaryFileIsRemovedNotWrittenInto) {
  ScratchDir dir;
  const std::string archive = dir / "a.cbz";
  WriteFileBytes(archive, kOldBytes);
  WriteFileBytes(archive + ".tmp", "left by an interrupted run");
  ASSERT_EQ(::chmod((archive + ".tmp").c_str(), 0666), 0);
  // Whoever still holds the stale file sees it unchanged: it was unlinked,
  // and the new temporary file is a different one.
  const int stale = ::open((archive + ".tmp").c_str(), O_RDONLY);
  ASSERT_GE(stale, 0);
  RewriteWithOneEntry(archive);
  char buffer[64] = {};
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(::pread(stale, buffer, sizeof buffer, 0))),
            "left by an interrupted run");
  ::close(stale);
  EXPECT_EQ(Listing(archive), "new.txt=new;");
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

// The archive's path is a link to the very file that bears the temporary
// name: that file is the archive's content, not a leftover, and must survive
// a rewrite that fails.
TEST(ArchiveRewrite, TheArchiveItselfUnderTheTemporaryNameIsNeverRemoved) {
  ScratchDir dir;
  const std::string archive = dir / "a.cbz";
  const std::string tmp = archive + ".tmp";
  WriteFileBytes(tmp, kOldBytes);
  ASSERT_EQ(::symlink(tmp.c_str(), archive.c_str()), 0);
  try {
    ArchiveRewrite rewrite(archive);
    rewrite.writer().AddEntry("new.txt", "new");
    // This message does not hold the temporary path, which the handler asks for. The test
    // therefore passes only if the rewrite has already refused with an error of its own before
    // this line.
    throw ZipError("an entry could not be read");
  } catch (const ZipError& error) {
    EXPECT_NE(std::string(error.what()).find(tmp), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadFileBytes(archive), kOldBytes);
  EXPECT_EQ(ReadFileBytes(tmp), kOldBytes);
}

TEST(ArchiveRewrite, KeepsThePermissionBitsWhateverTheUmask) {
  // The umask belongs to the whole process and can be read only by setting it, so this call serves
  // to fetch the old value.
  const mode_t old_umask = ::umask(0);
  for (const mode_t umask_value : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    ::umask(umask_value);
    // Under umask 077 a file created with 0666 comes out as 0600, so creation alone cannot give
    // every mode here. With 0444 the archive itself is not writable, yet a rename needs write
    // permission on the folder only.
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}, mode_t{0444}, mode_t{0755}, mode_t{0666}}) {
      ScratchDir dir;
      const std::string archive = dir / "a.cbz";
      WriteFileBytes(archive, kOldBytes);
      ASSERT_EQ(::chmod(archive.c_str(), mode), 0);
      RewriteWithOneEntry(archive);
      struct stat status {};
      ASSERT_EQ(::stat(archive.c_str(), &status), 0);
      // The mask 07777 drops the file type and keeps the permission bits with setuid, setgid and
      // sticky.
      EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << "mode " << mode << " umask " << umask_value;
    }
  }
  ::umask(old_umask);
}

TEST(ArchiveRewrite, KeepsOwnerAndGroupWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  ScratchDir dir;
  const std::string archive = dir / "a.cbz";
  WriteFileBytes(archive, kOldBytes);
  // The two numbers differ, so that a user and group mixed up would be noticed; chown needs no
  // account to exist for them.
  ASSERT_EQ(::chown(archive.c_str(), 4321, 4322), 0);
  RewriteWithOneEntry(archive);
  struct stat status {};
  ASSERT_EQ(::stat(archive.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 4322u);
}

TEST(ArchiveRewrite, ARefusedRenameIsAFailureThatLeavesTheArchiveAsItWas) {
  ScratchDir dir;
  // A folder cannot be replaced by a file.
  const std::string folder = dir / "folder.cbz";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  WriteFileBytes(folder + "/page.jpg", "kept");
  EXPECT_THROW(RewriteWithOneEntry(folder), ZipError);
  EXPECT_EQ(ReadFileBytes(folder + "/page.jpg"), "kept");
  EXPECT_FALSE(PathExists(folder + ".tmp"));

  // An immutable archive: the file system refuses to replace it.
  const std::string archive = dir / "immutable.cbz";
  WriteFileBytes(archive, kOldBytes);
  // The folder half above has been checked by the time the test may be skipped here.
  if (RunCommand("chattr +i " + ShellQuote(archive)).status != 0) GTEST_SKIP() << "chattr +i not available here";
  try {
    RewriteWithOneEntry(archive);
    ADD_FAILURE() << "an immutable archive was replaced";
  } catch (const ZipError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot replace " + archive), std::string::npos) << error.what();
  }
  // An immutable file cannot be deleted, so the flag has to go before the scratch folder does.
  RunCommand("chattr -i " + ShellQuote(archive));
  EXPECT_EQ(ReadFileBytes(archive), kOldBytes);
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

}  // namespace
