#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/opened_archive.h"

// Entry names in central-directory order, folder entries and repeated names
// included. Empty when the path is absent, blank or not a regular file.
// Raises a kZipUnreadable Failure naming the archive when the file is not a
// readable zip archive.
std::vector<std::string> GetZipContentList(const std::optional<std::string>& path);
std::vector<std::string> GetZipContentList(OpenedArchive& archive);

// The most that GetZippedFileByte reads into memory. Entries read whole are
// documents (ComicInfo.xml, .metadata), a few KiB to a few MiB, and their
// parsed trees take several times their size. Decompression stops at the
// declared size, so refusing a larger declaration up front keeps a zip bomb
// under such a name from costing gigabytes. Nothing larger is ever written as
// a document, so that every stored document can be read back.
inline constexpr std::uint64_t kMaxEntryReadWhole = 16ull << 20;

// The decompressed, CRC-checked content of the last entry named exactly
// FileName. Empty when pathZip is not a regular file. Raises a
// kZipUnreadable Failure naming the archive when the entry is missing, cannot
// be read or declares more than kMaxEntryReadWhole bytes.
std::string GetZippedFileByte(const std::string& pathZip, const std::string& FileName);
std::string GetZippedFileByte(OpenedArchive& archive, const std::string& FileName);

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
