// Archives whose entries share stored bytes are refused by the rewrite and
// by flattening before anything is written. The archives are laid out byte
// by byte here, since no ordinary writer makes them.
#include "util/zip/overlap_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "app/archive_by_path.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/veltrane_runs.h"
#include "util/archive/list_entries.h"
#include "util/archive/read_entry.h"
#include "util/flatten/flatten_archive.h"
#include "util/rewrite/add_entry.h"
#include "util/zip/reader.h"

using namespace test_support;

namespace {

// `width` little-endian bytes of `value`; bytes beyond its eight are zero.
void Put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(i < 8 ? static_cast<char>(value >> (8 * i)) : '\0');
}

// One entry's content as it is stored.
struct Body {
  std::string data;  // stored bytes
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;  // content size
};

Body StoredBody(const std::string& content) {
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  return {content, 0, crc, content.size()};
}

Body DeflatedZeros(std::size_t size) {
  const std::string content(size, '\0');
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, size), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  Body body = StoredBody(content);
  body.data = out;
  body.method = 8;
  return body;
}

// A local header; `extra_length` bytes are declared after the name (the
// caller appends what they cover).
std::string LocalHeader(const std::string& name, const Body& body, std::size_t extra_length = 0) {
  std::string out;
  Put(out, 0x04034b50, 4);
  Put(out, 20, 2);
  Put(out, 0, 2);
  Put(out, body.method, 2);
  Put(out, 0, 4);  // time and date
  Put(out, body.crc, 4);
  Put(out, body.data.size(), 4);
  Put(out, body.size, 4);
  Put(out, name.size(), 2);
  Put(out, extra_length, 2);
  return out + name;
}

std::string CentralRecord(const std::string& name, const Body& body, std::uint64_t offset) {
  std::string out;
  Put(out, 0x02014b50, 4);
  Put(out, 20, 2);
  Put(out, 20, 2);
  Put(out, 0, 2);
  Put(out, body.method, 2);
  Put(out, 0, 4);
  Put(out, body.crc, 4);
  Put(out, body.data.size(), 4);
  Put(out, body.size, 4);
  Put(out, name.size(), 2);
  Put(out, 0, 12);  // extra and comment lengths, disk, attributes
  Put(out, offset, 4);
  return out + name;
}

// Appends the central directory and the end record to the stored entries.
std::string Finish(const std::string& entries, const std::vector<std::string>& records) {
  std::string directory;
  for (const auto& record : records) directory += record;
  std::string out = entries + directory;
  Put(out, 0x06054b50, 4);
  Put(out, 0, 4);
  Put(out, records.size(), 2);
  Put(out, records.size(), 2);
  Put(out, directory.size(), 4);
  Put(out, entries.size(), 4);
  Put(out, 0, 2);
  return out;
}

// Two entries a.jpg and b.jpg one after the other, listed as given.
std::string TwoEntries(bool b_listed_first) {
  const Body a = StoredBody("AAAA"), b = StoredBody("BBBB");
  const std::string local = LocalHeader("a.jpg", a) + a.data + LocalHeader("b.jpg", b) + b.data;
  const std::string record_a = CentralRecord("a.jpg", a, 0), record_b = CentralRecord("b.jpg", b, 39);
  return Finish(local, b_listed_first ? std::vector{record_b, record_a} : std::vector{record_a, record_b});
}

// The same deflated entry of `size` zero bytes listed `copies` times under
// the names p/page000.jpg, p/page001.jpg, ...
// With `wrong_crc` every record declares a checksum the content does not
// have, so that only reading the whole entry would show it.
std::string OverlapBomb(int copies, std::size_t size, bool wrong_crc = false) {
  Body body = DeflatedZeros(size);
  if (wrong_crc) body.crc ^= 1;
  const std::string local = LocalHeader("p/page000.jpg", body) + body.data;
  std::vector<std::string> records;
  for (int i = 0; i < copies; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p/page%03d.jpg", i);
    records.push_back(CentralRecord(name, body, 0));
  }
  return Finish(local, records);
}

// a.jpg's local extra field covers the whole of b.jpg, whose header and
// data lie inside it; a.jpg's data follows. Both read correctly, and only
// the local header's lengths show that a.jpg's stored span holds b.jpg.
std::string QuotedEntry() {
  const Body a = StoredBody("AAAA"), b = StoredBody("BBBB");
  const std::string inner = LocalHeader("b.jpg", b) + b.data;
  const std::string local = LocalHeader("a.jpg", a, inner.size()) + inner + a.data;
  return Finish(local, {CentralRecord("a.jpg", a, 0), CentralRecord("b.jpg", b, 35)});
}

