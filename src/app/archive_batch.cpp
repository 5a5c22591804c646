#include "app/archive_batch.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "app/process_archive_file.h"
#include "app/run_report.h"
#include "util/file_id.h"
#include "util/report/archive_failures.h"
#include "util/report/log.h"
#include "util/report/messages.h"
#include "util/rewrite/commit_holding.h"
#include "util/rewrite/group_commit.h"
#include "util/rewrite/rewrite_bounds.h"

namespace {

// Descriptors a pending rewrite holds: its archive's folder, the archive,
// which stays open until its folder is synced, and the new file; and one
// more for its folder while the batch is flushed.
constexpr rlim_t kDescriptorsPerArchive = 4;
// Those the run needs besides: the standard streams, and the archive being
// processed, its folders on the way and its rewrites.
constexpr rlim_t kDescriptorsOfTheRun = 16;

std::size_t MaxArchivesForDescriptors() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ArchiveBatch::kMaxArchives;
  if (limit.rlim_cur <= kDescriptorsOfTheRun + kDescriptorsPerArchive) return 1;
  const rlim_t fitting = (limit.rlim_cur - kDescriptorsOfTheRun) / kDescriptorsPerArchive;
  return static_cast<std::size_t>(std::min<rlim_t>(fitting, ArchiveBatch::kMaxArchives));
}

}  // namespace

ArchiveBatch::ArchiveBatch(const RunOptions& args, std::string_view prog, RunProgress& progress)
    : args_(args),
      values_(args),
      prog_(prog),
      progress_(progress),
      holds_(!args.bPrint && !args.bMetadata),
      max_archives_(MaxArchivesForDescriptors()) {
  // Pending new files take space until their commit frees their old
  // archives: a rewrite that does not fit commits them first.
  if (holds_) SetMakeRoomForRewrite([this] { return CommitEarlierArchives(); });
  // Each archive's lines are written in one go, unless someone watches them
  // come on a terminal.
  RunLog().GatherLines(holds_ && ::isatty(STDOUT_FILENO) == 0);
}

// A batch left unsettled (the run ended by a fault) loses its pending
// rewrites, which remove their temporary files, and writes what it held.
// The lines that follow a commit not renamed are dropped, as an interruption
// drops them.
ArchiveBatch::~ArchiveBatch() {
  SetMakeRoomForRewrite(nullptr);
  for (HeldArchive& held : held_) {
    if (held.lines) held.lines->StopHolding();
  }
  for (HeldArchive& held : held_) {
    held.rewrite.reset();
    held.lines.reset();
  }
  RunLog().GatherLines(false);
}

Outcome ArchiveBatch::Process(std::size_t number, const std::string& archive_path,
                              const std::optional<Failure>& not_reached) {
  // The open is the look at whether the archive is still there: one that is
  // not is passed over in silence. What else stops the open is told as the
  // archive's failure once its values are built, as if it came then.
  std::unique_ptr<OpenedArchive> archive;
  std::exception_ptr open_failure;
  if (!not_reached) {
    if (!OpenListed(archive_path, archive, open_failure)) return Outcome::kDone;
    // A second name of a file whose rewrite is pending (a link to it, a hard
    // link) is processed as it would be after that commit.
    if (archive && SharesPendingFile(archive->baseline())) {
      archive.reset();
      if (Settle() == Outcome::kRunEnds) return Outcome::kRunEnds;
      if (!OpenListed(archive_path, archive, open_failure)) return Outcome::kDone;
    }
  }
  HeldArchive& held = held_.emplace_back();
  held.path = archive_path;
  // Lines wait only behind a pending commit: with none, they are written as
  // they come, until this archive's own rewrite is held.
  if (pending_ > 0) held.lines = std::make_unique<HeldLines>(RunLog());
  ArchiveFound(archive_path);
  held.before = progress_.Starting(number, archive_path);
  const Outcome outcome = ProcessOrReport(archive_path, prog_, [&] {
    try {
      if (not_reached) RaiseFailure(*not_reached);
      ProcessOpened(held, std::move(archive), open_failure);
    } catch (...) {
      // What stopped the processing is told whatever the held commit gives.
      if (held.lines) held.lines->FollowCommit(false);
      throw;
    }
  });
  if (held.lines) held.lines->FollowCommit(false);
  held.failed = outcome != Outcome::kDone;
  held.record = TakeArchiveRecord();
  // An archive with no rewrite waiting for the batch is done: it counts now,
  // so that an interruption during the batch's commit tells of it too.
  if (!held.rewrite) {
    progress_.Ended(archive_path, held.before, held.failed, /*renamed=*/false);
    held.counted = true;
  }
  // What was gathered of the archive's lines is written now, so that a line
  // lost is known before the next archive.
  RunLog().WriteGathered();
  if (outcome == Outcome::kRunEnds) {
    // The run ends with this archive's own line; a lost log line is told at
    // the run's end.
    CommitAndWrite(/*take_losses=*/false);
    return outcome;
  }
  // A log line already lost ends the run after this archive, as it would
  // archive after archive.
  if ((pending_ == 0 || Full() || LogLossPending()) && Settle() == Outcome::kRunEnds) return Outcome::kRunEnds;
  return outcome;
}

