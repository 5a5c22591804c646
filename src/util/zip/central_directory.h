#pragma once

#include <string>
#include <vector>

#include "util/zip/source.h"
#include "util/zip/tail_source.h"
#include "util/zip/zip_entry.h"

struct ZipCentralDirectory {
  std::vector<ZipEntry> entries;
  std::string comment;  // the archive comment
};

// Finds the end-of-central-directory record (behind an archive comment, with
// its Zip64 records), works out how much data stands in front of the archive,
// and reads every central-directory record in order, and the archive
// comment. Local header offsets come back corrected for that data. Raises
// a failure (RaiseZipDataFailure) when the archive is not a zip archive, spans several disks or
// its central directory is damaged.
ZipCentralDirectory ReadZipCentralDirectory(const ZipSource& source);
// The same through a tail of the archive's bytes, which then holds the end
// records and the directory for later reads.
ZipCentralDirectory ReadZipCentralDirectory(ZipTailSource& tail);