// `count` one-byte stored entries e00000, e00001, ... side by side; the last
// record points at the middle entry's header.
std::string ManyEntriesLastOverlapping(int count) {
  std::string local;
  std::vector<std::string> records;
  std::uint64_t middle = 0;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "e%05d", i);
    const Body body = StoredBody(std::string(1, static_cast<char>(i)));
    if (i == count / 2) middle = local.size();
    records.push_back(CentralRecord(name, body, i == count - 1 ? middle : local.size()));
    local += LocalHeader(name, body) + body.data;
  }
  return Finish(local, records);
}

TEST(RefuseOverlappingEntries, AcceptsDisjointEntriesAndNamesTheFirstTwoThatShareBytes) {
  struct Case {
    const char* what;
    std::string archive;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"entries side by side", TwoEntries(false), ""},
      {"listed in another order than stored", TwoEntries(true), ""},
      {"one entry listed 3 times", OverlapBomb(3, 1000),
       "\"p/page000.jpg\" (entry 1) and \"p/page001.jpg\" (entry 2) are stored over the same bytes"},
      {"an entry inside another's local extra field", QuotedEntry(),
       "\"a.jpg\" (entry 1) and \"b.jpg\" (entry 2) are stored over the same bytes"},
      {"65,535 records, the last over the middle one", ManyEntriesLastOverlapping(65535),
       "\"e32767\" (entry 32768) and \"e65534\" (entry 65535) are stored over the same bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "book.cbz";
    WriteFile(archive, c.archive);
    const ZipReader reader(archive);
    if (c.error.empty()) {
      EXPECT_NO_THROW(RefuseOverlappingEntries(reader));
      continue;
    }
    try {
      RefuseOverlappingEntries(reader);
      ADD_FAILURE() << "accepted";
    } catch (const FailureError& error) {
      EXPECT_EQ(error.failure().kind, FailureKind::kZipUnreadable);
      EXPECT_EQ(error.failure().subject, archive);
      EXPECT_EQ(std::string(error.what()), archive + ": entries " + c.error + "; the archive is left as it is");
    }
  }
}

// The bomb of 100 listings of one 10 MB deflated entry: both rewrites refuse
// it before a temporary file exists; listing and reading one entry still work.
TEST(RefuseOverlappingEntries, TheRewriteAndFlatteningLeaveABombByteForByte) {
  struct Case {
    const char* what;
    bool (*operation)(const std::string&);
    std::string prefix;
  };
  const Case cases[] = {
      {"rewrite", [](const std::string& a) { return AddFileToZip(a, "ComicInfo.xml", "<ComicInfo/>"); },
       "ZIP 파일 업데이트 오류: "},
      {"flattening", FlattenZipArchive, "아카이브 구조 변경 중 오류 발생: "},
  };
  const std::string bomb = OverlapBomb(100, 10 << 20);
  ASSERT_LT(bomb.size(), 40000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "bomb.cbz";
    WriteFile(archive, bomb);
    testing::internal::CaptureStdout();
    const bool result = c.operation(archive);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(result);
    EXPECT_NE(log.find(" : " + c.prefix + archive +
                       ": entries \"p/page000.jpg\" (entry 1) and \"p/page001.jpg\" (entry 2) "
                       "are stored over the same bytes; the archive is left as it is\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadFile(archive), bomb);
    EXPECT_FALSE(PathExists(archive + ".tmp"));
    EXPECT_EQ(GetZipContentList(archive).size(), 100u);
    EXPECT_EQ(GetZippedFileByte(archive, "p/page042.jpg"), std::string(10 << 20, '\0'));
  }
}

// The real binary refuses the bomb in both stages before reading any entry,
// logs the failure and ends with 1. The records' checksums are wrong: a
// stage that inflated the 1,000 MiB of pages before the overlap check would
// fail on the first checksum instead.
TEST(RefuseOverlappingEntries, TheBinaryRefusesTheBombBeforeReadingAnEntry) {
  TempFolder dir;
  const std::string bomb = OverlapBomb(100, 10 << 20, true);
  WriteFile(dir / "bomb.cbz", bomb);
  const RunResult run = Veltrane({"--in", "bomb.cbz", "--fix-arc-path", "--title", "T"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string names =
      "bomb.cbz: entries \"p/page000.jpg\" (entry 1) and \"p/page001.jpg\" (entry 2) are stored "
      "over the same bytes; the archive is left as it is\n";
  EXPECT_NE(run.out.find("\nT : 아카이브 구조 변경 중 오류 발생: " + names), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nT : ZIP 파일 업데이트 오류: " + names), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir / "bomb.cbz"), bomb);
  EXPECT_FALSE(PathExists(dir / "bomb.cbz.tmp"));
}

}  // namespace
