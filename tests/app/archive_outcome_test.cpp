/*
 * Checks that ProcessOrReport turns what a callback reports or raises into the right Outcome: each
 * case runs one callback with both output streams captured and compares the result.
 */
#include "app/archive_outcome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "util/failure.h"
#include "util/report/messages.h"

namespace {

// How one archive's processing ended, read from what its stages did, not
// from a count of the lines written.
TEST(ProcessOrReport, TheOutcomeFollowsWhatTheStagesDid) {
  struct Case {
    const char* what;
    std::function<void()> process;
    Outcome outcome;
  };
  const Case cases[] = {
      {"every stage done", [] { MetadataStored("lib/a.cbz"); }, Outcome::kDone},
      {"a failure told, the stages going on",
       [] {
         // The failure told first still decides: the success reported after it does not bring the
         // outcome back to kDone.
         MetadataStoreFailed("lib/a.cbz");
         MetadataStored("lib/a.cbz");
       },
       Outcome::kArchiveFailed},
      {"a failure raised", [] { RaiseFailure(FailureKind::kZipUnreadable, "lib/a.cbz", "not a zip archive"); },
       Outcome::kArchiveFailed},
      {"a failure that ends the run",
       [] { RaiseSystemFailure(FailureKind::kJournalUnwritable, "journal", "cannot write", ENOSPC); },
       Outcome::kRunEnds},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const Outcome outcome = ProcessOrReport("lib/a.cbz", "prog", c.process);
    // Ends the capture before the check, so that the message of a failed EXPECT_EQ is printed and
    // not swallowed.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, c.outcome) << c.what;
  }
}

}  // namespace
