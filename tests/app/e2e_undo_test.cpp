// Taking a run back: every run journals what it replaced, and --undo
// restores each archive that is still what that run left, through the same
// rewrite; an undo is itself a run that can be undone.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/faults.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string kOldDocument = "<ComicInfo><Title>old</Title></ComicInfo>";
const std::string kNestedDocument = "<ComicInfo><Title>nested</Title></ComicInfo>";

// A library with an archive to update, one to create a document in, one to
// flatten (with macOS junk and a document inside a folder), and one that
// is no zip archive, whose failure the run goes past.
std::vector<ZipToMake> Library(const fs::path& root) {
  return {
      {.path = root / "lib/update.cbz", .entries = {{"ComicInfo.xml", kOldDocument}, {"p1.jpg", "page one"}}},
      {.path = root / "lib/create.cbz", .entries = {{"p1.jpg", "page one"}, {"p2.jpg", "page two"}}},
      {.path = root / "lib/sub/flatten.cbz",
       .entries = {{"ch1/001.jpg", "first"},
                   {"ch2/001.jpg", "second"},
                   {"__MACOSX/ch1/._001.jpg", "junk"},
                   {"ch1/ComicInfo.xml", kNestedDocument}}},
  };
}

// Every archive's entries as Python's zipfile reads them, by name: a restored
// document comes last, as every stored document does, and macOS junk that a
// flattening dropped is not brought back.
std::map<std::string, std::map<std::string, std::string>> Contents(const fs::path& root) {
  std::map<std::string, std::map<std::string, std::string>> contents;
  for (const char* name : {"lib/update.cbz", "lib/create.cbz", "lib/sub/flatten.cbz"}) {
    for (const ReadEntry& entry : ReadZip(root / name)) {
      if (!entry.name.starts_with("__MACOSX/")) contents[name][entry.name] = entry.content;
    }
  }
  return contents;
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeZips(Library(tmp.path()));
    WriteFile(tmp.path() / "lib/broken.cbz", "not a zip archive");
  }
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = {"VELTRANE_JOURNAL_DIR=" + journal()};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return Veltrane(args, tmp.path(), env);
  }
  RunResult Tag() { return Run({"--root", "lib", "--title", "new", "--fix-arc-path"}); }
  std::string journal() const { return tmp / "state/runs"; }

  TempFolder tmp;
};

TEST_F(UndoTest, UndoRestoresUpdatesCreationsAndFlatteningsAndLeavesTheFailureAlone) {
  const auto before = Contents(tmp.path());
  const RunResult tagged = Tag();
  ASSERT_EQ(tagged.status, 1) << tagged.err;  // the broken archive
  ASSERT_NE(Contents(tmp.path()), before);

  const RunResult undone = Run({"--undo", "last"});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(Contents(tmp.path()), before) << undone.out;
  EXPECT_EQ(ReadFile(tmp.path() / "lib/broken.cbz"), "not a zip archive");
  for (const auto& [name, entries] : before)
    EXPECT_EQ(IndependentReaderComplaints(tmp / name), std::vector<std::string>{});
  const std::vector<std::string> lines = LogMessages(undone.out);
  ASSERT_EQ(lines.size(), 4u) << undone.out;
  EXPECT_TRUE(lines[0].starts_with("실행 되돌리기: ")) << lines[0];
  const std::string flattened = "되돌림: " + (tmp / "lib/sub/flatten.cbz");
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       flattened + " (구조 변경 때 뺀 항목 1개(폴더 항목, macOS 부속 파일)는 되살리지 않음)"),
            1)
      << undone.out;
}

TEST_F(UndoTest, AnUndoCanItselfBeUndone) {
  const RunResult tagged = Tag();
  const auto after_run = Contents(tmp.path());
  ASSERT_EQ(Run({"--undo", "last"}).status, 0);
  const RunResult redone = Run({"--undo", "last"});
  EXPECT_EQ(redone.status, 0) << redone.err;
  EXPECT_EQ(Contents(tmp.path()), after_run) << redone.out;
}

TEST_F(UndoTest, AnArchiveChangedSinceTheRunIsReportedAndLeftAlone) {
  const auto before = Contents(tmp.path());
  Tag();
  MakeZip(tmp.path() / "lib/update.cbz", {{"ComicInfo.xml", "<ComicInfo><Title>mine</Title></ComicInfo>"}});
  const std::string changed = ReadFile(tmp.path() / "lib/update.cbz");

  const RunResult undone = Run({"--undo", "last"});
  EXPECT_EQ(undone.status, 1);
  EXPECT_EQ(ReadFile(tmp.path() / "lib/update.cbz"), changed);
  EXPECT_EQ(Contents(tmp.path()).at("lib/create.cbz"), before.at("lib/create.cbz"));
  EXPECT_NE(undone.out.find("되돌리지 않음: " + (tmp / "lib/update.cbz") +
                            " (그 실행 뒤에 바뀌었거나 교체되었습니다; 그대로 둡니다)"),
            std::string::npos)
      << undone.out;
}

