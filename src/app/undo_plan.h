#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/journal/archive_change.h"
#include "util/zip/zip_entry.h"

// How an archive that a run left is brought back to what it was before that
// run: each current entry's name in the restored archive (nothing when it
// is left out), the one document to add back, and, for the undo's own
// journal, what the undo itself replaces, so that it can be undone too.
struct UndoPlan {
  struct Added {
    std::string name;  // UTF-8
    std::string data;
  };
  std::vector<std::optional<JournalName>> name_of;
  std::optional<Added> added;
  ArchiveChange inverse;
  // Entries that a flattening left out (folder entries, macOS files): they
  // are not brought back.
  std::size_t not_restored = 0;
};

// Undoes `records` (the run's rewrites of one archive, oldest first; the
// last is what the archive now is) against the archive's current
// `entries`. `read` gives the content of a current entry by its name.
// Raises a Failure of kind kArchiveUnsafe when the restored archive would
// need more than one document added back, or one under a name that is not
// UTF-8, which a single rewrite cannot give.
UndoPlan PlanUndo(const std::vector<ZipEntry>& entries, std::span<const JournalRecord> records,
                  const std::function<std::string(const std::string& name)>& read);
