// The temporary file beside an archive, through the real binary: a file
// under its name is removed only when it is provably a leftover of this
// tool (private and the running user's, or marked as the tool's on its own
// inode), anything else is left untouched and named for what it is, and an
// archive whose name leaves no room for ".tmp" gets a shorter temporary name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// The expected message in the shared-folder test spells this number out as "uid 65533", so the two
// must change together.
constexpr uid_t kCoUser = 65533;
// Starts with "T : " because the output is compared after its time stamps are masked.
const std::string kNotOurs =
    "T : ZIP 파일 업데이트 오류: book.cbz.tmp: exists and is not a leftover of this tool; left untouched, the "
    "archive is not rewritten\n";

// Any non-zero status counts as absent, so the test that needs it is skipped rather than failed.
bool HaveSetpriv() { return RunProgram({"setpriv", "--help"}).status == 0; }

// setpriv drops the user, the group and the supplementary groups before it starts veltrane, so no
// access is left over from root's groups. RunProgram's output is masked here, as the expected
// lines begin with "T : ".
RunResult VeltraneAs(uid_t user, const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv = {"setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                                   "--clear-groups", VELTRANE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return WithTimesMasked(RunProgram(argv, {.cwd = cwd}));
}

TEST(EndToEndTemporaryFiles, OnlyALeftoverOfThisToolIsRemoved) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& tmp_file)> plant;
    std::string failure;  // the log line, or "" when the leftover is removed and the archive tagged
  };
  const auto file = [](std::string content, mode_t mode) {
    return [content, mode](const fs::path& tmp_file) {
      WriteFile(tmp_file, content);
      ASSERT_EQ(::chmod(tmp_file.c_str(), mode), 0);
    };
  };
  const std::string zip_start("PK\x03\x04\x14\x00", 6);
  // A temporary file's mark, naming the inode of the file it is on (or, for
  // a copy of a marked file, the inode of another).
  const auto marked = [&](mode_t mode, ino_t inode_offset) {
    return [=](const fs::path& tmp_file) {
      file(zip_start + "a whole new archive", mode)(tmp_file);
      struct stat status {};
      ASSERT_EQ(::stat(tmp_file.c_str(), &status), 0);
      const std::string mark = std::to_string(status.st_ino + inode_offset);
      ASSERT_EQ(::setxattr(tmp_file.c_str(), "user.veltrane.temporary", mark.data(), mark.size(), 0), 0);
    };
  };
  const Case cases[] = {
      {"an interrupted rewrite's file", file(zip_start + "half an entry", 0600), ""},
      {"an interrupted rewrite's empty file", file("", 0600), ""},
      {"a killed rewrite's file that took its archive's mode", marked(0644, 0), ""},
      {"a copy of a killed rewrite's file", marked(0644, 1), kNotOurs},
      {"the user's own notes", file("notes on the book", 0644), kNotOurs},
      {"a zip archive the user keeps there", file(zip_start + "kept", 0644), kNotOurs},
      {"a symbolic link", [](const fs::path& tmp_file) { fs::create_symlink("elsewhere", tmp_file); }, kNotOurs},
      {"a folder", [](const fs::path& tmp_file) { fs::create_directory(tmp_file); }, kNotOurs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    MakeZip(tmp.path() / "book.cbz", {{"001.jpg", "page"}});
    const std::string before = ReadFile(tmp.path() / "book.cbz");
    const fs::path tmp_file = tmp.path() / "book.cbz.tmp";
    c.plant(tmp_file);
    struct stat planted {};
    ASSERT_EQ(::lstat(tmp_file.c_str(), &planted), 0);

    const RunResult run = Veltrane({"--in", "book.cbz", "--title", "T"}, tmp.path());
    if (c.failure.empty()) {
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(Names(ReadZip(tmp.path() / "book.cbz")), (std::vector<std::string>{"001.jpg", "ComicInfo.xml"}));
      EXPECT_FALSE(PathExists(tmp_file));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.out.find(c.failure), std::string::npos) << run.out;
      EXPECT_EQ(ReadFile(tmp.path() / "book.cbz"), before);
      struct stat after {};
      ASSERT_EQ(::lstat(tmp_file.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, planted.st_ino);
      EXPECT_EQ(after.st_mtim.tv_nsec, planted.st_mtim.tv_nsec);
    }
  }
}

