#include "util/rewrite/rewrite_bounds.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/archive_by_path.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "util/failure.h"
#include "util/rewrite/add_entry.h"
#include "util/unique_fd.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Writes a stored entry of `stored` zero bytes that declares `declared`
// bytes of content: only the central directory says so, which is all that
// the bounds read.
constexpr char kDeclaringArchive[] = R"(
import struct, sys, zipfile
path, stored, declared = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with zipfile.ZipFile(path, 'w') as z:
    z.writestr(zipfile.ZipInfo('pages/001.bmp', (2020, 1, 1, 0, 0, 0)), bytes(stored))
data = bytearray(open(path, 'rb').read())
central = data.index(b'PK\x01\x02')
struct.pack_into('<I', data, central + 24, declared)
open(path, 'wb').write(data)
)";

void MakeDeclaringArchive(const fs::path& path, std::uint64_t stored, std::uint64_t declared) {
  const RunResult run = RunPython(kDeclaringArchive, {path.string(), std::to_string(stored), std::to_string(declared)});
  ASSERT_EQ(run.status, 0) << run.err;
}

// The bounds as a rewrite in `folder` applies them; the failure's text, or
// "" when the rewrite may go ahead.
std::string Refusal(const fs::path& archive, std::uint64_t reserved = 0) {
  ZipReader source(archive.string());
  const UniqueFd folder(::open(archive.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  try {
    RefuseUnboundedRewrite(source, folder.get(), reserved);
  } catch (const FailureError& error) {
    EXPECT_EQ(error.failure().kind, FailureKind::kArchiveUnsafe);
    return error.what();
  }
  return "";
}

constexpr std::uint64_t MiB = 1 << 20;

TEST(EntryBounds, ABombDeclaresMoreThanBothBounds) {
  struct Case {
    std::uint64_t stored;
    std::uint64_t declared;
    bool bomb;
  };
  const Case cases[] = {
      {1, 256 * MiB, false},                   // a huge ratio, but not above the size bound
      {1, 256 * MiB + 1, true},                // above both
      {300 * 1024, 300 * 1024 * 1000, false},  // 300 MiB, exactly 1000 times as much
      {300 * 1024, 300 * 1024 * 1000 + 1, true},
      {26 * MiB, 26 * MiB, false},  // a blank page stored
      {0, 257 * MiB, true},         // nothing compressed at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " -> " + std::to_string(c.declared));
    TempFolder tmp;
    const fs::path archive = tmp.path() / "a.cbz";
    MakeDeclaringArchive(archive, c.stored, c.declared);
    const std::string refusal = Refusal(archive);
    if (c.bomb) {
      EXPECT_EQ(refusal, archive.string() + ": entry \"pages/001.bmp\" would expand from " + std::to_string(c.stored) +
                             " to " + std::to_string(c.declared) +
                             " bytes, more than 1000 times its compressed size: refused as a decompression bomb; "
                             "left untouched");
    } else {
      EXPECT_EQ(refusal, "");
    }
  }
}

// What other pending writes reserve counts against the free space as much
// as the rewrite itself.
// Writes one stored entry of zeros per pair of arguments "stored:declared",
// each declaring its own size in the central directory.
constexpr char kDeclaringEntries[] = R"(
import struct, sys, zipfile
path, pairs = sys.argv[1], [tuple(map(int, a.split(':'))) for a in sys.argv[2:]]
with zipfile.ZipFile(path, 'w') as z:
    for index, (stored, _) in enumerate(pairs):
        z.writestr(zipfile.ZipInfo('%03d.bmp' % index, (2020, 1, 1, 0, 0, 0)), bytes(stored))
data = bytearray(open(path, 'rb').read())
central = data.index(b'PK\x01\x02', len(data) - 22 - 64 * len(pairs))
for _, declared in pairs:
    struct.pack_into('<I', data, central + 24, declared)
    central += 46 + struct.unpack_from('<HHH', data, central + 28)[0] + sum(struct.unpack_from('<HH', data, central + 30))
open(path, 'wb').write(data)
)";

// The whole rewrite against the archive's size: refused only when it would
// write more than 100 times the archive's size and more than 1 GiB in all,
// however the entries share the expansion.
TEST(EntryBounds, AWholeArchiveBombWritesAHundredfoldAndMoreThanAGibibyte) {
  struct Case {
    std::vector<std::string> entries;  // stored:declared
    bool bomb;
  };
  const std::string small = "1024:" + std::to_string(250 * MiB);  // 250 MiB from 1 KiB
  const std::string middling = std::to_string(MiB) + ":" + std::to_string(250 * MiB);
  const Case cases[] = {
      {{small, small, small, small}, false},                       // 1000 MiB: not above 1 GiB
      {{small, small, small, small, small}, true},                 // 1250 MiB from a few KiB
      {{middling, middling, middling, middling, middling}, true},  // 1250 MiB from 5 MiB: 250 times
      // 1250 MiB from 17 MiB: 74 times, below the ratio.
      {{middling, middling, middling, middling, middling, std::to_string(12 * MiB) + ":" + std::to_string(12 * MiB)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.entries));
    TempFolder tmp;
    const fs::path archive = tmp.path() / "a.cbz";
    std::vector<std::string> arguments = {archive.string()};
    arguments.insert(arguments.end(), c.entries.begin(), c.entries.end());
    const RunResult made = RunPython(kDeclaringEntries, arguments);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string refusal = Refusal(archive);
    if (c.bomb) {
      EXPECT_EQ(refusal.rfind(archive.string() + ": its rewrite would expand it from " +
                                  std::to_string(fs::file_size(archive)) + " to ",
                              0),
                0u)
          << refusal;
      EXPECT_TRUE(
          refusal.ends_with(" bytes, more than 100 times its size: refused as a decompression bomb; left "
                            "untouched"))
          << refusal;
    } else {
      EXPECT_EQ(refusal, "");
    }
  }
}

TEST(EntryBounds, TheRewriteAndWhatIsReservedMustFitWithTheMargin) {
  TempFolder tmp;
  const fs::path archive = tmp.path() / "a.cbz";
  MakeZip(archive, {{"001.jpg", "page"}});
  struct statvfs space {};
  ASSERT_EQ(::statvfs(tmp.path().c_str(), &space), 0);
  const std::uint64_t free = std::uint64_t{space.f_bavail} * space.f_frsize;
  ASSERT_GT(free, 2 * kFreeSpaceMargin) << "too little free space to test with";

  EXPECT_EQ(Refusal(archive), "");
  EXPECT_EQ(Refusal(archive, free / 2), "");
  EXPECT_NE(Refusal(archive, free).find(": its rewrite needs "), std::string::npos);
  // Only the margin on top of the rewrite: refused all the same.
  const std::string refusal = Refusal(archive, free - kFreeSpaceMargin);
  EXPECT_TRUE(refusal.starts_with(archive.string() + ": its rewrite needs ")) << refusal;
  EXPECT_NE(refusal.find(" bytes free; left untouched"), std::string::npos) << refusal;
  // Sums that pass 2^64 do not wrap round to a small number.
  EXPECT_NE(Refusal(archive, ~std::uint64_t{0}), "");
}

// The estimate must never fall short of what a rewrite writes, or the free
// space check lets through a rewrite that fills the disk.
TEST(EntryBounds, RewriteSizeIsNeverLessThanWhatTheRewriteWrites) {
  const std::vector<std::vector<Entry>> archives = {
      {},
      {{"001.jpg", "page one", kDeflated}, {"002.jpg", "page two"}},
      {{"폴더/그림 001.jpg", std::string(5000, 'x'), kDeflated}, {"dir/", ""}},
      {{"\x81\x82.jpg", "legacy", kStored, true}},
  };
  const std::string document = "<ComicInfo><Title>T</Title></ComicInfo>";
  for (const auto& entries : archives) {
    TempFolder tmp;
    const fs::path archive = tmp.path() / "a.cbz";
    MakeZip(archive, entries);
    const std::uint64_t estimate = RewriteSize(ZipReader(archive.string()));
    ASSERT_TRUE(AddFileToZip(archive.string(), "ComicInfo.xml", document));
    EXPECT_LE(fs::file_size(archive), estimate + NewEntrySize("ComicInfo.xml", document.size()))
        << entries.size() << " entries";
  }
}

}  // namespace
