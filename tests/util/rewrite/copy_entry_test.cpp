#include "util/rewrite/copy_entry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "support/zip_headers.h"

using namespace test_support;

namespace {

// The copy hands the source's CRC-32 to the writer instead of computing it
// again; that is sound only because the reader verifies it on the bytes it
// streams. An entry whose content disagrees with its CRC-32 must therefore
// never end up in a finished archive: the copy fails, and the writer then
// refuses to finish.
TEST(CopyZipEntry, CopiesVerifiedContentAndNeverFinishesAroundABadEntry) {
  struct Case {
    const char* what;
    int method;
    bool damage;  // one byte of the entry's data changed in the source archive
  };
  const Case cases[] = {
      {"stored, intact", 0, false},
      {"deflated, intact", 8, false},
      {"stored, one content byte changed", 0, true},
      {"deflated, one compressed byte changed", 8, true},
  };
  std::string page;
  for (int i = 0; i < 40000; ++i) page += static_cast<char>('A' + (i * 7 + i / 13) % 26);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string source_path = dir / "source.cbz";
    MakeZip(source_path, {{"cover.jpg", "cover", 0}, {"page.jpg", page, c.method}});
    if (c.damage) {
      std::string bytes = ReadFile(source_path);
      // The second entry's data begins after both local headers and the first content.
      const std::size_t at = 30 + 9 + 5 + 30 + 8 + 100;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
      WriteFile(source_path, bytes);
    }
    const std::string target_path = dir / "target.cbz";
    const int fd = ::open(target_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    bool copied = false;
    bool finished = false;
    std::string error;
    {
      ZipReader source(source_path);
      ZipWriter target(fd, target_path);
      try {
        CopyZipEntry(source, 0, target, "cover.jpg");
        CopyZipEntry(source, 1, target, "page.jpg");
        copied = true;
      } catch (const FailureError& failure) {
        error = failure.what();
      }
      // Finishing inside the entry left open is a fault of the caller.
      try {
        target.Finish();
        finished = true;
      } catch (const std::logic_error&) {
      }
    }
    ::close(fd);
    EXPECT_EQ(copied, !c.damage) << error;
    EXPECT_EQ(finished, !c.damage);
    if (c.damage) {
      EXPECT_NE(error.find(source_path), std::string::npos) << error;
      EXPECT_NE(error.find("page.jpg"), std::string::npos) << error;
      continue;
    }
    const ParsedArchive parsed = ParseArchive(target_path);
    ASSERT_EQ(parsed.entries.size(), 2u);
    for (const ParsedEntry& e : parsed.entries) {
      EXPECT_EQ(e.local_crc, e.content_crc) << e.name;
      EXPECT_EQ(e.crc, e.content_crc) << e.name;
    }
    EXPECT_EQ(IndependentReaderComplaints(target_path), std::vector<std::string>{});
    EXPECT_EQ(ZipReader(target_path).ReadEntry(1), page);
  }
}

}  // namespace
