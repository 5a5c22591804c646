#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The archive operations as callers that hold only a path know them. Each
// opens the archive by the descriptor walk (OpenedArchive) and does what the
// operation of the same name does on the opened archive; the tool itself
// always works on the archive it opened once for its processing.

// Entry names in central-directory order, folder entries and repeated names
// included. Empty when the path is absent or blank, or leads to no regular
// file (links followed). Raises a kZipUnreadable Failure naming the archive
// when the file is not a readable zip archive.
std::vector<std::string> GetZipContentList(const std::optional<std::string>& path);

// The decompressed, CRC-checked content of the last entry named exactly
// FileName. Empty when pathZip leads to no regular file. Raises a
// kZipUnreadable Failure naming the archive when the entry is missing, cannot
// be read or declares more than kMaxEntryReadWhole bytes.
std::string GetZippedFileByte(const std::string& pathZip, const std::string& FileName);

// Rewrites the archive with file_data stored last as file_name, in place of
// every entry of that name. Logs its failure, an archive that cannot be
// opened included, and returns false, leaving the archive unchanged.
bool AddFileToZip(const std::string& zip_path, const std::string& file_name, std::string_view file_data);

// Moves every file of the archive to its top level. True when the archive
// was rewritten; a failure, an archive that cannot be opened included, is
// logged and leaves it unchanged.
bool FlattenZipArchive(const std::string& zip_path);

// A new ComicInfo document built from the archive's top-level ".metadata"
// entry. A path that leads to no file has no such entry. Returns the empty
// text after logging the failure.
std::string MetadataToComicInfoXML(const std::string& strArcPath, const std::optional<std::string>& volume,
                                   const std::optional<std::string>& number, const std::optional<std::string>& count);
