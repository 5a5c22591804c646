/*
 * Checks what a signal does to an archive rewrite that is under way. Each row of a table runs its
 * body in a child process, which installs the handlers, works on a scratch archive and raises a
 * signal at a chosen moment. The parent then compares the child's status, the archive's content,
 * what lies under the temporary name and two marker files with the row. The child is needed
 * because the signal is expected to end the process that receives it.
 */
#include "app/interruption_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "util/archive/opened_archive.h"
#include "util/interruption_signals.h"
#include "util/rewrite/archive_rewrite.h"
#include "util/rewrite/group_commit.h"

using namespace test_support;

namespace {

constexpr const char* kOldBytes = "the archive as it was";

struct Case {
  const char* what;
  int signal_number;
  // Runs in a child that has installed the handlers; gets the scratch folder and the archive.
  std::function<void(const TempFolder&, const std::string&)> body;
  // 128 plus the signal's number where the signal ends the child, so 130 for SIGINT; 0 where the
  // body runs to its end.
  int expected_status;
  std::string archive_after;   // "new" for the rewritten archive
  std::string tmp_after;       // "" when nothing is left under the temporary name
  bool step_finished = false;  // the deferred step ran to its end before the signal came
};

// The entry is announced with 10 bytes and gets 5, so the signal arrives in the middle of an
// entry. Both objects are still in scope at that moment, and nothing has been committed, so the
// old archive must survive.
void HalfWrittenRewriteThenSignal(const std::string& archive, int signal_number) {
  OpenedArchive opened_rewrite(archive);
  ArchiveRewrite rewrite(opened_rewrite);
  rewrite.writer().BeginEntry("page.jpg", 10);
  rewrite.writer().Write(std::span<const char>("12345", 5));
  ::raise(signal_number);
}

TEST(Interruption, RemovesTheRunsOwnTemporaryFileAndEndsByTheSignal) {
  const Case cases[] = {
      {"SIGINT while writing", SIGINT,
       [](const TempFolder&, const std::string& archive) { HalfWrittenRewriteThenSignal(archive, SIGINT); },
       128 + SIGINT, kOldBytes, ""},
      {"SIGTERM while writing", SIGTERM,
       [](const TempFolder&, const std::string& archive) { HalfWrittenRewriteThenSignal(archive, SIGTERM); },
       128 + SIGTERM, kOldBytes, ""},
      {"SIGHUP while writing", SIGHUP,
       [](const TempFolder&, const std::string& archive) { HalfWrittenRewriteThenSignal(archive, SIGHUP); },
       128 + SIGHUP, kOldBytes, ""},
      {"another file under the temporary name is not ours", SIGINT,
       [](const TempFolder& dir, const std::string& archive) {
         OpenedArchive opened_rewrite(archive);
         ArchiveRewrite rewrite(opened_rewrite);
         ::rename((archive + ".tmp").c_str(), (dir / "moved-away").c_str());
         // The rewrite's own file now has another name and a foreign one sits in its place, so
         // removing by path alone would delete the wrong file.
         WriteFile(archive + ".tmp", "someone else's file");
         ::raise(SIGINT);
       },
       128 + SIGINT, kOldBytes, "someone else's file"},
      {"after the rename there is nothing to remove", SIGTERM,
       [](const TempFolder&, const std::string& archive) {
         OpenedArchive opened_rewrite(archive);
         ArchiveRewrite rewrite(opened_rewrite);
         rewrite.writer().AddEntry("new.txt", "new");
         CommitAlone(rewrite);
         ::raise(SIGTERM);
       },
       128 + SIGTERM, "new", ""},
      {"a signal inherited as ignored stays ignored", SIGHUP,
       [](const TempFolder&, const std::string& archive) {
         OpenedArchive opened_rewrite(archive);
         ArchiveRewrite rewrite(opened_rewrite);
         rewrite.writer().AddEntry("new.txt", "new");
         ::raise(SIGHUP);
         CommitAlone(rewrite);
       },
       0, "new", ""},
      {"a signal during a deferred step comes when the step is over", SIGINT,
       [](const TempFolder& dir, const std::string& archive) {
         OpenedArchive opened_rewrite(archive);
         ArchiveRewrite rewrite(opened_rewrite);
         {
           InterruptionsDeferred deferred;
           ::raise(SIGINT);
           // Written after the signal was raised but inside the deferral, so its presence shows
           // that the step was not cut short. The file after the block must not appear, since the
           // signal takes effect when the scope ends.
           WriteFile(dir / "step-finished", "");
         }
         WriteFile(dir / "went-on", "");
       },
       128 + SIGINT, kOldBytes, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "a.cbz";
    WriteFile(archive, kOldBytes);
    // Status 0 occurs in the inherited-as-ignored row alone, so it doubles as the mark for that
    // setup.
    const bool ignored = c.expected_status == 0;
    const int status = RunInChild([&] {
      // Has to come before the handlers are installed, as the installation must find the signal
      // already ignored.
      if (ignored) ::signal(c.signal_number, SIG_IGN);
      InstallInterruptionHandlers();
      c.body(dir, archive);
      return 0;
    });
    EXPECT_EQ(status, c.expected_status);
    if (c.archive_after == "new") {
      EXPECT_EQ(Listing(archive), "new.txt=new;");
    } else {
      EXPECT_EQ(ReadFile(archive), c.archive_after);
    }
    if (c.tmp_after.empty()) {
      EXPECT_FALSE(PathExists(archive + ".tmp"));
    } else {
      EXPECT_EQ(ReadFile(archive + ".tmp"), c.tmp_after);
    }
    EXPECT_EQ(PathExists(dir / "step-finished"), c.step_finished);
    EXPECT_FALSE(PathExists(dir / "went-on"));
  }
}

}  // namespace