void ArchiveBatch::ProcessOpened(HeldArchive& held, std::unique_ptr<OpenedArchive> archive,
                                 const std::exception_ptr& open_failure) {
  const ComicInfoValues values = values_.Build(held.path);
  if (open_failure) std::rethrow_exception(open_failure);
  held.archive = std::move(archive);
  std::optional<CommitsHeld> commits_held;
  if (holds_) {
    commits_held.emplace(*held.archive,
                         [this, &held](std::unique_ptr<ArchiveRewrite> rewrite) { Hold(held, std::move(rewrite)); });
  }
  ProcessOpenedArchive(*held.archive, args_, values);
  // A log line lost during the processing ends the run once the archive's
  // lines are written (Settle), since those written later are lost as well.
}

// The lines logged from here on follow the commit: the processing counts it
// as done, and they are written only if it is.
void ArchiveBatch::Hold(HeldArchive& held, std::unique_ptr<ArchiveRewrite> rewrite) {
  if (held.rewrite) throw std::logic_error("a second rewrite held for one archive");
  if (pending_ == 0) first_pending_ = std::chrono::steady_clock::now();
  ++pending_;
  pending_bytes_ += rewrite->size();
  held.rewrite = std::move(rewrite);
  if (!held.lines) held.lines = std::make_unique<HeldLines>(RunLog());
  held.lines->FollowCommit(true);
}

bool ArchiveBatch::CommitEarlierArchives() {
  if (pending_ == 0 || held_.empty()) return false;
  HeldArchive& current = held_.back();
  std::vector<ArchiveRewrite*> rewrites;
  std::vector<HeldLines*> lines_of;  // of each rewrite's archive
  for (auto held = held_.begin(); held != held_.end() - 1; ++held) {
    if (!held->rewrite) continue;
    rewrites.push_back(held->rewrite.get());
    lines_of.push_back(held->lines.get());
  }
  if (rewrites.empty()) return false;
  const std::vector<std::optional<Failure>> results =
      CommitTogether(rewrites, [&](std::size_t renamed) { lines_of[renamed]->CommitRenamed(); });
  // Their lines come first, the current archive's after them; with no commit
  // pending before it, the current archive's lines are then written as they
  // come, until its own rewrite is held.
  for (HeldArchive& held : held_) {
    if (held.lines) held.lines->StopHolding();
  }
  auto result = results.begin();
  for (auto held = held_.begin(); held != held_.end() - 1; ++held) {
    WriteOut(*held, held->rewrite ? *result++ : std::nullopt);
  }
  if (current.lines) current.lines->WriteAll();
  current.lines.reset();
  // Erasing at the front keeps the current archive where its processing
  // refers to it.
  held_.erase(held_.begin(), held_.end() - 1);
  pending_ = 0;
  pending_bytes_ = 0;
  return true;
}

