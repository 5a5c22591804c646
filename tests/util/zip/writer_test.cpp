/*
 * Writes archives with ZipWriter into a temporary folder and checks the result from several sides:
 * ParseArchive exposes the raw header fields, IndependentReaderComplaints and Python's zipfile
 * read the archive again, and zlib supplies expected CRC-32 values. Each test opens the descriptor
 * itself and hands it over with the path, which error messages must name. Entries are added whole
 * with AddEntry or streamed with BeginEntry, Write and EndEntry; Finish comes last, once. Several
 * tests break these rules and check which exception results.
 */
#include "util/zip/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "support/zip_headers.h"

using namespace test_support;

namespace {

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable changes, because setenv and unsetenv
  // may invalidate the pointer from getenv. A variable that was absent stays nullopt, so the
  // destructor unsets it again and does not leave it empty.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // A bare pointer that the destructor uses again, so the name must outlive the object, as a
  // string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

struct Written {
  std::string name;
  std::string content;
};

void WriteArchive(const std::string& path, const std::vector<Written>& entries) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ZipWriter writer(fd, path);
  for (const auto& entry : entries) writer.AddEntry(entry.name, entry.content);
  writer.Finish();
  ::close(fd);
}

std::uint32_t ZlibCrc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// 2023-11-14 22:13:20 UTC in the MS-DOS fields.
constexpr std::uint16_t kFixedTime = (22 << 11) | (13 << 5) | (20 / 2);
// MS-DOS dates count years from 1980 and times count seconds in twos. The year is therefore stored
// as 43 and the date is 0x576E; second 20 is stored as 10 and the time is 0xB1AA.
constexpr std::uint16_t kFixedDate = ((2023 - 1980) << 9) | (11 << 5) | 14;

