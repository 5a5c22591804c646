/*
 * Checks where child elements are inserted and what is left behind when they are removed, by
 * running whole documents through parse, change and serialize and comparing the resulting text. A
 * table row gives a document, one change and the exact output, so the white space between elements
 * is tested together with their order. Both tests go through the same helper, which turns a parse
 * failure into text that then shows up in the comparison.
 */
#include "comicinfo/element_placement.h"

#include <gtest/gtest.h>

#include <string>

#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"

namespace {

// Changed cuts this many characters off the serialized output without comparing them. A
// declaration of another length would shift the results in both tables.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";

// One edit of a root's children. The two names are independent switches, and value is read only
// when set_name is given.
struct Change {
  const char* set_name;  // nullptr: nothing set
  const char* value;
  const char* removed;  // nullptr: nothing removed
};

// Returns the document after the change, without its declaration line. If both edits were given,
// the insertion would run first, so removing the same name would take the new element out again.
std::string Changed(const std::string& document, const Change& change) {
  XmlParseResult parsed = ParseXmlDocument(document);
  if (parsed.status != XmlParseStatus::kOk) return "parse failed: " + parsed.error;
  if (change.set_name != nullptr) SetInSchemaOrder(parsed.root, change.set_name, change.value);
  if (change.removed != nullptr) RemoveChildren(parsed.root, change.removed);
  return SerializeXmlDocument(parsed.root).substr(kDeclaration.size());
}

TEST(ElementPlacement, NewElementsGoWhereTheSchemaPutsThem) {
  struct Case {
    const char* what;
    std::string document;
    Change change;
    std::string expected;
  };
  // The indented rows show how white space is shared out. In the middle, Year is followed by the
  // same "\n  " that separates its neighbours. At the end, Writer's following "\n" has to grow to
  // "\n  " and the new Review takes over the "\n", so that the closing tag stays at the margin. In
  // the mixed row, "text" before the first child is content, so it must not be repeated after the
  // new element as indentation would be.
  const Case cases[] = {
      {"between its schema neighbours",
       "<C><Title>T</Title><Writer>W</Writer></C>",
       {"Year", "2024", nullptr},
       "<C><Title>T</Title><Year>2024</Year><Writer>W</Writer></C>"},
      {"first when all come later",
       "<C><Writer>W</Writer></C>",
       {"Series", "S", nullptr},
       "<C><Series>S</Series><Writer>W</Writer></C>"},
      {"last when none comes later",
       "<C><Title>T</Title></C>",
       {"GTIN", "1", nullptr},
       "<C><Title>T</Title><GTIN>1</GTIN></C>"},
      {"into an empty root", "<C/>", {"Genre", "G", nullptr}, "<C><Genre>G</Genre></C>"},
      {"an existing element keeps its place, attributes and tail",
       "<C><Web a=\"1\">x</Web> <Title>T</Title></C>",
       {"Web", "y", nullptr},
       "<C><Web a=\"1\">y</Web> <Title>T</Title></C>"},
      {"unknown children are passed over",
       "<C><Title>T</Title><Extra>e</Extra><Writer>W</Writer></C>",
       {"Summary", "s", nullptr},
       "<C><Title>T</Title><Extra>e</Extra><Summary>s</Summary><Writer>W</Writer></C>"},
      {"indented, in the middle",
       "<C>\n  <Title>T</Title>\n  <Writer>W</Writer>\n</C>",
       {"Year", "1", nullptr},
       "<C>\n  <Title>T</Title>\n  <Year>1</Year>\n  <Writer>W</Writer>\n</C>"},
      {"indented, first",
       "<C>\n  <Writer>W</Writer>\n</C>",
       {"Title", "T", nullptr},
       "<C>\n  <Title>T</Title>\n  <Writer>W</Writer>\n</C>"},
      {"indented, last",
       "<C>\n  <Title>T</Title>\n  <Writer>W</Writer>\n</C>",
       {"Review", "R", nullptr},
       "<C>\n  <Title>T</Title>\n  <Writer>W</Writer>\n  <Review>R</Review>\n</C>"},
      {"mixed content is not copied",
       "<C>text<Writer>W</Writer></C>",
       {"Title", "T", nullptr},
       "<C>text<Title>T</Title><Writer>W</Writer></C>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Changed(c.document, c.change), c.expected) << c.what;
}

TEST(ElementPlacement, RemovalTakesEveryChildOfTheNameAndKeepsTheLayout) {
  struct Case {
    const char* what;
    std::string document;
    const char* removed;
    std::string expected;
  };
  // When the last child goes, the white space before the closing tag must survive: Title's
  // following "\n  " becomes "\n". With an only child, the same happens to the white space at the
  // start of the root. Real text behind a removed element moves to what precedes it, here the
  // root's own text.
  const Case cases[] = {
      {"compact", "<C><Title>T</Title><Count>-1</Count><Manga>Yes</Manga></C>", "Count",
       "<C><Title>T</Title><Manga>Yes</Manga></C>"},
      {"every one of that name", "<C><Count>1</Count><Title>T</Title><Count>2</Count></C>", "Count",
       "<C><Title>T</Title></C>"},
      {"the only child", "<C>\n  <Count>1</Count>\n</C>", "Count", "<C>\n</C>"},
      {"indented, last", "<C>\n  <Title>T</Title>\n  <Count>1</Count>\n</C>", "Count", "<C>\n  <Title>T</Title>\n</C>"},
      {"indented, first", "<C>\n  <Count>1</Count>\n  <Title>T</Title>\n</C>", "Count",
       "<C>\n  <Title>T</Title>\n</C>"},
      {"exact spelling only, deeper levels untouched", "<C><count>1</count><X><Count>2</Count></X></C>", "Count",
       "<C><count>1</count><X><Count>2</Count></X></C>"},
      {"text after it stays", "<C><Count>1</Count>tail<Title>T</Title></C>", "Count", "<C>tail<Title>T</Title></C>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Changed(c.document, {nullptr, nullptr, c.removed}), c.expected) << c.what;
}

}  // namespace
