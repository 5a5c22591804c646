#pragma once

#include <cstdint>
#include <span>
#include <string>

// Zip structures are little-endian; they are read and written field by
// field through these helpers, never by casting structs over buffers.

inline std::uint16_t GetLE16(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t GetLE32(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(GetLE16(bytes, at)) |
         (static_cast<std::uint32_t>(GetLE16(bytes, at + 2)) << 16);
}

inline std::uint64_t GetLE64(std::span<const unsigned char> bytes, std::size_t at) {
  return static_cast<std::uint64_t>(GetLE32(bytes, at)) |
         (static_cast<std::uint64_t>(GetLE32(bytes, at + 4)) << 32);
}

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
