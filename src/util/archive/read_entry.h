#pragma once

#include <string>

#include "util/archive/opened_archive.h"
#include "util/entry_read_limit.h"

// The decompressed, CRC-checked content of the last entry named exactly
// FileName. Empty when the archive is not a regular file. Raises a
// kZipUnreadable Failure naming the archive when the entry is missing, cannot
// be read or declares more than kMaxEntryReadWhole bytes.
std::string GetZippedFileByte(OpenedArchive& archive, const std::string& FileName);
