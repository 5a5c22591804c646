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
// `where` names the document in a failure's line ("{archive}: {entry}"). A
// document that does not parse and that the ampersand repair of --fix-xml
// would make parse is said to break at a bare "&", so that the user learns
// of the option.
std::optional<std::string> ModComicInfoXML(std::string_view document, const ComicInfoValues& values,
                                           const std::string& where = {});
