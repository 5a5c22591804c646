/*
 * Checks that a finished rewrite reaches its archive either at once or when a holder decides.
 * While a CommitsHeld scope is alive for an archive, CommitOrHold hands that archive's rewrite to
 * the scope's callback, which here moves it into a variable outliving the scope. The holder may
 * then destroy the rewrite, leaving the archive as it was, or pass it to CommitTogether.
 */
#include "util/rewrite/commit_holding.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "util/rewrite/group_commit.h"

using namespace test_support;

namespace {

// Plain text, not a zip: reading it back unchanged shows that no commit has replaced the file.
constexpr const char* kOldBytes = "the archive as it was";

// The writer is left unfinished here; finishing it falls to CommitOrHold.
std::unique_ptr<ArchiveRewrite> RewriteWithOneEntry(OpenedArchive& archive) {
  auto rewrite = std::make_unique<ArchiveRewrite>(archive);
  rewrite->writer().AddEntry("new.txt", "new");
  return rewrite;
}

TEST(CommitHolding, OnlyTheHeldArchivesRewriteWaitsForItsHolder) {
  TempFolder dir;
  const std::string held_path = dir / "held.cbz", other_path = dir / "other.cbz";
  WriteFile(held_path, kOldBytes);
  WriteFile(other_path, kOldBytes);
  // Declared before `waiting`, so both archives are destroyed after any rewrite still held in it.
  OpenedArchive held(held_path), other(other_path);
  std::vector<std::unique_ptr<ArchiveRewrite>> waiting;
  {
    const CommitsHeld scope(held,
                            [&](std::unique_ptr<ArchiveRewrite> rewrite) { waiting.push_back(std::move(rewrite)); });
    CommitOrHold(held, RewriteWithOneEntry(held));
    CommitOrHold(other, RewriteWithOneEntry(other));
  }
  // The other archive was committed at once; the held one waits, whole.
  EXPECT_EQ(Listing(other_path), "new.txt=new;");
  EXPECT_EQ(ReadFile(held_path), kOldBytes);
  ASSERT_EQ(waiting.size(), 1u);
  // Abandoned, the held rewrite removes its temporary file.
  waiting.clear();
  EXPECT_FALSE(PathExists(held_path + ".tmp"));
  // Once the scope is over, a rewrite of the held archive is committed at once too.
  CommitOrHold(held, RewriteWithOneEntry(held));
  EXPECT_EQ(Listing(held_path), "new.txt=new;");
}

TEST(CommitHolding, AHeldRewriteIsFinishedAndCommitsLater) {
  TempFolder dir;
  const std::string path = dir / "a.cbz";
  WriteFile(path, kOldBytes);
  OpenedArchive archive(path);
  std::unique_ptr<ArchiveRewrite> waiting;
  {
    const CommitsHeld scope(archive, [&](std::unique_ptr<ArchiveRewrite> rewrite) { waiting = std::move(rewrite); });
    CommitOrHold(archive, RewriteWithOneEntry(archive));
  }
  ASSERT_NE(waiting, nullptr);
  EXPECT_GT(waiting->size(), 0u);  // finished: its size is known
  // The group holds bare pointers; `waiting` keeps ownership throughout the commit.
  ArchiveRewrite* const group[] = {waiting.get()};
  EXPECT_FALSE(CommitTogether(group).front().has_value());
  EXPECT_EQ(Listing(path), "new.txt=new;");
  EXPECT_FALSE(PathExists(path + ".tmp"));
}

}  // namespace
