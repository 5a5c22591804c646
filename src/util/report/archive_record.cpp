/*
 * Builds one archive's record in file-wide state: a begin call opens it, the notes fill it, and
 * taking it moves it out. A rewrite gets in by two calls, first its plan and then its success,
 * which turns the plan into a step. Notes that come while no record is open are dropped.
 */
#include "util/report/archive_record.h"

#include <utility>

namespace {

bool recording = false;
std::optional<ArchiveRecord> current;
std::optional<PlannedRewrite> planned_rewrite;

}  // namespace

void SetRecordingArchives(bool on) { recording = on; }
bool RecordingArchives() { return recording; }

void BeginArchiveRecord(const std::string& archive_path) {
  if (!recording) return;
  current.emplace();
  current->path = archive_path;
  planned_rewrite.reset();
}

std::optional<ArchiveRecord> TakeArchiveRecord() {
  std::optional<ArchiveRecord> taken = std::move(current);
  // Moving out of an optional leaves it engaged, so this reset is what ends the record.
  current.reset();
  planned_rewrite.reset();
  return taken;
}

void NotePlannedRewrite(PlannedRewrite planned) {
  if (current) planned_rewrite = std::move(planned);
}

void NoteRecordedStep(RecordedStep::Kind kind) {
  if (!current || !planned_rewrite) return;
  RecordedStep& step = current->steps.emplace_back();
  step.kind = kind;
  step.entry = planned_rewrite->entry.value_or("");
  step.before = std::move(planned_rewrite->before);
  step.after = std::move(planned_rewrite->after);
  step.renamed = std::move(planned_rewrite->renamed);
  // Uses the plan up, so that a second success without a new plan adds no step.
  planned_rewrite.reset();
}

void NoteAmpersandsEscaped(std::size_t ampersands) {
  if (current) current->ampersands = ampersands;
}

void NotePrinted(const std::string& document) {
  if (current) current->printed = document;
}

void NoteFailure(const Failure& failure) {
  if (current && !current->failure) current->failure = failure;
}

void NoteUnmatched(const std::string& option) {
  if (current) current->unmatched.insert(option);
}
