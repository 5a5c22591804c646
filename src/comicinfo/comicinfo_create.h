#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comicinfo/comicinfo_values.h"
#include "comicinfo/xml_element.h"

// The tree that CreateComicInfoXML writes, for callers that add to it before
// it is written. Texts that are empty are absent; count, when given, is
// written unchanged.
XmlElement BuildComicInfoDocument(const std::string& info_title, const std::string& info_writer,
                                  const std::string& info_series, const std::vector<std::string>& tags,
                                  const std::vector<PageEntry>& pages, const std::string& language,
                                  const std::string& characters, const std::string& teams,
                                  const std::string& volume, const std::string& number,
                                  const std::optional<std::string>& count);

// Serializes the tree that `build` returns. A failure of either step (a
// value XML cannot hold, a document too large to be read back) is logged
// with creation's failure line and gives the empty text.
std::string SerializeCreatedDocument(const std::function<XmlElement()>& build);
