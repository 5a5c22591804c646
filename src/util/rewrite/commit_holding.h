#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/archive/opened_archive.h"
#include "util/rewrite/archive_rewrite.h"

// Where a finished rewrite goes once nothing else of its archive's
// processing will read it: committed at once, alone, or, while a
// CommitsHeld scope for that archive is alive, handed to the scope's holder,
// which commits it later together with the rewrites of other archives.
using CommitHolder = std::function<void(std::unique_ptr<ArchiveRewrite>)>;

// For its lifetime, the rewrites of `archive` that CommitOrHold receives go
// to `holder`. Scopes nest: the one made last holds, until it ends.
class CommitsHeld {
 public:
  CommitsHeld(const OpenedArchive& archive, CommitHolder holder);
  ~CommitsHeld();
  CommitsHeld(const CommitsHeld&) = delete;
  CommitsHeld& operator=(const CommitsHeld&) = delete;

 private:
  friend void CommitOrHold(OpenedArchive& archive, std::unique_ptr<ArchiveRewrite> rewrite);
  const OpenedArchive& archive_;
  CommitHolder holder_;
  CommitsHeld* outer_;
};

// Hands `rewrite`, finished, to the holder of `archive` when a CommitsHeld
// scope holds its commits, and commits it at once (CommitAtOnce) otherwise.
void CommitOrHold(OpenedArchive& archive, std::unique_ptr<ArchiveRewrite> rewrite);

// Commits `rewrite` alone (CommitAlone), then tells what the new file could
// not take over (TellWhatWasNotKept). Raises the commit's Failure.
void CommitAtOnce(ArchiveRewrite& rewrite);

// Once `rewrite` replaced `archive`: warns of the archive's other hard
// links, which keep the old content, and of an owner or group that the new
// file could not keep.
void TellWhatWasNotKept(const ArchiveRewrite& rewrite, const std::string& archive);
