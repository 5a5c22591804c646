#include "comicinfo/comicinfo_fix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comicinfo/xml_parse.h"

namespace {

// Lines with "{error}" stand for the parser's description, which must name
// a line and a column.
void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                 const char* what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto placeholder = expected[i].find("{error}");
    if (placeholder == std::string::npos) {
      EXPECT_EQ(actual[i], expected[i]) << what;
      continue;
    }
    EXPECT_EQ(actual[i].substr(0, placeholder), expected[i].substr(0, placeholder)) << what;
    EXPECT_NE(actual[i].find("line "), std::string::npos) << what << ": " << actual[i];
    EXPECT_NE(actual[i].find("column "), std::string::npos) << what << ": " << actual[i];
  }
}

const std::string kParseError = "Parse error: {error}";
const std::string kWellFormedAgain = "XML is now well-formed.";

struct Case {
  const char* what;
  std::string document;
  std::vector<std::string> lines;
  std::optional<std::string> repaired;
};

const Case kCases[] = {
    {"well-formed", "<ComicInfo><Title>A &amp; B</Title></ComicInfo>", {"XML is well-formed."}, std::nullopt},
    {"bare ampersand", "<ComicInfo><Title>A & B</Title></ComicInfo>",
     {kParseError, "Fixed 1 unescaped & character(s).", kWellFormedAgain},
     "<ComicInfo><Title>A &amp; B</Title></ComicInfo>"},
    {"entities XML does not predefine, wrong case, upper-case X",
     "<a>&nbsp;&copy;&AMP;&#X41;&amp;&lt;&gt;&quot;&apos;&#65;&#x4a;&#xBC;</a>",
     {kParseError, "Fixed 4 unescaped & character(s).", kWellFormedAgain},
     "<a>&amp;nbsp;&amp;copy;&amp;AMP;&amp;#X41;&amp;&lt;&gt;&quot;&apos;&#65;&#x4a;&#xBC;</a>"},
    {"references cut short", "<a>&amp &#; &#x; &#12 &#x1g; &</a>",
     {kParseError, "Fixed 6 unescaped & character(s).", kWellFormedAgain},
     "<a>&amp;amp &amp;#; &amp;#x; &amp;#12 &amp;#x1g; &amp;</a>"},
    {"decimal digits of another script count as digits",
     "<a>&#\xD9\xA6\xD9\xA5; &</a>",  // ARABIC-INDIC SIX, FIVE
     {kParseError, "Fixed 1 unescaped & character(s).", "Remaining issues after fix: {error}"},
     "<a>&#\xD9\xA6\xD9\xA5; &amp;</a>"},
    {"&#0; alone is left", "<a>&#0;</a>", {kParseError, "No fixable issues found."}, std::nullopt},
    {"missing end tag alone", "<a><b>x</a>", {kParseError, "No fixable issues found."}, std::nullopt},
    {"missing end tag with a bare ampersand", "<a><b>x & y</a>",
     {kParseError, "Fixed 1 unescaped & character(s).", "Remaining issues after fix: {error}"},
     "<a><b>x &amp; y</a>"},
    {"UTF-16 with a mark", std::string("\xFF\xFE<\0a\0>\0&\0<\0/\0a\0>\0", 18),
     {kParseError, "Cannot decode XML (expected UTF-8)."}, std::nullopt},
    {"UTF-16 without a mark: NULs are no UTF-8 document", std::string("<\0a\0>\0&\0<\0/\0a\0>\0", 16),
     {kParseError, "Cannot decode XML (expected UTF-8)."}, std::nullopt},
    {"invalid UTF-8", "<a>\xE9 & b</a>", {kParseError, "Cannot decode XML (expected UTF-8)."}, std::nullopt},
    {"byte-order mark is kept", "\xEF\xBB\xBF<a>\xEA\xB0\x80 & b</a>",
     {kParseError, "Fixed 1 unescaped & character(s).", kWellFormedAgain},
     "\xEF\xBB\xBF<a>\xEA\xB0\x80 &amp; b</a>"},
    {"markup is not spared: CDATA, comment, attribute, processing instruction",
     "<a t=\"x & y\"><!-- c & d --><![CDATA[e & f]]><?p g & h?></a>",
     {kParseError, "Fixed 4 unescaped & character(s).", kWellFormedAgain},
     "<a t=\"x &amp; y\"><!-- c &amp; d --><![CDATA[e &amp; f]]><?p g &amp; h?></a>"},
    {"empty document", "", {kParseError, "No fixable issues found."}, std::nullopt},
};

TEST(ValidateAndFixComicInfoXML, OutcomesAndTheirLines) {
  for (const auto& c : kCases) {
    const ComicInfoXmlCheck check = ValidateAndFixComicInfoXML(c.document);
    ExpectLines(check.lines, c.lines, c.what);
    EXPECT_EQ(check.repaired, c.repaired) << c.what;
  }
}

TEST(ValidateAndFixComicInfoXML, RepairedCdataReadsWithTheEscapeInside) {
  const auto check = ValidateAndFixComicInfoXML("<a><![CDATA[x & y]]> &</a>");
  ASSERT_TRUE(check.repaired);
  const XmlParseResult parsed = ParseXmlDocument(*check.repaired);
  ASSERT_EQ(parsed.status, XmlParseStatus::kOk) << parsed.error;
  EXPECT_EQ(parsed.root.text, "x &amp; y &");
}

TEST(ValidateAndFixComicInfoXML, RefusedEncodingIsNoOutcome) {
  EXPECT_THROW(ValidateAndFixComicInfoXML("<?xml version='1.0' encoding='EUC-KR'?><a>&</a>"),
               XmlEncodingRefusedError);
}

}  // namespace
