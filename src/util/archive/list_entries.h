#pragma once

#include <string>
#include <vector>

#include "util/archive/opened_archive.h"

// Entry names in central-directory order, folder entries and repeated names
// included. Empty when the archive is not a regular file. Raises a
// kZipUnreadable Failure naming the archive when the file is not a readable
// zip archive.
std::vector<std::string> GetZipContentList(OpenedArchive& archive);
