#include "util/report/archive_failures.h"

#include <gtest/gtest.h>

#include "util/report/messages.h"

namespace {

// A failure belongs to the innermost archive under way: an earlier
// archive's lines, written meanwhile in a scope of their own, make neither
// archive fail for the other.
TEST(ArchiveFailures, OnlyTheInnermostScopeNotesAFailure) {
  testing::internal::CaptureStdout();
  const ArchiveFailures current;
  {
    const ArchiveFailures earlier;
    MetadataStoreFailed("lib/earlier.cbz");
    EXPECT_TRUE(earlier.any());
  }
  EXPECT_FALSE(current.any());
  MetadataStored("lib/current.cbz");
  EXPECT_FALSE(current.any());
  MetadataStoreFailed("lib/current.cbz");
  EXPECT_TRUE(current.any());
  testing::internal::GetCapturedStdout();
}

}  // namespace
