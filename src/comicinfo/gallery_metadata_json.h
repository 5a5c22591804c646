#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

// Objects keep their keys in document order; a repeated key keeps its first
// place and takes its last value.
using GalleryJson = nlohmann::ordered_json;

// The JSON reader refused the text. The message names the fault and its place.
class GalleryJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The content is not UTF-8 text.
class GalleryEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws GalleryEncodingError unless `bytes` is well-formed UTF-8 (no
// surrogates, no overlong forms, nothing above U+10FFFF).
void CheckStrictUtf8(std::string_view bytes);

// Parses one RFC 8259 document. A leading byte-order mark, blank text,
// NUL bytes, trailing content, NaN and Infinity literals, numbers beyond a double and
// nesting deeper than kMaxGalleryJsonDepth are refused with GalleryJsonError.
GalleryJson ParseGalleryJson(std::string_view text);

inline constexpr int kMaxGalleryJsonDepth = 512;
