// Cases the shared corpus lacks, on archives built here byte by byte and
// read from memory: declared sizes against real content, bounded searches
// and allocations, name decoding corners.
#include "util/zip/reader.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "util/zip/byte_order.h"

namespace {

// Raw header fields for BuildZip, which writes them as they stand and checks none against `data`.
// A test can therefore change one field after Entry has filled them in truthfully and get an
// archive that lies in that field alone.
struct RawEntry {
  std::string name;
  std::string data;  // as stored (already compressed)
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  // Independent of data.size(): BuildZip appends the whole of `data` whatever this says, so later
  // offsets stay right even when the declared size is wrong.
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  // Goes into the central record alone; the local header declares an extra length of zero.
  std::string central_extra;
};

// An entry whose fields describe `content` truthfully.
RawEntry Entry(const std::string& name, const std::string& content, std::uint16_t method = 0,
               const std::string& stored = {}) {
  RawEntry e;
  e.name = name;
  // With method 0 the content is its own stored form and `stored` is ignored. With another method
  // `stored` is taken unchecked, so it may be empty or garbage.
  e.data = method == 0 ? content : stored;
  e.method = method;
  // The checksum covers the content, not the stored bytes, as the zip format requires for
  // compressed entries too.
  e.crc = libdeflate_crc32(0, content.data(), content.size());
  e.compressed_size = e.data.size();
  e.uncompressed_size = content.size();
  return e;
}

// Negative window bits make zlib write a bare deflate stream without its own header and trailer,
// which is the form zip entries hold.
std::string RawDeflate(const std::string& content) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives an upper limit for the output, so a single deflate call with Z_FINISH can
  // reach Z_STREAM_END; the string is cut to the real length afterwards.
  std::string out(deflateBound(&s, content.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  s.avail_in = static_cast<uInt>(content.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Classic layout; sizes above 32 bits go into a Zip64 extra field.
std::string BuildZip(const std::vector<RawEntry>& entries, const std::string& front = {},
                     const std::string& back = {}) {
  std::string body, central;
  for (const RawEntry& e : entries) {
    // Taken before the local header is appended, and counted from the start of `body`. Bytes in
    // `front` are not included, so with a non-empty `front` the recorded offsets are too small by
    // its length.
    const std::uint64_t offset = body.size();
    std::string extra = e.central_extra;
    // 0xFFFFFFFF in a 32-bit size field means that the value is in the Zip64 field, so it cannot
    // stand for itself. A size of 0xFFFFFFF0 is still written directly, while 2^40 or 2^64-1 makes
    // the entry wide.
    const bool wide = e.compressed_size > 0xFFFFFFFE || e.uncompressed_size > 0xFFFFFFFE;
    // Both sizes move to the Zip64 field together, even if one would fit: 16 bytes of payload,
    // uncompressed size first, as the format orders them.
    if (wide) {
      PutLE16(extra, 0x0001);
      PutLE16(extra, 16);
      PutLE64(extra, e.uncompressed_size);
      PutLE64(extra, e.compressed_size);
    }
    // Writes either header, since the two share their middle fields. A local header comes to 30
    // bytes plus the name, a central record to 46 bytes plus the name and the extra field.
    auto header = [&](std::string& out, bool local) {
      PutLE32(out, local ? 0x04034b50 : 0x02014b50);
      if (!local) PutLE16(out, 20);
      PutLE16(out, 20);
      PutLE16(out, e.flags);
      PutLE16(out, e.method);
      PutLE32(out, 0);
      PutLE32(out, e.crc);
      PutLE32(out, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.compressed_size));
      PutLE32(out, wide ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.uncompressed_size));
      PutLE16(out, static_cast<std::uint16_t>(e.name.size()));
      // Zero for the local header because the extra bytes are appended to the central record
      // alone; an entry's data thus starts right after its local name.
      PutLE16(out, local ? 0 : static_cast<std::uint16_t>(extra.size()));
      // Comment length, disk number, internal and external attributes, then the local header
      // offset, which lands 42 bytes into the record. LocalHeaderBeyondTheEndIsAnError patches it
      // there.
      if (!local) {
        PutLE16(out, 0);
        PutLE16(out, 0);
        PutLE16(out, 0);
        PutLE32(out, 0);
        PutLE32(out, static_cast<std::uint32_t>(offset));
      }
      out += e.name;
      if (!local) out += extra;
    };
    header(body, true);
    body += e.data;
    header(central, false);
  }
  std::string end;
  PutLE32(end, 0x06054b50);
  // Covers the two 16-bit disk numbers with one write.
  PutLE32(end, 0);
  PutLE16(end, static_cast<std::uint16_t>(entries.size()));
  PutLE16(end, static_cast<std::uint16_t>(entries.size()));
  PutLE32(end, static_cast<std::uint32_t>(central.size()));
  // The directory offset leaves out `front` just as the entry offsets do, so the whole archive is
  // shifted consistently.
  PutLE32(end, static_cast<std::uint32_t>(body.size()));
  PutLE16(end, 0);
  return front + body + central + end + back;
}

// The span borrows the bytes of `text`, so the string must outlive each use of the span and must
// not be changed meanwhile.
std::span<const unsigned char> Bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Reads entry 0, returning its content or the error; also reports the
// largest piece the sink received and the total it received.
struct ReadResult {
  // Holds just the beginning of a large entry; `received` has the full count.
  std::string content;
  std::string error;
  std::size_t largest_piece = 0;
  std::size_t received = 0;
};

// Failures from opening the archive and from reading the entry both end up in `error`. The counts
// keep what the sink got before a failure, so a caller can check how much content leaked out ahead
// of it.
ReadResult ReadFirst(const std::string& archive) {
  ReadResult result;
  try {
    ZipReader reader("mem.zip", Bytes(archive));
    reader.ReadEntry(0, [&](std::span<const char> piece) {
      result.largest_piece = std::max(result.largest_piece, piece.size());
      result.received += piece.size();
      // Keeps memory small for large entries: a piece is added while fewer than 4096 bytes are
      // held, and at most 4096 bytes of it, so `content` stays below 8 KiB.
      if (result.content.size() < 4096) result.content.append(piece.data(), std::min<std::size_t>(piece.size(), 4096));
    });
  } catch (const FailureError& error) {
    EXPECT_EQ(error.failure().kind, FailureKind::kZipUnreadable) << error.what();
    EXPECT_EQ(error.failure().subject, "mem.zip") << error.what();
    result.error = error.what();
  }
  return result;
}

TEST(ZipReaderContent, DeclaredSizesAndChecksumsAreEnforced) {
  const std::string zeros(1 << 20, '\0');
  const std::string hello = "hello, zip";
  // Takes the entry by value and returns the changed copy, so each case below starts from a
  // truthful entry and spoils it in one respect.
  auto with = [](RawEntry e, auto change) {
    change(e);
    return e;
  };
  struct Case {
    const char* what;
    RawEntry entry;
    const char* error;  // part of the message, "" when the read succeeds
  };
  // `hello` has 10 bytes. Declaring 9 as the content size leaves one byte too many, and declaring
  // 9 as the compressed size supplies one too few for the 10 promised, hence the opposite messages
  // for the two stored cases.
  const Case cases[] = {
      {"stored", Entry("a", hello), ""},
      {"deflated", Entry("a", zeros, 8, RawDeflate(zeros)), ""},
      {"stored longer than declared", with(Entry("a", hello), [](RawEntry& e) { e.uncompressed_size -= 1; }),
       "longer than its declared size"},
      {"stored sizes disagree", with(Entry("a", hello), [](RawEntry& e) { e.compressed_size -= 1; }),
       "shorter than its declared size"},
      {"bomb: 1 MiB declared as 1000 bytes",
       with(Entry("a", zeros, 8, RawDeflate(zeros)), [](RawEntry& e) { e.uncompressed_size = 1000; }),
       "longer than its declared size"},
      {"1 TiB declared",
       with(Entry("a", hello, 8, RawDeflate(hello)), [](RawEntry& e) { e.uncompressed_size = 1ull << 40; }),
       "shorter than its declared size"},
      {"deflate stream cut short",
       with(Entry("a", zeros, 8, RawDeflate(zeros)),
            [](RawEntry& e) {
              // Data and compressed size shrink together, so the archive's layout stays consistent
              // and the missing end shows up only in the deflate stream.
              e.data.resize(e.data.size() / 2);
              e.compressed_size = e.data.size();
            }),
       "ends early"},
      {"deflate garbage", with(Entry("a", hello, 8, "\xff\xff\xff\xff"), [](RawEntry&) {}), "deflate data error"},
      {"checksum off by one bit", with(Entry("a", hello), [](RawEntry& e) { e.crc ^= 1; }), "CRC-32 mismatch"},
      {"compressed size beyond the file", with(Entry("a", hello), [](RawEntry& e) { e.compressed_size = 0xFFFFFFF0; }),
       "past the end of the archive"},
      {"Zip64 sizes of 2^64-1",
       with(Entry("a", hello), [](RawEntry& e) { e.compressed_size = e.uncompressed_size = ~0ull; }),
       "past the end of the archive"},
      {"empty deflated entry without a stream", Entry("a", "", 8, ""), ""},
      {"empty entry with a checksum", with(Entry("a", "", 8, ""), [](RawEntry& e) { e.crc = 1; }), "CRC-32 mismatch"},
      {"method 9", with(Entry("a", hello), [](RawEntry& e) { e.method = 9; }), "compression method 9 is not supported"},
      {"flag bit 0", with(Entry("a", hello), [](RawEntry& e) { e.flags = 1; }), "encrypted"},
  };
  for (const Case& c : cases) {
    const ReadResult got = ReadFirst(BuildZip({c.entry}));
    // An empty expected message has to be handled apart, because find("") succeeds on any string
    // and would let a failed read pass.
    if (*c.error == '\0') {
      EXPECT_EQ(got.error, "") << c.what;
      EXPECT_EQ(got.received, c.entry.uncompressed_size) << c.what;
    } else {
      EXPECT_NE(got.error.find(c.error), std::string::npos) << c.what << ": " << got.error;
      // rfind with position 0 can match only at the very start, so this checks that the message
      // begins with the archive's name.
      EXPECT_EQ(got.error.rfind("mem.zip: ", 0), 0u) << c.what << ": " << got.error;
      // Never more content than declared reaches the caller.
      EXPECT_LE(got.received, c.entry.uncompressed_size) << c.what;
    }
  }
}

// 3 MiB in pieces of at most 256 KiB means at least 12 calls of the sink, so an implementation
// that hands over the inflated entry at once fails here.
TEST(ZipReaderContent, LargeEntryStreamsThroughBoundedPieces) {
  const std::string zeros(3 << 20, '\0');
  const ReadResult got = ReadFirst(BuildZip({Entry("big", zeros, 8, RawDeflate(zeros))}));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.received, zeros.size());
  EXPECT_LE(got.largest_piece, 256u * 1024);
}

TEST(ZipReaderEndRecord, FoundBehindJunkWithinABoundedWindow) {
  std::string fake_signatures;
  // 4096 signatures of 4 bytes make 16 KiB in which each fourth byte looks like the start of an
  // end record. The search runs into these before the real record and has to reject them.
  for (int i = 0; i < 4096; ++i) fake_signatures += std::string("PK\x05\x06", 4);
  struct Case {
    const char* what;
    std::string trailer;
    bool found;
  };
  // The last two cases bracket the search window: a record behind 100 KiB must be found, one
  // behind 200 KiB must not, and an exact limit is not pinned down.
  const Case cases[] = {
      {"no junk", "", true},
      {"1 KiB of zeros", std::string(1024, '\0'), true},
      {"16 KiB of end-record signatures", fake_signatures, true},
      {"100 KiB of zeros", std::string(100 * 1024, '\0'), true},
      {"200 KiB of zeros, beyond the search", std::string(200 * 1024, '\0'), false},
  };
  for (const Case& c : cases) {
    std::string error;
    std::vector<ZipEntry> entries;
    try {
      const std::string archive = BuildZip({Entry("page.jpg", "x")}, "", c.trailer);
      ZipReader reader("mem.zip", Bytes(archive));
      // Copied out because the reader and the archive it views both end with the try block.
      entries = reader.entries();
    } catch (const FailureError& e) {
      error = e.what();
    }
    EXPECT_EQ(error.empty(), c.found) << c.what << ": " << error;
    if (c.found) {
      // Stops the test before entries[0] is touched if the list is empty.
      ASSERT_EQ(entries.size(), 1u) << c.what;
      EXPECT_EQ(entries[0].name, "page.jpg") << c.what;
    }
  }
}

// The archive's classic end record replaced by Zip64 end records that
// declare `declared` entries, its own fields all escaped.
std::string WithZip64End(const std::string& archive, std::uint64_t declared) {
  // The end record is 22 bytes long when it has no comment, so `archive` must come from BuildZip
  // without a `back`; otherwise the cut falls in the wrong place.
  const std::size_t end_at = archive.size() - 22;
  // Directory size and offset sit 12 and 16 bytes into the end record. They are saved before the
  // record is cut off, to be repeated in the Zip64 record.
  const std::uint32_t directory_size = GetLE32(Bytes(archive), end_at + 12);
  const std::uint32_t directory_offset = GetLE32(Bytes(archive), end_at + 16);
  std::string out = archive.substr(0, end_at);
  PutLE32(out, 0x06064b50);
  // Counts the bytes of the record after this field: 2 + 2 + 4 + 4 + four times 8 makes 44.
  PutLE64(out, 44);
  PutLE16(out, 45);
  PutLE16(out, 45);
  PutLE32(out, 0);
  PutLE32(out, 0);
  PutLE64(out, declared);
  PutLE64(out, declared);
  PutLE64(out, directory_size);
  PutLE64(out, directory_offset);
  // The locator, which leads from the classic end record back to the Zip64 one. That record took
  // the place of the old end record, so it begins at `end_at`.
  PutLE32(out, 0x07064b50);
  PutLE32(out, 0);
  PutLE64(out, end_at);
  PutLE32(out, 1);
  PutLE32(out, 0x06054b50);
  // Four 32-bit writes fill the 16 bytes of disk numbers, entry counts, directory size and
  // directory offset with escape values, so the reader has to take them from the Zip64 record.
  PutLE32(out, 0xFFFFFFFF);
  PutLE32(out, 0xFFFFFFFF);
  PutLE32(out, 0xFFFFFFFF);
  PutLE32(out, 0xFFFFFFFF);
  PutLE16(out, 0);
  return out;
}

// The declared count only sizes the entry table ahead: the directory's
// records decide what is read, and a count no directory of its size could
// hold allocates nothing beyond what it can.
TEST(ZipReaderEndRecord, DeclaredEntryCountNeverDecidesNorSizesBeyondTheDirectory) {
  const std::string classic = BuildZip({Entry("a.txt", "first"), Entry("b.txt", "second")});
  // The right count, two that are too small and two that are absurdly large; both entries must be
  // listed each time.
  for (const std::uint64_t declared :
       {std::uint64_t{2}, std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    const std::string archive = WithZip64End(classic, declared);
    ZipReader reader("mem.zip", Bytes(archive));
    ASSERT_EQ(reader.entries().size(), 2u) << declared;
    EXPECT_EQ(reader.ReadEntry(1), "second") << declared;
  }
}

TEST(ZipReaderEndRecord, DataInFrontIsCorrectedFor) {
  const std::string archive = BuildZip({Entry("a.txt", "first"), Entry("b.txt", "second")}, std::string(777, 'S'));
  ZipReader reader("mem.zip", Bytes(archive));
  ASSERT_EQ(reader.entries().size(), 2u);
  // The second header follows the 777 bytes in front and the first entry's 30-byte header, 5-byte
  // name and 5 bytes of data, at 817. BuildZip recorded 40, so the reader must have added the
  // shift.
  EXPECT_EQ(reader.entries()[1].local_header_offset, 777u + 30 + 5 + 5);
  EXPECT_EQ(reader.ReadEntry(1), "second");
}

TEST(ZipReaderNames, DecodingCorners) {
  // Builds an Info-ZIP Unicode Path field: version, CRC-32 of the stored name, then the UTF-8
  // name. The checksum ties the field to one stored name, and passing a different `stored` makes a
  // field that no longer belongs to its entry.
  auto unicode_path = [](std::uint8_t version, const std::string& stored, const std::string& name) {
    std::string field;
    PutLE16(field, 0x7075);
    // The 5 is one version byte plus the four of the checksum.
    PutLE16(field, static_cast<std::uint16_t>(5 + name.size()));
    field.push_back(static_cast<char>(version));
    PutLE32(field, libdeflate_crc32(0, stored.data(), stored.size()));
    return field + name;
  };
  struct Case {
    const char* what;
    std::string stored;
    std::uint16_t flags;
    std::string extra;
    std::string expected;
  };
  // Where a Unicode Path is ignored, the stored name is decoded as if the field were absent, so
  // "caf\x82" gives "café" through code page 437. The three padding bytes are too few for a 4-byte
  // field header.
  const Case cases[] = {
      {"code page 437", "caf\x82 \x9b\xe3", 0, "", "café ¢π"},
      {"control characters kept", "a\x01\x7f", 0, "", "a\x01\x7f"},
      {"bit 11: bytes taken as UTF-8", "caf\xc3\xa9", 0x0800, "", "café"},
      {"cut at NUL", std::string("ok\0.exe", 7), 0x0800, "", "ok"},
      {"Unicode Path wins", "caf\x82", 0, unicode_path(1, "caf\x82", "café✓"), "café✓"},
      {"Unicode Path with invalid UTF-8 ignored", "caf\x82", 0, unicode_path(1, "caf\x82", "caf\xff"), "café"},
      {"Unicode Path cut at NUL too", "x", 0, unicode_path(1, "x", std::string("y\0z", 3)), "y"},
      {"Unicode Path of another name ignored", "x", 0, unicode_path(1, "other", "y"), "x"},
      {"padding after the last field ignored", "x", 0, std::string("\x01\x02\x03", 3), "x"},
  };
  for (const Case& c : cases) {
    RawEntry e = Entry(c.stored, "");
    e.flags = c.flags;
    e.central_extra = c.extra;
    const std::string archive = BuildZip({e});
    ZipReader reader("mem.zip", Bytes(archive));
    ASSERT_EQ(reader.entries().size(), 1u) << c.what;
    EXPECT_EQ(reader.entries()[0].name, c.expected) << c.what;
  }
}

TEST(ZipReaderNames, OverrunningExtraFieldIsDamage) {
  RawEntry e = Entry("a", "");
  e.central_extra = std::string("\x55\x54\x09\x00\x01", 5);  // declares 9 bytes, holds 1
  const std::string archive = BuildZip({e});
  // Thrown while the reader is constructed, before an entry is asked for. Unlike the short padding
  // in DecodingCorners, this field has a complete header whose length runs past the extra data.
  EXPECT_THROW(ZipReader("mem.zip", Bytes(archive)), FailureError);
}

TEST(ZipReaderLzma, HugeDictionaryIsCutToTheEntrySize) {
  const std::filesystem::path fixture = std::filesystem::path(VELTRANE_TEST_DATA_DIR) / "zip-corpus/generated/lzma.zip";
  std::string archive = test_support::ReadFile(fixture);
  ASSERT_FALSE(archive.empty());
  std::string expected;
  std::size_t dictionary_at = 0;
  {
    // Scoped so that this reader, which was given a view of `archive`, is gone before the bytes
    // are overwritten below.
    ZipReader reader("lzma.zip", Bytes(archive));
    expected = reader.ReadEntry(0);
    const auto header = Bytes(archive).subspan(reader.entries()[0].local_header_offset);
    // Local header, name, extra; then version (2), properties size (2), lc/lp/pb (1), dictionary (4).
    dictionary_at = reader.entries()[0].local_header_offset + 30 + GetLE16(header, 26) + GetLE16(header, 28) + 5;
  }
  // Same length as before, so the offsets in the archive stay valid. The entry's CRC-32 covers the
  // decoded content and still matches.
  archive.replace(dictionary_at, 4, "\xff\xff\xff\xff");  // a 4 GiB dictionary
  ZipReader reader("lzma.zip", Bytes(archive));
  EXPECT_EQ(reader.ReadEntry(0), expected);
}

// Damage inside the LZMA stream itself (past the zip LZMA header) is an
// error of the entry, wherever the decoder notices it.
TEST(ZipReaderLzma, DamagedStreamIsAnError) {
  const std::filesystem::path fixture = std::filesystem::path(VELTRANE_TEST_DATA_DIR) / "zip-corpus/generated/lzma.zip";
  std::string archive = test_support::ReadFile(fixture);
  ASSERT_FALSE(archive.empty());
  std::size_t stream_at = 0;
  std::size_t stream_size = 0;
  {
    ZipReader reader("mem.zip", Bytes(archive));
    const ZipEntry& entry = reader.entries()[0];
    const auto header = Bytes(archive).subspan(entry.local_header_offset);
    // Local header, name, extra; then the zip LZMA header of 9 bytes.
    stream_at = entry.local_header_offset + 30 + GetLE16(header, 26) + GetLE16(header, 28) + 9;
    // The compressed size includes the 9-byte LZMA header, which is not part of the stream.
    stream_size = entry.compressed_size - 9;
  }
  // Ensures that bytes remain to be damaged after the 8 that are kept, and that the subtraction
  // below does not wrap around.
  ASSERT_GT(stream_size, 16u);
  // The first 8 bytes of the stream stay intact, so the decoder starts on good data and meets the
  // damage later. The replacement keeps the length, which leaves the directory where it was.
  archive.replace(stream_at + 8, stream_size - 8, std::string(stream_size - 8, '\xff'));
  const ReadResult got = ReadFirst(archive);
  EXPECT_NE(got.error.find("LZMA data error"), std::string::npos) << got.error;
}

// Where each local header lies comes from the central directory; an offset
// that leaves no room for a local header is damage, found when the entry is read.
TEST(ZipReaderContent, LocalHeaderBeyondTheEndIsAnError) {
  const std::string archive = BuildZip({Entry("a", "hello")});
  const std::size_t central_at = archive.find("PK\x01\x02");
  ASSERT_NE(central_at, std::string::npos);
  // One offset far outside the archive and one just too late: 29 bytes before the end leaves one
  // byte less than the fixed part of a local header.
  for (const std::uint64_t offset : {std::uint64_t{0xFFFFFF00}, std::uint64_t{archive.size() - 29}}) {
    std::string damaged = archive;
    std::string field;
    PutLE32(field, static_cast<std::uint32_t>(offset));
    damaged.replace(central_at + 42, 4, field);
    const ReadResult got = ReadFirst(damaged);
    EXPECT_NE(got.error.find("local header lies beyond the end of the archive"), std::string::npos)
        << offset << ": " << got.error;
  }
}

TEST(ZipReader, IndexOutOfRangeIsAnError) {
  const std::string archive = BuildZip({Entry("a", "x")});
  ZipReader reader("mem.zip", Bytes(archive));
  EXPECT_THROW(reader.ReadEntry(1), FailureError);
}

// The reader names the archive and entry in its own failures; a failure that
// the sink raised already names its file (the archive being written) and
// passes unchanged.
TEST(ZipReader, FailuresOfTheSinkKeepTheirSubject) {
  const std::string archive = BuildZip({Entry("page.jpg", "content")});
  ZipReader reader("mem.zip", Bytes(archive));
  try {
    // The sink raises the same kind of failure as the reader uses for its own, so the kind cannot
    // tell the two apart; the subject and message checked below do.
    reader.ReadEntry(0, [](std::span<const char>) {
      RaiseFailure(FailureKind::kZipUnreadable, "target.cbz.tmp", "cannot write: No space left on device");
    });
    ADD_FAILURE() << "the sink's failure was lost";
  } catch (const FailureError& error) {
    EXPECT_EQ(error.failure().subject, "target.cbz.tmp");
    EXPECT_EQ(std::string(error.what()), "target.cbz.tmp: cannot write: No space left on device");
  }
}

// The reads use up 4 + 2 + 8 + 1 bytes and the skip one more, leaving 1 of the 17. Little-endian
// order shows in 14 00 being read as 20.
TEST(LECursor, ReadsFieldsInOrderAndRefusesToReadPastTheEnd) {
  const unsigned char bytes[] = {0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x01, 0x02, 0x03,
                                 0x04, 0x05, 0x06, 0x07, 0x08, 0xAA, 0xBB, 0xCC};
  LECursor cursor(bytes);
  EXPECT_EQ(cursor.U32(), 0x04034b50u);
  EXPECT_EQ(cursor.U16(), 20u);
  EXPECT_EQ(cursor.U64(), 0x0807060504030201u);
  EXPECT_EQ(cursor.U8(), 0xAAu);
  cursor.Skip(1);
  EXPECT_EQ(cursor.remaining(), 1u);
  EXPECT_THROW(cursor.U16(), std::out_of_range);
  // A refused read must not move the cursor: the last byte is still there and is then read by
  // Bytes(1).
  EXPECT_EQ(cursor.remaining(), 1u);
  EXPECT_EQ(cursor.Bytes(1)[0], 0xCC);
  EXPECT_THROW(cursor.Skip(1), std::out_of_range);
}

}  // namespace
