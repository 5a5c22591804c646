#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/failure.h"

// What one archive's processing did, or would do in a dry run, kept for the
// reports that tell it afterwards (the dry run's lines, the JSON objects).
// Recording is off unless a run asks for it (SetRecordingArchives); every
// function below is then a no-op, so a plain run keeps no record at all.

// One entry of a flattening that does not keep its name: renamed to `to`,
// or dropped when `to` is absent.
struct PlannedRename {
  std::string from;
  std::optional<std::string> to;
};

// A rewrite the archive's processing made (or would make).
struct RecordedStep {
  enum class Kind { kFlattened, kUpdated, kCreated, kRepaired, kStored };
  Kind kind = Kind::kUpdated;
  // The entry that a document was stored as, and what it held before
  // (absent when the archive had no such entry) and after.
  std::string entry;
  std::optional<std::string> before;
  std::string after;
  // A flattening's entries that change.
  std::vector<PlannedRename> renamed;
};

struct ArchiveRecord {
  std::string path;
  std::vector<RecordedStep> steps;
  // The bare "&" that the --fix-xml repair escaped (or would escape).
  std::optional<std::size_t> ampersands;
  // The document --print showed.
  std::optional<std::string> printed;
  // The first failure of the archive's processing.
  std::optional<Failure> failure;
  // The value options whose expression matched nothing in this archive.
  std::set<std::string> unmatched;
};

void SetRecordingArchives(bool on);
bool RecordingArchives();

// Starts the record of the archive that is processed next; the record of
// the one before must have been taken.
void BeginArchiveRecord(const std::string& archive_path);
// Hands over the record of the archive under way, if any, and ends it: what
// happens afterwards is no longer noted in it.
std::optional<ArchiveRecord> TakeArchiveRecord();

// A rewrite about to be written (or planned instead, in a dry run): the
// entries it renames or drops, and the document it stores. It becomes a
// step of the record once the processing tells of its success
// (NoteRecordedStep); a rewrite that fails is never a step.
struct PlannedRewrite {
  std::vector<PlannedRename> renamed;
  std::optional<std::string> entry;
  std::optional<std::string> before;
  std::string after;
};
void NotePlannedRewrite(PlannedRewrite planned);
// The last planned rewrite succeeded (or would) as a step of this kind.
void NoteRecordedStep(RecordedStep::Kind kind);
void NoteAmpersandsEscaped(std::size_t ampersands);
void NotePrinted(const std::string& document);
// Only the first failure of an archive is kept: the later ones follow from it.
void NoteFailure(const Failure& failure);
void NoteUnmatched(const std::string& option);
