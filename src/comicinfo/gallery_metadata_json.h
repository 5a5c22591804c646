#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

// Objects keep their keys in document order; a repeated key keeps its first
// place and takes its last value.
using GalleryJson = nlohmann::ordered_json;

// What the reader keeps of a document. The whole text is read and checked,
// but when the top-level value is an object only its members named in
// `members` are kept, and inside each of those that is an object only the
// members listed for it, with everything below them. A top-level value or a
// named member that is a list is kept empty: only its kind can matter.
struct GalleryJsonSelection {
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> members;
  std::size_t max_values = std::numeric_limits<std::size_t>::max();  // kept values, counted as read
};

// Raises a Failure of kind kGalleryEncoding unless `bytes` is well-formed
// UTF-8 (no surrogates, no overlong forms, nothing above U+10FFFF).
void CheckStrictUtf8(std::string_view bytes);

// Parses one RFC 8259 document, in time linear in its length whatever its
// shape. A leading byte-order mark, blank text, NUL bytes, trailing content,
// NaN and Infinity literals, numbers beyond a double and nesting deeper than
// kMaxGalleryJsonDepth are refused with a Failure of kind kGalleryJson,
// whose detail names the fault and its place.
GalleryJson ParseGalleryJson(std::string_view text);

// The same, keeping only what `selection` names; raises a Failure of kind
// kGalleryValue once more than selection.max_values values would be kept.
GalleryJson ParseGalleryJson(std::string_view text, const GalleryJsonSelection& selection);

inline constexpr int kMaxGalleryJsonDepth = 512;
