// The archive comment, where older taggers keep their metadata, survives the
// rewrite and flattening: the bytes after the source's end record, as far as
// its declared length reaches within the file. A comment that holds an end
// record's signature, which readers would take for the archive's end, makes
// the archive refused instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/archive_by_path.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "support/zip_archives.h"
#include "support/zip_headers.h"
#include "util/flatten/flatten_archive.h"
#include "util/rewrite/add_entry.h"

using namespace test_support;

namespace {

// The comment of an archive as Python's zipfile reads it.
std::string PythonComment(const std::string& archive) {
  return RunPython("import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).comment)", {archive}).out;
}

TEST(ArchiveComment, IsKeptByTheRewriteAndByFlattening) {
  struct Case {
    const char* what;
    std::size_t declared;  // the end record's comment length
    std::string after;     // the bytes after the end record
    std::string kept;
  };
  const std::string json = R"({"ComicBookInfo/1.0": {"series": "S"}})";
  const std::string binary("\xff\0\x01 PK\x03\x04", 8);
  const Case cases[] = {
      {"a ComicBookInfo comment", json.size(), json, json},
      {"bytes of any value", binary.size(), binary, binary},
      {"the longest comment", 0xFFFF, std::string(0xFFFF, 'c'), std::string(0xFFFF, 'c')},
      {"declared longer than the file", 6, "abc", "abc"},
      {"junk after the declared length", 3, "abcJUNK", "abc"},
      {"no comment", 0, "", ""},
  };
  for (bool flatten : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (flatten ? ", flattened" : ", rewritten"));
      TempFolder dir;
      const std::string archive = dir / "book.cbz";
      MakeZip(archive, {{"p/1.jpg", "1", 8}, {"p/2.jpg", "2"}});
      // The comment length is the end record's last field.
      std::string bytes = ReadFile(archive);
      bytes[bytes.size() - 2] = static_cast<char>(c.declared & 0xFF);
      bytes[bytes.size() - 1] = static_cast<char>(c.declared >> 8);
      WriteFile(archive, bytes + c.after);
      testing::internal::CaptureStdout();
      const bool result = flatten ? FlattenZipArchive(archive) : AddFileToZip(archive, "ComicInfo.xml", "<x/>");
      const std::string log = testing::internal::GetCapturedStdout();
      ASSERT_TRUE(result) << log;
      const ParsedArchive parsed = ParseArchive(archive);
      EXPECT_EQ(parsed.comment, c.kept);
      EXPECT_EQ(parsed.entries.size(), flatten ? 2u : 3u);
      EXPECT_EQ(PythonComment(archive), c.kept);
      // Both write the end record the same way; the readers judge it once.
      if (!flatten) {
        EXPECT_EQ(IndependentReaderComplaints(archive, false), std::vector<std::string>{});
      }
    }
  }
}

// An empty archive's end record, as the comment of a real archive: readers
// that search the end backwards meet it first.
const std::string kEndRecordInComment = std::string("PK\x05\x06", 4) + std::string(18, '\0');

TEST(ArchiveComment, HoldingAnEndRecordSignatureRefusesTheRewriteAndTheFlattening) {
  const std::string comments[] = {kEndRecordInComment, "tagged by X " + kEndRecordInComment + " end",
                                  std::string("PK\x05\x06", 4)};
  for (bool flatten : {false, true}) {
    for (const std::string& comment : comments) {
      SCOPED_TRACE(std::to_string(comment.size()) + (flatten ? " bytes, flattened" : " bytes, rewritten"));
      TempFolder dir;
      const std::string archive = dir / "book.cbz";
      MakeZip(archive, {{"p/1.jpg", "1"}}, comment);
      const std::string before = ReadFile(archive);
      testing::internal::CaptureStdout();
      const bool result = flatten ? FlattenZipArchive(archive) : AddFileToZip(archive, "ComicInfo.xml", "<x/>");
      const std::string log = testing::internal::GetCapturedStdout();
      EXPECT_FALSE(result);
      EXPECT_NE(log.find((flatten ? "아카이브 구조 변경 중 오류 발생: " : "ZIP 파일 업데이트 오류: ") + archive +
                         ": its archive comment holds an end-of-central-directory signature"),
                std::string::npos)
          << log;
      EXPECT_TRUE(ReadFile(archive) == before);
      EXPECT_FALSE(PathExists(archive + ".tmp"));
    }
  }
}

}  // namespace
