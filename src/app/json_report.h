#pragma once

#include "app/run_tally.h"
#include "util/report/archive_record.h"

// The report for scripts (--json): one JSON object a line on standard
// output, for each archive and once for the run. Keys and values are the
// same whatever language the log speaks (the man page lists them):
//
// archive: "type": "archive", "path", "dry_run", "result" ("updated",
//   "created", "unchanged", "failed"), "steps" (each with "action":
//   "flatten" with "renamed" [{"from", "to"}] and "dropped" [names];
//   "update", "create", "repair" or "store" with "entry" and "changes"
//   [{"element", "before", "after"}], null for an element added or
//   removed, and "store" with "document"), and when they apply
//   "ampersands_escaped", "document" (--print), "unmatched" (options) and
//   "failure" {"kind", "message"}.
// summary: "type": "summary", "dry_run", "archives", "updated", "created",
//   "unchanged", "failed", "unmatched" {option: archives}, "exit_status".
void WriteArchiveObject(const ArchiveRecord& record, ArchiveResult result, bool dry_run);
void WriteSummaryObject(const RunTally& tally, bool dry_run, int exit_status);