TEST(ZipWriter, WritesTheFixedFieldValuesForEveryEntry) {
  TempFolder dir;
  // The same moment as kFixedTime and kFixedDate. It must be set before WriteArchive runs, or the
  // time fields could not be predicted.
  ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
  const std::string archive = dir / "out.cbz";
  struct Case {
    Written entry;
    std::uint16_t flags;
    std::uint32_t attributes;
  };
  // A name ending in a slash has its own attributes, a name outside ASCII sets flag 0x0800, empty
  // content is still an entry, and dup.jpg comes twice to show that neither copy replaces the
  // other.
  const std::vector<Case> cases = {
      {{"page001.jpg", std::string(5000, 'x') + "tail"}, 0, 0x01800000},
      {{"img/", ""}, 0, 0x41FD0010},
      {{"img/그림 표지.png", "\x89PNG\r\n\x1a\n"}, 0x0800, 0x01800000},
      {{"empty.txt", ""}, 0, 0x01800000},
      {{"dup.jpg", "first"}, 0, 0x01800000},
      {{"dup.jpg", "second"}, 0, 0x01800000},
      {{"ComicInfo.xml", "<ComicInfo/>"}, 0, 0x01800000},
  };
  std::vector<Written> entries;
  for (const auto& c : cases) entries.push_back(c.entry);
  WriteArchive(archive, entries);

  const ParsedArchive parsed = ParseArchive(archive);
  ASSERT_EQ(parsed.entries.size(), cases.size());
  std::uint64_t expected_offset = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ParsedEntry& e = parsed.entries[i];
    const Written& w = cases[i].entry;
    SCOPED_TRACE(w.name);
    EXPECT_EQ(e.name, w.name);
    // High byte 3 and low byte 0x14, which Python prints below as create_system 3 and
    // create_version 20.
    EXPECT_EQ(e.made_by, 0x0314);
    EXPECT_EQ(e.version_needed, 20);
    EXPECT_EQ(e.local_version_needed, 20);
    EXPECT_EQ(e.flags, cases[i].flags);
    EXPECT_EQ(e.local_flags, cases[i].flags);
    EXPECT_EQ(e.method, 0);
    EXPECT_EQ(e.local_method, 0);
    EXPECT_EQ(e.time, kFixedTime);
    EXPECT_EQ(e.local_time, kFixedTime);
    EXPECT_EQ(e.date, kFixedDate);
    EXPECT_EQ(e.local_date, kFixedDate);
    EXPECT_EQ(e.crc, ZlibCrc(w.content));
    EXPECT_EQ(e.local_crc, e.crc);
    EXPECT_EQ(e.content_crc, e.crc);
    EXPECT_EQ(e.compressed, w.content.size());
    EXPECT_EQ(e.uncompressed, w.content.size());
    EXPECT_EQ(e.local_compressed, w.content.size());
    EXPECT_EQ(e.local_uncompressed, w.content.size());
    EXPECT_EQ(e.extra, "");
    EXPECT_EQ(e.local_extra, "");
    EXPECT_EQ(e.comment_length, 0);
    EXPECT_EQ(e.disk, 0);
    EXPECT_EQ(e.internal_attributes, 0);
    EXPECT_EQ(e.external_attributes, cases[i].attributes);
    EXPECT_EQ(e.local_offset, expected_offset);  // entries follow each other, from offset 0
    // An entry takes 30 bytes of fixed local header, its name in bytes and its stored content. The
    // first takes 30 + 11 + 5004 = 5045 bytes, so img/ starts at 5045 and, being 34 bytes long,
    // puts the PNG at 5079.
    expected_offset += 30 + w.name.size() + w.content.size();
  }
  EXPECT_EQ(parsed.directory_offset, expected_offset);
  EXPECT_FALSE(parsed.has_zip64_end);
  EXPECT_EQ(parsed.end_count, cases.size());
  EXPECT_EQ(parsed.end_count_on_disk, cases.size());
  EXPECT_EQ(parsed.end_comment_length, 0);

  EXPECT_EQ(IndependentReaderComplaints(archive), std::vector<std::string>{});
  // Python's reading of the same fields, and of the content of repeated names.
  const RunResult python = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.create_system, i.create_version, i.extract_version, i.flag_bits,
              i.compress_type, hex(i.external_attr), i.date_time, len(i.extra), len(i.comment),
              z.open(i).read()[:6])
)",
                                     {archive});
  // Opening by info object, not by name, lets each dup.jpg show its own content. The content is
  // cut to six bytes, and flag 0x0800 appears as 2048.
  EXPECT_EQ(python.out,
            "page001.jpg 3 20 20 0 0 0x1800000 (2023, 11, 14, 22, 13, 20) 0 0 b'xxxxxx'\n"
            "img/ 3 20 20 0 0 0x41fd0010 (2023, 11, 14, 22, 13, 20) 0 0 b''\n"
            "img/그림 표지.png 3 20 20 2048 0 0x1800000 (2023, 11, 14, 22, 13, 20) 0 0 b'\\x89PNG\\r\\n'\n"
            "empty.txt 3 20 20 0 0 0x1800000 (2023, 11, 14, 22, 13, 20) 0 0 b''\n"
            "dup.jpg 3 20 20 0 0 0x1800000 (2023, 11, 14, 22, 13, 20) 0 0 b'first'\n"
            "dup.jpg 3 20 20 0 0 0x1800000 (2023, 11, 14, 22, 13, 20) 0 0 b'second'\n"
            "ComicInfo.xml 3 20 20 0 0 0x1800000 (2023, 11, 14, 22, 13, 20) 0 0 b'<Comic'\n");
}

TEST(ZipWriter, EmptyArchiveIsJustTheEndRecord) {
  TempFolder dir;
  const std::string archive = dir / "empty.cbz";
  WriteArchive(archive, {});
  // Without entries the counts, directory size, offset and comment length are all zero: 4
  // signature bytes and 18 zero bytes, 22 in total.
  EXPECT_EQ(ReadFile(archive), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_EQ(RunPython("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))", {archive}).out,
            "0\n");
}

TEST(ZipWriter, StreamsChunksOfAnySizeAcrossItsBuffer) {
  TempFolder dir;
  const std::string archive = dir / "chunks.cbz";
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The first term alone repeats every 256 bytes. The slow second term shifts that pattern, so a
  // block written in the wrong place can change the CRC-32.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 4099);
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    ZipWriter writer(fd, archive);
    writer.AddEntry("small-before.txt", "abc");
    // Uneven pieces: tiny, larger than the buffer, and the rest, so that the
    // header leaves the buffer before its CRC-32 is known.
    writer.BeginEntry("big.bin", big.size());
    // Five cuts make four pieces of 1, 1048579, 1048572 and 1048593 bytes, which add up to the
    // declared 3145745.
    const std::size_t cuts[] = {0, 1, 1 + (1 << 20) + 3, 2 * (1 << 20), big.size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
      writer.Write(std::span<const char>(big.data() + cuts[i], cuts[i + 1] - cuts[i]));
    }
    writer.EndEntry();
    for (std::size_t i = 0; i < 300; ++i)
      writer.AddEntry(std::to_string(i) + "p", std::string(7000 + i, static_cast<char>('a' + i % 26)));
    writer.Finish();
  }
  ::close(fd);
  const ParsedArchive parsed = ParseArchive(archive);
  ASSERT_EQ(parsed.entries.size(), 302u);
  for (const ParsedEntry& e : parsed.entries) {
    // For big.bin this shows that the local header, written out before the CRC-32 was known, was
    // filled in afterwards.
    EXPECT_EQ(e.local_crc, e.content_crc) << e.name;
    EXPECT_EQ(e.crc, e.content_crc) << e.name;
  }
  // The values compared in the loop all come from the archive. This ties big.bin, entry 1, to the
  // source bytes, so content garbled before its CRC-32 was taken is noticed too.
  EXPECT_EQ(parsed.entries[1].crc, ZlibCrc(big));
  EXPECT_EQ(IndependentReaderComplaints(archive), std::vector<std::string>{});
}

