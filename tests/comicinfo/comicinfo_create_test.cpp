/*
 * Checks the documents that CreateComicInfoXML builds, byte for byte, and what it gives for a
 * value that XML cannot hold. Table rows go through Create, which builds the document from the
 * struct and again from the separate values and expects both to agree. The expected text is the
 * declaration followed by the row's body, so element order, left-out elements and escaping are all
 * pinned.
 */
#include <gtest/gtest.h>

#include <string>

#include "comicinfo/comicinfo_xml.h"

namespace {

const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";

using Input = ComicInfoFields;

// Creates through both forms, which must agree: the one taking the values
// one by one hands each to its own field.
std::string Create(const Input& in) {
  const std::string document = CreateComicInfoXML(in);
  // The arguments run title, writer, series, while the document puts Series before Writer. The row
  // that gives everything uses a different text for each field, so two swapped arguments would
  // show.
  EXPECT_EQ(CreateComicInfoXML(in.title, in.writer, in.series, in.tags, in.pages, in.language, in.characters, in.teams,
                               in.volume, in.number, in.count),
            document);
  return document;
}

TEST(CreateComicInfoXML, WritesTheVocabularyInOrderUnderItsConditions) {
  struct Case {
    const char* what;
    Input input;
    std::string body;
  };
  // Fields that a row does not name keep their defaults. For the count, unset and empty differ:
  // the row with nothing given has no Count, while "" gives an empty one.
  const Case cases[] = {
      {"title alone with the count -1",
       {.title = "T", .count = "-1"},
       "<ComicInfo><Title>T</Title><Manga>Yes</Manga><Count>-1</Count></ComicInfo>"},
      {"everything, series before writer",
       {"T", "W", "S", {"x", "y"}, {{0}, {std::nullopt}, {12}}, "ko", "C", "G", "3", "4", "10"},
       "<ComicInfo><Title>T</Title><Series>S</Series><Writer>W</Writer><Tags>x,y</Tags>"
       "<Characters>C</Characters><Teams>G</Teams><LanguageISO>ko</LanguageISO><Manga>Yes</Manga>"
       "<Volume>3</Volume><Number>4</Number><Count>10</Count><Pages><Page Type=\"Story\" Image=\"0\" />"
       "<Page Type=\"Story\" /><Page Type=\"Story\" Image=\"12\" /></Pages></ComicInfo>"},
      {"nothing given: Manga alone", {}, "<ComicInfo><Manga>Yes</Manga></ComicInfo>"},
      {"tags trimmed of Unicode white space, empty ones dropped",
       {.tags = {" a ", "", "b ",
                 "\xC2\xA0"
                 "c\xE3\x80\x80"}},
       "<ComicInfo><Tags>a,b,c</Tags><Manga>Yes</Manga></ComicInfo>"},
      {"only blank tags: no Tags", {.tags = {" ", "\xE3\x80\x80", ""}}, "<ComicInfo><Manga>Yes</Manga></ComicInfo>"},
      {"volume -1 written, number -1 not",
       {.volume = "-1", .number = "-1"},
       "<ComicInfo><Manga>Yes</Manga><Volume>-1</Volume></ComicInfo>"},
      {"blank texts are values",
       {.title = " ", .number = " "},
       "<ComicInfo><Title> </Title><Manga>Yes</Manga><Number> </Number></ComicInfo>"},
      {"empty count text is an empty Count", {.count = ""}, "<ComicInfo><Manga>Yes</Manga><Count /></ComicInfo>"},
      {"a substitution expression is plain text here",
       {.title = "s/a/b/ & <c>"},
       "<ComicInfo><Title>s/a/b/ &amp; &lt;c&gt;</Title><Manga>Yes</Manga></ComicInfo>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Create(c.input), kDeclaration + c.body) << c.what;
  }
}

TEST(CreateComicInfoXML, ValueThatXmlCannotHoldFailsWithItsLine) {
  const Input inputs[] = {
      {.title = "bell\x07"},
      {.writer = "\xFF\xFE"},
      {.tags = {"ok", "bad\xEF\xBF\xBF"}},
      {.count = std::string("1\0", 2)},
  };
  for (const auto& input : inputs) {
    // Create runs the creation twice within this capture, so the log is searched for the message
    // instead of being compared as a whole.
    testing::internal::CaptureStdout();
    const std::string result = Create(input);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, "");
    EXPECT_NE(log.find(" : ComicInfo.xml 생성 중 오류 발생: "), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
  }
}

}  // namespace
