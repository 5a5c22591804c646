// The search of a --root tree through the real binary: a tree thousands of
// levels deep is searched on a small stack, and a folder that cannot be
// listed is reported on standard error and fails the run, while the
// archives elsewhere are processed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_pages.h"
#include "support/build_kind.h"
#include "support/files.h"
#include "support/folder_chain.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Runs veltrane from `cwd` under the shell limits `limits`, each the
// options of one "ulimit" command.
RunResult VeltraneLimited(const std::vector<std::string>& limits, const std::vector<std::string>& args,
                          const fs::path& cwd) {
  // Descriptors the test process left open are closed first, so that the
  // limit is what the binary itself has to work with.
  std::string script = "exec 3<&- 4<&- 5<&- 6<&- 7<&- 8<&- 9<&- && ";
  for (const std::string& limit : limits) script += "ulimit " + limit + " && ";
  std::vector<std::string> argv = {"sh", "-c", script + "exec \"$0\" \"$@\"", VELTRANE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return WithTimesMasked(RunProgram(argv, {.cwd = cwd}));
}

TEST(EndToEndFolderWalk, ATreeThousandsOfLevelsDeepIsSearchedOnASmallStack) {
  TempFolder tmp;
  fs::create_directory(tmp.path() / "t");
  // 2,040 levels named "d": the archive's path, t/d/.../book.cbz, stays
  // within PATH_MAX, so that it can be rewritten as well as found.
  constexpr int kDepth = 2040;
  const FolderChain chain(tmp.path() / "t", "d", kDepth);
  MakeZip(tmp.path() / "made.cbz", kPages);
  chain.WriteAt(kDepth, "book.cbz", ReadFile(tmp.path() / "made.cbz"));
  chain.WriteAt(kDepth / 2, "half.cbz", ReadFile(tmp.path() / "made.cbz"));

  // A 256 KiB stack, and eleven descriptors: three for standard input,
  // output and error, one for the folder in which each listed archive is
  // looked up, two for the run's journal (its folder and its file, at its
  // first write), the rest for the search and the rewrite. The sanitizers'
  // runtime opens files of its own while it checks, so a sanitized build
  // gets a few more.
  const std::string descriptors = kSanitized ? "-n 35" : "-n 11";
  const RunResult run = VeltraneLimited({"-s 256", descriptors}, {"--root", "t", "--title", "T"}, tmp.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The folders as the run names them, from its working folder.
  const auto relative = [&](int level) { return chain.PathAt(level).substr(tmp.path().string().size() + 1); };
  const std::string book = relative(kDepth);
  const std::string half = relative(kDepth / 2);
  // The shallower archive first: depth first, each folder's files before its subfolders.
  const std::size_t found_half = run.out.find("T : 파일 발견: " + half + "/half.cbz\n");
  const std::size_t found_book = run.out.find("T : 파일 발견: " + book + "/book.cbz\n");
  EXPECT_NE(found_half, std::string::npos);
  EXPECT_NE(found_book, std::string::npos);
  EXPECT_LT(found_half, found_book);
  for (const int level : {kDepth / 2, kDepth}) {
    WriteFile(tmp.path() / "check.cbz", chain.ReadAt(level, level == kDepth ? "book.cbz" : "half.cbz"));
    EXPECT_EQ(Names(ReadZip(tmp.path() / "check.cbz")),
              (std::vector<std::string>{"001.jpg", "002.jpg", "ComicInfo.xml"}));
  }
}

// An archive whose path is longer than the system takes in one call is
// found, opened name by name and tagged like any other.
TEST(EndToEndFolderWalk, AnArchiveBeyondThePathLimitIsTagged) {
  TempFolder tmp;
  fs::create_directory(tmp.path() / "t");
  constexpr int kDepth = 1500;  // "t/" and 1,500 times "dd/": past 4,096 bytes
  const FolderChain chain(tmp.path() / "t", "dd", kDepth);
  MakeZip(tmp.path() / "made.cbz", kPages);
  chain.WriteAt(kDepth, "book.cbz", ReadFile(tmp.path() / "made.cbz"));
  ASSERT_GT(chain.PathAt(kDepth).size(), std::size_t{PATH_MAX});

  const RunResult run = VeltraneLimited({}, {"--root", "t", "--title", "T"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("/book.cbz\n"), std::string::npos) << run.out.substr(0, 300);
  WriteFile(tmp.path() / "check.cbz", chain.ReadAt(kDepth, "book.cbz"));
  EXPECT_EQ(Names(ReadZip(tmp.path() / "check.cbz")),
            (std::vector<std::string>{"001.jpg", "002.jpg", "ComicInfo.xml"}));
}

// A co-user's tree 1,000 levels deep, of names 99 bytes long, with eight
// empty archives on every level: 8,000 paths of up to 100 KB, 400 MB if
// each were held whole. The run lists and looks at them all within an
// address space of 512 MiB, since the listing holds each name once.
TEST(EndToEndFolderWalk, ADeepTreeOfLongNamesIsListedInLittleMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime reserves far more address space than the limit";
  TempFolder tmp;
  fs::create_directory(tmp.path() / "t");
  constexpr int kDepth = 1000;
  constexpr int kArchivesPerLevel = 8;
  const FolderChain chain(tmp.path() / "t", std::string(99, 'd'), kDepth);
  const std::string empty_zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  for (int level = 1; level <= kDepth; ++level) {
    for (int i = 0; i < kArchivesPerLevel; ++i) chain.WriteAt(level, std::to_string(i) + ".cbz", empty_zip);
  }

  // The log names every path twice (800 MB): only its lines are counted.
  // The limit binds the shell and the counter too, which need little.
  const RunResult run = RunProgram({"sh", "-c", "{ \"$0\" --root t; echo \"exit $?\" >&2; } | wc -l", VELTRANE_BIN},
                                   {.cwd = tmp.path(), .address_space_limit = 512ull << 20});

  EXPECT_EQ(run.err, "exit 0\n");
  // The folder's line, and two for each archive: found, and no document.
  EXPECT_EQ(run.out, std::to_string(1 + 2 * kDepth * kArchivesPerLevel) + "\n");
}

TEST(EndToEndFolderWalk, AFolderThatCannotBeListedIsReportedAndTheRestProcessed) {
  const bool root = ::geteuid() == 0;
  if (root && RunProgram({"setpriv", "--help"}).status != 0) GTEST_SKIP() << "setpriv is needed to run as another user";
  TempFolder tmp;
  for (const char* name : {"lib/a.cbz", "lib/locked/b.cbz", "lib/z/c.cbz"}) MakeZip(tmp.path() / name, kPages);
  const std::string locked_before = ReadFile(tmp.path() / "lib/locked/b.cbz");
  if (root) {
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
    }
    ASSERT_EQ(::chown(tmp.path().c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(::chmod((tmp.path() / "lib/locked").c_str(), 0), 0);

  std::vector<std::string> argv;
  if (root) {
    argv = {"setpriv", "--reuid=" + std::to_string(kOtherUser), "--regid=" + std::to_string(kOtherUser),
            "--clear-groups"};
  }
  for (const char* arg : {VELTRANE_BIN, "--root", "lib", "--title", "T"}) argv.push_back(arg);
  const RunResult run = WithTimesMasked(RunProgram(argv, {.cwd = tmp.path()}));
  ASSERT_EQ(::chmod((tmp.path() / "lib/locked").c_str(), 0755), 0);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "veltrane: error: lib/locked: cannot be listed (Permission denied); the archives in it are not "
            "processed\n");
  for (const char* processed : {"lib/a.cbz", "lib/z/c.cbz"}) {
    EXPECT_EQ(Names(ReadZip(tmp.path() / processed)), (std::vector<std::string>{"001.jpg", "002.jpg", "ComicInfo.xml"}))
        << processed;
  }
  EXPECT_EQ(ReadFile(tmp.path() / "lib/locked/b.cbz"), locked_before);
}

}  // namespace
