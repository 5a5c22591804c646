#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comicinfo/comicinfo_values.h"
#include "comicinfo/xml_element.h"

// The tags as every document is given them: each trimmed of white space at
// both ends, the empty ones dropped, the rest joined by "," with no space.
std::string JoinTrimmedTags(const std::vector<std::string>& tags);

// The tree that CreateComicInfoXML writes, for callers that add to it before
// it is written.
XmlElement BuildComicInfoDocument(const ComicInfoFields& fields);

// Serializes the tree that `build` returns. A failure of either step (a
// value XML cannot hold, a document too large to be read back) is logged
// with creation's failure line and gives the empty text.
std::string SerializeCreatedDocument(const std::function<XmlElement()>& build);
