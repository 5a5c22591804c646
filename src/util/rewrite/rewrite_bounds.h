#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/zip/reader.h"

// The bounds an archive must keep before a rewrite may begin. A rewrite
// stores every entry uncompressed, so what it writes is the entries'
// declared sizes, however small the archive: a few kilobytes of compressed
// zeros could otherwise fill the disk.

// An entry that declares more than this many bytes...
inline constexpr std::uint64_t kBombMinimumSize = 256ull << 20;
// ...and more than this many times its compressed size is a decompression
// bomb. Real pages (JPEG, PNG, WebP, even blank BMP) stay far below both.
inline constexpr std::uint64_t kBombMinimumRatio = 1000;

// A rewrite that would write more than this many times the archive's size...
inline constexpr std::uint64_t kBombArchiveRatio = 100;
// ...and more than this many bytes in all is a decompression bomb as a whole,
// however its entries share the expansion. Real pages (JPEG, PNG and WebP are
// compressed already; BMP line art and text deflate some 3 to 30 times) stay
// far below the ratio, and small archives below the size whatever they hold.
inline constexpr std::uint64_t kBombMinimumRewrite = 1ull << 30;

// Free space left over on top of what a rewrite needs: a fixed part, so that
// a rewrite never takes the last megabytes that other programs (logs,
// databases) count on, and a part that grows with the rewrite, for the file
// system's own blocks and the estimate's slack.
inline constexpr std::uint64_t kFreeSpaceMargin = 16ull << 20;
inline constexpr std::uint64_t kFreeSpaceMarginShare = 64;  // 1/64 of what is written

// Bytes that rewriting every entry of `source` writes into the new archive,
// stored: contents, local headers, central directory, Zip64 fields and end
// records, reckoned from the central directory alone.
std::uint64_t RewriteSize(const ZipReader& source);

// Bytes that a new entry of `size` bytes named `name` adds to a rewrite.
std::uint64_t NewEntrySize(std::string_view name, std::uint64_t size);

// A run that holds finished rewrites back for a later commit sets this: when
// a rewrite does not fit in the free space, the held rewrites (whose new
// files take space until their old archives are gone) are committed first,
// and the space is looked at again, so that holding commits back never
// refuses an archive that committing each at once would take. It returns
// whether it committed anything. Empty: nothing is held.
using MakeRoomForRewrite = std::function<bool()>;
void SetMakeRoomForRewrite(MakeRoomForRewrite make_room);

// Raises a Failure of kind kArchiveUnsafe, naming the archive (and the entry),
// when an entry or the whole rewrite is a decompression bomb (see the bounds
// above), and when the
// rewrite plus `bytes_reserved` plus the margin do not fit in the free space
// of the file system that holds `fd_on_file_system`. `bytes_reserved` counts
// the new content a rewrite adds besides the entries, and whatever other
// pending writes on that file system (temporary files not yet renamed) will
// take. Nothing is read but the central directory, and nothing is written.
void RefuseUnboundedRewrite(const ZipReader& source, int fd_on_file_system, std::uint64_t bytes_reserved = 0);