bool ArchiveBatch::OpenListed(const std::string& archive_path, std::unique_ptr<OpenedArchive>& archive,
                              std::exception_ptr& failure) {
  try {
    archive = OpenedArchive::OpenListed(archive_path, walked_);
    return archive != nullptr;
  } catch (...) {
    failure = std::current_exception();
    return true;
  }
}

bool ArchiveBatch::SharesPendingFile(const struct stat& status) const {
  if (pending_ == 0) return false;
  return std::any_of(held_.begin(), held_.end(), [&](const HeldArchive& held) {
    return held.rewrite && FileId::Of(held.archive->baseline()) == FileId::Of(status);
  });
}

bool ArchiveBatch::Full() const {
  return pending_ >= max_archives_ || pending_bytes_ >= kMaxBytes ||
         std::chrono::steady_clock::now() - first_pending_ >= kMaxWait;
}

Outcome ArchiveBatch::Settle() {
  const std::optional<NamedLoss> lost = CommitAndWrite(/*take_losses=*/true);
  if (!lost) return Outcome::kDone;
  ArchiveFailed(prog_, lost->first, lost->second);
  return Outcome::kRunEnds;
}

std::optional<ArchiveBatch::NamedLoss> ArchiveBatch::CommitAndWrite(bool take_losses) {
  std::vector<ArchiveRewrite*> rewrites;
  std::vector<HeldLines*> lines_of;  // of each rewrite's archive
  for (const HeldArchive& held : held_) {
    if (!held.rewrite) continue;
    rewrites.push_back(held.rewrite.get());
    lines_of.push_back(held.lines.get());
  }
  std::vector<std::optional<Failure>> results;
  std::optional<Failure> journal_failure;
  try {
    // An interruption from a rename on writes the lines of that archive's
    // update: it is done, whatever comes next.
    results = CommitTogether(rewrites, [&](std::size_t renamed) {
      lines_of[renamed]->CommitRenamed();
      progress_.Renamed();
    });
  } catch (const FailureError& error) {
    // The run's journal could not be written: nothing was renamed, and the
    // run ends with this batch.
    journal_failure = error.failure();
    results.assign(rewrites.size(), journal_failure);
  }
  const std::string first_held = held_.empty() ? std::string() : held_.front().path;
  // From here on lines are written as they come, in the order of the archives.
  for (HeldArchive& held : held_) {
    if (held.lines) held.lines->StopHolding();
  }
  // The first archive whose lines were not all written is named, as the one
  // whose processing ended the run.
  std::optional<NamedLoss> lost;
  auto result = results.begin();
  for (HeldArchive& held : held_) {
    WriteOut(held, held.rewrite ? *result++ : std::nullopt);
    if (!take_losses) continue;
    if (auto loss = TakeLogLoss(); loss && !lost) lost.emplace(held.path, std::move(*loss));
  }
  if (journal_failure && !lost) lost.emplace(first_held, *journal_failure);
  held_.clear();
  pending_ = 0;
  pending_bytes_ = 0;
  return lost;
}

// The archive's lines, with what its commit gave in place of the rest when
// it failed.
void ArchiveBatch::WriteOut(HeldArchive& held, const std::optional<Failure>& commit_failure) {
  // A commit that fails is this archive's failure, not one of the archive
  // under way when its room was made.
  const ArchiveFailures own_failures;
  if (held.lines) held.lines->WriteBeforeCommit();
  if (held.rewrite && commit_failure) {
    held.rewrite.reset();  // removes the temporary file
    ZipUpdateFailed(*commit_failure);
    held.lines->DropCommitLines();
    held.failed = true;
  } else if (held.rewrite) {
    TellWhatWasNotKept(*held.rewrite, held.path);
  }
  if (held.lines) held.lines->WriteAll();
  held.lines.reset();
  EndArchiveReport(std::move(held.record), held.failed, commit_failure);
  RunLog().WriteGathered();
  if (!held.counted) progress_.Ended(held.path, held.before, held.failed, /*renamed=*/held.rewrite != nullptr);
}
