// Entries and offsets beyond the classic 2 GiB limit. The archive written
// here is over 4 GiB, so the test runs only when VELTRANE_LARGE_TESTS is set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "support/zip_headers.h"
#include "util/zip/reader.h"
#include "util/zip/writer.h"

using namespace test_support;

namespace {

std::string Le64(std::uint64_t value) {
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(value >> (8 * i));
  return bytes;
}

TEST(ZipWriterLarge, Zip64FieldsExactlyWhereClassicFieldsCannotHoldTheValue) {
  if (!std::getenv("VELTRANE_LARGE_TESTS")) GTEST_SKIP() << "set VELTRANE_LARGE_TESTS=1 to write a 4 GiB archive";
  TempFolder dir;
  const std::string archive = dir / "large.cbz";
  // The first size is the smallest whose local header needs the Zip64 size
  // field (size * 1.05 > 2147483647) while its central record does not; the
  // second, 2.25 GiB, puts the header after it beyond 4 GiB.
  const std::uint64_t near_limit = 2045222521, over_limit = 2415919104;
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    ZipWriter writer(fd, archive);
    const std::string zeros(1 << 20, '\0');
    for (const auto& [name, size] : {std::pair{"near.bin", near_limit}, std::pair{"over.bin", over_limit}}) {
      writer.BeginEntry(name, size);
      for (std::uint64_t left = size; left > 0;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        writer.Write(std::span<const char>(zeros.data(), piece));
        left -= piece;
      }
      writer.EndEntry();
    }
    writer.AddEntry("after.txt", "beyond 4 GiB");
    writer.Finish();
  }
  ::close(fd);

  const ParsedArchive parsed = ParseArchive(archive);
  ASSERT_EQ(parsed.entries.size(), 3u);
  const ParsedEntry &near = parsed.entries[0], &over = parsed.entries[1], &after = parsed.entries[2];
  // near.bin: Zip64 size field in the local header only.
  EXPECT_EQ(near.local_extra, std::string("\x01\x00\x10\x00", 4) + Le64(near_limit) + Le64(near_limit));
  EXPECT_EQ(near.local_uncompressed, 0xFFFFFFFFu);
  EXPECT_EQ(near.local_compressed, 0xFFFFFFFFu);
  EXPECT_EQ(near.extra, "");
  EXPECT_EQ(near.uncompressed, near_limit);
  EXPECT_EQ(near.local_offset_field, 0u);
  // over.bin: sizes in both Zip64 fields; its header offset still fits.
  EXPECT_EQ(over.local_extra, std::string("\x01\x00\x10\x00", 4) + Le64(over_limit) + Le64(over_limit));
  EXPECT_EQ(over.extra, std::string("\x01\x00\x10\x00", 4) + Le64(over_limit) + Le64(over_limit));
  EXPECT_EQ(over.uncompressed, 0xFFFFFFFFu);
  EXPECT_EQ(over.compressed, 0xFFFFFFFFu);
  EXPECT_LT(over.local_offset_field, 0x7FFFFFFFu);
  // after.txt: small, but its header lies beyond 4 GiB: only the offset moves.
  EXPECT_EQ(after.local_extra, "");
  EXPECT_EQ(after.extra, std::string("\x01\x00\x08\x00", 4) + Le64(after.local_offset));
  EXPECT_GT(after.local_offset, 0xFFFFFFFFu);
  EXPECT_EQ(after.local_offset_field, 0xFFFFFFFFu);
  EXPECT_EQ(after.uncompressed, 12u);
  for (const ParsedEntry& e : parsed.entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.made_by, 0x032D);
    EXPECT_EQ(e.version_needed, 45);
    EXPECT_EQ(e.local_version_needed, 45);
    EXPECT_EQ(e.crc, e.content_crc);
    EXPECT_EQ(e.local_crc, e.content_crc);
  }
  // The central directory starts beyond 4 GiB: Zip64 end records, and the
  // classic record's offset capped.
  ASSERT_TRUE(parsed.has_zip64_end);
  EXPECT_EQ(parsed.zip64_count, 3u);
  EXPECT_EQ(parsed.end_count, 3);
  EXPECT_EQ(parsed.end_directory_offset, 0xFFFFFFFFu);
  EXPECT_EQ(parsed.end_directory_size, parsed.zip64_directory_size);

  ZipReader reader(archive);
  ASSERT_EQ(reader.entries().size(), 3u);
  EXPECT_EQ(reader.entries()[1].uncompressed_size, over_limit);
  EXPECT_EQ(reader.ReadEntry(2), "beyond 4 GiB");
  EXPECT_EQ(IndependentReaderComplaints(archive), std::vector<std::string>{});
}

}  // namespace
