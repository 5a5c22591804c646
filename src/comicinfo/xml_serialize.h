#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "comicinfo/xml_element.h"

// The one form in which every document is written: the declaration
// "<?xml version='1.0' encoding='utf-8'?>" and a line feed, then the root
// with no white space of the serializer's own and nothing after its end tag,
// in UTF-8 without a byte-order mark. Namespaces that names use are declared
// on the root, sorted by prefix. Raises a Failure of kind kDocumentInvalid
// when a text or attribute value holds what XML 1.0 cannot carry, so that
// nothing unreadable is ever written; and one of kind kDocumentTooLarge,
// having stopped before the output passed it, for a tree whose document
// would hold more than kMaxXmlElements elements or take more than
// kMaxXmlDocumentBytes bytes (comicinfo/xml_limits.h): such a document could
// not be read back.
std::string SerializeXmlDocument(const XmlElement& root);

// The bytes that `text` takes in a serialized document, as element text.
std::size_t EscapedTextSize(std::string_view text);
