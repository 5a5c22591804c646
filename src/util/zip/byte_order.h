#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

// Zip structures are little-endian; they are read and written field by
// field through these helpers, never by casting structs over buffers.

inline std::uint16_t GetLE16(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t GetLE32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(GetLE16(bytes, at)) | (static_cast<std::uint32_t>(GetLE16(bytes, at + 2)) << 16);
}

inline std::uint64_t GetLE64(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint64_t>(GetLE32(bytes, at)) | (static_cast<std::uint64_t>(GetLE32(bytes, at + 4)) << 32);
}

// Reads the fields of a record one after another, the reading counterpart of
// PutLE16/32/64, so that no field's offset is written out by hand. Callers
// check that a record is long enough before they read it: reading past the
// end of the span is a fault of the program and throws std::out_of_range.
class LECursor {
 public:
  explicit LECursor(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::uint8_t U8() { return Take(1)[0]; }
  std::uint16_t U16() { return GetLE16(Take(2), 0); }
  std::uint32_t U32() { return GetLE32(Take(4), 0); }
  std::uint64_t U64() { return GetLE64(Take(8), 0); }
  std::span<const unsigned char> Bytes(std::size_t count) { return Take(count); }
  void Skip(std::size_t count) { Take(count); }

  std::size_t remaining() const { return bytes_.size() - at_; }

 private:
  std::span<const unsigned char> Take(std::size_t count) {
    if (count > remaining()) throw std::out_of_range("zip field read past the end of its record");
    const auto taken = bytes_.subspan(at_, count);
    at_ += count;
    return taken;
  }

  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
};

inline void PutLE16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

inline void PutLE32(std::string& out, std::uint32_t value) {
  PutLE16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  PutLE16(out, static_cast<std::uint16_t>(value >> 16));
}

inline void PutLE64(std::string& out, std::uint64_t value) {
  PutLE32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
  PutLE32(out, static_cast<std::uint32_t>(value >> 32));
}
