#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/run_options.h"
#include "app/run_tally.h"
#include "util/failure.h"
#include "util/report/archive_record.h"

// What a run tells of its archives besides its log lines. With --dry-run,
// nothing is written (PreviewingRewrites), and lines tell what each archive
// would change and, at the end, how many archives would be updated,
// created, left unchanged and fail. With --json, one JSON object per archive
// and a summary object take the place of the log lines on standard output
// (app/json_report.h). Without either, nothing is recorded and this adds
// nothing to the run.

// Before the first archive: turns on what the options ask for.
void StartRunReport(const RunOptions& args);

// Once an archive's processing, its commit included, is over: tells of its
// record (none when nothing is recorded). `failed` when it failed or logged
// a failure; `commit_failure` when its held rewrite then failed, which takes
// that rewrite out of the record.
void EndArchiveReport(std::optional<ArchiveRecord> record, bool failed,
                      const std::optional<Failure>& commit_failure = std::nullopt);

// At the run's end: the summary, with the run's exit status, which it gives back.
int EndRunReport(int exit_status);

// With --json, a document --print shows goes into the archive's object.
bool DocumentsGoIntoReport();
