#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/archive_outcome.h"
#include "app/run_options.h"
#include "app/run_progress.h"
#include "app/run_values.h"
#include "util/archive/opened_archive.h"
#include "util/failure.h"
#include "util/report/archive_record.h"
#include "util/report/log.h"
#include "util/rewrite/archive_rewrite.h"

// The archives of a folder run, processed one after another, whose rewrites
// are committed in batches (CommitTogether): the disk's flush latency is
// then paid once per batch instead of once per archive. What the user sees
// is what processing one archive after another shows: each archive's lines
// are held back (HeldLines) until its commit is settled, and are then
// written in the order of the listing, standard output and standard error
// alike; a success line that follows a commit is written only once the
// archive is renamed and its folder synced, and a commit that fails gives
// the failure line an immediate commit would have given instead.
//
// A batch is settled when it reaches kMaxArchives pending rewrites, or
// kMaxBytes of new archives, or has waited kMaxWait since its first, or
// would hold more descriptors than the process may open, whichever comes
// first; at once when no rewrite is pending; before an archive that is
// another name of a file with a pending rewrite; and before the run ends.
//
// A run that prints documents, or that builds them from metadata files,
// commits each archive at once as it goes: a printed document must reach
// standard output when it is printed, and metadata mode tells of its
// failures in its own words.
class ArchiveBatch {
 public:
  ArchiveBatch(const RunOptions& args, std::string_view prog, RunProgress& progress);
  ~ArchiveBatch();
  ArchiveBatch(const ArchiveBatch&) = delete;
  ArchiveBatch& operator=(const ArchiveBatch&) = delete;

  // Processes the archive numbered `number` in the listing, settling the
  // batch afterwards when a bound is reached or the run ends. With
  // `not_reached`, the archive could not be looked up: it fails with that.
  Outcome Process(std::size_t number, const std::string& archive_path,
                  const std::optional<Failure>& not_reached = std::nullopt);
  // Commits every pending rewrite, then writes every held line; kRunEnds
  // when a log line could not be written, which is then reported.
  Outcome Settle();

  // Bounds of a batch. More archives gain little once the flushes of a batch
  // keep the disk busy; the bytes and the wait bound the work a crash or an
  // interruption costs and how long a line is held back.
  static constexpr std::size_t kMaxArchives = 64;
  static constexpr std::uint64_t kMaxBytes = 64ull << 20;
  static constexpr std::chrono::milliseconds kMaxWait{1000};

 private:
  struct HeldArchive {
    std::string path;
    RunProgress::Before before;
    std::unique_ptr<OpenedArchive> archive;
    std::unique_ptr<ArchiveRewrite> rewrite;  // waiting for the batch's commit
    // The archive's lines, held from its start when a commit is pending
    // before it, else from its own rewrite's hold on.
    std::unique_ptr<HeldLines> lines;
    bool failed = false;
    bool counted = false;                 // told to the progress (RunProgress::Ended)
    std::optional<ArchiveRecord> record;  // for a dry run's or a script's report
  };

  // Builds the archive's values, then raises what stopped its open, or
  // processes it.
  void ProcessOpened(HeldArchive& held, std::unique_ptr<OpenedArchive> archive, const std::exception_ptr& open_failure);
  void Hold(HeldArchive& held, std::unique_ptr<ArchiveRewrite> rewrite);
  // A lost log line, with the archive whose lines it was among.
  using NamedLoss = std::pair<std::string, Failure>;
  // Settle, handing over the first log line lost, when `take_losses`,
  // instead of telling of it; otherwise a loss is left for the run's end.
  std::optional<NamedLoss> CommitAndWrite(bool take_losses);
  // Commits the pending rewrites of the archives before the one under way,
  // whose processing goes on; false when none was pending.
  bool CommitEarlierArchives();
  // Opens an archive of the listing; false when it is not there. What else
  // stops the open is kept in `failure`.
  bool OpenListed(const std::string& archive_path, std::unique_ptr<OpenedArchive>& archive,
                  std::exception_ptr& failure);
  // Whether `status` is that of an archive whose rewrite is pending.
  bool SharesPendingFile(const struct stat& status) const;
  bool Full() const;
  void WriteOut(HeldArchive& held, const std::optional<Failure>& commit_failure);

  const RunOptions& args_;
  RunValues values_;  // prepared once for the run
  std::string_view prog_;
  RunProgress& progress_;
  const bool holds_;  // whether commits are held for the batch at all
  const std::size_t max_archives_;
  std::deque<HeldArchive> held_;
  WalkedFolders walked_;  // the folders of the archive before, for the next one
  std::size_t pending_ = 0;
  std::uint64_t pending_bytes_ = 0;
  std::chrono::steady_clock::time_point first_pending_;
};
