#pragma once

#include <string>

#include "util/archive/opened_archive.h"

// Moves every file of the archive to its top level, in order, each with its
// own content, under the names FlattenedNames chooses (which drops folder
// entries and macOS junk, and joins folders into the names when base names
// clash). An archive whose names hold neither "/" nor "\" is only read. An
// archive whose files cannot be given distinct names is left as it is and the
// call fails, as does one whose entries share stored bytes. Names and the archive comment are kept as the
// rewrite keeps them (AddFileToZip). Returns true when the archive was
// rewritten; a failure is logged and leaves it unchanged.
bool FlattenZipArchive(const std::string& zip_path);
// The same on an archive opened for its processing, which then follows the
// flattened archive.
bool FlattenZipArchive(OpenedArchive& archive);
