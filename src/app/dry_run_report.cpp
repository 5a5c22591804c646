/*
 * Tells the recorded steps of a dry run as messages, in the order they were recorded, and the
 * run's counts at its end. A step gives its own line first, then the ampersands a repair escapes,
 * then the element changes worked out from its texts before and after.
 */
#include "app/dry_run_report.h"

#include "app/document_changes.h"
#include "util/report/messages.h"

namespace {

void TellElementChanges(const RecordedStep& step) {
  for (const ElementChange& change : ElementChanges(step.before, step.after)) {
    PlannedElementChange(change.element, change.before, change.after);
  }
}

void TellStep(const ArchiveRecord& record, const RecordedStep& step) {
  const std::string& archive = record.path;
  switch (step.kind) {
    case RecordedStep::Kind::kFlattened:
      PlannedFlattening(archive);
      for (const PlannedRename& entry : step.renamed) PlannedEntryRenaming(entry.from, entry.to);
      // Returns instead of breaking: a flattening tells entry renames, and the ampersand and
      // element lines below do not apply to it.
      return;
    case RecordedStep::Kind::kUpdated: PlannedUpdate(archive, step.entry); break;
    case RecordedStep::Kind::kCreated: PlannedCreation(archive); break;
    case RecordedStep::Kind::kRepaired: PlannedRepair(archive); break;
    case RecordedStep::Kind::kStored:
      // A document that the record marks as printed is announced without its text.
      PlannedStore(archive, record.printed ? std::nullopt : std::optional<std::string>(step.after));
      break;
  }
  // A repair is stored with the document it belongs to, updated or not.
  if (record.ampersands && step.before) PlannedAmpersandEscapes(*record.ampersands);
  TellElementChanges(step);
}

}  // namespace

void TellPlannedSteps(const ArchiveRecord& record) {
  for (const RecordedStep& step : record.steps) TellStep(record, step);
}

void TellDryRunSummary(const RunTally& tally) {
  DryRunSummary(tally.archives, tally.updated, tally.created, tally.unchanged, tally.failed);
  for (const auto& [option, archives] : tally.unmatched) DryRunPatternUnmatched(option, archives);
}
