#pragma once

#include <optional>

#include "util/archive/opened_archive.h"
#include "util/dry_run.h"
#include "util/rewrite/entry_renaming.h"

// Notes, while archives are recorded (util/report/archive_record.h), what the
// rewrite of `archive` through `renaming` and `added` changes: the entries
// renamed or dropped, and the document stored with what the entry it
// replaces held before.
void RecordPlannedRewrite(OpenedArchive& archive, const EntryRenaming& renaming,
                          const std::optional<AddedEntry>& added);

// Makes the archive's reader show the entries that `renaming` keeps, under
// their new names (ZipReader::ShowEntriesAs), as a dry run's stand-in for
// the rewritten archive.
void ShowPlannedEntries(OpenedArchive& archive, const EntryRenaming& renaming);
