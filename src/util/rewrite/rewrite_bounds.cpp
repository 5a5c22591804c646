#include "util/rewrite/rewrite_bounds.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "util/failure.h"
#include "util/zip/format.h"

namespace {

constexpr std::uint64_t kNoMore = std::numeric_limits<std::uint64_t>::max();

// Sizes add up without wrapping: a sum that would pass 2^64 stays at the top.
std::uint64_t Plus(std::uint64_t a, std::uint64_t b) { return a > kNoMore - b ? kNoMore : a + b; }

// Headers of one written entry beyond its name: local header and
// central-directory record, each with room for a Zip64 field.
constexpr std::uint64_t kEntryHeaders = kLocalHeaderSize + 20 + kCentralHeaderSize + 28;
constexpr std::uint64_t kEndRecords = kEndSize + kZip64EndSize + kZip64LocatorSize;

bool IsBomb(const ZipEntry& entry) {
  if (entry.uncompressed_size <= kBombMinimumSize) return false;
  return entry.compressed_size <= kNoMore / kBombMinimumRatio &&
         entry.uncompressed_size > entry.compressed_size * kBombMinimumRatio;
}

void RefuseBombs(const ZipReader& source) {
  for (const ZipEntry& entry : source.entries()) {
    if (!IsBomb(entry)) continue;
    RaiseFailure(FailureKind::kArchiveUnsafe, source.path(),
                 "entry \"" + entry.name + "\" would expand from " + std::to_string(entry.compressed_size) + " to " +
                     std::to_string(entry.uncompressed_size) + " bytes, more than " +
                     std::to_string(kBombMinimumRatio) +
                     " times its compressed size: refused as a decompression bomb; left untouched");
  }
}

// What the entries write is measured against the archive as a whole: many
// entries, each within the bounds of one, can still expand a small archive
// into gigabytes.
void RefuseWholeBomb(const ZipReader& source) {
  const std::uint64_t written = RewriteSize(source);
  const std::uint64_t size = source.size();
  if (written <= kBombMinimumRewrite) return;
  if (size > kNoMore / kBombArchiveRatio || written <= size * kBombArchiveRatio) return;
  RaiseFailure(FailureKind::kArchiveUnsafe, source.path(),
               "its rewrite would expand it from " + std::to_string(size) + " to " + std::to_string(written) +
                   " bytes, more than " + std::to_string(kBombArchiveRatio) +
                   " times its size: refused as a decompression bomb; left untouched");
}

std::uint64_t FreeBytes(const ZipReader& source, int fd_on_file_system) {
  struct statvfs space {};
  if (::fstatvfs(fd_on_file_system, &space) != 0) {
    RaiseSystemFailure(FailureKind::kArchiveUnsafe, source.path(), "cannot learn the free space of its file system",
                       errno);
  }
  // The blocks available to unprivileged users: root's reserve is kept for
  // the system even when root runs the rewrite.
  const std::uint64_t blocks = space.f_bavail;
  const std::uint64_t block_size = space.f_frsize;
  return block_size != 0 && blocks > kNoMore / block_size ? kNoMore : blocks * block_size;
}

MakeRoomForRewrite& MakeRoom() {
  static MakeRoomForRewrite make_room;
  return make_room;
}

void RefuseBeyondFreeSpace(const ZipReader& source, int fd_on_file_system, std::uint64_t bytes_reserved) {
  const std::uint64_t needed = Plus(RewriteSize(source), bytes_reserved);
  const std::uint64_t margin = Plus(kFreeSpaceMargin, needed / kFreeSpaceMarginShare);
  std::uint64_t free = FreeBytes(source, fd_on_file_system);
  if (Plus(needed, margin) <= free) return;
  if (MakeRoom() && MakeRoom()()) {
    free = FreeBytes(source, fd_on_file_system);
    if (Plus(needed, margin) <= free) return;
  }
  RaiseFailure(FailureKind::kArchiveUnsafe, source.path(),
               "its rewrite needs " + std::to_string(needed) + " bytes and a margin of " + std::to_string(margin) +
                   ", but its file system has " + std::to_string(free) + " bytes free; left untouched");
}

}  // namespace

std::uint64_t RewriteSize(const ZipReader& source) {
  std::uint64_t size = kEndRecords;
  for (const ZipEntry& entry : source.entries()) {
    // The name is written either as decoded or as stored; it stands in both
    // headers.
    const std::uint64_t name = std::max(entry.name.size(), entry.stored_name.size());
    size = Plus(size, Plus(entry.uncompressed_size, kEntryHeaders + 2 * name));
  }
  return size;
}

std::uint64_t NewEntrySize(std::string_view name, std::uint64_t size) {
  return Plus(size, kEntryHeaders + 2 * std::uint64_t{name.size()});
}

void SetMakeRoomForRewrite(MakeRoomForRewrite make_room) { MakeRoom() = std::move(make_room); }

void RefuseUnboundedRewrite(const ZipReader& source, int fd_on_file_system, std::uint64_t bytes_reserved) {
  RefuseBombs(source);
  RefuseWholeBomb(source);
  RefuseBeyondFreeSpace(source, fd_on_file_system, bytes_reserved);
}
