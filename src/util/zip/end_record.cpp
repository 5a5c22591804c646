#include "util/zip/end_record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "util/zip/byte_order.h"
#include "util/zip/format.h"

namespace {

// The end record sits within its maximal comment of the file's end; the
// extra 64 KiB tolerate junk appended after the archive.
constexpr std::uint64_t kSearchWindow = kEndSize + kMax16 + std::uint64_t{64} * 1024;

// The fields of an end record (classic or Zip64), widened.
struct EndFields {
  std::uint64_t disk = 0;
  std::uint64_t directory_disk = 0;
  // Entry counts: not trusted, the directory's size decides; the total only
  // sizes the entry table ahead, within what the size allows.
  std::uint64_t entries_on_disk = 0;
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
};

// The classic end record: its fields, and the length of the archive comment
// that follows it.
struct ClassicEnd {
  EndFields fields;
  std::uint64_t comment_length = 0;
};

// A record that ends the file and whose offsets need no correction.
constexpr int kBestRank = 3;

struct Candidate {
  ZipDirectoryLocation location;
  int rank = 0;
};

template <std::size_t N>
std::array<unsigned char, N> ReadArray(const ZipSource& source, std::uint64_t offset) {
  std::array<unsigned char, N> bytes{};
  source.ReadAt(offset, bytes);
  return bytes;
}

bool HasSignature(const ZipSource& source, std::uint64_t offset, std::uint32_t signature) {
  if (offset > source.Size() || source.Size() - offset < 4) return false;
  return GetLE32(ReadArray<4>(source, offset), 0) == signature;
}

// The two readers below rely on a braced initialiser evaluating its elements
// in order, from left to right, as the fields lie.
ClassicEnd ReadClassicEnd(const ZipSource& source, std::uint64_t at) {
  const auto record = ReadArray<kEndSize>(source, at);
  LECursor r(record);
  r.Skip(4);  // signature
  return {.fields = {.disk = r.U16(),
                     .directory_disk = r.U16(),
                     .entries_on_disk = r.U16(),
                     .entries = r.U16(),
                     .directory_size = r.U32(),
                     .directory_offset = r.U32()},
          .comment_length = r.U16()};
}

EndFields ReadZip64EndFields(const ZipSource& source, std::uint64_t at) {
  const auto record = ReadArray<kZip64EndSize>(source, at);
  LECursor r(record);
  r.Skip(4 + 8 + 2 + 2);  // signature, record size, versions made by and needed
  return {.disk = r.U32(),
          .directory_disk = r.U32(),
          .entries_on_disk = r.U64(),
          .entries = r.U64(),
          .directory_size = r.U64(),
          .directory_offset = r.U64()};
}

// The Zip64 end record named by the locator in front of the classic end
// record at `end_at`, and its position. Its stored offset is tried first;
// with data in front of the archive the record is found where it must lie,
// right before the locator.
std::optional<std::pair<EndFields, std::uint64_t>> ReadZip64End(const ZipSource& source, std::uint64_t end_at) {
  if (end_at < kZip64LocatorSize) return std::nullopt;
  const std::uint64_t locator_at = end_at - kZip64LocatorSize;
  if (!HasSignature(source, locator_at, kZip64LocatorSignature)) return std::nullopt;
  const auto locator = ReadArray<kZip64LocatorSize>(source, locator_at);
  LECursor r(locator);
  r.Skip(4);  // signature
  const std::uint32_t record_disk = r.U32();
  const std::uint64_t stored = r.U64();
  const std::uint32_t disks = r.U32();
  if (record_disk != 0 || disks > 1) RaiseZipDataFailure("archive spread over several disks cannot be read");
  std::optional<std::uint64_t> record_at;
  if (stored <= locator_at && locator_at - stored >= kZip64EndSize &&
      HasSignature(source, stored, kZip64EndSignature)) {
    record_at = stored;
  } else if (locator_at >= kZip64EndSize && HasSignature(source, locator_at - kZip64EndSize, kZip64EndSignature)) {
    record_at = locator_at - kZip64EndSize;
  } else {
    RaiseZipDataFailure("Zip64 end of central directory record not found");
  }
  return std::make_pair(ReadZip64EndFields(source, *record_at), *record_at);
}

bool NeedsZip64(const EndFields& f) { return f.directory_size == kZip64Escape || f.directory_offset == kZip64Escape; }

// Where the directory that `fields` describe lies, given that it must end
// right where the end records begin (at `record_at`).
ZipDirectoryLocation Place(const ZipSource& source, const EndFields& fields, std::uint64_t record_at) {
  if (fields.disk != 0 || fields.directory_disk != 0) {
    RaiseZipDataFailure("archive spread over several disks cannot be read");
  }
  if (fields.directory_size > record_at) RaiseZipDataFailure("central directory size exceeds the archive");
  const std::uint64_t start = record_at - fields.directory_size;
  if (fields.directory_offset > start) RaiseZipDataFailure("central directory offset beyond its end record");
  if (fields.directory_size > 0 && !HasSignature(source, start, kCentralHeaderSignature)) {
    RaiseZipDataFailure("no central directory where the end record places it");
  }
  return {.start = start,
          .size = fields.directory_size,
          .correction = start - fields.directory_offset,
          .declared_entries = fields.entries};
}

// Judges the end record at `end_at`; raises a failure when it cannot
// describe the archive. The Zip64 records win when they are usable; a
// locator look-alike (say, inside the last entry's name) is harmless when
// the classic record needs no Zip64 values.
Candidate Evaluate(const ZipSource& source, std::uint64_t end_at) {
  const ClassicEnd end = ReadClassicEnd(source, end_at);
  const EndFields& classic = end.fields;
  Candidate candidate;
  try {
    const auto zip64 = ReadZip64End(source, end_at);
    if (!zip64 && NeedsZip64(classic)) RaiseZipDataFailure("Zip64 end of central directory record missing");
    candidate.location = zip64 ? Place(source, zip64->first, zip64->second) : Place(source, classic, end_at);
  } catch (const FailureError&) {
    if (NeedsZip64(classic)) throw;
    candidate.location = Place(source, classic, end_at);
  }
  // Preferred: a record whose comment ends the file exactly, then one whose
  // offsets need no correction. This picks the outer archive when a comment
  // holds a complete second archive, and the real record when a comment
  // holds a stray signature.
  const std::uint64_t comment_length = end.comment_length;
  candidate.location.comment_start = end_at + kEndSize;
  candidate.location.comment_size = std::min(comment_length, source.Size() - candidate.location.comment_start);
  const bool ends_file = candidate.location.comment_start + comment_length == source.Size();
  candidate.rank = (ends_file ? 2 : 0) + (candidate.location.correction == 0 ? 1 : 0);
  return candidate;
}

}  // namespace

