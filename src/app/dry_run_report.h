#pragma once

#include "app/run_tally.h"
#include "util/report/archive_record.h"

// The lines of a dry run: for an archive, every rewrite it would make with
// what would change (the elements with their texts before and after, the
// entries a flattening would rename or drop, the ampersands a repair would
// escape, the document metadata mode would store); at the end the counts.
void TellPlannedSteps(const ArchiveRecord& record);
void TellDryRunSummary(const RunTally& tally);
