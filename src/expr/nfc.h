#pragma once

#include <string>
#include <string_view>

// The text in Unicode normalization form C (composed). File names written
// on macOS are decomposed (NFD), while text typed on a keyboard is composed:
// the same Hangul syllable can be one code point or two or three jamo.
// Values taken from a path and expressions typed on the command line are
// brought to NFC so that they compare, match and show alike. Bytes that are
// not well-formed UTF-8 are kept as they are; the well-formed runs between
// them are normalized each on its own.
std::string ToNfc(std::string_view text);
