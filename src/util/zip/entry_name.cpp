#include "util/zip/entry_name.h"

#include <libdeflate.h>

#include <optional>

#include "util/text.h"
#include "util/zip/byte_order.h"
#include "util/zip/format.h"

namespace {

// A Unicode Path field starts with its version and the CRC-32 of the stored
// name it was written for; the UTF-8 name fills the rest.
constexpr std::size_t kUnicodePathHeaderSize = 1 + 4;

constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, char16_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The UTF-8 name of a version 1 Unicode Path field, when its CRC-32 matches
// the stored name (otherwise the field describes a name that was changed
// after it was written and must be ignored).
std::optional<std::string> UnicodePathName(std::span<const unsigned char> stored,
                                           std::span<const unsigned char> central_extra) {
  std::optional<std::string> found;
  ForEachZipExtraField(central_extra, [&](std::uint16_t id, std::span<const unsigned char> data) {
    if (found || id != kUnicodePathExtraId || data.size() < kUnicodePathHeaderSize) return;
    LECursor field(data);
    if (field.U8() != kUnicodePathVersion) return;
    const std::uint32_t name_crc = field.U32();
    if (name_crc != libdeflate_crc32(0, stored.data(), stored.size())) return;
    const auto utf8 = field.Bytes(field.remaining());
    if (!IsValidUtf8(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()))) return;
    found.emplace(utf8.begin(), utf8.end());
  });
  return found;
}

}  // namespace

std::string Cp437ToUtf8(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const unsigned char byte : bytes) {
    AppendUtf8(out, byte < 0x80 ? char16_t{byte} : kCp437High[byte - 0x80]);
  }
  return out;
}

DecodedZipName DecodeZipEntryName(std::span<const unsigned char> stored, std::uint16_t flags,
                                  std::span<const unsigned char> central_extra) {
  DecodedZipName name;
  name.stored.assign(stored.begin(), stored.end());
  if (auto unicode = UnicodePathName(stored, central_extra)) {
    name.text = std::move(*unicode);
  } else if (flags & kFlagUtf8Name) {
    name.text = name.stored;
  } else {
    name.text = Cp437ToUtf8(stored);
    name.from_code_page_437 = true;
  }
  // Code page 437 maps the byte 0 to U+0000 alone, so both forms are cut at
  // the same place.
  for (std::string* form : {&name.text, &name.stored}) {
    if (const auto nul = form->find('\0'); nul != std::string::npos) form->resize(nul);
  }
  return name;
}
