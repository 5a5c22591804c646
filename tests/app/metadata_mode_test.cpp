/*
 * Runs ProcessMetadataToCBZ on archives built in a temporary folder and checks the returned flag,
 * the lines on standard output and the archive afterwards. The path under test goes from .metadata
 * to a built document, then the given values laid over it, an optional print and the rewrite of
 * the archive. The tests stop that path at different steps and expect the archive's bytes
 * unchanged whenever nothing was stored. Process captures standard output for most of them; the
 * last test puts its own buffer under std::cout to make the print fail.
 */
#include "app/metadata_mode.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "comicinfo/gallery_fixture.h"

using namespace gallery_test;

namespace {

// The raw string needs its delimiter j: the title ends in a parenthesis followed by a quote, which
// would close a plain raw string early.
const std::string kGallery = R"j({"galleryBlock":{"title":"Title (Extra)","artists":["A"],
    "relatedTags":["t1"]},"galleryInfo":{"files":[1]}})j";
// What kGallery becomes without any values: artists give Writer, relatedTags give Tags, and the
// single entry in files gives the page with Image 0.
const std::string kBuiltRoot =
    "<ComicInfo><Title>Title (Extra)</Title><Writer>A</Writer><Tags>t1</Tags><Manga>Yes</Manga>"
    "<Pages><Page Type=\"Story\" Image=\"0\" /></Pages></ComicInfo>";
const std::string kDeclarationLine = "<?xml version='1.0' encoding='utf-8'?>";

struct ModeRun {
  bool stored = false;
  std::vector<std::string> log;  // log messages and printed lines
};

// The parameter order differs from ProcessMetadataToCBZ, which takes count before info_title.
// Values passed as std::nullopt count as not given.
ModeRun Process(const fs::path& archive, bool bPrint, const std::optional<std::string>& info_title = std::nullopt,
                const std::optional<std::vector<std::string>>& tags = std::nullopt,
                const std::optional<std::string>& count = std::nullopt) {
  testing::internal::CaptureStdout();
  ModeRun run;
  run.stored = ProcessMetadataToCBZ(archive.string(), bPrint, std::nullopt, std::nullopt, count, info_title,
                                    std::nullopt, std::nullopt, tags);
  run.log = LogMessages(testing::internal::GetCapturedStdout());
  return run;
}

// Keeps the archive's order, so a comparison also checks where an entry ended up.
std::vector<std::string> Names(const Entries& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.first);
  return names;
}

}  // namespace

TEST(ProcessMetadataToCBZ, PrintsAndStoresTheDocumentWithTheValues) {
  TempFolder scratch;
  const fs::path archive = scratch.path() / "a.cbz";
  WriteZip(archive, {{"01.jpg", "one"},
                     {".metadata", kGallery},
                     {"ComicInfo.xml", "<ComicInfo><Title>old</Title></ComicInfo>"},
                     {"comicinfo.xml", "lower case"},
                     {"02.jpg", "two"}});
  // The expression works on the title from .metadata: "Title (Extra)" loses " (Extra)". Of the
  // tags, " b" is trimmed and the empty one dropped, which leaves "a,b". The count "x" is no
  // number and is still written.
  const ModeRun run = Process(archive, true, R"(s/ *\(.*\)$//)", std::vector<std::string>{"a", " b", ""}, "x");
  // Tags no longer stands after Writer but last, behind Pages, because changed tags are removed
  // and appended anew.
  const std::string body =
      "<ComicInfo><Title>Title</Title><Writer>A</Writer><Manga>Yes</Manga><Count>x</Count>"
      "<Pages><Page Type=\"Story\" Image=\"0\" /></Pages><Tags>a,b</Tags></ComicInfo>";
  EXPECT_TRUE(run.stored);
  EXPECT_EQ(run.log, (std::vector<std::string>{".metadata 처리 중: " + archive.string(), kDeclarationLine, body,
                                               "ComicInfo.xml이 CBZ에 추가됨: " + archive.string()}));
  const Entries entries = ReadZipWithPython(archive);
  // The old ComicInfo.xml is gone and the new one comes last; comicinfo.xml stays, as only the
  // exact spelling is replaced.
  EXPECT_EQ(Names(entries),
            (std::vector<std::string>{"01.jpg", ".metadata", "comicinfo.xml", "02.jpg", "ComicInfo.xml"}));
  EXPECT_EQ(entries.back().second, kDeclarationLine + "\n" + body);
  EXPECT_EQ(entries[2].second, "lower case");
  EXPECT_TRUE(UnzipTestPasses(archive));
}

