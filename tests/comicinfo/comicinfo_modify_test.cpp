/*
 * Checks ModComicInfoXML, which parses a stored document, lays the given values over it and
 * serializes the result. It yields bytes only when they differ from the stored ones, and on a
 * failure it logs one line and yields nothing. The tests therefore look at result and log
 * together. The last two compare against sample files, whose exact bytes matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/prefix_resolution.h"
#include "comicinfo/comicinfo_xml.h"
#include "support/files.h"

namespace {

const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";

// A missing result has two meanings, and the log tells them apart: it is empty when nothing
// changed and holds a line when the update failed.
struct Logged {
  std::optional<std::string> result;
  std::string log;
};

Logged Modify(const std::string& document, const ComicInfoValues& values) {
  testing::internal::CaptureStdout();
  Logged logged;
  logged.result = ModComicInfoXML(document, values);
  logged.log = testing::internal::GetCapturedStdout();
  return logged;
}

TEST(ModComicInfoXML, OwnDocumentGivenItsOwnValuesYieldsNothing) {
  const std::string own = CreateComicInfoXML(
      {.title = "T", .writer = "W", .series = "S", .tags = {"a", "b"}, .volume = "1", .number = "2", .count = "-1"});
  // Tags are left out on purpose: giving them, even unchanged, moves the Tags element to the end.
  // Here Manga, Volume, Number and Count follow it, so the bytes would differ.
  const ComicInfoValues same_values[] = {
      {.title = "T"},
      {.writer = "W"},
      {.series = "S"},
      {.volume = "1"},
      {.number = "2"},
      {.count = "-1"},
      {.title = "T", .writer = "W", .series = "S", .volume = "1", .number = "2", .count = "-1"},
      {.title = "s/x/y/"},  // matches nothing, so the current title comes back
  };
  // AddPrefixResolution prepares the values in place, hence the copy. Without it "s/x/y/" would be
  // written as the literal title.
  for (ComicInfoValues values : same_values) {
    ASSERT_FALSE(AddPrefixResolution(values));
    const Logged logged = Modify(own, values);
    // The message is evaluated only when the expectation fails, which is when there is a result to
    // dereference.
    EXPECT_FALSE(logged.result) << *logged.result;
    EXPECT_EQ(logged.log, "");
  }
}

TEST(ModComicInfoXML, OtherFormsYieldNewBytesEvenWithoutAChange) {
  // The title is T already, yet each document differs from its rewritten form: by the quotes in
  // the declaration, a comment, a byte-order mark or a final line break. The comparison is on
  // bytes, not on values.
  const std::string documents[] = {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ComicInfo><Title>T</Title></ComicInfo>",
      "<?xml version='1.0' encoding='utf-8'?>\n<ComicInfo><!--c--><Title>T</Title></ComicInfo>",
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\n<ComicInfo><Title>T</Title></ComicInfo>",
      "<?xml version='1.0' encoding='utf-8'?>\n<ComicInfo><Title>T</Title></ComicInfo>\n",
  };
  for (const auto& document : documents) {
    const Logged logged = Modify(document, {.title = "T"});
    EXPECT_EQ(logged.result, kDeclaration + "<ComicInfo><Title>T</Title></ComicInfo>") << document;
  }
}

TEST(ModComicInfoXML, UpdatesAnIndentedDocument) {
  const std::string document =
      "<?xml version=\"1.0\"?>\r\n<ComicInfo xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
      "  <Title>Old &amp; worn</Title>\r\n  <Tags>x</Tags>\r\n  <Count>1</Count>\r\n</ComicInfo>";
  const Logged logged = Modify(document, {.title = "New & <shiny>", .tags = {"a", "b"}, .count = ""});
  // Parsing turns each CR LF into LF, and the unused namespace declaration is not written back.
  // The old Tags goes together with the white space after it, and the new one follows the line
  // break after Count, so it stands unindented.
  EXPECT_EQ(logged.result, kDeclaration +
                               "<ComicInfo>\n  <Title>New &amp; &lt;shiny&gt;</Title>\n  <Count />\n"
                               "<Tags>a,b</Tags></ComicInfo>");
}

TEST(ModComicInfoXML, FailuresLogTheirLineAndYieldNothing) {
  struct Case {
    const char* what;
    std::string document;
    ComicInfoValues values;
    const char* line;
  };
  // A document that does not parse has a message of its own. A refused encoding, and a value that
  // cannot be written into a document that parsed well, share the other one.
  const Case cases[] = {
      {"not well-formed", "<ComicInfo><Title>A & B</Title></ComicInfo>", {.title = "T"}, " : XML 파싱 오류: "},
      {"EUC-KR is refused, not a parse error",
       "<?xml version='1.0' encoding='EUC-KR'?><ComicInfo/>",
       {.title = "T"},
       " : ComicInfo.xml 수정 중 오류 발생: "},
      {"control character in a value", "<ComicInfo/>", {.title = "a\x1b[0m"}, " : ComicInfo.xml 수정 중 오류 발생: "},
      {"invalid UTF-8 in the tags", "<ComicInfo/>", {.tags = {"\xC3"}}, " : ComicInfo.xml 수정 중 오류 발생: "},
  };
  for (const auto& c : cases) {
    const Logged logged = Modify(c.document, c.values);
    EXPECT_FALSE(logged.result) << c.what;
    EXPECT_NE(logged.log.find(c.line), std::string::npos) << c.what << ": " << logged.log;
    // Exactly one line break means that the failure is logged once and that its text does not
    // spread over several lines.
    EXPECT_EQ(std::count(logged.log.begin(), logged.log.end(), '\n'), 1) << c.what;
  }
}

// The parse failure names the document, and points to --fix-xml when a
// bare ampersand is what breaks it, and only then.
TEST(ModComicInfoXML, ParseFailureNamesTheDocumentAndTheRepair) {
  const std::string hint = "(a bare \"&\" breaks the document: --fix-xml repairs it)";
  struct Case {
    const char* document;
    bool hinted;
  };
  // The hint depends on whether escaping would make the document parse. In the last row the
  // mismatched end tag remains after the escape, so the hint would promise too much.
  const Case cases[] = {
      {"<ComicInfo><Title>Tea & Cake</Title></ComicInfo>", true},
      {"<ComicInfo><Title>R&D</Title><Writer>A &amp; B</Writer></ComicInfo>", true},
      {"<ComicInfo><Title>x</ComicInfo>", false},               // no ampersand at all
      {"<ComicInfo><Title>Tea & Cake</Title></Comic>", false},  // repaired, still broken
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ModComicInfoXML(c.document, {.title = "T"}, "lib/a.cbz: ComicInfo.xml"));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(" : XML 파싱 오류: lib/a.cbz: ComicInfo.xml: "), std::string::npos) << log;
    EXPECT_EQ(log.find(hint) != std::string::npos, c.hinted) << log;
  }
}

TEST(ModComicInfoXML, ParseErrorNamesLineAndColumn) {
  const Logged logged = Modify("<ComicInfo>\n<Title>x</ComicInfo>", {.title = "T"});
  EXPECT_NE(logged.log.find("line 2"), std::string::npos) << logged.log;
  EXPECT_NE(logged.log.find("column"), std::string::npos) << logged.log;
}

}  // namespace

namespace {

std::string ReadSample(const std::string& name) {
  return test_support::ReadFile(std::string(VELTRANE_TEST_DATA_DIR) + "/comicinfo-samples/" + name);
}

TEST(ComicInfoSamples, MinimalSampleIsTheCreatedDocumentAndNeedsNoUpdate) {
  const std::string sample = ReadSample("minimal-title-manga-count.xml");
  ASSERT_FALSE(sample.empty());
  // The created document has no final line break, so the sample must not gain one, for instance
  // from an editor.
  EXPECT_EQ(CreateComicInfoXML({.title = "T", .count = "-1"}), sample);
  EXPECT_FALSE(Modify(sample, {.title = "T", .count = "-1"}).result);
}

TEST(ComicInfoSamples, IndentedSampleKeepsItsLayoutUnderAnUpdate) {
  const std::string sample = ReadSample("schema-order.xml");
  ASSERT_FALSE(sample.empty());
  // The serializer writes nothing after the root's end tag. The sample must end in a line break,
  // or this would cut off its last line instead.
  std::string expected = sample.substr(0, sample.rfind('\n'));  // no final line break
  // "<Title>T<" is nine bytes long; the closing "<" makes sure that T is the whole title.
  expected.replace(expected.find("<Title>T<"), 9, "<Title>U<");
  for (const std::string page : {"<Page Image=\"0\" Type=\"FrontCover\"", "<Page Image=\"1\""}) {
    // The two extra bytes are the "/>", which the serializer writes with a space before it.
    expected.replace(expected.find(page + "/>"), page.size() + 2, page + " />");
  }
  // The volume leaves no trace in the expected text, so the sample has to hold the volume 1
  // already.
  EXPECT_EQ(Modify(sample, {.title = "U", .volume = "1"}).result, expected);
}

}  // namespace
