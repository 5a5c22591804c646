#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/zip/byte_order.h"
#include "util/zip/format.h"

// Calls visit(id, data) for every well-formed field of a zip extra-field
// block. Returns false when a field's declared length runs past the block;
// fewer than four stray bytes at the end are padding and are ignored.
template <typename Visit>
bool ForEachZipExtraField(std::span<const unsigned char> extra, Visit visit) {
  LECursor fields(extra);
  while (fields.remaining() >= kExtraFieldHeaderSize) {
    const std::uint16_t id = fields.U16();
    const std::size_t length = fields.U16();
    if (length > fields.remaining()) return false;
    visit(id, fields.Bytes(length));
  }
  return true;
}

// Code page 437 to UTF-8: bytes below 0x80 are ASCII (control characters
// included), the upper half follows the IBM PC table.
std::string Cp437ToUtf8(std::span<const unsigned char> bytes);

// An entry name as read from its central-directory record.
struct DecodedZipName {
  std::string text;    // UTF-8, cut at its first NUL: what the name is looked up and shown by
  std::string stored;  // the record's name bytes, cut at their first NUL byte
  // The stored bytes were read as code page 437 for want of anything better:
  // no flag bit 11 and no usable Unicode Path field. Such bytes may be in any
  // local code page, so they are the name's only faithful form.
  bool from_code_page_437 = false;
};

// The name of an entry as its central-directory record gives it: UTF-8 when
// flag bit 11 is set, code page 437 otherwise; an Info-ZIP Unicode Path field
// (0x7075, version 1) whose CRC-32 matches the stored bytes wins.
DecodedZipName DecodeZipEntryName(std::span<const unsigned char> stored, std::uint16_t flags,
                                  std::span<const unsigned char> central_extra);

// An entry name as it is written: its bytes, and whether flag bit 11 may
// declare them UTF-8 (set when any byte is not ASCII) or they are bytes of an
// unknown local code page, written as they were stored, with bit 11 clear.
struct ZipNameBytes {
  std::string_view bytes;
  bool utf8 = true;
};