TEST(ProcessMetadataToCBZ, MappingFailuresLeaveTheArchiveUntouched) {
  struct Case {
    std::string name;
    std::optional<Entries> entries;  // absent: a file that is not a zip archive
    std::string mapping_line;        // the beginning of the mapping's own line
  };
  // Only a top-level .metadata is found, so data/.metadata does not count. An empty entry is
  // reported as unreadable, while a blank one gets as far as the JSON parser. The UTF-16 text is
  // given its length of 6 because it holds NUL bytes, and a plain literal would end after three
  // bytes.
  const Case cases[] = {
      {"none.cbz", Entries{{"01.jpg", "x"}, {"data/.metadata", kGallery}}, ".metadata 파일을 찾을 수 없습니다: "},
      {"empty.cbz", Entries{{".metadata", ""}}, ".metadata 파일을 읽을 수 없습니다: "},
      {"blank.cbz", Entries{{".metadata", " \n "}}, "JSON 파싱 오류: "},
      {"bom.cbz", Entries{{".metadata", "\xEF\xBB\xBF{}"}}, "JSON 파싱 오류: "},
      {"utf16.cbz", Entries{{".metadata", std::string("\xFF\xFE{\0}\0", 6)}}, ".metadata 변환 중 오류 발생: "},
      {"files.cbz", Entries{{".metadata", R"({"galleryInfo":{"files":null}})"}}, ".metadata 변환 중 오류 발생: "},
      {"number.cbz", Entries{{".metadata", R"({"galleryBlock":{"title":5}})"}}, "ComicInfo.xml 생성 중 오류 발생: "},
      {"text.cbz", std::nullopt, ".metadata 변환 중 오류 발생: "},
  };
  TempFolder scratch;
  std::vector<ZipToMake> archives;
  for (const auto& c : cases) {
    if (c.entries) archives.push_back({scratch.path() / c.name, *c.entries});
  }
  WriteZips(archives);
  WriteFile(scratch.path() / "text.cbz", "not a zip archive");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = scratch.path() / c.name;
    const std::string before = ReadFile(archive);
    // Values alone never make a document in this mode.
    const ModeRun run = Process(archive, true, "T", std::vector<std::string>{"tag"}, "1");
    EXPECT_FALSE(run.stored);
    // Ends the test on a shorter log, before the indexes below could run past its end.
    ASSERT_EQ(run.log.size(), 3u);
    EXPECT_EQ(run.log[0], ".metadata 처리 중: " + archive.string());
    EXPECT_TRUE(run.log[1].starts_with(c.mapping_line)) << run.log[1];
    EXPECT_EQ(run.log[2], "ComicInfo.xml 생성 실패: " + archive.string());
    EXPECT_EQ(ReadFile(archive), before);
  }
}

// Values given one by one come unchecked: an invalid expression is the
// archive's failure, told before anything is read, and the archive stays.
TEST(ProcessMetadataToCBZ, InvalidExpressionIsTheArchivesFailure) {
  TempFolder scratch;
  const fs::path archive = scratch.path() / "a.cbz";
  WriteZip(archive, {{".metadata", kGallery}});
  const std::string before = ReadFile(archive);
  const ModeRun run = Process(archive, false, "s/(/x/");
  EXPECT_FALSE(run.stored);
  // This is the whole log: the usual opening line is absent because the expression is checked
  // first.
  EXPECT_EQ(run.log, (std::vector<std::string>{".metadata 처리 중 오류 발생: " + archive.string() +
                                               ": invalid expression 's/(/x/': pattern: missing closing parenthesis "
                                               "at the end of the pattern"}));
  EXPECT_EQ(ReadFile(archive), before);
}

