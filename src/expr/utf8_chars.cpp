/*
 * Steps through bytes one character at a time, which lets FindChar match only on character
 * boundaries.
 */
#include "expr/utf8_chars.h"

#include "util/text.h"

std::size_t CharLength(std::string_view text, std::size_t offset) {
  const Utf8Char c = DecodeUtf8At(text, offset);
  // A malformed byte counts as one, so a loop adding this length still moves past it.
  return c.code_point < 0 ? 1 : c.length;
}

std::string_view CharAt(std::string_view text, std::size_t offset) {
  return text.substr(offset, CharLength(text, offset));
}

std::size_t FindChar(std::string_view text, std::string_view ch, std::size_t offset) {
  while (offset < text.size()) {
    const std::size_t length = CharLength(text, offset);
    if (text.substr(offset, length) == ch) return offset;
    offset += length;
  }
  return std::string_view::npos;
}
