#pragma once

// Whether the processing of one archive met a failure that it told and went
// on from (a stage that failed while the others ran). The lines that tell a
// failure (util/report/messages.h) note it in the innermost scope alive, so
// that the scope of an archive learns of its own failures only: an earlier
// archive whose lines are written meanwhile opens a scope of its own.
// With no scope alive a failure is noted nowhere.
class ArchiveFailures {
 public:
  ArchiveFailures();
  ~ArchiveFailures();
  ArchiveFailures(const ArchiveFailures&) = delete;
  ArchiveFailures& operator=(const ArchiveFailures&) = delete;

  bool any() const { return any_; }

 private:
  friend void NoteArchiveFailure();

  ArchiveFailures* outer_;
  bool any_ = false;
};

// A failure line was told: the innermost scope alive notes it.
void NoteArchiveFailure();
