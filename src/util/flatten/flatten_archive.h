#pragma once

#include <string>

#include "util/archive/opened_archive.h"

// Moves every file of the archive to its top level, in order, each with its
// own content, under the names FlattenedNames chooses (which drops folder
// entries and macOS junk, and joins folders into the names when base names
// clash or a base name is unusable). An archive whose names hold no folder
// separator (HoldsFolderSeparator) is only read. An archive whose files
// cannot be given distinct, usable names is left as it is and the call
// fails, as does one that the rewrite refuses (RewriteArchiveEntries). The
// archive comment is kept as the rewrite keeps it (AddFileToZip). Returns
// true when the archive was rewritten; a failure is logged and leaves it
// unchanged. The opened archive then follows the flattened one.
bool FlattenZipArchive(OpenedArchive& archive);
