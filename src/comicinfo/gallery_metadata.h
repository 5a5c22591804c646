#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/archive/opened_archive.h"

// Builds a new ComicInfo document from the archive's top-level ".metadata"
// entry (any letter case). volume, number and count are handed to creation
// unchanged. Returns the document's text, or the empty text after logging
// the failure.
std::string MetadataToComicInfoXML(OpenedArchive& archive, const std::optional<std::string>& volume,
                                   const std::optional<std::string>& number, const std::optional<std::string>& count);

// The same from the entry's content: strict UTF-8, one JSON document.
// `source` names the archive in the failure messages.
std::string GalleryMetadataToComicInfoXML(std::string_view content, const std::string& source,
                                          const std::optional<std::string>& volume,
                                          const std::optional<std::string>& number,
                                          const std::optional<std::string>& count);
