#pragma once

#include <cstdint>
#include <span>
#include <string>

// Calls visit(id, data) for every well-formed field of a zip extra-field
// block. Returns false when a field's declared length runs past the block;
// fewer than four stray bytes at the end are padding and are ignored.
template <typename Visit>
bool ForEachZipExtraField(std::span<const unsigned char> extra, Visit visit) {
  std::size_t at = 0;
  while (extra.size() - at >= 4) {
    const std::size_t id = extra[at] | (extra[at + 1] << 8);
    const std::size_t length = extra[at + 2] | (extra[at + 3] << 8);
    if (length > extra.size() - at - 4) return false;
    visit(static_cast<std::uint16_t>(id), extra.subspan(at + 4, length));
    at += 4 + length;
  }
  return true;
}

// Code page 437 to UTF-8: bytes below 0x80 are ASCII (control characters
// included), the upper half follows the IBM PC table.
std::string Cp437ToUtf8(std::span<const unsigned char> bytes);

// The name of an entry as its central-directory record gives it: UTF-8 when
// flag bit 11 is set, code page 437 otherwise; an Info-ZIP Unicode Path field
// (0x7075, version 1) whose CRC-32 matches the stored bytes wins; the result
// is cut at its first NUL.
std::string DecodeZipEntryName(std::span<const unsigned char> stored, std::uint16_t flags,
                               std::span<const unsigned char> central_extra);