TEST(ZipWriter, MoreThan65535EntriesGetTheZip64EndRecords) {
  TempFolder dir;
  const std::string archive = dir / "many.cbz";
  constexpr std::size_t kCount = 70000;
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    ZipWriter writer(fd, archive);
    for (std::size_t i = 0; i < kCount; ++i) writer.AddEntry(std::to_string(i) + ".txt", std::to_string(i % 7));
    writer.Finish();
  }
  ::close(fd);
  const ParsedArchive parsed = ParseArchive(archive);
  ASSERT_TRUE(parsed.has_zip64_end);
  EXPECT_EQ(parsed.zip64_count, kCount);
  // 70000 does not fit a 16-bit count, so the classic record holds 0xFFFF as the sign to look in
  // the Zip64 record, where zip64_count has the real number.
  EXPECT_EQ(parsed.end_count, 0xFFFF);
  EXPECT_EQ(parsed.end_count_on_disk, 0xFFFF);
  // Offset and size fit their classic fields, so those hold the real values.
  EXPECT_EQ(parsed.end_directory_offset, parsed.zip64_directory_offset);
  EXPECT_EQ(parsed.end_directory_size, parsed.zip64_directory_size);
  ASSERT_EQ(parsed.entries.size(), kCount);
  for (const ParsedEntry& e : parsed.entries) {
    ASSERT_EQ(e.version_needed, 20) << e.name;  // no entry carries a Zip64 field
    ASSERT_EQ(e.extra, "") << e.name;
  }
  EXPECT_EQ(IndependentReaderComplaints(archive, false), std::vector<std::string>{});
  // Reads the last entry, whose content is 69999 % 7 = 6.
  EXPECT_EQ(RunPython("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(len(z.namelist()), "
                      "z.read('69999.txt'))",
                      {archive})
                .out,
            "70000 b'6'\n");
}

TEST(ZipWriter, ContentThatDisagreesWithTheDeclaredSizeIsAnError) {
  TempFolder dir;
  const std::string archive = dir / "bad.cbz";
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    ZipWriter writer(fd, archive);
    writer.BeginEntry("long.jpg", 3);
    // The fourth byte goes past the declared three, and Write itself must throw, without waiting
    // for EndEntry.
    EXPECT_THROW(writer.Write(std::span<const char>("abcd", 4)), FailureError);
  }
  {
    ZipWriter writer(fd, archive);
    writer.BeginEntry("short.jpg", 3);
    writer.Write(std::span<const char>("ab", 2));
    try {
      writer.EndEntry();
      ADD_FAILURE() << "a short entry was accepted";
    } catch (const FailureError& error) {
      EXPECT_EQ(error.failure().subject, archive) << error.what();
      EXPECT_NE(std::string(error.what()).find("short.jpg"), std::string::npos) << error.what();
    }
  }
  {
    ZipWriter writer(fd, archive);
    // The name length is a 16-bit field, so 65535 bytes is the limit. The second call also shows
    // that a refused BeginEntry leaves no entry open, since it would throw otherwise.
    EXPECT_THROW(writer.BeginEntry(std::string(65536, 'n'), 0), FailureError);
    EXPECT_NO_THROW(writer.BeginEntry(std::string(65535, 'n'), 0));
  }
  ::close(fd);
}

