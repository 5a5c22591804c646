#include "util/rewrite/commit_holding.h"

#include "util/report/messages.h"
#include "util/rewrite/group_commit.h"

namespace {

// The innermost scope alive; a run processes one archive at a time.
CommitsHeld* holding = nullptr;

}  // namespace

CommitsHeld::CommitsHeld(const OpenedArchive& archive, CommitHolder holder)
    : archive_(archive), holder_(std::move(holder)), outer_(holding) {
  holding = this;
}

CommitsHeld::~CommitsHeld() { holding = outer_; }

void CommitOrHold(OpenedArchive& archive, std::unique_ptr<ArchiveRewrite> rewrite) {
  if (holding == nullptr || &holding->archive_ != &archive) {
    CommitAtOnce(*rewrite);
    return;
  }
  rewrite->Finish();
  // The reader's directory is not needed while the commit waits; a later
  // read reads it again.
  archive.CloseReader();
  holding->holder_(std::move(rewrite));
}

void CommitAtOnce(ArchiveRewrite& rewrite) {
  CommitAlone(rewrite);
  TellWhatWasNotKept(rewrite, rewrite.archive().path());
}

void TellWhatWasNotKept(const ArchiveRewrite& rewrite, const std::string& archive) {
  if (rewrite.other_names() > 0) HardLinksKeepOldContent(archive, rewrite.other_names());
  if (const auto& change = rewrite.ownership_not_kept()) {
    OwnershipNotKept(archive, change->uid_before, change->gid_before, change->uid_now, change->gid_now);
  }
}