// A shared folder (sticky, writable for all): a co-user's file under the
// temporary name cannot be removed, and is reported as theirs.
TEST(EndToEndTemporaryFiles, ACoUsersFileInASharedFolderIsReportedAsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of other users";
  if (!HaveSetpriv()) GTEST_SKIP() << "setpriv is needed to run as another user";
  TempFolder tmp;
  const fs::path shared = tmp.path() / "shared";
  MakeZip(shared / "book.cbz", {{"001.jpg", "page"}});
  // In a sticky folder only the owner of the file or of the folder, or root, may delete a file.
  // The folder stays root's, so kOtherUser can create files here but not remove kCoUser's.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // Other users must be able to pass through the parent folder to reach the shared one.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown((shared / "book.cbz").c_str(), kOtherUser, kOtherUser), 0);
  const std::string before = ReadFile(shared / "book.cbz");
  // Signature and mode 0600 match a removable leftover, which leaves the owner as the obstacle.
  WriteFile(shared / "book.cbz.tmp", std::string("PK\x03\x04", 4));
  ASSERT_EQ(::chmod((shared / "book.cbz.tmp").c_str(), 0600), 0);
  ASSERT_EQ(::chown((shared / "book.cbz.tmp").c_str(), kCoUser, kCoUser), 0);

  const RunResult run = VeltraneAs(kOtherUser, {"--in", "book.cbz", "--title", "T"}, shared);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("T : ZIP 파일 업데이트 오류: book.cbz.tmp: exists and is owned by another user (uid 65533); "
                         "left untouched, the archive is not rewritten\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFile(shared / "book.cbz"), before);
  EXPECT_TRUE(PathExists(shared / "book.cbz.tmp"));
}

// Names of 252 to 255 bytes, in Hangul (three bytes a character): with
// ".tmp" they would exceed the usual limit of 255 bytes a name.
TEST(EndToEndTemporaryFiles, ArchivesWithNamesAtTheLengthLimitAreTagged) {
  TempFolder tmp;
  std::string hangul;
  for (int i = 0; i < 83; ++i) hangul.append("한");
  // The count passed to append is in bytes, hence three per character: "a", 82 characters and
  // "1.cbz" give 1 + 246 + 5 = 252.
  const auto named = [&](std::string_view lead, std::size_t characters, std::string_view tail) {
    return std::string(lead).append(hangul, 0, characters * 3).append(tail);
  };
  // 252, 253, 254 and 255 bytes.
  const std::vector<std::string> names = {named("a", 82, "1.cbz"), named("", 83, ".cbz"), named("b", 83, ".cbz"),
                                          named("cd", 83, ".cbz")};
  for (const std::string& name : names) MakeZip(tmp.path() / "lib" / name, {{"001.jpg", "page"}});
  ASSERT_EQ(names.front().size(), 252u);
  ASSERT_EQ(names.back().size(), 255u);
  const RunResult run = Veltrane({"--root", "lib", "--title", "T"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    EXPECT_NE(run.out.find("T : ComicInfo.xml 생성됨: lib/" + name + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(Names(ReadZip(tmp.path() / "lib" / name)), (std::vector<std::string>{"001.jpg", "ComicInfo.xml"}));
    EXPECT_TRUE(UnzipTestPasses(tmp.path() / "lib" / name));
  }
  // Counting every entry catches a leftover under whatever shortened name was used.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tmp.path() / "lib")) ++files;
  EXPECT_EQ(files, names.size()) << "a temporary file was left behind";
}

}  // namespace
