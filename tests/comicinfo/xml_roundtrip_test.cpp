/*
 * Feeds raw bytes to the XML parser and checks either the tree, the reported error or the text
 * that the serializer makes of the tree. One table pairs inputs in many encodings and notations
 * with the single form in which they are written back, and is used twice: once for the expected
 * output and once to show that this output no longer changes. A second table lists inputs that
 * must be refused, with the status and a piece of the message. The last test repeats the round
 * trip at the greatest permitted depth.
 */
#include <gtest/gtest.h>

#include <string>

#include "comicinfo/xml_limits.h"
#include "comicinfo/xml_parse.h"
#include "comicinfo/xml_serialize.h"
#include "util/failure.h"

namespace {

// Expected as it stands whatever the input declared, since output is UTF-8 even for documents read
// in other encodings.
const std::string kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";

// Turns both kinds of failure into text: a parse error comes back as a status, a serializer error
// as an exception. Neither text begins with the declaration, so it cannot pass for a document.
std::string Reserialize(const std::string& bytes) {
  XmlParseResult parsed = ParseXmlDocument(bytes);
  if (parsed.status != XmlParseStatus::kOk) return "parse failed: " + parsed.error;
  try {
    return SerializeXmlDocument(parsed.root);
  } catch (const FailureError& error) {
    return "serialize failed: " + error.failure().detail;
  }
}

// UTF-16 bytes of an ASCII-or-BMP text, with a byte-order mark.
std::string Utf16(const std::u16string& text, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    // The braces build a string of exactly two characters, so zero bytes are kept: U+00E9 becomes
    // E9 00 in little-endian order and 00 E9 in big-endian.
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// A document and its one written form, the latter without the declaration line, which the test
// puts in front.
struct RoundTrip {
  const char* what;
  std::string input;
  std::string body;  // expected output after the declaration line
};

// An unfamiliar namespace is named "ns" plus the number of namespaces met before it, in order of
// use and not of declaration. In the row with dc and html, dc is met first, so urn:u becomes ns1.
// After six customary ones urn:g becomes ns6. Declared but unused namespaces vanish, and xml: is
// not counted, which leaves ns0 for urn:u. Declarations are then sorted by prefix. For entities,
// "E&#38;#38;" becomes "E&#38;" when declared and "E&" when used, so it is written as "E&amp;".
const RoundTrip kRoundTrips[] = {
    {"indented, CRLF, double-quoted declaration, unused schema namespaces",
     "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n"
     "<ComicInfo xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n  <Title>A</Title>\r\n  <Count></Count>\r\n"
     "</ComicInfo>\r\n",
     "<ComicInfo>\n  <Title>A</Title>\n  <Count />\n</ComicInfo>"},
    {"used namespaces declared on the root before its attributes, sorted by prefix",
     "<ComicInfo xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"c.xsd\" "
     "v=\"1\"><a:B xmlns:a=\"urn:a\" a:c=\"2\"/><C xmlns=\"urn:d\"><D/></C></ComicInfo>",
     "<ComicInfo xmlns:ns1=\"urn:a\" xmlns:ns2=\"urn:d\" "
     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"c.xsd\" "
     "v=\"1\"><ns1:B ns1:c=\"2\" /><ns2:C><ns2:D /></ns2:C></ComicInfo>"},
    {"known prefixes replace the document's own; other namespaces count those met before",
     "<r xmlns:d=\"http://purl.org/dc/elements/1.1/\" xmlns:h=\"http://www.w3.org/1999/xhtml\" "
     "xmlns:u=\"urn:u\"><d:b/><u:a h:x=\"1\"/></r>",
     "<r xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:html=\"http://www.w3.org/1999/xhtml\" "
     "xmlns:ns1=\"urn:u\"><dc:b /><ns1:a html:x=\"1\" /></r>"},
    {"all six customary prefixes, then an unknown namespace counted after them",
     "<r xmlns:a=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:b=\"http://www.w3.org/2001/XMLSchema\" "
     "xmlns:c=\"http://www.w3.org/1999/xhtml\" xmlns:d=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
     "xmlns:e=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:f=\"http://purl.org/dc/elements/1.1/\" "
     "xmlns:g=\"urn:g\" a:t=\"1\"><b:x/><c:x/><d:x/><e:x/><f:x/><g:x/></r>",
     "<r xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:html=\"http://www.w3.org/1999/xhtml\" "
     "xmlns:ns6=\"urn:g\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
     "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:t=\"1\"><xs:x /><html:x /><rdf:x />"
     "<wsdl:x /><dc:x /><ns6:x /></r>"},
    {"default namespace on the root", "<ComicInfo xmlns=\"urn:x\"><Title>T</Title></ComicInfo>",
     "<ns0:ComicInfo xmlns:ns0=\"urn:x\"><ns0:Title>T</ns0:Title></ns0:ComicInfo>"},
    {"xml: attributes keep their prefix, undeclared and uncounted",
     "<a xml:lang=\"en\" xmlns:u=\"urn:u\"><u:b xml:space=\"preserve\"/></a>",
     "<a xmlns:ns0=\"urn:u\" xml:lang=\"en\"><ns0:b xml:space=\"preserve\" /></a>"},
    {"comments and processing instructions vanish, their surrounding white space stays",
     "<!-- before --><?pi x?>\n<a>\n  <!-- inner -->\n  <b>x<!--y-->z</b><?p q?>\n</a>\n<!-- after -->\n",
     "<a>\n  \n  <b>xz</b>\n</a>"},
    {"internal entities, character and predefined references",
     "<!DOCTYPE a [<!ENTITY e \"E&#38;#38;\">]><a t=\"&e;\">&e;&#65;&#x42;&quot;&apos;&lt;</a>",
     "<a t=\"E&amp;\">E&amp;AB\"'&lt;</a>"},
    {"declared entities in attributes beside an external subset",
     "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"E&#38;f;\"><!ENTITY f \"F\">]><a t=\"&e;&amp;&#38;&lt;\"/>",
     "<a t=\"EF&amp;&amp;&lt;\" />"},
    {"byte-order mark", "\xEF\xBB\xBF<a>\xC3\xA9</a>", "<a>\xC3\xA9</a>"},
    {"UTF-16 little-endian with a mark and a declaration",
     Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00E9\uAC00</a>", true), "<a>\xC3\xA9\xEA\xB0\x80</a>"},
    {"UTF-16 little-endian declared, without a mark",
     Utf16(u"<?xml version='1.0' encoding='UTF-16'?><a>\u00E9</a>", true).substr(2), "<a>\xC3\xA9</a>"},
    {"UTF-16 big-endian with a mark only", Utf16(u"<a b=\"\u00E9\"/>", false), "<a b=\"\xC3\xA9\" />"},
    {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><a>\x80\xE9</a>", "<a>\xE2\x82\xAC\xC3\xA9</a>"},
    {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", "<a>\xC3\xA9</a>"},
    {"ISO-8859-1 names that are names in UTF-8 too", "<?xml version='1.0' encoding='ISO-8859-1'?><\xE9 \xE8='1'/>",
     "<\xC3\xA9 \xC3\xA8=\"1\" />"},
    {"KOI8-R", "<?xml version='1.0' encoding='KOI8-R'?><a>\xC1</a>", "<a>\xD0\xB0</a>"},
    {"attribute white space: literal becomes a space, references stay and are escaped",
     "<a x=\"1\t2\n3\r\n4\" y=\"&#9;&#10;&#13;&quot;'&lt;&gt;&amp;\"/>",
     "<a x=\"1 2 3 4\" y=\"&#09;&#10;&#13;&quot;'&lt;&gt;&amp;\" />"},
    {"line ends in text", "<a>x\r\ny\rz\n</a>", "<a>x\ny\nz\n</a>"},
    {"start and end tag with nothing between", "<a><b></b><c/><d> </d></a>", "<a><b /><c /><d> </d></a>"},
    {"mixed content", "<a>t<b>u</b>v<c/>w</a>", "<a>t<b>u</b>v<c />w</a>"},
    {"quotes, apostrophes and tabs in text are written as they are", "<a>&gt;\"'\t</a>", "<a>&gt;\"'\t</a>"},
    {"empty root", "<ComicInfo/>", "<ComicInfo />"},
    {"attributes in document order", "<a z=\"1\" a=\"2\" m=\"3\"/>", "<a z=\"1\" a=\"2\" m=\"3\" />"},
    {"supplementary characters", "<a>\xF0\x9F\x98\x80</a>", "<a>\xF0\x9F\x98\x80</a>"},
};

TEST(XmlRoundTrip, ParsedDocumentsComeBackInTheOneForm) {
  for (const auto& c : kRoundTrips) {
    EXPECT_EQ(Reserialize(c.input), kDeclaration + c.body) << c.what;
  }
}

// The tree does not remember CDATA sections. Their content joins the text that follows, and the
// markup characters in it come out as references.
TEST(XmlRoundTrip, CdataContentIsEscapedOnOutput) {
  EXPECT_EQ(Reserialize("<a><![CDATA[<&>]]> &amp; more</a>"), kDeclaration + "<a>&lt;&amp;&gt; &amp; more</a>");
}

// Writing an already written document must change nothing. This holds for generated prefixes too:
// ns1 and ns2 read back are numbered again by the order in which their namespaces are met, which
// gives the same names.
TEST(XmlRoundTrip, OwnOutputIsAFixedPoint) {
  for (const auto& c : kRoundTrips) {
    const std::string once = Reserialize(c.input);
    // A row that failed has yielded a message instead of XML, and the test above already reports
    // it. Searching backwards from position 0 can match only at the start, so this is a prefix
    // test.
    if (once.rfind(kDeclaration, 0) != 0) continue;
    EXPECT_EQ(Reserialize(once), once) << c.what;
  }
}

// Text before the first child belongs to the parent, and text behind an element belongs to that
// element as its tail. A namespaced name is held as the URI in braces followed by the local name,
// with no trace of the prefix.
TEST(XmlParse, TreeHoldsTextsTailsAndNamespacedNames) {
  const XmlParseResult parsed =
      ParseXmlDocument("<r xmlns:p=\"urn:p\">\n <p:Title>x</p:Title>\n <Title a=\"1\">y</Title>tail</r>");
  ASSERT_EQ(parsed.status, XmlParseStatus::kOk) << parsed.error;
  const XmlElement& root = parsed.root;
  EXPECT_EQ(root.name, "r");
  EXPECT_EQ(root.text, "\n ");
  // Must hold before the children are indexed, so a mismatch ends the test here.
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].name, "{urn:p}Title");
  EXPECT_EQ(root.children[0].tail, "\n ");
  // The whole name is compared, so "{urn:p}Title" is passed over although it comes first.
  // Comparing addresses shows that the result points at the child inside the tree and is not a
  // copy.
  EXPECT_EQ(FindFirstChild(root, "Title"), &root.children[1]);
  EXPECT_EQ(root.children[1].attributes.size(), 1u);
  EXPECT_EQ(root.children[1].tail, "tail");
}

// An input that must not parse. Only a piece of the message is fixed, so the rest of its wording
// may change freely.
struct Refusal {
  const char* what;
  std::string input;
  XmlParseStatus status;
  const char* error_part;  // a piece that the description must hold
};

// An encoding is refused by its declared name, even if the bytes are plain ASCII, whereas a bad
// byte in an accepted encoding is a well-formedness error. With an external subset, a parser may
// pass over an undeclared entity without an error, so those rows require it to be reported, also
// when it is reached through another entity: "1&#38;y;2" becomes "1&y;2" and then fails on &y;.
// Unmarked UTF-16 read as UTF-8 fails at its first zero byte, which is column 2 in little-endian
// and column 1 in big-endian order. In the last row each level multiplies by 16, so one &f; stands
// for over a million copies of &a;.
const Refusal kRefusals[] = {
    {"EUC-KR", "<?xml version='1.0' encoding='EUC-KR'?><a>\xB0\xA1</a>", XmlParseStatus::kEncodingRefused, "EUC-KR"},
    {"Shift_JIS even when all bytes are ASCII", "<?xml version='1.0' encoding='Shift_JIS'?><a/>",
     XmlParseStatus::kEncodingRefused, "Shift_JIS"},
    {"unknown name", "<?xml version='1.0' encoding='x-no-such-set'?><a/>", XmlParseStatus::kEncodingRefused,
     "x-no-such-set"},
    {"single-byte set that does not keep ASCII", "<?xml version='1.0' encoding='IBM037'?><a/>",
     XmlParseStatus::kEncodingRefused, "IBM037"},
    {"byte undefined in ISO-8859-8", "<?xml version='1.0' encoding='ISO-8859-8'?><a>\xA1</a>",
     XmlParseStatus::kNotWellFormed, "line 1"},
    {"non-ASCII byte in US-ASCII", "<?xml version='1.0' encoding='US-ASCII'?><a>\xE9</a>",
     XmlParseStatus::kNotWellFormed, "line 1"},
    {"invalid UTF-8", "<a>\xC3\x28</a>", XmlParseStatus::kNotWellFormed, "line 1"},
    {"missing end tag", "<a>\n<b>x</a>", XmlParseStatus::kNotWellFormed, "line 2"},
    {"bare ampersand", "<a>A & B</a>", XmlParseStatus::kNotWellFormed, "column"},
    {"entity that is not predefined", "<a>&nbsp;</a>", XmlParseStatus::kNotWellFormed, "line 1"},
    {"undefined entity beside an external subset", "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&x;</a>",
     XmlParseStatus::kNotWellFormed, "undefined entity &x;"},
    {"undefined entity in an attribute beside an external subset", "<!DOCTYPE a SYSTEM \"a.dtd\"><a t=\"x&y;z\"/>",
     XmlParseStatus::kNotWellFormed, "undefined entity &y;"},
    {"undefined entity reached through a declared one in an attribute",
     "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"1&#38;y;2\">]><a><b t=\"&e;\"/></a>", XmlParseStatus::kNotWellFormed,
     "undefined entity &y;"},
    {"undefined entity in an attribute of an element that an entity brings",
     "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"<b t='&#38;y;'/>\">]><a>&e;</a>", XmlParseStatus::kNotWellFormed,
     "undefined entity &y;"},
    {"undefined entity in an attribute of a UTF-16 document",
     Utf16(u"<!DOCTYPE a SYSTEM \"a.dtd\"><a t=\"&y;\"/>", true), XmlParseStatus::kNotWellFormed,
     "undefined entity &y;"},
    {"UTF-16 little-endian with neither a mark nor a declaration is read as UTF-8", std::string("<\0a\0/\0>\0", 8),
     XmlParseStatus::kNotWellFormed, "line 1, column 2"},
    {"UTF-16 big-endian with neither a mark nor a declaration is read as UTF-8", std::string("\0<\0a\0/\0>", 8),
     XmlParseStatus::kNotWellFormed, "line 1, column 1"},
    {"external entity is never fetched", "<!DOCTYPE a [<!ENTITY x SYSTEM \"/etc/hostname\">]><a>&x;</a>",
     XmlParseStatus::kNotWellFormed, "line 1"},
    {"unbound prefix", "<p:a/>", XmlParseStatus::kNotWellFormed, "prefix"},
    // Names that the parser takes in these encodings only, and refuses once
    // the document is written back in UTF-8.
    {"UTF-16 element name that is no name in UTF-8", Utf16(u"<\u00BA\u6132/>", true), XmlParseStatus::kNotWellFormed,
     "the name '\xC2\xBA\xE6\x84\xB2' is no XML name once written in UTF-8"},
    {"ISO-8859-1 attribute name that is no name in UTF-8",
     "<?xml version='1.0' encoding='ISO-8859-1'?><a><b \xAA='1'/></a>", XmlParseStatus::kNotWellFormed,
     "the name '\xC2\xAA' is no XML name once written in UTF-8: line 1"},
    {"nothing at all", "", XmlParseStatus::kNotWellFormed, "line 1"},
    {"character reference to NUL", "<a>&#0;</a>", XmlParseStatus::kNotWellFormed, "line 1"},
    {"exponential entity expansion",
     "<!DOCTYPE a [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
     "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
     "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
     "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
     "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><a>&f;&f;&f;&f;</a>",
     XmlParseStatus::kNotWellFormed, "line 1"},
};

TEST(XmlParse, RefusalsAndWellFormednessErrorsAreTold) {
  for (const auto& c : kRefusals) {
    const XmlParseResult parsed = ParseXmlDocument(c.input);
    EXPECT_EQ(parsed.status, c.status) << c.what;
    // The message itself is printed on failure, since the row's label alone would not tell what
    // the parser said.
    EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << c.what << ": " << parsed.error;
  }
}

// Parsing, writing and the destruction of the tree when Reserialize returns all run at this depth,
// so a step that used stack for each level could overflow here.
TEST(XmlParse, DeepNestingParsesSerializesAndIsReleased) {
  // As deep as a document may go: every element inside the one before.
  constexpr int kDepth = static_cast<int>(kMaxXmlElements);
  std::string bytes;
  for (int i = 0; i < kDepth; ++i) bytes += "<a>";
  for (int i = 0; i < kDepth; ++i) bytes += "</a>";
  std::string expected = kDeclaration;
  // Counting starts at 1 because the innermost element has no content and is written as "<a />". A
  // depth of 3 gives "<a><a><a /></a></a>".
  for (int i = 1; i < kDepth; ++i) expected += "<a>";
  expected += "<a />";
  for (int i = 1; i < kDepth; ++i) expected += "</a>";
  // A plain comparison keeps a failure short, where EXPECT_EQ would print both of these very long
  // strings.
  EXPECT_TRUE(Reserialize(bytes) == expected);
}

}  // namespace
