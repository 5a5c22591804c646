#pragma once

#include <sys/stat.h>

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
// and how long the run took.
class RunProgress {
 public:
  RunProgress();  // the run's time is taken from here
  ~RunProgress() = default;
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // The archive's file as it was before its processing, when it matters.
  using Before = std::optional<struct stat>;

  void Found(std::size_t archives);
  // Before an archive's processing: shows it, and notes the file as it is.
  Before Starting(std::size_t number, const std::string& archive);
  // Before a line is written to standard error: clears the progress line.
  void MakeRoomForErrorLine();
  // Once the archive's processing, its commit included, is over. Unless it
  // failed, it was updated or created when its file was replaced or written
  // since Starting.
  void Ended(const std::string& archive, const Before& before, bool failed);
  // Clears the progress line and shows the summary.
  void Finish();

 private:
  void Draw(std::size_t number, const std::string& archive);

  bool terminal_ = false;  // standard error is a terminal
  bool drawing_ = false;   // ... and the log lines go to a file, not to it
  std::chrono::steady_clock::time_point started_;
  std::optional<std::chrono::steady_clock::time_point> last_drawn_;
  bool line_shown_ = false;
  std::size_t found_ = 0, changed_ = 0, unchanged_ = 0, failed_ = 0;
};
