/*
 * Runs FlattenZipArchive on archives in temporary folders and checks its result, what it prints
 * and the bytes it leaves. True means that the archive was rewritten without folders. False means
 * that it was left alone, either quietly because no name holds a folder separator, or with a
 * logged message because something failed. Flatten captures the output of a single call, so that
 * the tests can judge result and log together and then read the archive back.
 */
#include "util/flatten/flatten_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "app/archive_by_path.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "support/zip_headers.h"

using namespace test_support;

namespace {

const std::string kCorpus = std::string(VELTRANE_TEST_DATA_DIR) + "/zip-corpus/generated/";
// Korean for "error while changing the archive structure: ". The tests look for it directly before
// a path in the log, so it must match the logged text byte for byte.
const std::string kFailurePrefix = "아카이브 구조 변경 중 오류 발생: ";
// Base names clash, and "p/q.jpg" joined by " - ", "." or "_" becomes one
// of the other top-level names.
const std::vector<Entry> kUnflattenable = {{"x/1.jpg", "x"},   {"y/1.jpg", "y"}, {"p/q.jpg", "q"},
                                           {"p - q.jpg", "1"}, {"p.q.jpg", "2"}, {"p_q.jpg", "3"}};

struct Outcome {
  bool result;
  std::string log;
};

// The call has to come before GetCapturedStdout, which ends the capture and returns what was
// printed until then. Only one capture of standard output can be active at a time.
Outcome Flatten(const std::string& archive) {
  testing::internal::CaptureStdout();
  const bool result = FlattenZipArchive(archive);
  return {result, testing::internal::GetCapturedStdout()};
}

// Gives seconds and nanoseconds, so that a rewrite within the same second is still noticed. If
// stat fails, the zeroed struct yields time 0 rather than an error, so the path must exist.
struct timespec ModificationTime(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mtim;
}

TEST(FlattenZipArchive, MovesEveryFileToTheTopLevel) {
  // `source` lists the entries in archive order as name, content and, where given, compression
  // method (8 is deflate). `expected` is the text of Listing, "name=content;" for each entry that
  // remains.
  struct Case {
    const char* what;
    std::vector<Entry> source;
    std::string expected;
  };
  // Base names are used as long as they stay distinct. In "chapter folders" two files would both
  // become 001.jpg, so every page is named by its folders, even 002.jpg, which clashes with
  // nothing. Two entries with one and the same full name, such as d/p.jpg twice, do not count as a
  // clash and both become p.jpg.
  const Case cases[] = {
      {"nested folders", {{"a/", ""}, {"a/b/", ""}, {"a/b/c.jpg", "C"}}, "c.jpg=C;"},
      {"backslash separators", {{"chapter1\\001.jpg", "1"}, {"chapter1\\", ""}}, "001.jpg=1;"},
      {"an empty folder entry among top-level files",
       {{"1.jpg", "1"}, {"extras/", ""}, {"2.jpg", "2"}},
       "1.jpg=1;2.jpg=2;"},
      {"only folder entries", {{"a/", ""}, {"a/b/", ""}, {"c\\", ""}}, ""},
      {"order kept across folders",
       {{"z/3.jpg", "3"}, {"1.jpg", "1"}, {"a/b\\2.jpg", "2"}},
       "3.jpg=3;1.jpg=1;2.jpg=2;"},
      {"a document inside a folder",
       {{"book/ComicInfo.xml", "<ComicInfo/>"}, {"book/1.jpg", "1"}},
       "ComicInfo.xml=<ComicInfo/>;1.jpg=1;"},
      {"deflated entries",
       {{"d/1.jpg", std::string(4000, 'x'), 8}, {"d/2.jpg", "two", 8}},
       "1.jpg=" + std::string(4000, 'x') + ";2.jpg=two;"},
      {"the same full name twice keeps both contents",
       {{"d/p.jpg", "first"}, {"d/p.jpg", "second"}},
       "p.jpg=first;p.jpg=second;"},
      {"non-ASCII names", {{"권1/표지.jpg", "c"}}, "표지.jpg=c;"},
      // Pages of chapter folders share base names: every file is named by
      // its folders, the documents keep theirs.
      {"chapter folders",
       {{"v01/", ""},
        {"v01/Chapter 001/", ""},
        {"v01/Chapter 001/001.jpg", "a"},
        {"v01/Chapter 001/002.jpg", "b"},
        {"v01/Chapter 002/001.jpg", "c"},
        {"v01/ComicInfo.xml", "<ComicInfo/>"},
        {"v01/Chapter 002/cover.png", "d"}},
       "v01 - Chapter 001 - 001.jpg=a;v01 - Chapter 001 - 002.jpg=b;v01 - Chapter 002 - 001.jpg=c;"
       "ComicInfo.xml=<ComicInfo/>;v01 - Chapter 002 - cover.png=d;"},
      {"a folder file clashing with a top-level one",
       {{"ComicInfo.xml", "top"}, {"old\\ComicInfo.xml", "inner"}},
       "ComicInfo.xml=top;old - ComicInfo.xml=inner;"},
      // " - " would put "Chapter 1" before "Chapter 1 extra", which its
      // old path sorts after ("/" above a blank): "." keeps their order.
      {"a joiner that keeps the order",
       {{"Chapter 1/001.jpg", "a"}, {"Chapter 1 extra/001.jpg", "b"}},
       "Chapter 1.001.jpg=a;Chapter 1 extra.001.jpg=b;"},
      {"macOS junk dropped, other dot files kept",
       {{"book/001.jpg", "1"},
        {"book/._001.jpg", kAppleDoubleHeader, kDeflated},
        {"__MACOSX/", ""},
        {"__MACOSX/book/._001.jpg", kAppleDoubleHeader},
        {"._book", kAppleDoubleHeader + "finder"},
        {"book/._002.jpg", "a page named so"},
        {"book/._notes", "kept"},
        {"book/.hidden", "kept too"}},
       "001.jpg=1;._002.jpg=a page named so;._notes=kept;.hidden=kept too;"},
      {"names extractors refuse, and a page named like the document",
       {{"a/..", "dots"}, {"b/.", "dot"}, {"ComicInfo.xml", "<ComicInfo/>"}, {"scans/comicinfo.xml", "jpeg"}},
       "a - ..=dots;b - .=dot;ComicInfo.xml=<ComicInfo/>;scans - comicinfo.xml=jpeg;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "book.cbz";
    MakeZip(archive, c.source, "comment kept");
    const Outcome outcome = Flatten(archive);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.log, "");
    EXPECT_EQ(Listing(archive), c.expected);
    EXPECT_FALSE(PathExists(archive + ".tmp"));
    const ParsedArchive parsed = ParseArchive(archive);
    EXPECT_EQ(parsed.comment, "comment kept");
    // Method 0 means stored, so deflated sources are unpacked too. The upper 16 bits of the
    // attributes are 0x0180, which is octal 0600 when read as a Unix mode. The recorded CRC-32 has
    // to agree with the one of the content.
    for (const ParsedEntry& e : parsed.entries) {
      EXPECT_EQ(e.method, 0) << e.name;
      EXPECT_EQ(e.external_attributes, 0x01800000u) << e.name;
      EXPECT_EQ(e.extra, "") << e.name;
      EXPECT_EQ(e.crc, e.content_crc) << e.name;
    }
    if (c.expected.empty()) {
      // unzip and zipinfo warn about any empty archive with a non-zero status.
      EXPECT_EQ(parsed.entries.size(), 0u);
      // An archive without entries is just the end record: a 4-byte signature, 16 zero bytes for
      // disk numbers, counts, size and offset, then the comment length 0x0c, the 12 characters of
      // "comment kept", low byte first. The lengths are passed explicitly because a string made
      // from a bare literal would stop at its first null byte.
      EXPECT_EQ(ReadFile(archive),
                std::string("PK\x05\x06", 4) + std::string(16, '\0') + std::string("\x0c\0", 2) + "comment kept");
    } else {
      EXPECT_EQ(IndependentReaderComplaints(archive), std::vector<std::string>{});
    }
    // A flattened archive needs nothing more.
    const std::string flattened = ReadFile(archive);
    // Flattening must settle after one run: the new names hold no separator, so the second call
    // has to return false and change no byte.
    EXPECT_FALSE(Flatten(archive).result);
    EXPECT_EQ(ReadFile(archive), flattened);
  }
}

// The corpus tree, a volume of chapter folders made by an ordinary zip
// tool: the independent reader sees the joined names, sorted as the pages.
TEST(FlattenZipArchive, ChapterFoldersOfTheCorpusTreeGetJoinedNames) {
  TempFolder dir;
  const std::string archive = dir / "tree.cbz";
  // The rewrite works on a copy, so the corpus file stays as it is for other tests.
  WriteFile(archive, ReadFile(kCorpus + "tree.zip"));
  const Outcome outcome = Flatten(archive);
  EXPECT_TRUE(outcome.result) << outcome.log;
  // Both ch1 and ch2 hold a 001.jpg, so the pages take their folders' names, while ComicInfo.xml
  // keeps its base name.
  const std::vector<std::string> expected = {"comic - ch1 - 001.jpg", "comic - ch1 - 002.jpg", "comic - ch2 - 001.jpg",
                                             "comic - ch2 - extra - deep - 003.png", "ComicInfo.xml"};
  EXPECT_EQ(Names(ReadZip(archive)), expected);
  EXPECT_TRUE(UnzipTestPasses(archive));
}

TEST(FlattenZipArchive, AnArchiveWithoutSeparatorsIsOnlyRead) {
  TempFolder dir;
  const std::string archive = dir / "flat.cbz";
  // The first entry is deflated. A needless rewrite would store it uncompressed, as the test above
  // expects of rewritten entries, and so change the bytes.
  MakeZip(archive, {{"1.jpg", "1", 8}, {"ComicInfo.xml", "<x/>"}}, "kept comment");
  const std::string original = ReadFile(archive);
  const struct timespec modified = ModificationTime(archive);
  const Outcome outcome = Flatten(archive);
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.log, "");
  EXPECT_EQ(ReadFile(archive), original);
  // Equal bytes alone would not rule out a rewrite that happened to produce the same archive; the
  // unchanged time does that.
  EXPECT_EQ(ModificationTime(archive).tv_sec, modified.tv_sec);
  EXPECT_EQ(ModificationTime(archive).tv_nsec, modified.tv_nsec);
  EXPECT_FALSE(PathExists(archive + ".tmp"));
}

