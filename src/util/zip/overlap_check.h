#pragma once

#include "util/zip/reader.h"

// Raises a kZipUnreadable Failure, naming both entries, when two entries of the archive are
// stored over shared bytes (local header, name, extra field or data). Such
// an archive is built to make a copy many times larger than itself, or is
// damaged; the rewrite refuses it before it writes anything. Reads every
// local header once, in file order.
void RefuseOverlappingEntries(const ZipReader& reader);
