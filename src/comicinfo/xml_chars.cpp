/*
 * Scans text for the first character or byte sequence that XML 1.0 cannot hold, stepping over
 * plain ASCII directly and decoding the rest one code point at a time.
 */
#include "comicinfo/xml_chars.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

#include "util/text.h"

namespace {

// The Char production of XML 1.0.
bool IsXmlChar(UChar32 c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

std::string CodePointName(UChar32 c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

}  // namespace

std::optional<std::string> FindForbiddenXmlCharacter(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // ICU's UTF-8 macros count in int32_t.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return "a text longer than 2 GiB";
  const auto length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  while (offset < length) {
    // Tab, line feed and carriage return are below 0x20, so they are decoded and then accepted by
    // IsXmlChar.
    if (bytes[offset] >= 0x20 && bytes[offset] < 0x80) {
      ++offset;
      continue;
    }
    // U8_NEXT advances offset, so start keeps the position of the sequence's first byte for the
    // message.
    const int32_t start = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    // U8_NEXT also refuses surrogates and overlong forms.
    if (c < 0) return "the byte " + HexByte(bytes[start]) + ", which is not valid UTF-8 there";
    if (!IsXmlChar(c)) return CodePointName(c) + ", a character that XML 1.0 does not allow";
  }
  return std::nullopt;
}
