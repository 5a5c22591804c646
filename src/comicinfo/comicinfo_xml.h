#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comicinfo/comicinfo_values.h"

// Builds and serializes a new document (see ComicInfoFields); callers pass
// count as an integer in its decimal form. Returns the empty text after
// logging a failure.
std::string CreateComicInfoXML(const ComicInfoFields& fields);

// The same, its fields given one by one.
std::string CreateComicInfoXML(const std::string& info_title, const std::string& info_writer,
                               const std::string& info_series, const std::vector<std::string>& tags,
                               const std::vector<PageEntry>& pages, const std::string& language,
                               const std::string& characters, const std::string& teams, const std::string& volume,
                               const std::string& number, const std::optional<std::string>& count);

// Applies values to a stored document. Returns the new bytes only when they
// differ from `document`; nothing when equal or after a logged failure.
std::optional<std::string> ModComicInfoXML(std::string_view document, const ComicInfoValues& values);
