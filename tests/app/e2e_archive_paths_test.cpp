// The way to an archive, through the real binary: each archive is opened
// once and worked on through the descriptor of its folder, so a folder swapped
// for a link meanwhile cannot send the rewrite elsewhere; only regular files
// are ever opened; a link to an archive leads to the archive and stays; and
// an archive replaced after it was read is not overwritten.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A user other than kOtherUser, for the victim of the first.
constexpr uid_t kVictimUser = 65533;

// Every file and folder under `top`, and `top` itself, given to `user`.
void GiveTree(const fs::path& top, uid_t user) {
  ASSERT_EQ(::lchown(top.c_str(), user, user), 0);
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0);
  }
}

void WaitUntilExists(const fs::path& path) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!PathExists(path) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// An archive whose pages lie in a folder and take `megabytes` MiB, so that
// flattening it rewrites it and takes a while.
void MakeLargeNestedArchive(const fs::path& path, int megabytes) {
  fs::create_directories(path.parent_path());
  const std::string script =
      "import os, sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('ch1/pages.bin', os.urandom(int(sys.argv[2]) << 20))\n";
  const RunResult made = RunPython(script, {path.string(), std::to_string(megabytes)});
  if (made.status != 0) throw std::runtime_error("python3 could not build " + path.string() + ": " + made.err);
}

// Root tags a user's library; once the run is rewriting lib/x.cbz, the user
// renames lib away and puts a link to another user's folder in its place.
// The run goes on in the folder it opened; the other user's folder and its
// x.cbz are never touched.
TEST(EndToEndArchivePaths, AFolderSwappedForALinkMidRunLeavesTheLinkedFolderAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
  TempFolder tmp;
  MakeLargeNestedArchive(tmp.path() / "lib/x.cbz", 64);
  GiveTree(tmp.path() / "lib", kOtherUser);
  MakeZip(tmp.path() / "victim/x.cbz", {{"ComicInfo.xml", "<ComicInfo><Title>mine</Title></ComicInfo>"}});
  GiveTree(tmp.path() / "victim", kVictimUser);
  const std::string victim_before = ReadFile(tmp.path() / "victim/x.cbz");

  RunningProgram run({VELTRANE_BIN, "--root", "lib", "--fix-arc-path", "--title", "T"}, {.cwd = tmp.path()});
  WaitUntilExists(tmp.path() / "lib/x.cbz.tmp");
  fs::rename(tmp.path() / "lib", tmp.path() / "lib.old");
  fs::create_symlink(tmp.path() / "victim", tmp.path() / "lib");
  ASSERT_EQ(::lchown((tmp.path() / "lib").c_str(), kOtherUser, kOtherUser), 0);
  const RunResult result = run.Wait();

  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(ReadFile(tmp.path() / "victim/x.cbz"), victim_before);
  std::vector<std::string> in_victim;
  for (const auto& entry : fs::directory_iterator(tmp.path() / "victim")) in_victim.push_back(entry.path().filename());
  EXPECT_EQ(in_victim, std::vector<std::string>{"x.cbz"});
  EXPECT_EQ(RunProgram({"zipinfo", "-1", (tmp.path() / "lib.old/x.cbz").string()}).out, "pages.bin\nComicInfo.xml\n");
  EXPECT_TRUE(UnzipTestPasses(tmp.path() / "lib.old/x.cbz"));
  EXPECT_FALSE(PathExists(tmp.path() / "lib.old/x.cbz.tmp"));
}

