#pragma once

#include <optional>
#include <string>

#include "comicinfo/xml_element.h"

// The one form in which every document is written: the declaration
// "<?xml version='1.0' encoding='utf-8'?>" and a line feed, then the root
// with no white space of the serializer's own and nothing after its end tag,
// in UTF-8 without a byte-order mark. Namespaces that names use are declared
// on the root, sorted by prefix. Returns nothing, with `error` set, when a
// text or attribute value holds what XML 1.0 cannot carry, so that nothing
// unreadable is ever written.
std::optional<std::string> SerializeXmlDocument(const XmlElement& root, std::string& error);
