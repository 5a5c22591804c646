#pragma once

#include <cstddef>
#include <cstdint>

// The numbers of the zip format, shared by the reader and the writer so both
// speak of the same bytes.

// Record signatures.
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

// Fixed sizes of the records, before their variable parts.
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndSize = 22;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndSize = 56;
// The Zip64 end record states its own size without its signature and the
// size field itself.
inline constexpr std::uint64_t kZip64EndSizeField = kZip64EndSize - 12;
// The CRC-32 field of a local header, which the writer fills in last.
inline constexpr std::size_t kLocalHeaderCrcOffset = 14;

// Compression methods; the reader decodes these, the writer stores.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kMethodBzip2 = 12;
inline constexpr std::uint16_t kMethodLzma = 14;
inline constexpr std::uint16_t kMethodZstd = 93;

// General-purpose flag bits.
inline constexpr std::uint16_t kFlagEncrypted = 1 << 0;
inline constexpr std::uint16_t kFlagStrongEncryption = 1 << 6;
inline constexpr std::uint16_t kFlagUtf8Name = 1 << 11;

// "Version made by" (host in the high byte) and "version needed to extract".
inline constexpr std::uint16_t kHostUnix = 3 << 8;
inline constexpr std::uint16_t kVersionClassic = 20;
inline constexpr std::uint16_t kVersionZip64 = 45;

// Extra fields: each is an id and a data length (two 16-bit fields), then the data.
inline constexpr std::size_t kExtraFieldHeaderSize = 4;
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint16_t kUnicodePathExtraId = 0x7075;  // Info-ZIP Unicode Path
inline constexpr std::uint8_t kUnicodePathVersion = 1;

// A 32-bit size or offset field that holds this value defers to the Zip64
// records, which hold the real value.
inline constexpr std::uint32_t kZip64Escape = 0xFFFFFFFF;
// The most that a 16-bit length or count field holds: names, comments, entries
// in a classic end record.
inline constexpr std::uint16_t kMax16 = 0xFFFF;
