#include "app/run_tally.h"

#include <algorithm>

ArchiveResult ResultOf(const ArchiveRecord& record, bool failed) {
  if (failed) return ArchiveResult::kFailed;
  // A document stored where the archive had none is a creation, in metadata
  // mode as well.
  const bool created = std::any_of(record.steps.begin(), record.steps.end(), [](const RecordedStep& step) {
    return step.kind == RecordedStep::Kind::kCreated || (step.kind == RecordedStep::Kind::kStored && !step.before);
  });
  if (created) return ArchiveResult::kCreated;
  return record.steps.empty() ? ArchiveResult::kUnchanged : ArchiveResult::kUpdated;
}
