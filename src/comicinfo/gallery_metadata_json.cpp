#include "comicinfo/gallery_metadata_json.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::string HexByte(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
  return buffer;
}

}  // namespace

void CheckStrictUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // ICU's offsets are 32-bit; walk longer contents in windows that start on
  // a character boundary.
  std::size_t base = 0;
  while (base < bytes.size()) {
    const std::size_t window = std::min<std::size_t>(bytes.size() - base, INT32_MAX);
    const auto length = static_cast<std::int32_t>(window);
    std::int32_t offset = 0;
    while (offset < length) {
      const std::int32_t start = offset;
      UChar32 c;
      U8_NEXT(data + base, offset, length, c);
      if (c < 0) {
        // A character cut by the window edge is read again from the next window.
        if (base + window < bytes.size() && length - start < 4) {
          offset = start;
          break;
        }
        throw GalleryEncodingError("not UTF-8 text: invalid byte " + HexByte(data[base + start]) +
                                   " at offset " + std::to_string(base + start));
      }
    }
    base += static_cast<std::size_t>(offset);
  }
}

GalleryJson ParseGalleryJson(std::string_view text) {
  // The JSON reader would skip a byte-order mark silently; the format has none.
  if (text.starts_with(kUtf8ByteOrderMark)) {
    throw GalleryJsonError("parse error at line 1, column 1: unexpected byte-order mark");
  }
  // The JSON reader takes a NUL byte for the end of the input and would accept
  // whatever follows it; JSON allows the character nowhere unescaped.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    throw GalleryJsonError("parse error at byte offset " + std::to_string(nul) +
                           ": unexpected NUL character");
  }
  // Later steps walk the values recursively, so the depth is bounded here
  // rather than by the stack.
  const GalleryJson::parser_callback_t limit_depth = [](int depth, GalleryJson::parse_event_t event,
                                                        GalleryJson&) {
    if ((event == GalleryJson::parse_event_t::object_start ||
         event == GalleryJson::parse_event_t::array_start) &&
        depth >= kMaxGalleryJsonDepth) {
      throw GalleryJsonError("parse error: nesting deeper than " + std::to_string(kMaxGalleryJsonDepth) +
                             " levels");
    }
    return true;
  };
  try {
    return GalleryJson::parse(text.begin(), text.end(), limit_depth, true, false);
  } catch (const GalleryJson::exception& error) {
    throw GalleryJsonError(error.what());
  }
}