ZipDirectoryLocation LocateZipCentralDirectory(ZipTailSource& tail) {
  const std::uint64_t size = tail.Size();
  if (size < kEndSize) RaiseZipDataFailure("not a zip archive (too short for an end of central directory record)");
  const std::uint64_t lowest = size - std::min(size, kSearchWindow);

  // Candidates are judged from the end of the file backwards; the first of
  // the best rank wins. Nothing beats a record that ends the file and needs
  // no correction, so the search stops there: for an ordinary archive the
  // first candidate, 22 bytes from the end.
  std::optional<Candidate> best;
  std::optional<FailureError> first_problem;
  for (std::uint64_t below = size - kEndSize + 1; below > lowest;) {
    if (below - 1 < tail.start()) tail.Extend(size - lowest);
    const std::uint64_t from = std::max(lowest, tail.start());
    const auto held = tail.held();
    const auto* hit = static_cast<const unsigned char*>(
        ::memrchr(held.data() + (from - tail.start()), kEndSignature & 0xFF, static_cast<std::size_t>(below - from)));
    if (hit == nullptr) {
      below = from;
      continue;
    }
    const std::uint64_t at = tail.start() + static_cast<std::uint64_t>(hit - held.data());
    below = at;
    if (GetLE32(held, static_cast<std::size_t>(at - tail.start())) != kEndSignature) continue;
    try {
      Candidate candidate = Evaluate(tail, at);
      if (!best || candidate.rank > best->rank) best = candidate;
    } catch (const FailureError& problem) {
      if (!first_problem) first_problem = problem;
    }
    if (best && best->rank == kBestRank) break;
  }
  if (best) return best->location;
  if (first_problem) throw *first_problem;
  RaiseZipDataFailure("not a zip archive (no end of central directory record)");
}
