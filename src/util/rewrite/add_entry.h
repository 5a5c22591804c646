#pragma once

#include <string>
#include <string_view>

#include "util/archive/opened_archive.h"

// Rewrites the archive through "{zip_path}.tmp" with every other entry copied
// and file_data stored last as file_name. Copied entries keep their names'
// stored bytes where those were only guessed to be code page 437, and the
// archive keeps its comment. An archive whose entries share stored bytes is
// refused before anything is written. Logs its failure and returns false,
// leaving the archive unchanged.
bool AddFileToZip(const std::string& zip_path, const std::string& file_name, std::string_view file_data);
// The same on an archive opened for its processing, which then follows the
// rewritten archive.
bool AddFileToZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data);
