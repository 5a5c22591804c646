#pragma once

#include <string>

#include "util/opened_archive.h"

// Moves every file of the archive to its top level: folder entries (names
// ending in "/" or "\") are dropped and every other entry is rewritten under
// its base name (the part after the last "/" or "\"), in order, each with its
// own content. An archive whose names hold neither separator is only read.
// Files in different folders that share a base name would shadow each other,
// so such an archive is left as it is and the call fails, as does one whose
// entries share stored bytes. Names and the archive comment are kept as the
// rewrite keeps them (AddFileToZip). Returns true when the archive was
// rewritten; a failure is logged and leaves it unchanged.
bool FlattenZipArchive(const std::string& zip_path);
// The same on an archive opened for its processing, which then follows the
// flattened archive.
bool FlattenZipArchive(OpenedArchive& archive);
