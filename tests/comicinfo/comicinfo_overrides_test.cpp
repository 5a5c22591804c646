/*
 * Checks how given values are laid over an existing ComicInfo document. Override parses a text,
 * lets ApplyComicInfoOverrides change the tree in place and serializes it again, so each case
 * compares whole documents, including white space and attributes. Expressions such as s/a/b/ are
 * resolved by a function stored in the values: AddPrefixResolution has to put it there before the
 * overrides are applied, and without it the texts are written literally.
 */
#include "comicinfo/comicinfo_overrides.h"

#include <gtest/gtest.h>

#include <string>

#include "app/prefix_resolution.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "util/failure.h"

namespace {

const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";

// Failures come back as text instead of being thrown, so they show up as a mismatch next to the
// expected document.
std::string Override(const std::string& document, const ComicInfoValues& values) {
  XmlParseResult parsed = ParseXmlDocument(document);
  if (parsed.status != XmlParseStatus::kOk) return "parse failed: " + parsed.error;
  ApplyComicInfoOverrides(parsed.root, values);
  try {
    // Cuts the declaration off by its length alone, without comparing it, so the expected texts
    // can start at the root.
    return SerializeXmlDocument(parsed.root).substr(kDeclaration.size());
  } catch (const FailureError& error) {
    return "serialize failed: " + error.failure().detail;
  }
}

struct Case {
  const char* what;
  std::string document;
  ComicInfoValues values;
  std::string expected;
};

// The first child with the exact name and no namespace has its text replaced in place; a missing
// one is appended in the order Title, Writer, Series, Tags, Number, Volume, Count. The plain list
// {"T", "W", "S", "2", "7", ...} follows the struct, where volume precedes number, so Volume is 2
// and Number 7. Tags differ: unless the joined text already equals the stored one, the first Tags
// element is removed and a new one goes last. Thus "a, b" is replaced by "a,b" at the end, while a
// stored "a,b" stays where it is.
const Case kCases[] = {
    {"set keeps the indentation, append follows the last tail",
     "<ComicInfo>\n  <Title>Old</Title>\n</ComicInfo>",
     {.title = "New", .writer = "W"},
     "<ComicInfo>\n  <Title>New</Title>\n<Writer>W</Writer></ComicInfo>"},
    {"appends in the step's order: writer before series, number before volume",
     "<ComicInfo/>",
     {"T", "W", "S", "2", "7", {"t"}, "9"},
     "<ComicInfo><Title>T</Title><Writer>W</Writer><Series>S</Series><Tags>t</Tags><Number>7</Number>"
     "<Volume>2</Volume><Count>9</Count></ComicInfo>"},
    {"tags trimmed and joined as creation joins them",
     "<ComicInfo/>",
     {.tags = {" a ", "", "b\xE3\x80\x80"}},
     "<ComicInfo><Tags>a,b</Tags></ComicInfo>"},
    {"blank tags leave Tags as it is",
     "<C><Tags> x </Tags><Title>T</Title></C>",
     {.tags = {" ", ""}},
     "<C><Tags> x </Tags><Title>T</Title></C>"},
    {"first Tags removed with its tail, second stays, new one last",
     "<C>\n <Tags>x</Tags>\n <Tags>y</Tags>\n <Title>T</Title>\n</C>",
     {.tags = {"z"}},
     "<C>\n <Tags>y</Tags>\n <Title>T</Title>\n<Tags>z</Tags></C>"},
    {"the tags a document holds stay where they are",
     "<C><Tags>a,b</Tags><Title>T</Title></C>",
     {.tags = {"a", " b"}},
     "<C><Tags>a,b</Tags><Title>T</Title></C>"},
    {"other tags still move to the end",
     "<C><Tags>a, b</Tags><Title>T</Title></C>",
     {.tags = {"a", " b"}},
     "<C><Title>T</Title><Tags>a,b</Tags></C>"},
    {"only the first of two Title children",
     "<C><Title>1</Title><Title>2</Title></C>",
     {.title = "N"},
     "<C><Title>N</Title><Title>2</Title></C>"},
    {"other letter case, deeper levels and namespaces are not matched",
     "<C xmlns:p=\"urn:p\"><title>a</title><X><Title>b</Title></X><p:Title>c</p:Title></C>",
     {.title = "N"},
     "<C xmlns:ns0=\"urn:p\"><title>a</title><X><Title>b</Title></X><ns0:Title>c</ns0:Title><Title>N</Title></C>"},
    {"set keeps attributes, children and tail",
     "<C><Title a=\"1\">x<b/>y</Title>t</C>",
     {.title = "N"},
     "<C><Title a=\"1\">N<b />y</Title>t</C>"},
    {"volume and number of -1 skipped, count of -1 written",
     "<C><Volume>1</Volume><Number>2</Number></C>",
     {.volume = "-1", .number = "-1", .count = "-1"},
     "<C><Volume>1</Volume><Number>2</Number><Count>-1</Count></C>"},
    {"empty count empties Count", "<C><Count>5</Count></C>", {.count = ""}, "<C><Count /></C>"},
    {"count text unchanged", "<C/>", {.count = "05"}, "<C><Count>05</Count></C>"},
    {"empty values change nothing",
     "<C><Title>T</Title></C>",
     {.title = "", .writer = "", .volume = "", .number = ""},
     "<C><Title>T</Title></C>"},
    {"blank values are values",
     "<C><Title>T</Title></C>",
     {.title = " ", .number = " "},
     "<C><Title> </Title><Number> </Number></C>"},
    {"any root name", "<Other><Title>x</Title></Other>", {.title = "y"}, "<Other><Title>y</Title></Other>"},
    {"default namespace: plain elements appended beside",
     "<ComicInfo xmlns=\"urn:x\"><Title>T</Title></ComicInfo>",
     {.title = "N"},
     "<ns0:ComicInfo xmlns:ns0=\"urn:x\"><ns0:Title>T</ns0:Title><Title>N</Title></ns0:ComicInfo>"},
    {"title substitution on the current text",
     "<C><Title>[Grp] Name</Title></C>",
     {.title = "s/^\\[[^\\]]*\\] *//"},
     "<C><Title>Name</Title></C>"},
    {"writer and series resolved against their own elements",
     "<C><Writer>ab</Writer><Series>cd</Series></C>",
     {.writer = "s/a/x/", .series = "s/d/y/"},
     "<C><Writer>xb</Writer><Series>cy</Series></C>"},
    {"substitution with an empty outcome leaves the element and appends nothing",
     "<C><Title>abc</Title></C>",
     {.title = "s/abc//", .series = "s/.*/z/"},
     "<C><Title>abc</Title><Series>z</Series></C>"},
};

TEST(ApplyComicInfoOverrides, SetOrAppendInTheStepsOrder) {
  for (const auto& c : kCases) {
    // Prefix expressions are the driver's to resolve; the document gives
    // the current texts.
    ComicInfoValues values = c.values;
    // Works on the copy because it changes the values and kCases is const. The result must be
    // false for every case, as all their expressions are valid.
    ASSERT_FALSE(AddPrefixResolution(values)) << c.what;
    // For example, the stored "[Grp] Name" loses its bracketed start and the blank after it, which
    // leaves "Name".
    EXPECT_EQ(Override(c.document, values), c.expected) << c.what;
  }
}

// Without a resolve function the texts are laid over as they are: the
// document knows nothing of expressions.
TEST(ApplyComicInfoOverrides, TextsWithoutResolutionAreWrittenAsGiven) {
  // The title skips AddPrefixResolution here, so "s/b/x/" itself becomes the text and "abc" is not
  // transformed.
  EXPECT_EQ(Override("<C><Title>abc</Title></C>", {.title = "s/b/x/"}), "<C><Title>s/b/x/</Title></C>");
  ComicInfoValues values{.title = "T", .writer = "W"};
  CurrentTexts seen;
  // The function receives the document's current texts, and what it returns takes the place of
  // title, writer and series. Only the series is returned here, so the "T" and "W" set above are
  // never written.
  values.resolve = [&seen](const CurrentTexts& current) {
    seen = current;
    return ResolvedTexts{.series = "S"};
  };
  EXPECT_EQ(Override("<C><Series>s</Series><Title>t</Title><Title>u</Title></C>", values),
            "<C><Series>S</Series><Title>t</Title><Title>u</Title></C>");
  // The first of the two Title elements supplies the current text, the same one an override would
  // change.
  EXPECT_EQ(seen.title, "t");
  // An element the document lacks is passed on as an empty text.
  EXPECT_EQ(seen.writer, "");
  EXPECT_EQ(seen.series, "s");
}

}  // namespace
