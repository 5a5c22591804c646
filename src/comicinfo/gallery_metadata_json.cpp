#include "comicinfo/gallery_metadata_json.h"

#include <cstdio>
#include <string>

#include "util/text.h"

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

std::string HexByte(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", byte);
  return buffer;
}

}  // namespace

void CheckStrictUtf8(std::string_view bytes) {
  if (const auto invalid = FindInvalidUtf8(bytes)) {
    throw GalleryEncodingError("not UTF-8 text: invalid byte " +
                               HexByte(static_cast<unsigned char>(bytes[*invalid])) + " at offset " +
                               std::to_string(*invalid));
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
