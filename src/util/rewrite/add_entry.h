#pragma once

#include <string>
#include <string_view>

#include "util/archive/opened_archive.h"

// Rewrites the archive through "{archive}.tmp" with every other entry copied
// and file_data stored last as file_name. Copied entries keep their names'
// stored bytes where those were only guessed to be code page 437, and the
// archive keeps its comment. An archive whose entries share stored bytes is
// refused before anything is written. Logs its failure and returns false,
// leaving the archive unchanged. The opened archive then follows the
// rewritten one.
bool AddFileToZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data);
// The same, with the entries named `replaced_name` also giving way to the new
// entry: a document stored under another spelling of its name is replaced,
// not joined by a second one.
bool AddFileToZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data,
                  const std::string& replaced_name);
// The same as AddFileToZip, but the new entry takes the place of the first
// entry named file_name, and the others of that name are left out; stored
// last when there is none. For an entry that readers take by its place in
// the archive rather than by its name.
bool ReplaceFileInZip(OpenedArchive& archive, const std::string& file_name, std::string_view file_data);
