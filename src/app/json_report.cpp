/*
 * Turns what was recorded about an archive, and the tally of a whole run, into JSON objects that
 * each go out as one report line. An archive's object is built from its record, with each recorded
 * step converted in order, and the enum values become fixed words through small switch functions.
 * Both kinds of object end in the same compact dump, which escapes line breaks inside texts, so a
 * document with many lines still takes one. The ordered JSON type keeps keys in the order they are
 * added here, so moving an assignment moves its key in the output.
 */
#include "app/json_report.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "app/document_changes.h"
#include "util/report/log.h"

namespace {

using json = nlohmann::ordered_json;

// The switch has no default, so a compiler can warn when a new enumerator lacks a word; the return
// after it covers only a value outside the listed ones.
std::string_view ResultName(ArchiveResult result) {
  switch (result) {
    case ArchiveResult::kUpdated: return "updated";
    case ArchiveResult::kCreated: return "created";
    case ArchiveResult::kUnchanged: return "unchanged";
    case ArchiveResult::kFailed: return "failed";
  }
  return "failed";
}

std::string_view KindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kZipUnreadable: return "zip_unreadable";
    case FailureKind::kZipUnwritable: return "zip_unwritable";
    case FailureKind::kArchiveUnsafe: return "archive_unsafe";
    case FailureKind::kDocumentInvalid: return "document_invalid";
    case FailureKind::kDocumentTooLarge: return "document_too_large";
    case FailureKind::kEncodingRefused: return "encoding_refused";
    case FailureKind::kNotPrintable: return "not_printable";
    case FailureKind::kGalleryJson: return "gallery_json";
    case FailureKind::kGalleryEncoding: return "gallery_encoding";
    case FailureKind::kGalleryValue: return "gallery_value";
    case FailureKind::kInvalidOption: return "invalid_option";
    case FailureKind::kValueRefused: return "value_refused";
    case FailureKind::kValueUnfit: return "value_unfit";
    case FailureKind::kOutputClosed: return "output_closed";
    case FailureKind::kJournalUnwritable: return "journal_unwritable";
  }
  return "unknown";
}

std::string_view ActionName(RecordedStep::Kind kind) {
  switch (kind) {
    case RecordedStep::Kind::kFlattened: return "flatten";
    case RecordedStep::Kind::kUpdated: return "update";
    case RecordedStep::Kind::kCreated: return "create";
    case RecordedStep::Kind::kRepaired: return "repair";
    case RecordedStep::Kind::kStored: return "store";
  }
  return "update";
}

// Keeps an absent text apart from an empty one: no value gives null, an empty string gives "".
json TextOrNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json StepObject(const RecordedStep& step) {
  json object{{"action", ActionName(step.kind)}};
  if (step.kind == RecordedStep::Kind::kFlattened) {
    json renamed = json::array();
    json dropped = json::array();
    for (const PlannedRename& entry : step.renamed) {
      // An entry with no new name was dropped: "a/1.jpg" with the target "1.jpg" gives a from/to
      // pair, while "a/x.txt" without a target adds only its name to the other list.
      if (entry.to) {
        renamed.push_back({{"from", entry.from}, {"to", *entry.to}});
      } else {
        dropped.push_back(entry.from);
      }
    }
    object["renamed"] = std::move(renamed);
    object["dropped"] = std::move(dropped);
    // A flatten step ends here, so it carries no "entry" or "changes" key.
    return object;
  }
  object["entry"] = step.entry;
  json changes = json::array();
  for (const ElementChange& change : ElementChanges(step.before, step.after)) {
    changes.push_back(
        {{"element", change.element}, {"before", TextOrNull(change.before)}, {"after", TextOrNull(change.after)}});
  }
  object["changes"] = std::move(changes);
  if (step.kind == RecordedStep::Kind::kStored) object["document"] = step.after;
  return object;
}

// Paths and texts that are not valid UTF-8 are shown with U+FFFD in place
// of the bytes that JSON cannot carry.
void Write(const json& object) { WriteReportLine(object.dump(-1, ' ', false, json::error_handler_t::replace)); }

}  // namespace

void WriteArchiveObject(const ArchiveRecord& record, ArchiveResult result, bool dry_run) {
  json object{{"type", "archive"}, {"path", record.path}, {"dry_run", dry_run}, {"result", ResultName(result)}};
  json steps = json::array();
  for (const RecordedStep& step : record.steps) steps.push_back(StepObject(step));
  object["steps"] = std::move(steps);
  // Presence is tested, not the number, so a recorded count of 0 would still be written.
  if (record.ampersands) object["ampersands_escaped"] = *record.ampersands;
  if (record.printed) object["document"] = *record.printed;
  if (!record.unmatched.empty()) object["unmatched"] = record.unmatched;
  // Every failed result gets a "failure" object, with kind "unknown" and an empty message when
  // none was recorded; a failure recorded beside another result is not written.
  if (result == ArchiveResult::kFailed) {
    object["failure"] = record.failure
                            ? json{{"kind", KindName(record.failure->kind)}, {"message", record.failure->Describe()}}
                            : json{{"kind", "unknown"}, {"message", ""}};
  }
  Write(object);
}

void WriteSummaryObject(const RunTally& tally, bool dry_run, int exit_status) {
  Write({{"type", "summary"},
         {"dry_run", dry_run},
         {"archives", tally.archives},
         {"updated", tally.updated},
         {"created", tally.created},
         {"unchanged", tally.unchanged},
         {"failed", tally.failed},
         {"unmatched", tally.unmatched},
         {"exit_status", exit_status}});
}
