// A rewrite stores every entry uncompressed, so it must know before it
// writes anything that the result is bounded: through the real binary, a
// decompression bomb is refused, and so is a rewrite that would not fit on
// its file system; real pages pass both bounds.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "support/zip_archives.h"
#include "util/zip/reader.h"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Made by tests/data/bounds/make_bounds_fixtures.py.
const fs::path kBounds = fs::path(VELTRANE_TEST_DATA_DIR) / "bounds";

// A file system of its own, small, mounted for the test and gone with it.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("veltrane-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// A blank A4 page at 300 dpi as an uncompressed 24-bit BMP (26 MB of white),
// deflated to some 25 KB: about 1,000 times smaller, as scans of empty
// pages are. One JPEG-like page besides.
constexpr char kBlankPageArchive[] = R"(
import struct, sys, zipfile
width, height = 2480, 3508
pixels = b'\xff' * (width * 3 * height)
header = b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54)
header += struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 11811, 11811, 0, 0)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo('001.bmp', (2020, 1, 1, 0, 0, 0)), header + pixels, zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo('002.jpg', (2020, 1, 1, 0, 0, 0)), b'\xff\xd8\xff\xe0' + bytes(range(256)) * 64)
)";

TEST(EndToEndEntryBounds, ADecompressionBombIsRefusedBeforeAnythingIsWritten) {
  const fs::path bomb = kBounds / "zeros-4x1GiB-bzip2.cbz";
  ASSERT_LT(fs::file_size(bomb), 8192u) << "four gibibytes of zeros in a few kilobytes";
  const std::uint64_t compressed = ZipReader(bomb.string()).entries().front().compressed_size;
  const std::string refusal = "book.cbz: entry \"pages/001.bmp\" would expand from " + std::to_string(compressed) +
                              " to 1073741824 bytes, more than 1000 times its compressed size: refused as a "
                              "decompression bomb; left untouched";
  struct Case {
    std::vector<std::string> options;
    std::string failure;  // after "T : "
  };
  const Case cases[] = {
      {{"--title", "T"}, "ZIP 파일 업데이트 오류: " + refusal},
      {{"--fix-arc-path"}, "아카이브 구조 변경 중 오류 발생: " + refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    TempFolder tmp;
    fs::copy_file(bomb, tmp.path() / "book.cbz");
    std::vector<std::string> args = {"--in", "book.cbz"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Veltrane(args, tmp.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("T : " + c.failure + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(tmp.path() / "book.cbz"), ReadFile(bomb));
    EXPECT_FALSE(PathExists(tmp / "book.cbz.tmp"));
  }
}

// Eight entries of 192 MiB of zeros, each within the bound of one entry: the
// archive as a whole would expand from some 2 KB to 1.5 GiB.
TEST(EndToEndEntryBounds, AnArchiveThatWouldExpandAHundredfoldPastOneGibibyteIsRefused) {
  const fs::path bomb = kBounds / "zeros-8x192MiB-bzip2.cbz";
  const std::string size = std::to_string(fs::file_size(bomb));
  const std::string refusal_start = "book.cbz: its rewrite would expand it from " + size + " to ";
  const std::string refusal_end =
      " bytes, more than 100 times its size: refused as a decompression bomb; left untouched";
  struct Case {
    std::vector<std::string> options;
    std::string failure;  // after "T : "
  };
  const Case cases[] = {
      {{"--title", "T"}, "ZIP 파일 업데이트 오류: "},
      {{"--fix-arc-path"}, "아카이브 구조 변경 중 오류 발생: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    TempFolder tmp;
    fs::copy_file(bomb, tmp.path() / "book.cbz");
    std::vector<std::string> args = {"--in", "book.cbz"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = Veltrane(args, tmp.path());
    EXPECT_EQ(run.status, 1);
    const std::size_t start = run.out.find("T : " + c.failure + refusal_start);
    ASSERT_NE(start, std::string::npos) << run.out;
    // What it would write: the eight entries' contents, and their headers.
    const std::size_t number = start + 4 + c.failure.size() + refusal_start.size();
    const std::size_t number_end = run.out.find(refusal_end + "\n", number);
    ASSERT_NE(number_end, std::string::npos) << run.out;
    const std::uint64_t written = std::stoull(run.out.substr(number, number_end - number));
    EXPECT_GT(written, 8 * (192ull << 20));
    EXPECT_LT(written, 8 * (192ull << 20) + 4096);
    EXPECT_EQ(ReadFile(tmp.path() / "book.cbz"), ReadFile(bomb));
    EXPECT_FALSE(PathExists(tmp / "book.cbz.tmp"));
  }
}

// Pages like those of real comics, deflated as tightly as zip tools can
// (tests/data/bounds/make_real_pages.py): even BMP line art, the most
// compressible kind, expands less than half as much as the whole-archive
// bound allows, and every archive is tagged.
TEST(EndToEndEntryBounds, RealPagesStayFarBelowTheWholeArchiveBound) {
  TempFolder tmp;
  fs::create_directory(tmp.path() / "lib");
  const RunResult made =
      RunProgram({"python3", (kBounds / "make_real_pages.py").string(), (tmp.path() / "lib").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::string> archives;
  for (const auto& entry : fs::directory_iterator(tmp.path() / "lib")) {
    const std::string name = entry.path().filename().string();
    archives.push_back(name);
    std::uint64_t expanded = 0;
    const ZipReader reader(entry.path().string());
    for (const ZipEntry& page : reader.entries()) expanded += page.uncompressed_size;
    const double ratio = static_cast<double>(expanded) / static_cast<double>(fs::file_size(entry.path()));
    EXPECT_LT(ratio, 50.0) << name;
    EXPECT_GT(ratio, 1.0) << name;
  }
  EXPECT_EQ(archives.size(), 6u);

  const RunResult run = Veltrane({"--root", "lib", "--title", "T"}, tmp.path());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string& name : archives) {
    const std::vector<ReadEntry> entries = ReadZip(tmp.path() / "lib" / name);
    ASSERT_FALSE(entries.empty()) << name;
    EXPECT_EQ(entries.back().name, "ComicInfo.xml") << name;
  }
}

TEST(EndToEndEntryBounds, ARewriteBeyondTheFreeSpaceIsRefusedWhileRealPagesPass) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempFolder tmp;
  const SmallFileSystem disk(tmp.path() / "disk", "64m");
  if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
  // 100 MiB of zeros: within the bomb bounds, beyond this disk.
  const fs::path big = tmp.path() / "disk/big.cbz";
  fs::copy_file(kBounds / "zeros-100MiB-bzip2.cbz", big);
  const RunResult made = RunPython(kBlankPageArchive, {tmp / "disk/pages.cbz"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string before = ReadFile(big);

  const RunResult run = Veltrane({"--root", "disk", "--title", "T"}, tmp.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("T : ZIP 파일 업데이트 오류: disk/big.cbz: its rewrite needs "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" bytes free; left untouched\n"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(big), before);
  EXPECT_FALSE(PathExists(big.string() + ".tmp"));

  // The blank page is some 1,000 times its compressed size, but far from the
  // bomb's size bound, and it fits.
  const std::vector<ReadEntry> pages = ReadZip(tmp.path() / "disk/pages.cbz");
  EXPECT_EQ(Names(pages), (std::vector<std::string>{"001.bmp", "002.jpg", "ComicInfo.xml"}));
  EXPECT_TRUE(UnzipTestPasses(tmp.path() / "disk/pages.cbz"));
}

// Ten archives of 4 MiB of incompressible pages on a disk with 27 MiB free:
// each rewrite needs its 4 MiB and the margin of 16 MiB, so one at a time
// every archive fits; a batch whose new files wait for their commit would
// run out after two, unless it commits them first when space runs short.
TEST(EndToEndEntryBounds, ABatchTakesEveryArchiveThatOneAtATimeTakes) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  constexpr int kArchives = 10;
  std::mt19937 random(7);
  std::string noise(4u << 20, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  for (const bool one_at_a_time : {true, false}) {
    SCOPED_TRACE(one_at_a_time ? "--in, one at a time" : "--root, in batches");
    TempFolder tmp;
    const SmallFileSystem disk(tmp.path() / "disk", "67m");
    if (!disk.mounted()) GTEST_SKIP() << "no file system can be mounted here";
    std::vector<ZipToMake> archives;
    for (int i = 0; i < kArchives; ++i) {
      archives.push_back({tmp.path() / "disk" / ("book" + std::to_string(i) + ".cbz"), {{"001.jpg", noise}}});
    }
    MakeZips(archives);

    if (one_at_a_time) {
      for (const ZipToMake& archive : archives) {
        const RunResult run = Veltrane({"--in", archive.path.string(), "--title", "T"}, tmp.path());
        EXPECT_EQ(run.status, 0) << run.out;
      }
    } else {
      // The lines of the archives committed early come out in their place,
      // as archive after archive, in the order the folder lists them.
      std::vector<std::string> expected = {"입력 폴더: disk"};
      for (const auto& entry : fs::directory_iterator(tmp.path() / "disk")) {
        const std::string archive = "disk/" + entry.path().filename().string();
        for (const char* line : {"파일 발견: ", "comicinfo.xml 없음: ", "ComicInfo.xml 생성됨: "}) {
          expected.push_back(line + archive);
        }
      }
      const RunResult run = Veltrane({"--root", "disk", "--title", "T"}, tmp.path());
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(LogMessages(run.out), expected);
    }
    for (const ZipToMake& archive : archives) {
      EXPECT_EQ(Names(ReadZip(archive.path)), (std::vector<std::string>{"001.jpg", "ComicInfo.xml"})) << archive.path;
      EXPECT_FALSE(PathExists(archive.path.string() + ".tmp"));
    }
  }
}

}  // namespace
