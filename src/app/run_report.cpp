/*
 * Holds a run's report settings and its tally in variables of this unit, which the functions
 * share. StartRunReport sets them before the first archive, EndArchiveReport turns each record
 * into a result, counts it and tells of it, and EndRunReport closes with the totals.
 */
#include "app/run_report.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/dry_run_report.h"
#include "app/json_report.h"
#include "expr/applied_expressions.h"
#include "util/report/log.h"
#include "util/rewrite/rewrite_preview.h"

namespace {

bool dry_run = false;
bool json = false;
RunTally tally;

bool IsDocumentStep(const RecordedStep& step) { return step.kind != RecordedStep::Kind::kFlattened; }

// An option enters the tally at 0 the first time its expression is applied, so one that matches
// everywhere is still listed; try_emplace leaves an existing count alone. Count adds the misses at
// the archive's end, from its record.
void NoteExpression(const std::string& option, bool matched) {
  tally.unmatched.try_emplace(option, 0);
  if (!matched) NoteUnmatched(option);
}

void Count(const ArchiveRecord& record, ArchiveResult result) {
  ++tally.archives;
  switch (result) {
    case ArchiveResult::kUpdated: ++tally.updated; break;
    case ArchiveResult::kCreated: ++tally.created; break;
    case ArchiveResult::kUnchanged: ++tally.unchanged; break;
    case ArchiveResult::kFailed: ++tally.failed; break;
  }
  for (const std::string& option : record.unmatched) ++tally.unmatched[option];
}

}  // namespace

void StartRunReport(const RunOptions& args) {
  dry_run = args.bDryRun;
  json = args.bJson;
  if (!dry_run && !json) return;
  SetRecordingArchives(true);
  SetPreviewingRewrites(dry_run);
  SetLogLinesShown(!json);
  ListenToExpressions(NoteExpression);
}

void EndArchiveReport(std::optional<ArchiveRecord> record, bool failed, const std::optional<Failure>& commit_failure) {
  if (!record) return;
  if (commit_failure) {
    // The rewrite held for the batch's commit is the archive's last one; a
    // flattening is committed at once and stays done.
    if (!record->steps.empty() && IsDocumentStep(record->steps.back())) record->steps.pop_back();
    // A failure already in the record came first and is kept.
    if (!record->failure) record->failure = commit_failure;
    failed = true;
  }
  const ArchiveResult result = ResultOf(*record, failed);
  Count(*record, result);
  // JSON wins when both options are given; the object is then passed the dry-run flag.
  if (json) {
    WriteArchiveObject(*record, result, dry_run);
  } else if (dry_run) {
    TellPlannedSteps(*record);
  }
}

int EndRunReport(int exit_status) {
  if (json) {
    WriteSummaryObject(tally, dry_run, exit_status);
  } else if (dry_run) {
    TellDryRunSummary(tally);
  }
  return exit_status;
}

bool DocumentsGoIntoReport() { return json; }
