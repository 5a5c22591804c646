#include "util/zip/central_directory.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "util/zip/byte_order.h"
#include "util/zip/end_record.h"
#include "util/zip/entry_name.h"
#include "util/zip/format.h"

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Reads the central directory front to back through a fixed buffer, never
// past its declared end.
class DirectoryCursor {
 public:
  DirectoryCursor(const ZipSource& source, std::uint64_t start, std::uint64_t size)
      : source_(source), next_(start), left_(size) {}

  // Bytes not yet handed out, whether still in the source or already buffered. With 100,000 bytes
  // declared, the first refill takes 65,536 and leaves left_ at 34,464; after a read of 46 bytes
  // the result is 34,464 + 65,490 = 99,954.
  std::uint64_t left() const { return left_ + (buffer_.size() - used_); }

  void Read(std::span<unsigned char> out) {
    // Checking the whole request first also means that Refill has at least one byte to fetch
    // whenever the loop calls it, so the loop keeps advancing.
    if (out.size() > left()) RaiseZipDataFailure("central directory records run past its declared size");
    std::size_t done = 0;
    while (done < out.size()) {
      if (used_ == buffer_.size()) Refill();
      const std::size_t take = std::min(out.size() - done, buffer_.size() - used_);
      std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(used_), take,
                  out.begin() + static_cast<std::ptrdiff_t>(done));
      used_ += take;
      done += take;
    }
  }

 private:
  void Refill() {
    buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left_, kReadChunk)));
    source_.ReadAt(next_, buffer_);
    next_ += buffer_.size();
    left_ -= buffer_.size();
    used_ = 0;
  }

  // Held by reference: the source must outlive the cursor.
  const ZipSource& source_;
  std::uint64_t next_;
  std::uint64_t left_;
  std::vector<unsigned char> buffer_;
  std::size_t used_ = 0;
};

// Replaces the 32-bit fields that hold all ones with the values of the
// record's Zip64 extended information field, which lists only those fields,
// in this order.
void ApplyZip64Field(ZipEntry& entry, bool offset_escaped, std::span<const unsigned char> extra) {
  const bool size_escaped = entry.uncompressed_size == kZip64Escape;
  const bool compressed_escaped = entry.compressed_size == kZip64Escape;
  if (!size_escaped && !compressed_escaped && !offset_escaped) return;
  bool applied = false;
  ForEachZipExtraField(extra, [&](std::uint16_t id, std::span<const unsigned char> data) {
    // The first field with this id decides; a repeated one is ignored.
    if (applied || id != kZip64ExtraId) return;
    // The length needed depends on which fields are escaped. With the uncompressed size and the
    // offset escaped, it is 16 bytes: the size is read from the first eight and the offset from
    // the next eight.
    const std::size_t needed = 8 * static_cast<std::size_t>(size_escaped + compressed_escaped + offset_escaped);
    if (data.size() < needed) RaiseZipDataFailure("Zip64 extra field too short in entry \"" + entry.name + "\"");
    LECursor field(data);
    if (size_escaped) entry.uncompressed_size = field.U64();
    if (compressed_escaped) entry.compressed_size = field.U64();
    if (offset_escaped) entry.local_header_offset = field.U64();
    applied = true;
  });
  if (!applied) RaiseZipDataFailure("Zip64 extra field missing in entry \"" + entry.name + "\"");
}

ZipEntry ReadRecord(DirectoryCursor& cursor, std::vector<unsigned char>& variable, std::uint64_t correction) {
  std::array<unsigned char, kCentralHeaderSize> fixed{};
  cursor.Read(fixed);
  LECursor header(fixed);
  if (header.U32() != kCentralHeaderSignature) RaiseZipDataFailure("damaged central directory (bad record signature)");
  ZipEntry entry;
  header.Skip(2 + 2);  // versions made by and needed
  entry.flags = header.U16();
  entry.method = header.U16();
  header.Skip(2 + 2);  // modification time and date
  entry.crc32 = header.U32();
  entry.compressed_size = header.U32();
  entry.uncompressed_size = header.U32();
  const std::size_t name_length = header.U16();
  const std::size_t extra_length = header.U16();
  const std::size_t comment_length = header.U16();
  header.Skip(2 + 2 + 4);  // first disk, internal and external attributes
  entry.local_header_offset = header.U32();

  // The buffer is shared by all records to reuse its memory. Three 16-bit lengths keep it to at
  // most 196,605 bytes. The spans taken from it below are valid only until the next record resizes
  // it.
  variable.resize(name_length + extra_length + comment_length);
  cursor.Read(variable);
  LECursor parts(variable);
  const std::span<const unsigned char> stored_name = parts.Bytes(name_length);
  const std::span<const unsigned char> extra = parts.Bytes(extra_length);
  // The empty callback makes this walk a check of structure alone. ApplyZip64Field ignores the
  // result of its own walk, so a malformed field has to be refused here.
  if (!ForEachZipExtraField(extra, [](std::uint16_t, std::span<const unsigned char>) {})) {
    RaiseZipDataFailure("damaged central directory (malformed extra field)");
  }
  DecodedZipName name = DecodeZipEntryName(stored_name, entry.flags, extra);
  entry.name = std::move(name.text);
  entry.stored_name = std::move(name.stored);
  entry.name_from_code_page_437 = name.from_code_page_437;
  // The offset must still be the raw 32-bit value when it is compared with the escape, so this
  // comes before the correction is added.
  ApplyZip64Field(entry, entry.local_header_offset == kZip64Escape, extra);
  // Compares against the maximum minus the correction because the unsigned sum itself would wrap
  // around to a small offset unnoticed.
  if (entry.local_header_offset > std::numeric_limits<std::uint64_t>::max() - correction) {
    RaiseZipDataFailure("entry \"" + entry.name + "\" has an impossible offset");
  }
  entry.local_header_offset += correction;
  return entry;
}

}  // namespace

ZipCentralDirectory ReadZipCentralDirectory(const ZipSource& source) {
  ZipTailSource tail(source, kZipTailFirstRead);
  return ReadZipCentralDirectory(tail);
}

ZipCentralDirectory ReadZipCentralDirectory(ZipTailSource& tail) {
  const ZipDirectoryLocation location = LocateZipCentralDirectory(tail);
  ZipCentralDirectory directory;
  directory.comment.resize(static_cast<std::size_t>(location.comment_size));
  tail.ReadAt(location.comment_start,
              std::span(reinterpret_cast<unsigned char*>(directory.comment.data()), directory.comment.size()));
  DirectoryCursor cursor(tail, location.start, location.size);
  std::vector<unsigned char> variable;
  // The records fill the directory exactly. The end records' entry counts
  // are not used: writers get them wrong (counts capped, or left from a
  // spanned archive), and a hostile count must not size any allocation:
  // the table is reserved for the count declared, but never for more
  // records than the directory's size holds, so that an honest archive's
  // table is allocated once, at its size.
  const std::uint64_t most = location.size / kCentralHeaderSize;
  directory.entries.reserve(static_cast<std::size_t>(std::min(location.declared_entries, most)));
  while (cursor.left() > 0) directory.entries.push_back(ReadRecord(cursor, variable, location.correction));
  return directory;
}
