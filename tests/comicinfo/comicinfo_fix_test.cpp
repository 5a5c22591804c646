/*
 * Checks ValidateAndFixComicInfoXML, which parses a document and, when that fails, escapes the
 * bare ampersands and parses the result again. The table compares outcome, count, repaired bytes
 * and the errors of both parses. Two further tests read a repaired CDATA section back and expect a
 * refused encoding to arrive as an exception, not as an outcome.
 */
#include "comicinfo/comicinfo_fix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comicinfo/xml_parse.h"
#include "util/failure.h"

namespace {

using Outcome = ComicInfoXmlCheck::Outcome;

// A parser's description must name a line and a column.
void ExpectPlaced(const std::string& error, const char* what) {
  EXPECT_NE(error.find("line "), std::string::npos) << what << ": " << error;
  EXPECT_NE(error.find("column "), std::string::npos) << what << ": " << error;
}

// In these rows a repaired text is expected exactly where the outcome is kRepaired. That outcome
// says that ampersands were escaped, not that the document now parses: `remaining` is true for two
// such rows.
struct Case {
  const char* what;
  std::string document;
  Outcome outcome;
  std::size_t ampersands;  // bare ampersands found
  bool remaining;          // the repaired document still fails to parse
  std::optional<std::string> repaired;
};

// An ampersand counts as bare unless it starts a complete reference that XML knows. In
// "&nbsp;&copy;&AMP;&#X41;" all four count, while "&#x4a;" and "&#xBC;" stay as they are. Each
// escape inserts "amp;", so the text grows by four bytes per ampersand. The UTF-16 rows pass their
// lengths, 18 and 16, because a string built from the bare literal would end at its first NUL.
const Case kCases[] = {
    {"well-formed", "<ComicInfo><Title>A &amp; B</Title></ComicInfo>", Outcome::kWellFormed, 0, false, std::nullopt},
    {"bare ampersand", "<ComicInfo><Title>A & B</Title></ComicInfo>", Outcome::kRepaired, 1, false,
     "<ComicInfo><Title>A &amp; B</Title></ComicInfo>"},
    {"entities XML does not predefine, wrong case, upper-case X",
     "<a>&nbsp;&copy;&AMP;&#X41;&amp;&lt;&gt;&quot;&apos;&#65;&#x4a;&#xBC;</a>", Outcome::kRepaired, 4, false,
     "<a>&amp;nbsp;&amp;copy;&amp;AMP;&amp;#X41;&amp;&lt;&gt;&quot;&apos;&#65;&#x4a;&#xBC;</a>"},
    {"references cut short", "<a>&amp &#; &#x; &#12 &#x1g; &</a>", Outcome::kRepaired, 6, false,
     "<a>&amp;amp &amp;#; &amp;#x; &amp;#12 &amp;#x1g; &amp;</a>"},
    {"decimal digits of another script count as digits",
     "<a>&#\xD9\xA6\xD9\xA5; &</a>",  // ARABIC-INDIC SIX, FIVE
     Outcome::kRepaired, 1, true, "<a>&#\xD9\xA6\xD9\xA5; &amp;</a>"},
    {"&#0; alone is left", "<a>&#0;</a>", Outcome::kNothingToFix, 0, false, std::nullopt},
    {"missing end tag alone", "<a><b>x</a>", Outcome::kNothingToFix, 0, false, std::nullopt},
    {"missing end tag with a bare ampersand", "<a><b>x & y</a>", Outcome::kRepaired, 1, true, "<a><b>x &amp; y</a>"},
    {"UTF-16 with a mark", std::string("\xFF\xFE<\0a\0>\0&\0<\0/\0a\0>\0", 18), Outcome::kNotUtf8, 0, false,
     std::nullopt},
    {"UTF-16 without a mark: NULs are no UTF-8 document", std::string("<\0a\0>\0&\0<\0/\0a\0>\0", 16),
     Outcome::kNotUtf8, 0, false, std::nullopt},
    {"invalid UTF-8", "<a>\xE9 & b</a>", Outcome::kNotUtf8, 0, false, std::nullopt},
    {"byte-order mark is kept", "\xEF\xBB\xBF<a>\xEA\xB0\x80 & b</a>", Outcome::kRepaired, 1, false,
     "\xEF\xBB\xBF<a>\xEA\xB0\x80 &amp; b</a>"},
    {"markup is not spared: CDATA, comment, attribute, processing instruction",
     "<a t=\"x & y\"><!-- c & d --><![CDATA[e & f]]><?p g & h?></a>", Outcome::kRepaired, 4, false,
     "<a t=\"x &amp; y\"><!-- c &amp; d --><![CDATA[e &amp; f]]><?p g &amp; h?></a>"},
    {"empty document", "", Outcome::kNothingToFix, 0, false, std::nullopt},
};

TEST(ValidateAndFixComicInfoXML, OutcomesAndWhatTheyFound) {
  for (const auto& c : kCases) {
    const ComicInfoXmlCheck check = ValidateAndFixComicInfoXML(c.document);
    EXPECT_EQ(check.outcome, c.outcome) << c.what;
    EXPECT_EQ(check.ampersands, c.ampersands) << c.what;
    EXPECT_EQ(check.repaired, c.repaired) << c.what;
    EXPECT_EQ(check.remaining_error.has_value(), c.remaining) << c.what;
    if (check.remaining_error) ExpectPlaced(*check.remaining_error, c.what);
    // parse_error describes the document as it was given, so it is expected even when the repair
    // succeeded; only a well-formed document leaves it empty.
    if (c.outcome == Outcome::kWellFormed) {
      EXPECT_EQ(check.parse_error, "") << c.what;
    } else {
      ExpectPlaced(check.parse_error, c.what);
    }
    if (c.repaired) {
      EXPECT_EQ(check.repaired_size, c.repaired->size()) << c.what;
    }
  }
}

TEST(ValidateAndFixComicInfoXML, RepairedCdataReadsWithTheEscapeInside) {
  // An ampersand inside CDATA is legal, so it takes the one after the section to make the parse
  // fail and start the repair. Both are then escaped.
  const auto check = ValidateAndFixComicInfoXML("<a><![CDATA[x & y]]> &</a>");
  ASSERT_TRUE(check.repaired);
  const XmlParseResult parsed = ParseXmlDocument(*check.repaired);
  ASSERT_EQ(parsed.status, XmlParseStatus::kOk) << parsed.error;
  // CDATA is not decoded, so the inserted "&amp;" stays there as five literal characters, while
  // the one outside reads as "&" again.
  EXPECT_EQ(parsed.root.text, "x &amp; y &");
}

TEST(ValidateAndFixComicInfoXML, RefusedEncodingIsNoOutcome) {
  try {
    // The document holds a bare ampersand too, which shows that the refused encoding wins over the
    // repair.
    ValidateAndFixComicInfoXML("<?xml version='1.0' encoding='EUC-KR'?><a>&</a>");
    ADD_FAILURE() << "no failure";
  } catch (const FailureError& error) {
    EXPECT_EQ(error.failure().kind, FailureKind::kEncodingRefused);
    EXPECT_EQ(error.failure().subject, "");
    EXPECT_NE(error.failure().detail.find("EUC-KR"), std::string::npos) << error.what();
  }
}

}  // namespace
