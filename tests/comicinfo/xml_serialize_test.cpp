/*
 * Builds small element trees by hand and compares the XML written for them with literal text,
 * covering escaping, white space, namespace prefixes and refused characters. Cases that should
 * succeed go through Serialize, which turns a thrown FailureError into a string, so an unexpected
 * refusal shows as a readable mismatch. The refusal test calls SerializeXmlDocument directly and
 * inspects the failure it raises.
 */
#include "comicinfo/xml_serialize.h"

#include <gtest/gtest.h>

#include <string>

#include "support/raised_failure.h"

namespace {

const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";

std::string Serialize(const XmlElement& root) {
  try {
    return SerializeXmlDocument(root);
  } catch (const FailureError& error) {
    return "failed: " + error.failure().detail;
  }
}

// Double quotes, tab, CR and LF become references only in the attribute value, where a parser
// would turn raw white space into spaces. The apostrophe stays raw because values are wrapped in
// double quotes.
TEST(XmlSerialize, EscapesTextsAndAttributeValuesDifferently) {
  XmlElement root("r", "&<>\"'\t\r\n");
  root.attributes = {{"v", "&<>\"'\t\r\n"}, {"w", ""}};
  AppendChild(root, "e");
  root.children.back().tail = "&<>\"'";
  EXPECT_EQ(Serialize(root), kDeclaration +
                                 "<r v=\"&amp;&lt;&gt;&quot;'&#09;&#13;&#10;\" w=\"\">&amp;&lt;&gt;\"'\t\r\n"
                                 "<e />&amp;&lt;&gt;\"'</r>");
}

TEST(XmlSerialize, WritesOnlyTheTreesWhiteSpace) {
  XmlElement root("ComicInfo", "\n  ");
  AppendChild(root, "Title", "A").tail = "\n  ";
  AppendChild(root, "Count").tail += '\n';
  root.tail = "\n\n";  // nothing follows the root's end tag
  EXPECT_EQ(Serialize(root), kDeclaration + "<ComicInfo>\n  <Title>A</Title>\n  <Count />\n</ComicInfo>");
}

// Prefixes are numbered in order of appearance but declared in string order, so ns10 and ns11 come
// before ns2. The last child still gets ns11.
TEST(XmlSerialize, NamespacePrefixesAfterTenSortAsText) {
  XmlElement root("r");
  for (int i = 0; i < 12; ++i) AppendChild(root, "{urn:" + std::to_string(i) + "}e");
  const std::string out = Serialize(root);
  EXPECT_NE(out.find("<r xmlns:ns0=\"urn:0\" xmlns:ns1=\"urn:1\" xmlns:ns10=\"urn:10\" xmlns:ns11=\"urn:11\" "
                     "xmlns:ns2=\"urn:2\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<ns11:e /></r>"), std::string::npos) << out;
}

TEST(XmlSerialize, NamespaceUriIsEscapedLikeAnAttribute) {
  XmlElement root("{urn:a&b\"c}r");
  EXPECT_EQ(Serialize(root), kDeclaration + "<ns0:r xmlns:ns0=\"urn:a&amp;b&quot;c\" />");
}

TEST(XmlSerialize, RefusesWhatXmlCannotCarry) {
  struct Case {
    const char* what;
    std::string text;
    std::string attribute;
    const char* error_part;
  };
  // NUL needs the explicit length 3, or the string would end after "a". Characters that decode are
  // reported by code point, malformed sequences by their first byte.
  const Case cases[] = {
      {"control character in text", "a\x01", "", "U+0001"},
      {"NUL in text", std::string("a\0b", 3), "", "U+0000"},
      {"U+FFFE", "\xEF\xBF\xBE", "", "U+FFFE"},
      {"U+FFFF in an attribute", "", "\xEF\xBF\xBF", "U+FFFF"},
      {"byte that is not UTF-8", "\xFF", "", "0xFF"},
      {"truncated sequence", "\xE3\x81", "", "0xE3"},
      {"encoded surrogate", "\xED\xA0\x80", "", "0xED"},
      {"overlong slash", "\xC0\xAF", "", "0xC0"},
  };
  for (const auto& c : cases) {
    XmlElement root("ComicInfo");
    XmlElement& title = AppendChild(root, "Title", c.text);
    if (!c.attribute.empty()) title.attributes.emplace_back("x", c.attribute);
    const auto failure = test_support::RaisedFailure([&] { SerializeXmlDocument(root); });
    ASSERT_TRUE(failure.has_value()) << c.what;
    EXPECT_EQ(failure->kind, FailureKind::kDocumentInvalid) << c.what;
    const std::string& error = failure->detail;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find("<Title>"), std::string::npos) << c.what << ": " << error;
  }
}

TEST(XmlSerialize, AcceptsEveryCharacterXmlAllows) {
  // Both edges of each gap: U+D7FF and U+E000 around the surrogates, U+FFFD below the refused
  // pair, then U+10000 and U+10FFFF.
  XmlElement root("r", "\t\n\r \xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
  EXPECT_EQ(Serialize(root), kDeclaration + "<r>" + root.text + "</r>");
}

}  // namespace