// Damages the stored content "hello" of an archive so that its CRC-32 fails.
void DamageContent(const std::string& archive) {
  std::string bytes = ReadFile(archive);
  // The search works only on stored content, since deflated data need not contain the word.
  const std::size_t at = bytes.find("hello");
  ASSERT_NE(at, std::string::npos);
  // "hello" becomes "hellp". The length stays the same, so sizes and offsets in the headers remain
  // right and only the checksum disagrees.
  bytes[at + 4] = 'p';
  WriteFile(archive, bytes);
}

TEST(FlattenZipArchive, AFailureLogsTheErrorAndLeavesTheArchiveUnchanged) {
  struct Case {
    const char* what;
    std::function<void(const TempFolder&, const std::string&)> make;
    std::string error_part;
  };
  const Case cases[] = {
      {"base names that clash, and so do the names joined by every separator",
       [](const TempFolder&, const std::string& archive) { MakeZip(archive, kUnflattenable); },
       "\"x/1.jpg\" and \"y/1.jpg\" would both become \"1.jpg\""},
      {"an encrypted entry inside a folder",
       [](const TempFolder& dir, const std::string& archive) {
         ASSERT_EQ(::mkdir((dir / "vol").c_str(), 0755), 0);
         WriteFile(dir / "vol/secret.jpg", "secret page");
         // Run inside the temporary folder, zip records the name as vol/secret.jpg. The folder in
         // the name matters, because an archive without separators is only read and never
         // rewritten.
         ASSERT_EQ(RunProgram({"zip", "-q", "-P", "pw", archive, "vol/secret.jpg"}, {.cwd = dir.path()}).status, 0);
       },
       "encrypted"},
      {"a CRC-32 mismatch in the last entry",
       [](const TempFolder&, const std::string& archive) {
         // The first page is intact and only the second is damaged, so a rewrite that copies
         // entries in order meets the error after it has begun.
         MakeZip(archive, {{"d/1.jpg", "fine"}, {"d/2.jpg", "hello"}});
         DamageContent(archive);
       },
       "CRC-32"},
      {"not a zip archive",
       [](const TempFolder&, const std::string& archive) { WriteFile(archive, "just text, no archive"); }, ""},
      {"no file at all", [](const TempFolder&, const std::string&) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string archive = dir / "book.cbz";
    c.make(dir, archive);
    // The last case makes no file. Its absence is remembered so that the checks below can require
    // that a failed call does not create one.
    const bool existed = PathExists(archive);
    const std::string original = existed ? ReadFile(archive) : "";
    const Outcome outcome = Flatten(archive);
    EXPECT_FALSE(outcome.result);
    // What precedes " : " in the log line is not checked. The 3 added below is the length of that
    // separator, so the comparison starts at the message itself and demands the prefix followed at
    // once by the archive's path.
    const std::size_t message = outcome.log.find(" : ");
    ASSERT_NE(message, std::string::npos) << outcome.log;
    EXPECT_EQ(outcome.log.substr(message + 3, kFailurePrefix.size() + archive.size()), kFailurePrefix + archive)
        << outcome.log;
    EXPECT_NE(outcome.log.find(c.error_part), std::string::npos) << outcome.log;
    EXPECT_EQ(PathExists(archive), existed);
    if (existed) {
      EXPECT_EQ(ReadFile(archive), original);
    }
    EXPECT_FALSE(PathExists(archive + ".tmp"));
  }
}

TEST(FlattenZipArchive, AnObstacleAtTheTemporaryNameStopsIt) {
  TempFolder dir;
  const std::string archive = dir / "book.cbz";
  MakeZip(archive, {{"d/1.jpg", "1"}});
  const std::string original = ReadFile(archive);
  WriteFile(dir / "victim", "precious");
  // Writing through this link would overwrite "victim". The link itself is expected to stay, so
  // this test does not ask for the temporary name to be free afterwards.
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (archive + ".tmp").c_str()), 0);
  const Outcome outcome = Flatten(archive);
  EXPECT_FALSE(outcome.result);
  // Here the path after the prefix is the temporary one, so the log names the obstacle and not
  // just the archive.
  EXPECT_NE(outcome.log.find(kFailurePrefix + archive + ".tmp: "), std::string::npos) << outcome.log;
  EXPECT_EQ(ReadFile(dir / "victim"), "precious");
  EXPECT_EQ(ReadFile(archive), original);
}

}  // namespace
