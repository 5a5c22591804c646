#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// What a run over a folder tells a user who watches it, on standard error
// when that is a terminal, and nothing at all otherwise, so that scripts and
// the log see exactly what they saw before. While the run goes on and its log
// lines go to a file, one line "[N/M] archive" is drawn in place, at most ten
// times a second; at the end it is cleared and one summary line tells how
// many archives were found, updated or created, left unchanged and failed,
// and how long the run took. A run stopped by a signal once the listing is
// made shows the summary of what was done until then, marked as interrupted
// (the two functions at the end, for the interruption handler).
class RunProgress {
 public:
  RunProgress();  // the run's time is taken from here
  ~RunProgress();
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // The archive's file as it was before its processing, when it matters.
  using Before = std::optional<struct stat>;

  void Found(std::size_t archives);
  // Before an archive's processing: shows it, and notes the file as it is.
  Before Starting(std::size_t number, const std::string& archive);
  // Before a line is written to standard error: clears the progress line.
  void MakeRoomForErrorLine();
  // A batch's commit renamed an archive over its old file, before the
  // archive's Ended: an interruption from here counts it as updated. Called
  // with the signals deferred, together with the rename.
  void Renamed();
  // Once the archive's processing, its commit included, is over. Unless it
  // failed, it was updated or created when its file was replaced or written
  // since Starting. `renamed`: Renamed was called for it.
  void Ended(const std::string& archive, const Before& before, bool failed, bool renamed);
  // Clears the progress line and shows the summary.
  void Finish();

  // For the interruption handler, async-signal-safe: clear the progress line
  // of the run under way, and, once held lines are written, show its summary.
  friend void ClearProgressOnInterruption();
  friend void WriteSummaryOnInterruption();

 private:
  void Draw(std::size_t number, const std::string& archive);

  // Read by the interruption handler, so lock-free atomics.
  using Count = std::atomic<std::size_t>;
  static_assert(Count::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

  bool terminal_ = false;     // standard error is a terminal
  bool drawing_ = false;      // ... and the log lines go to a file, not to it
  long long started_ns_ = 0;  // on the monotonic clock, which a signal handler may read
  std::optional<std::chrono::steady_clock::time_point> last_drawn_;
  std::atomic<bool> line_shown_ = false;
  Count found_ = 0, changed_ = 0, unchanged_ = 0, failed_ = 0;
  Count renamed_ = 0;  // renamed by a batch's commit, not yet Ended
};

void ClearProgressOnInterruption();
void WriteSummaryOnInterruption();
