#pragma once

#include <span>

class ArchiveRewrite;

// Writes to the run's journal (ActiveRunJournal), and makes durable, what
// each finished rewrite replaces and the file it is about to leave: the new
// file, whose device, inode, size and modification time the rename keeps.
// Does nothing when the run keeps no journal. Raises a Failure of kind
// kJournalUnwritable when the journal cannot be written.
void JournalBeforeRenames(std::span<ArchiveRewrite* const> rewrites);
