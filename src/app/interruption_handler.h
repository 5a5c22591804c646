#pragma once

// A run stopped by a signal whose default action ends the process (the
// signals of util/interruption_signals.h) removes the temporary files of the
// rewrites under way (one, or every rewrite of a batch waiting for its
// commit), writes out the log lines held back that may be written (those of
// what was done, see util/report/log.h), shows the summary of a run over a
// folder on a terminal (app/run_progress.h), and then ends with 128 + the
// signal's number, as a shell reports an interrupted program, so that a
// calling script sees the interruption. The archives themselves are never
// touched: until its rename each one is the old file.
//
// SIGXFSZ is ignored: a file-size limit (ulimit -f) then makes the write
// fail with EFBIG, an ordinary write failure whose clean-up removes the
// temporary file.
//
// Called once at start-up. A signal that the run inherited as ignored (nohup,
// a background job) stays ignored.
void InstallInterruptionHandlers();
