// Who may reach an archive does not change when the tool rewrites it: the
// access ACL and every extended attribute come over exactly, through the
// real binary, checked with getfacl and getfattr. An attribute that cannot
// be set on the new file leaves the archive as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

bool HaveTool(const std::string& tool) { return RunProgram({tool, "--version"}).status == 0; }

// Runs a setup command, failing the test when it fails.
void RunSetup(const std::vector<std::string>& argv) {
  const RunResult run = RunProgram(argv);
  ASSERT_EQ(run.status, 0) << argv.front() << ": " << run.err;
}

// Every attribute of the file, values in hex, the access ACL included.
std::string Attributes(const fs::path& file) {
  return RunProgram({"getfattr", "--absolute-names", "-d", "-m", "-", "-e", "hex", file.string()}).out;
}

std::string Acl(const fs::path& file) { return RunProgram({"getfacl", "-n", "--omit-header", file.string()}).out; }

mode_t Mode(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(EndToEndFileAttributes, TheAccessAclAndEveryAttributeComeOverExactly) {
  if (::geteuid() != 0) GTEST_SKIP() << "security.* and trusted.* attributes need root";
  if (!HaveTool("setfacl") || !HaveTool("setfattr")) GTEST_SKIP() << "the acl and attr tools are needed";
  struct Case {
    std::string what;
    std::vector<std::string> options;
    std::vector<std::vector<std::string>> setup;  // "{a}" stands for the archive, "{lib}" for its folder
    std::string acl_line;                         // a line getfacl must show, before and after
  };
  const Case cases[] = {
      {"a named user on a private file: the group bits are the mask",
       {"--title", "T"},
       {{"chmod", "0600", "{a}"}, {"setfacl", "-m", "u:1001:rw", "{a}"}},
       "group::---"},
      {"the same, flattened",
       {"--fix-arc-path"},
       {{"chmod", "0600", "{a}"}, {"setfacl", "-m", "u:1001:rw", "{a}"}},
       "user:1001:rw-"},
      {"tags and ratings of desktop file managers",
       {"--title", "T"},
       {{"setfattr", "-n", "user.xdg.tags", "-v", "comics,read", "{a}"},
        {"setfattr", "-n", "user.baloo.rating", "-v", "8", "{a}"},
        {"setfattr", "-n", "user.empty", "{a}"}},
       "group::r--"},
      {"security and trusted attributes, which root may set",
       {"--title", "T"},
       {{"setfattr", "-n", "security.veltrane-test", "-v", "label", "{a}"},
        {"setfattr", "-n", "trusted.veltrane-test", "-v", "kept", "{a}"}},
       "other::r--"},
      // The folder's default ACL would hand user 1001 a file that had no
      // ACL at all.
      {"no ACL, in a folder with a default ACL",
       {"--title", "T"},
       {{"chmod", "0640", "{a}"}, {"setfacl", "-d", "-m", "u:1001:rwx", "{lib}"}},
       "group::r--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    const fs::path archive = tmp.path() / "lib/a.cbz";
    MakeZip(archive, {{"ch1/001.jpg", "page one"}, {"ch1/002.jpg", "page two"}});
    ASSERT_EQ(::chmod(archive.c_str(), 0644), 0);
    for (std::vector<std::string> argv : c.setup) {
      for (std::string& arg : argv) {
        if (arg == "{a}") arg = archive.string();
        if (arg == "{lib}") arg = archive.parent_path().string();
      }
      RunSetup(argv);
    }
    const std::string attributes = Attributes(archive);
    const std::string acl = Acl(archive);
    const mode_t mode = Mode(archive);
    ASSERT_NE(acl.find(c.acl_line + "\n"), std::string::npos) << acl;

    std::vector<std::string> args = {"--in", "lib/a.cbz"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Veltrane(args, tmp.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> names = Names(ReadZip(archive));
    ASSERT_TRUE(names.back() == "ComicInfo.xml" || names.front() == "001.jpg") << "the archive was not rewritten";

    EXPECT_EQ(Attributes(archive), attributes);
    EXPECT_EQ(Acl(archive), acl);
    EXPECT_EQ(Mode(archive), mode);
  }
}

// An unprivileged user may read a security.* attribute that root set, but
// may not set it: the rewrite would lose it, so it does not happen.
TEST(EndToEndFileAttributes, AnAttributeThatCannotBeSetLeavesTheArchiveAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can set an attribute that another user may not";
  if (!HaveTool("setfattr") || !HaveTool("setpriv")) GTEST_SKIP() << "setfattr and setpriv are needed";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--title", "T"}, std::vector<std::string>{"--fix-arc-path"}}) {
    SCOPED_TRACE(options.front());
    TempFolder tmp;
    const fs::path archive = tmp.path() / "lib/a.cbz";
    MakeZip(archive, {{"ch1/001.jpg", "page one"}});
    MakeZip(tmp.path() / "lib/b.cbz", {{"ch1/001.jpg", "page one"}});
    RunSetup({"setfattr", "-n", "security.veltrane-test", "-v", "root's label", archive.string()});
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
    }
    ASSERT_EQ(::chown(tmp.path().c_str(), kOtherUser, kOtherUser), 0);
    const std::string before = ReadFile(archive);
    const std::string attributes = Attributes(archive);

    std::vector<std::string> argv = {"setpriv",
                                     "--reuid=" + std::to_string(kOtherUser),
                                     "--regid=" + std::to_string(kOtherUser),
                                     "--clear-groups",
                                     VELTRANE_BIN,
                                     "--root",
                                     "lib"};
    argv.insert(argv.end(), options.begin(), options.end());
    const RunResult run = WithTimesMasked(RunProgram(argv, {.cwd = tmp.path()}));
    EXPECT_EQ(run.status, 1);
    const std::string failure =
        std::string(options.front() == "--title" ? "ZIP 파일 업데이트 오류: " : "아카이브 구조 변경 중 오류 발생: ") +
        "lib/a.cbz: cannot carry over the extended attribute \"security.veltrane-test\" "
        "(Operation not permitted); left untouched";
    EXPECT_NE(run.out.find("T : " + failure + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_EQ(Attributes(archive), attributes);
    EXPECT_FALSE(PathExists(archive.string() + ".tmp"));
    // The neighbour, which has no such attribute, is rewritten as usual.
    EXPECT_GT(ReadZip(tmp.path() / "lib/b.cbz").size(), 0u);
    EXPECT_NE(ReadFile(tmp.path() / "lib/b.cbz"), before);
  }
}

constexpr uid_t kArchiveOwner = 65533;  // uid and gid of the archives' owner

// How the run names an id: "uid 65534 (nobody)", the name as the system's
// own database gives it, or the id alone when it has none.
std::string IdShown(const std::string& kind, unsigned id) {
  const RunResult entry = RunProgram({"getent", kind == "uid" ? "passwd" : "group", std::to_string(id)});
  const std::string shown = kind + " " + std::to_string(id);
  if (entry.status != 0) return shown;
  return shown + " (" + entry.out.substr(0, entry.out.find(':')) + ")";
}

struct Ownership {
  uid_t uid;
  gid_t gid;
  bool operator==(const Ownership&) const = default;
};

Ownership OwnershipOf(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  return {status.st_uid, status.st_gid};
}

// A user who may rewrite other users' archives, since the folder lets them,
// but cannot give the new file away (nor to a group the user is not in):
// every archive whose owner or group changed is told of on standard error,
// with what it now is, in its place among the archive's lines, and the run
// still succeeds.
TEST(EndToEndFileAttributes, AnOwnerOrGroupThatCouldNotBeKeptIsToldOf) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of other users";
  if (!HaveTool("setpriv")) GTEST_SKIP() << "setpriv is needed to run as another user";
  struct Case {
    std::string what;
    mode_t folder_mode;
    Ownership folder;
    Ownership archives;
    mode_t archive_mode;
    std::string groups;  // the runner's supplementary groups, for setpriv
    std::string lost;    // what the warning says was not kept, or "" for no warning
    Ownership now;
  };
  const Ownership runner{kOtherUser, kOtherUser};
  const Ownership owner{kArchiveOwner, kArchiveOwner};
  const Case cases[] = {
      {"a group member in a set-group-ID folder",
       02775,
       owner,
       owner,
       0664,
       "--groups=65533",
       "owner",
       {kOtherUser, kArchiveOwner}},
      {"another user's archives, writable for all, in a folder open to all",
       0777,
       {0, 0},
       owner,
       0666,
       "--clear-groups",
       "owner and group",
       runner},
      {"the user's own archives of a group the user is not in",
       0755,
       runner,
       {kOtherUser, kArchiveOwner},
       0664,
       "--clear-groups",
       "group",
       runner},
      {"the user's own archives", 0755, runner, runner, 0664, "--clear-groups", "", runner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lib = tmp.path() / "lib";
    const std::vector<std::string> archives = {"lib/1.cbz", "lib/2.cbz"};
    for (const std::string& archive : archives) {
      MakeZip(tmp.path() / archive, {{"001.jpg", "page"}});
      ASSERT_EQ(::chown((tmp.path() / archive).c_str(), c.archives.uid, c.archives.gid), 0);
      ASSERT_EQ(::chmod((tmp.path() / archive).c_str(), c.archive_mode), 0);
    }
    ASSERT_EQ(::chown(lib.c_str(), c.folder.uid, c.folder.gid), 0);
    ASSERT_EQ(::chmod(lib.c_str(), c.folder_mode), 0);

    // Both streams into one, so that the warning's place among the
    // archive's lines shows.
    const std::string command = "exec setpriv --reuid=" + std::to_string(kOtherUser) +
                                " --regid=" + std::to_string(kOtherUser) + " " + c.groups + " " + VELTRANE_BIN +
                                " --root lib --title T 2>&1";
    const RunResult run = WithTimesMasked(RunProgram({"sh", "-c", command}, {.cwd = tmp.path()}));
    EXPECT_EQ(run.status, 0) << run.out;
    for (const std::string& archive : archives) {
      SCOPED_TRACE(archive);
      EXPECT_EQ(OwnershipOf(tmp.path() / archive), c.now);
      EXPECT_EQ(Mode(tmp.path() / archive), c.archive_mode);
      EXPECT_EQ(Names(ReadZip(tmp.path() / archive)), (std::vector<std::string>{"001.jpg", "ComicInfo.xml"}));
      const std::string warning = "veltrane: warning: " + archive + ": its " + c.lost +
                                  " could not be kept; it now belongs to " + IdShown("uid", c.now.uid) + ", " +
                                  IdShown("gid", c.now.gid) + " instead of " + IdShown("uid", c.archives.uid) + ", " +
                                  IdShown("gid", c.archives.gid) + "\n";
      const std::size_t found = run.out.find("T : 파일 발견: " + archive + "\n");
      const std::size_t created = run.out.find("T : ComicInfo.xml 생성됨: " + archive + "\n");
      const std::size_t warned = run.out.find(warning);
      ASSERT_NE(created, std::string::npos) << run.out;
      if (c.lost.empty()) continue;
      ASSERT_NE(warned, std::string::npos) << run.out;
      EXPECT_LT(found, warned) << run.out;
      EXPECT_LT(warned, created) << run.out;
    }
    if (c.lost.empty()) {
      EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
    }
  }
}

// One archive named by --in, committed at once, tells of it the same way;
// root keeps every owner, and has nothing to tell.
TEST(EndToEndFileAttributes, OneArchiveTellsOfItsOwnerAndRootKeepsEveryOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of other users";
  if (!HaveTool("setpriv")) GTEST_SKIP() << "setpriv is needed to run as another user";
  TempFolder tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  const fs::path shared = tmp.path() / "shared";
  MakeZip(shared / "book.cbz", {{"001.jpg", "page"}});
  ASSERT_EQ(::chown((shared / "book.cbz").c_str(), kArchiveOwner, kArchiveOwner), 0);
  ASSERT_EQ(::chmod((shared / "book.cbz").c_str(), 0664), 0);
  ASSERT_EQ(::chown(shared.c_str(), kArchiveOwner, kArchiveOwner), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);

  const RunResult as_root = Veltrane({"--in", "book.cbz", "--title", "R"}, shared);
  EXPECT_EQ(as_root.status, 0) << as_root.err;
  EXPECT_EQ(as_root.err, "");
  EXPECT_EQ(OwnershipOf(shared / "book.cbz"), (Ownership{kArchiveOwner, kArchiveOwner}));

  const RunResult member = WithTimesMasked(
      RunProgram({"setpriv", "--reuid=" + std::to_string(kOtherUser), "--regid=" + std::to_string(kOtherUser),
                  "--groups=65533", VELTRANE_BIN, "--in", "book.cbz", "--title", "T"},
                 {.cwd = shared}));
  EXPECT_EQ(member.status, 0) << member.err;
  EXPECT_EQ(member.err, "veltrane: warning: book.cbz: its owner could not be kept; it now belongs to " +
                            IdShown("uid", kOtherUser) + ", " + IdShown("gid", kArchiveOwner) + " instead of " +
                            IdShown("uid", kArchiveOwner) + ", " + IdShown("gid", kArchiveOwner) + "\n");
  EXPECT_NE(member.out.find("T : ComicInfo.xml 업데이트됨: book.cbz (경로: ComicInfo.xml)\n"), std::string::npos)
      << member.out;
  EXPECT_EQ(OwnershipOf(shared / "book.cbz"), (Ownership{kOtherUser, kArchiveOwner}));
}

}  // namespace