// A user's link named like an archive that leads to a FIFO or a device:
// root's run examines what it leads to and never opens it. Such a file lists
// no entries, as the listing of anything but a regular file does, and a
// rewrite of it is a failure. An inotify watch on the node sees every open.
TEST(EndToEndArchivePaths, NothingButARegularFileIsEverOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user and make a device";
  struct Case {
    const char* what;
    std::function<int(const fs::path&)> make;  // 0 when the node was made
    std::vector<std::string> args;
    std::string failure;  // the log line after "T : ", with {archive} for the path; "" for none
  };
  const auto fifo = [](const fs::path& node) { return ::mkfifo(node.c_str(), 0666); };
  // The device of /dev/null, which is harmless should it be opened after all.
  const auto device = [](const fs::path& node) { return ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)); };
  const Case cases[] = {
      {"a FIFO named by --in",
       fifo,
       {"--in", "evil.cbz", "--title", "T"},
       "ZIP 파일 업데이트 오류: {archive}: is a FIFO, not a regular file; never opened, left untouched"},
      {"a FIFO found under --root",
       fifo,
       {"--root", "lib", "--title", "T"},
       "ZIP 파일 업데이트 오류: {archive}: is a FIFO, not a regular file; never opened, left untouched"},
      {"a device flattened",
       device,
       {"--in", "evil.cbz", "--fix-arc-path"},
       "아카이브 구조 변경 중 오류 발생: {archive}: is a character device, not a regular file; never opened, left "
       "untouched"},
      {"a device printed", device, {"--in", "evil.cbz", "--print", "--title", "T"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    const fs::path node = tmp.path() / "node";
    if (c.make(node) != 0) GTEST_SKIP() << "cannot make the node: " << std::strerror(errno);
    const bool in_root = c.args.front() == "--root";
    const fs::path link = tmp.path() / (in_root ? "lib/evil.cbz" : "evil.cbz");
    fs::create_directories(link.parent_path());
    fs::create_symlink(node, link);
    ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);

    const RunResult run = Veltrane(c.args, tmp.path());
    const std::string shown = in_root ? "lib/evil.cbz" : "evil.cbz";
    EXPECT_NE(run.out.find("T : comicinfo.xml 없음: " + shown + "\n"), std::string::npos) << run.out;
    if (c.failure.empty()) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
    } else {
      std::string failure = c.failure;
      failure.replace(failure.find("{archive}"), 9, shown);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.out.find("T : " + failure + "\n"), std::string::npos) << run.out;
    }
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the node was opened";
    ::close(watch);
    EXPECT_FALSE(PathExists(link.string() + ".tmp"));
  }
}