TEST(ZipWriter, AFileThatRefusesWritesIsAnErrorNamingIt) {
  TempFolder dir;
  const std::string archive = dir / "readonly.cbz";
  WriteFile(archive, "");
  // Opening without O_CREAT needs the file to exist first. Writes to a read-only descriptor fail
  // even for root, which file permissions would not ensure.
  const int fd = ::open(archive.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ZipWriter writer(fd, archive);
  // This must succeed: the few bytes wait in the writer's buffer and the refused write surfaces in
  // Finish. An exception here would escape the try block.
  writer.AddEntry("a.txt", "abc");
  try {
    writer.Finish();
    ADD_FAILURE() << "writing to a read-only descriptor succeeded";
  } catch (const FailureError& error) {
    EXPECT_EQ(error.failure().kind, FailureKind::kZipUnwritable) << error.what();
    EXPECT_EQ(std::string(error.what()).rfind(archive + ": cannot write", 0), 0u) << error.what();
  }
  ::close(fd);
}

// Calls out of order are faults of the calling code: they throw
// std::logic_error, never a Failure that a run would report and go on after.
TEST(ZipWriter, CallsOutOfOrderAreProgramFaults) {
  TempFolder dir;
  const std::string archive = dir / "order.cbz";
  const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::span<const char> content("ab", 2);
  {
    ZipWriter writer(fd, archive);
    EXPECT_THROW(writer.Write(content), std::logic_error);
    EXPECT_THROW(writer.EndEntry(), std::logic_error);
    writer.BeginEntry("a.jpg", 2);
    // a.jpg is still open. The two refused calls must leave it usable, because the Write, EndEntry
    // and Finish below have to succeed.
    EXPECT_THROW(writer.BeginEntry("b.jpg", 2), std::logic_error);
    EXPECT_THROW(writer.Finish(), std::logic_error);
    writer.Write(content);
    writer.EndEntry();
    writer.Finish();
    EXPECT_THROW(writer.Finish(), std::logic_error);
    EXPECT_THROW(writer.BeginEntry("c.jpg", 2), std::logic_error);
  }
  ::close(fd);
}

}  // namespace

namespace {

// A name given as bytes of an unknown code page is written as it stands
// with bit 11 clear; a UTF-8 name gets bit 11 when it is not ASCII.
TEST(ZipWriter, WritesNameBytesWithTheirFlagAndTheArchiveComment) {
  TempFolder dir;
  const std::string path = dir / "names.zip";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ZipWriter writer(fd, path);
  // The first four bytes are not valid UTF-8, so the name must come back byte for byte, without
  // the flag.
  const std::string cp949("\xc7\xd1\xb1\xdb.jpg", 8);
  writer.BeginEntry(ZipNameBytes{cp949, false}, 1);
  writer.Write(std::span<const char>("k", 1));
  writer.EndEntry();
  writer.BeginEntry(ZipNameBytes{"plain.jpg", false}, 0);
  writer.EndEntry();
  writer.AddEntry("표지.jpg", "c");
  // One byte more than the 16-bit comment length can hold. The refusal must leave the writer
  // usable for the next call.
  EXPECT_THROW(writer.SetArchiveComment(std::string(0x10000, 'c')), FailureError);
  // The last byte, 0xff, never occurs in UTF-8, so the comment has to be written as plain bytes,
  // 26 in all.
  writer.SetArchiveComment(std::string("{\"ComicBookInfo/1.0\": {}}\xff", 26));
  writer.Finish();
  ::close(fd);
  const ParsedArchive parsed = ParseArchive(path);
  ASSERT_EQ(parsed.entries.size(), 3u);
  const std::pair<std::string, std::uint16_t> expected[] = {{cp949, 0}, {"plain.jpg", 0}, {"표지.jpg", 0x0800}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parsed.entries[i].name, expected[i].first);
    EXPECT_EQ(parsed.entries[i].flags, expected[i].second) << i;
    EXPECT_EQ(parsed.entries[i].local_flags, expected[i].second) << i;
  }
  EXPECT_EQ(parsed.comment, std::string("{\"ComicBookInfo/1.0\": {}}\xff", 26));
  EXPECT_EQ(parsed.end_comment_length, 26);
  EXPECT_EQ(IndependentReaderComplaints(path), std::vector<std::string>{});
}

}  // namespace
