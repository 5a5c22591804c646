// Archives that the user has protected, through the real binary: a read-only
// archive is never rewritten, and neither is an archive reached through a
// link that another user owns; the rest of the library is processed as usual.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;
const std::string kDocument =
    "<?xml version='1.0' "
    "encoding='utf-8'?>\n<ComicInfo><Title>T</Title><Manga>Yes</Manga><Count>-1</Count></ComicInfo>";

// Runs veltrane as the given user (root runs it as kOtherUser, since root may
// write anything) from `cwd`.
RunResult VeltraneAsUser(const std::vector<std::string>& args, const fs::path& cwd, bool as_other_user) {
  std::vector<std::string> argv;
  if (as_other_user)
    argv = {"setpriv", "--reuid=" + std::to_string(kOtherUser), "--regid=" + std::to_string(kOtherUser),
            "--clear-groups"};
  argv.push_back(VELTRANE_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  return WithTimesMasked(RunProgram(argv, {.cwd = cwd}));
}

bool HaveSetpriv() { return RunProgram({"setpriv", "--help"}).status == 0; }

TEST(EndToEndProtectedArchives, AReadOnlyArchiveIsLoggedAndLeftWhileItsNeighboursAreProcessed) {
  const bool root = ::geteuid() == 0;
  if (root && !HaveSetpriv()) GTEST_SKIP() << "setpriv is needed to run as another user";
  struct Case {
    std::vector<std::string> options;
    std::vector<Entry> entries;
    std::string failure;                   // the line logged for the read-only archive, after "T : "
    std::vector<std::string> names_after;  // of each neighbour
  };
  const Case cases[] = {
      {{"--title", "T"},
       {{"001.jpg", "page"}},
       "ZIP 파일 업데이트 오류: lib/b.cbz: is read-only (Permission denied); left untouched",
       {"001.jpg", "ComicInfo.xml"}},
      {{"--fix-arc-path"},
       {{"ch1/001.jpg", "page"}},
       "아카이브 구조 변경 중 오류 발생: lib/b.cbz: is read-only (Permission denied); left untouched",
       {"001.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    TempFolder tmp;
    for (const char* name : {"a.cbz", "b.cbz", "c.cbz"}) MakeZip(tmp.path() / "lib" / name, c.entries);
    const fs::path read_only = tmp.path() / "lib/b.cbz";
    ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
    const std::string before = ReadFile(read_only);
    if (root) {
      for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
      }
      ASSERT_EQ(::chown(tmp.path().c_str(), kOtherUser, kOtherUser), 0);
    }
    std::vector<std::string> args = {"--root", "lib"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = VeltraneAsUser(args, tmp.path(), root);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("T : " + c.failure + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(read_only), before);
    EXPECT_FALSE(fs::exists(read_only.string() + ".tmp"));
    for (const char* neighbour : {"lib/a.cbz", "lib/c.cbz"}) {
      SCOPED_TRACE(neighbour);
      EXPECT_EQ(Names(ReadZip(tmp.path() / neighbour)), c.names_after);
      EXPECT_TRUE(UnzipTestPasses(tmp.path() / neighbour));
    }
  }
}

// Root working in a user's tree: the user's link to a file only root may
// read would otherwise be replaced by a copy of that file, in the user's folder.
TEST(EndToEndProtectedArchives, ALinkOwnedByAnotherUserIsNeitherRewrittenNorFlattened) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  struct Case {
    std::vector<std::string> options;
    std::string failure;  // after "T : "
  };
  const Case cases[] = {
      {{"--title", "T"},
       "ZIP 파일 업데이트 오류: user/book.cbz: is a symbolic link owned by another user (uid 65534); the link and its "
       "target are left untouched"},
      {{"--fix-arc-path"},
       "아카이브 구조 변경 중 오류 발생: user/book.cbz: is a symbolic link owned by another user (uid 65534); the link "
       "and its target are left untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    TempFolder tmp;
    const fs::path secret = tmp.path() / "root-only/secret.zip";
    MakeZip(secret, {{"notes/plan.txt", "secret"}});
    ASSERT_EQ(::chmod(secret.parent_path().c_str(), 0700), 0);
    const std::string before = ReadFile(secret);
    fs::create_directories(tmp.path() / "user");
    const fs::path link = tmp.path() / "user/book.cbz";
    fs::create_symlink(secret, link);
    ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);

    std::vector<std::string> args = {"--in", "user/book.cbz"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Veltrane(args, tmp.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("T : " + c.failure + "\n"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), secret);
    EXPECT_EQ(ReadFile(secret), before);
    EXPECT_FALSE(fs::exists(tmp.path() / "user/book.cbz.tmp"));
  }

  // Reading through such a link is as before.
  TempFolder tmp;
  MakeZip(tmp.path() / "target.zip", {{"ComicInfo.xml", "<ComicInfo><Title>Read</Title></ComicInfo>"}});
  fs::create_symlink(tmp.path() / "target.zip", tmp.path() / "book.cbz");
  ASSERT_EQ(::lchown((tmp.path() / "book.cbz").c_str(), kOtherUser, kOtherUser), 0);
  const RunResult print = Veltrane({"--in", "book.cbz", "--print"}, tmp.path());
  EXPECT_EQ(print.status, 0) << print.err;
  EXPECT_NE(print.out.find("<Title>Read</Title>"), std::string::npos) << print.out;
}

// No write bit for anyone is how an archive is marked finished: root, who
// could write it, leaves it as well.
TEST(EndToEndProtectedArchives, AnArchiveWithoutAnyWriteBitIsLeftAloneByRootToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "the case of root";
  struct Case {
    std::vector<std::string> options;
    std::vector<Entry> entries;
    std::string failure;  // after "T : "
  };
  const Case cases[] = {
      {{"--title", "T"},
       {{"001.jpg", "page"}},
       "ZIP 파일 업데이트 오류: b.cbz: is read-only (Permission denied); left untouched"},
      {{"--fix-arc-path"},
       {{"ch1/001.jpg", "page"}},
       "아카이브 구조 변경 중 오류 발생: b.cbz: is read-only (Permission denied); left untouched"},
  };
  for (const Case& c : cases) {
    for (const mode_t mode : {mode_t{0444}, mode_t{0400}, mode_t{0555}}) {
      SCOPED_TRACE(c.failure + " mode " + std::to_string(mode));
      TempFolder tmp;
      MakeZip(tmp.path() / "b.cbz", c.entries);
      ASSERT_EQ(::chmod((tmp.path() / "b.cbz").c_str(), mode), 0);
      const std::string before = ReadFile(tmp.path() / "b.cbz");
      std::vector<std::string> args = {"--in", "b.cbz"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const RunResult run = Veltrane(args, tmp.path());
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.out.find("T : " + c.failure + "\n"), std::string::npos) << run.out;
      EXPECT_EQ(ReadFile(tmp.path() / "b.cbz"), before);
      EXPECT_FALSE(PathExists(tmp.path() / "b.cbz.tmp"));
    }
  }
}

// A rewrite gives the archive's name a new file; other hard links of the
// archive keep the old one. The run says so on standard error, and still
// succeeds.
TEST(EndToEndProtectedArchives, OtherHardLinksOfARewrittenArchiveAreToldOf) {
  for (const int other_names : {1, 2}) {
    SCOPED_TRACE(other_names);
    TempFolder tmp;
    MakeZip(tmp.path() / "book.cbz", {{"001.jpg", "page"}});
    const std::string before = ReadFile(tmp.path() / "book.cbz");
    for (int i = 0; i < other_names; ++i) {
      fs::create_hard_link(tmp.path() / "book.cbz", tmp.path() / ("copy" + std::to_string(i) + ".zip"));
    }
    const RunResult run = Veltrane({"--in", "book.cbz", "--title", "T"}, tmp.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "veltrane: warning: book.cbz: has " + std::to_string(other_names) +
                           " other names (hard links); they keep the old content\n");
    EXPECT_NE(run.out.find("T : ComicInfo.xml 생성됨: book.cbz\n"), std::string::npos) << run.out;
    EXPECT_EQ(Names(ReadZip(tmp.path() / "book.cbz")), (std::vector<std::string>{"001.jpg", "ComicInfo.xml"}));
    for (int i = 0; i < other_names; ++i) {
      EXPECT_EQ(ReadFile(tmp.path() / ("copy" + std::to_string(i) + ".zip")), before);
    }
  }
  // A single name gives no such line.
  TempFolder tmp;
  MakeZip(tmp.path() / "book.cbz", {{"001.jpg", "page"}});
  const RunResult run = Veltrane({"--in", "book.cbz", "--title", "T"}, tmp.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
