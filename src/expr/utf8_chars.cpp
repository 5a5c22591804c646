#include "expr/utf8_chars.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

std::size_t CharLength(std::string_view text, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // U8_NEXT takes 32-bit offsets; four bytes are all a character can need.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - offset, 4));
  int32_t next = 0;
  UChar32 c;
  U8_NEXT(bytes + offset, next, length, c);
  return c < 0 ? 1 : static_cast<std::size_t>(next);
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
