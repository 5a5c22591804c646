#pragma once

#include <cstddef>

#include "util/entry_read_limit.h"

// Bounds on every document tree, parsed or built, so that no document costs
// more than a bounded amount of memory and time. Real ComicInfo documents
// hold a few thousand elements and a few KiB of text.

// Elements in one tree, the root included.
inline constexpr std::size_t kMaxXmlElements = 100000;

// Everything the tree holds as text, in UTF-8 after entity expansion: texts,
// tails, element and attribute names and attribute values together.
inline constexpr std::size_t kMaxXmlTextBytes = 16u << 20;

// Attributes of all elements together. Each costs a fixed record in the
// tree (and in the parser) beside its text, so text alone does not bound them.
inline constexpr std::size_t kMaxXmlAttributes = 200000;

// Entity references nested inside entity replacement texts. The parser
// expands them by recursion, so a long chain would exhaust the stack.
inline constexpr std::size_t kMaxXmlEntityNesting = 64;

// The largest document ever written: what can be read back whole.
inline constexpr std::size_t kMaxXmlDocumentBytes = kMaxEntryReadWhole;
