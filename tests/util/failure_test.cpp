/*
 * Checks that a failure raised for a failed system call carries the errno as a number beside the
 * text made from it. RaisedFailure runs a lambda and hands back the failure it raised, whose
 * fields the tests compare. The first two tests raise failures directly; the last gets them from
 * opening paths that do not exist.
 */
#include "util/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "support/raised_failure.h"
#include "support/temp_folder.h"
#include "util/archive/opened_archive.h"
#include "util/zip/source.h"

using test_support::RaisedFailure;
using test_support::TempFolder;

TEST(SystemFailure, CarriesTheErrnoBesideItsWords) {
  struct Case {
    std::string what;
    int error;
    std::string detail;
  };
  // The words after the colon are glibc's English texts for each errno; another C library may word
  // them differently.
  const Case cases[] = {
      {"cannot open", ENOENT, "cannot open: No such file or directory"},
      {"cannot replace a.cbz with .a.cbz.tmp", EXDEV,
       "cannot replace a.cbz with .a.cbz.tmp: Invalid cross-device link"},
      {"", EACCES, "Permission denied"},  // the words alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    const std::optional<Failure> failure =
        RaisedFailure([&] { RaiseSystemFailure(FailureKind::kArchiveUnsafe, "book.cbz", c.what, c.error); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, FailureKind::kArchiveUnsafe);
    EXPECT_EQ(failure->error, c.error);
    EXPECT_EQ(failure->Describe(), "book.cbz: " + c.detail);
  }
}

TEST(SystemFailure, NoneCarriedWhenNoCallFailed) {
  const std::optional<Failure> failure =
      RaisedFailure([] { RaiseFailure(FailureKind::kDocumentInvalid, "book.cbz", "not well-formed"); });
  ASSERT_TRUE(failure);
  // No errno constant has the value 0, so it can stand for "no call failed".
  EXPECT_EQ(failure->error, 0);
}

// Failures of real calls: the errno is the one the call set.
TEST(SystemFailure, TheFailedCallsErrnoReachesTheFailure) {
  TempFolder dir;
  const std::optional<Failure> missing = RaisedFailure([&] { OpenZipFileSource(dir / "missing.cbz"); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->error, ENOENT);
  EXPECT_EQ(missing->detail, "cannot open: No such file or directory");

  // Here the folder is missing, not just the file: the errno is the same, and the subject is still
  // the whole path asked for.
  const std::optional<Failure> through_folder =
      RaisedFailure([&] { const OpenedArchive archive(dir / "no-folder/book.cbz"); });
  ASSERT_TRUE(through_folder);
  EXPECT_EQ(through_folder->error, ENOENT);
  EXPECT_EQ(through_folder->Describe(), dir / "no-folder/book.cbz" + ": cannot open: No such file or directory");
}