// A link to an archive, of the running user or of root: the archive it
// leads to gets the document, in its own folder, and the link stays as it
// was. Every link on the way is subject to the rule on links of other users.
TEST(EndToEndArchivePaths, ATrustedLinkLeadsToTheArchiveAndStays) {
  TempFolder tmp;
  MakeZip(tmp.path() / "store/real.cbz", {{"001.jpg", "page"}});
  fs::create_directories(tmp.path() / "lib");
  fs::create_symlink("../store/real.cbz", tmp.path() / "lib/link.cbz");
  fs::create_symlink("store", tmp.path() / "shelf");
  struct Case {
    std::string archive;
    std::string title;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"lib/link.cbz",
       "Via link",
       {"T : 대상 파일: lib/link.cbz", "T : comicinfo.xml 없음: lib/link.cbz",
        "T : ComicInfo.xml 생성됨: lib/link.cbz"}},
      {"shelf/real.cbz",
       "Via folder link",
       {"T : 대상 파일: shelf/real.cbz", "T : comicinfo.xml 발견됨: shelf/real.cbz (경로: ComicInfo.xml)",
        "T : ComicInfo.xml 업데이트됨: shelf/real.cbz (경로: ComicInfo.xml)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const RunResult run = Veltrane({"--in", c.archive, "--title", c.title}, tmp.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(LinesMatch(run.out, c.lines)) << run.out;
    EXPECT_EQ(fs::read_symlink(tmp.path() / "lib/link.cbz"), "../store/real.cbz");
    EXPECT_EQ(fs::read_symlink(tmp.path() / "shelf"), "store");
    const auto entries = ReadZip(tmp.path() / "store/real.cbz");
    ASSERT_EQ(Names(entries), (std::vector<std::string>{"001.jpg", "ComicInfo.xml"}));
    EXPECT_NE(entries[1].content.find("<Title>" + c.title + "</Title>"), std::string::npos);
    EXPECT_FALSE(PathExists(tmp.path() / "store/real.cbz.tmp"));
  }

  // A folder link of another user on the way: read, but never rewritten.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
  ASSERT_EQ(::lchown((tmp.path() / "shelf").c_str(), kOtherUser, kOtherUser), 0);
  const std::string before = ReadFile(tmp.path() / "store/real.cbz");
  const RunResult refused = Veltrane({"--in", "shelf/real.cbz", "--title", "Refused"}, tmp.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("T : ZIP 파일 업데이트 오류: shelf/real.cbz: leads through the symbolic link shelf, "
                             "owned by another user (uid 65534); the links and their target are left untouched\n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(ReadFile(tmp.path() / "store/real.cbz"), before);
}

// Two links in a library to one archive: the second is processed once the
// rewrite that the first gave the archive is committed, and finds its
// document as it should be.
TEST(EndToEndArchivePaths, ASecondNameOfAnArchiveWithAPendingRewriteSeesItDone) {
  TempFolder tmp;
  MakeZip(tmp.path() / "store/real.cbz", {{"001.jpg", "page"}});
  fs::create_directories(tmp.path() / "lib");
  fs::create_symlink("../store/real.cbz", tmp.path() / "lib/x.cbz");
  fs::create_symlink("../store/real.cbz", tmp.path() / "lib/y.cbz");

  const RunResult run = Veltrane({"--root", "lib", "--title", "T"}, tmp.path());

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::string> lines = LogMessages(run.out);
  const auto count = [&lines](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
  };
  EXPECT_EQ(count("ComicInfo.xml 생성됨: lib/"), 1) << run.out;
  EXPECT_EQ(count("comicinfo.xml 발견됨: lib/"), 1) << run.out;
  EXPECT_EQ(Names(ReadZip(tmp.path() / "store/real.cbz")), (std::vector<std::string>{"001.jpg", "ComicInfo.xml"}));
}

// The run prints the document of metadata mode and then stores it. While
// it is held up printing (standard output is a full pipe, not read), another
// program replaces the archive: the run must not store the document built
// from the old archive over the new one.
TEST(EndToEndArchivePaths, AnArchiveReplacedAfterItWasReadIsNotOverwritten) {
  TempFolder tmp;
  const std::string gallery = R"({"galleryBlock":{"title":")" + std::string(200000, 'x') + R"("}})";
  MakeZip(tmp.path() / "book.cbz", {{"001.jpg", "page"}, {".metadata", gallery}});
  MakeZip(tmp.path() / "other.cbz", {{"ComicInfo.xml", "<ComicInfo><Title>theirs</Title></ComicInfo>"}});
  const std::string replacement = ReadFile(tmp.path() / "other.cbz");

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(out[0], F_SETPIPE_SZ, 65536), 65536);
  const std::string err_path = tmp / "err";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::chdir(tmp.path().c_str()) != 0 || ::dup2(out[1], 1) < 0 || ::dup2(err, 2) < 0) ::_exit(97);
    ::execl(VELTRANE_BIN, VELTRANE_BIN, "--in", "book.cbz", "--metadata", "--print", nullptr);
    ::_exit(98);
  }
  ::close(out[1]);
  // The log lines before the document take a few hundred bytes: more in the
  // pipe means the run is printing the document, which it built from the
  // archive it read. The document is larger than the pipe, so the run cannot
  // go on to store it before the pipe is read.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  int waiting = 0;
  while (waiting <= 4096 && Clock::now() < deadline && ::ioctl(out[0], FIONREAD, &waiting) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(waiting, 4096) << "the run never printed the document";
  fs::rename(tmp.path() / "other.cbz", tmp.path() / "book.cbz");
  std::string printed;
  char buffer[65536];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    printed.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);

  EXPECT_EQ(EndStatus(wait_status), 1) << ReadFile(err_path);
  const std::string log = MaskTimes(printed);
  EXPECT_NE(log.find("T : ZIP 파일 업데이트 오류: book.cbz: was replaced or changed by another program during the "
                     "rewrite; left as that program made it\n"),
            std::string::npos)
      << log.substr(log.size() > 600 ? log.size() - 600 : 0);
  EXPECT_EQ(ReadFile(tmp.path() / "book.cbz"), replacement);
  EXPECT_FALSE(PathExists(tmp.path() / "book.cbz.tmp"));
}

}  // namespace
