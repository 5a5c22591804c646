#include "util/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace {

bool IsBlankCodePoint(UChar32 c) {
  // Python-style str.strip() also removes the information separators.
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

bool IsEmptyStr(std::optional<std::string_view> string) {
  if (!string) return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(string->data());
  const auto length = static_cast<int32_t>(string->size());
  int32_t offset = 0;
  while (offset < length) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    // A byte that is not valid UTF-8 is text, not white space.
    if (c < 0 || !IsBlankCodePoint(c)) return false;
  }
  return true;
}