TEST(ProcessMetadataToCBZ, ValuesThatCannotBeLaidOverAreDropped) {
  TempFolder scratch;
  const fs::path archive = scratch.path() / "bell.cbz";
  WriteZip(archive, {{".metadata", kGallery}});
  // A control character is no XML text: the document built from .metadata is
  // stored without the values.
  const ModeRun run = Process(archive, false, "bell\x07", std::vector<std::string>{"a"});
  EXPECT_TRUE(run.stored);
  ASSERT_EQ(run.log.size(), 3u);
  EXPECT_TRUE(run.log[1].starts_with("XML 수정 중 오류: " + archive.string() + ": ")) << run.log[1];
  EXPECT_EQ(run.log[2], "ComicInfo.xml이 CBZ에 추가됨: " + archive.string());
  // The values are dropped together: the tag "a" would be valid alone, yet Tags still holds t1.
  EXPECT_EQ(ReadZipWithPython(archive).back().second, kDeclaration + kBuiltRoot);
}

TEST(ProcessMetadataToCBZ, AFailedRewriteIsReportedAfterThePrint) {
  TempFolder scratch;
  const fs::path archive = scratch.path() / "busy.cbz";
  WriteZip(archive, {{".metadata", kGallery}});
  // The rewrite's temporary file cannot be created where a folder stands.
  fs::create_directory(archive.string() + ".tmp");
  const std::string before = ReadFile(archive);
  const ModeRun run = Process(archive, true);
  EXPECT_FALSE(run.stored);
  // The opening line, the two lines of the printed document, then the two failure lines: a printed
  // document is no sign of a stored one.
  ASSERT_EQ(run.log.size(), 5u);
  EXPECT_EQ(run.log[1], kDeclarationLine);
  EXPECT_EQ(run.log[2], kBuiltRoot);
  EXPECT_TRUE(run.log[3].starts_with("ZIP 파일 업데이트 오류: ")) << run.log[3];
  EXPECT_EQ(run.log[4], "CBZ에 ComicInfo.xml 추가 실패: " + archive.string());
  EXPECT_EQ(ReadFile(archive), before);
}

namespace {

// Standard output that takes the log lines but refuses a document.
class RefusingDocuments : public std::streambuf {
 public:
  std::string written;

 protected:
  // Returning fewer characters than asked makes the stream set its error state, which is how the
  // print fails. This relies on the document arriving in one write that begins with its
  // declaration.
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    if (std::string_view(text, static_cast<std::size_t>(size)).starts_with("<?xml")) return 0;
    written.append(text, static_cast<std::size_t>(size));
    return size;
  }
  // The buffer has no put area, so characters written singly, such as a line break, arrive here.
  // not_eof returns a value that means success even when c is eof.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) written += static_cast<char>(c);
    return traits_type::not_eof(c);
  }
};

}  // namespace

TEST(ProcessMetadataToCBZ, AFailedPrintStopsBeforeTheRewrite) {
  TempFolder scratch;
  const fs::path archive = scratch.path() / "print.cbz";
  WriteZip(archive, {{".metadata", kGallery}});
  const std::string before = ReadFile(archive);
  RefusingDocuments output;
  std::streambuf* const original = std::cout.rdbuf(&output);
  const bool stored = ProcessMetadataToCBZ(archive.string(), true, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // Restored before the assertions, since a failing ASSERT returns at once and would leave
  // std::cout pointing at a destroyed buffer.
  std::cout.rdbuf(original);
  std::cout.clear();
  EXPECT_FALSE(stored);
  const std::vector<std::string> log = LogMessages(output.written);
  // Two lines only: no line about a failed rewrite follows, so the rewrite was never tried.
  ASSERT_EQ(log.size(), 2u) << output.written;
  EXPECT_EQ(log[0], ".metadata 처리 중: " + archive.string());
  EXPECT_TRUE(log[1].starts_with(".metadata 처리 중 오류 발생: " + archive.string() + ": ")) << log[1];
  EXPECT_EQ(ReadFile(archive), before);
}
