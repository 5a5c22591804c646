#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/file_id.h"

// An entry name as a rewrite writes it: its bytes, and whether they are
// UTF-8 (flag bit 11) or the stored bytes of another code page.
struct JournalName {
  std::string bytes;
  bool utf8 = true;
  bool operator==(const JournalName&) const = default;
};

// An entry that a rewrite wrote under another name.
struct RenamedEntry {
  JournalName before;
  JournalName after;
};

// A document entry that a rewrite replaced, added or removed: the name it has
// in the rewritten archive, and what stood under that name before (nothing
// when the rewrite created the entry).
struct DocumentChange {
  JournalName name;
  std::optional<std::string> previous;
};

// What one rewrite of an archive replaced, in the order the rewrite applied
// it: entries renamed (and those left out, which are named but not kept),
// then the documents under their new names. Only the documents' bytes are
// kept, never the pages', so the journal stays small.
struct ArchiveChange {
  std::vector<RenamedEntry> renamed;
  std::vector<JournalName> dropped;
  std::vector<DocumentChange> documents;

  bool empty() const { return renamed.empty() && dropped.empty() && documents.empty(); }
};

// One line of a run's journal: an archive (its absolute path), the file its
// rewrite left, and what that rewrite replaced.
struct JournalRecord {
  std::string archive;
  FileVersion left;  // the file that now bears the archive's name
  ArchiveChange change;
};