TEST_F(UndoTest, KeptRunsAreListedNamedAndPruned) {
  Tag();
  Run({"--in", "lib/update.cbz", "--title", "second"});
  const RunResult listed = Run({"--list-runs"});
  ASSERT_EQ(listed.status, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(listed.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u) << listed.out;
  EXPECT_EQ(lines[0], "실행 기록 폴더: " + journal());
  EXPECT_TRUE(lines[1].ends_with("3개 아카이브  veltrane --root lib --title new --fix-arc-path")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("1개 아카이브  veltrane --in lib/update.cbz --title second")) << lines[2];

  // The first run, named: only its changes are taken back.
  const std::string first = lines[1].substr(0, lines[1].find(' '));
  ASSERT_EQ(Run({"--undo", first}).status, 1);  // update.cbz changed since, by the second run
  EXPECT_EQ(Names(ReadZip(tmp.path() / "lib/create.cbz")), (std::vector<std::string>{"p1.jpg", "p2.jpg"}));

  // Kept: the newest run alone, the undo of the first.
  const std::string kept = Run({"--list-runs", "--keep", "1"}).out;
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;
  EXPECT_TRUE(kept.ends_with("veltrane --undo " + first + "\n")) << kept;
  EXPECT_EQ(Run({"--keep", "none", "--list-runs"}).out, "실행 기록 폴더: " + journal() + "\n");
  EXPECT_EQ(Run({"--undo", "last"}).status, 1);
  EXPECT_NE(Run({"--undo", "nonsense"}).err.find("error: no kept run named nonsense"), std::string::npos);
}

TEST_F(UndoTest, KeepNoneWritesNoJournal) {
  ASSERT_EQ(Run({"--root", "lib", "--title", "new", "--keep", "none"}).status, 1);
  EXPECT_FALSE(fs::exists(journal()));
}

// A dry run writes nothing, its journal and the pruning of kept runs
// included; and an undo cannot be previewed, since its run would be real.
TEST_F(UndoTest, ADryRunKeepsNoJournalAndAnUndoIsNeverADryRun) {
  Tag();
  ASSERT_TRUE(fs::exists(journal()));
  const auto kept_before = std::distance(fs::directory_iterator(journal()), fs::directory_iterator());
  Run({"--root", "lib", "--title", "newer", "--dry-run", "--keep", "none"});
  EXPECT_EQ(std::distance(fs::directory_iterator(journal()), fs::directory_iterator()), kept_before);
  const auto contents = Contents(tmp.path());
  for (const char* preview : {"--dry-run", "--json"}) {
    SCOPED_TRACE(preview);
    const RunResult undo = Run({"--undo", "last", preview});
    EXPECT_EQ(undo.status, 2);
    EXPECT_NE(undo.err.find("argument --undo: not allowed with --dry-run or --json"), std::string::npos) << undo.err;
    EXPECT_EQ(Contents(tmp.path()), contents);
  }
}

TEST_F(UndoTest, AJournalThatCannotBeWrittenStopsTheRunBeforeAnyRename) {
  const auto before = Contents(tmp.path());
  struct Case {
    std::string fault;
  };
  for (const Case& c :
       std::vector<Case>{{"openat:EACCES:1:.journal"}, {"write:ENOSPC:1:.journal"}, {"fdatasync:EIO:1:.journal"}}) {
    SCOPED_TRACE(c.fault);
    const RunResult run = Run({"--root", "lib", "--title", "new"}, FaultEnvironment(c.fault));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Contents(tmp.path()), before) << run.out;
    EXPECT_NE(run.err.find("the run's journal cannot be written"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the run stops"), std::string::npos) << run.err;
    // The line is there once, and no archive says it was updated.
    EXPECT_EQ(run.out.find("업데이트됨"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("생성됨"), std::string::npos) << run.out;
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path() / "lib")) {
      EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
    }
  }
  // An --in run stops the same way.
  const RunResult single =
      Run({"--in", "lib/update.cbz", "--title", "new"}, FaultEnvironment("write:ENOSPC:1:.journal"));
  EXPECT_EQ(single.status, 1);
  EXPECT_EQ(Contents(tmp.path()).at("lib/update.cbz"), before.at("lib/update.cbz"));
}

TEST_F(UndoTest, RootKeepsOtherUsersMetadataInAPrivateFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ASSERT_EQ(::chown((tmp / "lib/update.cbz").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chmod((tmp / "lib/update.cbz").c_str(), 0644), 0);
  ASSERT_EQ(Run({"--in", "lib/update.cbz", "--title", "new"}).status, 0);

  struct stat folder {};
  ASSERT_EQ(::stat(journal().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(folder.st_uid, 0u);
  for (const auto& entry : fs::directory_iterator(journal())) {
    struct stat file {};
    ASSERT_EQ(::stat(entry.path().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    // The documents, not the pages.
    EXPECT_LT(file.st_size, 2048);
  }
  ASSERT_EQ(Run({"--undo", "last"}).status, 0);
  EXPECT_EQ(Contents(tmp.path()).at("lib/update.cbz").at("ComicInfo.xml"), kOldDocument);
  struct stat restored {};
  ASSERT_EQ(::stat((tmp / "lib/update.cbz").c_str(), &restored), 0);
  EXPECT_EQ(restored.st_uid, kOtherUser);
}

TEST_F(UndoTest, AJournalFolderPlantedAsALinkIsRefused) {
  fs::create_directories(tmp.path() / "state" / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "state" / "elsewhere", journal());
  const auto before = Contents(tmp.path());
  const RunResult run = Run({"--root", "lib", "--title", "new"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Contents(tmp.path()), before);
  EXPECT_TRUE(fs::is_empty(tmp.path() / "state" / "elsewhere"));
}

}  // namespace
