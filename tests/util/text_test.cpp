#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

TEST(IsEmptyStr, BlankAndNonBlankTexts) {
  struct Case {
    std::optional<std::string> text;
    bool blank;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"", true},
      {"\xC2\xA0\t \xC2\xA0", true},       // no-break spaces and a tab
      {"\xE3\x80\x80\n\r\x0B\x0C", true},  // ideographic space, line breaks
      {"\x1C\x1D\x1E\x1F", true},          // information separators
      {"0", false},
      {"  a  ", false},
      {"\xE2\x80\x8B", false},  // zero-width space is not White_Space
      {"\xFF", false},          // invalid UTF-8 is not blank
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsEmptyStr(c.text), c.blank) << (c.text ? *c.text : "<absent>");
  }
}

TEST(TrimBlanks, RemovesWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0\xE3\x80\x80x\xE3\x80\x80\xC2\xA0", "x"},  // no-break and ideographic spaces
      {"\x1C"
       "7\x1F",
       "7"},                                                       // information separators
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space stays
      {" \xFF ", "\xFF"},                                          // an invalid byte stops the trim
      {" \xE3\x80 ", "\xE3\x80"},                                  // so does a cut sequence at the end
      {"\x80 x", "\x80 x"},                                        // and a stray trail byte at the start
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << c.text;
  }
}

TEST(FindInvalidUtf8, OffsetOfTheFirstIllFormedByte) {
  struct Case {
    std::string text;
    std::optional<std::size_t> invalid;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},  // U+0000 is well-formed
      {"\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80", std::nullopt},
      {"\xF4\x8F\xBF\xBF", std::nullopt},  // U+10FFFF
      {"ab\xFF", 2},
      {"a\xC0\xAF", 1},           // overlong "/"
      {"\xED\xA0\x80", 0},        // surrogate
      {"xy\xF4\x90\x80\x80", 2},  // above U+10FFFF
      {"\xE3\x80", 0},            // cut at the end
      {"\x80", 0},                // stray trail byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindInvalidUtf8(c.text), c.invalid) << c.text;
    EXPECT_EQ(IsValidUtf8(c.text), !c.invalid) << c.text;
  }
}

TEST(TerminalSafe, ControlsAndBrokenUtf8Escaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"lib/바람의 검객 01권.cbz", "lib/바람의 검객 01권.cbz"},  // ordinary names unchanged
      {"a\\x0d b", "a\\x0d b"},                                  // a backslash is an ordinary character
      {"p.jpg\r\x1b[2K", "p.jpg\\x0d\\x1b[2K"},
      {"a\nb\tc", "a\\x0ab\\x09c"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7f"},
      {"\xC2\x80\xC2\x9B"
       "x\xC2\x9F",
       "\\x80\\x9bx\\x9f"},                        // C1 controls by code point
      {"\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},    // U+00A0 and U+00A9 are no controls
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},  // a terminal title sequence
      {"ab\xFF", "ab\\xff"},
      {"\xED\x95", "\\xed\\x95"},  // a character cut in half
      {"\xED\x95"
       "a",
       "\\xed\\x95a"},
      {"\x9B"
       "2J",
       "\\x9b2J"},                          // a lone C1 byte
      {"\xC0\xAF", "\\xc0\\xaf"},           // an overlong form
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.text), c.shown) << c.shown;
    EXPECT_TRUE(IsValidUtf8(TerminalSafe(c.text))) << c.shown;
    EXPECT_EQ(TerminalSafe(TerminalSafe(c.text)), TerminalSafe(c.text)) << c.shown;
  }
}

// Bidirectional controls would show a line's characters in another order;
// the marks U+200E and U+200F and Arabic or Hebrew letters stay.
TEST(TerminalSafe, BidiControlsEscapedByCodePoint) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"invoice\xE2\x80\xAE"
       "fdp.exe",
       "invoice\\u202efdp.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9", "\\u2066x\\u2067y\\u2068z\\u2069"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xA9", "\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xA9"},  // U+200E, U+200F, U+2029
      {"\xE2\x81\xAA", "\xE2\x81\xAA"},                                                  // U+206A, past the isolates
      {"שלום سلام", "שלום سلام"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.text), c.shown) << c.shown;
    EXPECT_EQ(TerminalSafe(TerminalSafe(c.text)), TerminalSafe(c.text)) << c.shown;
  }
}

// A document keeps its tabs, line feeds and bidirectional controls; every
// other control is escaped as in a log line.
TEST(TerminalSafeDocument, KeepsLayoutEscapesControls) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"<a>\n\t<b>x</b>\n</a>", "<a>\n\t<b>x</b>\n</a>"},
      {"<a>\r\n</a>", "<a>\\x0d\n</a>"},
      {"\x1b[2J\x1b]52;c;eA==\x07\x7f\xC2\x9B", "\\x1b[2J\\x1b]52;c;eA==\\x07\\x7f\\x9b"},
      {std::string("a\0\v\fb", 5), "a\\x00\\x0b\\x0cb"},
      {"\xE2\x80\xAE", "\xE2\x80\xAE"},
      {"바람\xFF", "바람\\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalSafeDocument(c.text), c.shown) << c.shown;
}

TEST(Utf8Prefix, NeverEndsInsideACharacter) {
  struct Case {
    std::string text;
    std::size_t max_bytes;
    std::string prefix;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"가나다", 3, "가"},
      {"가나다", 4, "가"},
      {"가나다", 5, "가"},
      {"가나다", 6, "가나"},
      {"a\xF0\x9F\x98\x80", 4, "a"},
      {"a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
      {"\xC3\xA9\x80\x80x", 3, "\xC3\xA9\x80"},  // stray trail bytes are no character
      {"\xFF\xFFx", 1, "\xFF"},
      {"가", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Prefix(c.text, c.max_bytes), c.prefix) << c.text << " " << c.max_bytes;
}

TEST(DecodeUtf8At, CodePointAndLengthOfOneCharacter) {
  struct Case {
    std::string text;
    std::size_t offset;
    std::int32_t code_point;  // -1 for bytes that are not well-formed
    std::size_t length;
  };
  const Case cases[] = {
      {"a", 0, 'a', 1},
      {std::string("\0", 1), 0, 0, 1},
      {"x\xED\x95\x9C", 1, 0xD55C, 3},       // a Hangul syllable after an ASCII byte
      {"\xF0\x9F\x98\x80!", 0, 0x1F600, 4},  // four bytes, the byte after them unread
      {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
      {"\xED\x95", 0, -1, 2},  // cut at the end: both bytes of the start
      {"\xED\x95"
       "a",
       0, -1, 2},                      // cut before an ASCII byte
      {"\x80\x80", 0, -1, 1},          // a stray trail byte alone
      {"\xC0\xAF", 0, -1, 1},          // an overlong form: its lead byte alone
      {"\xED\xA0\x80", 0, -1, 1},      // a surrogate
      {"\xF4\x90\x80\x80", 0, -1, 1},  // above U+10FFFF
      {"\xFF", 0, -1, 1},
  };
  for (const auto& c : cases) {
    const Utf8Char decoded = DecodeUtf8At(c.text, c.offset);
    EXPECT_EQ(decoded.code_point < 0 ? -1 : decoded.code_point, c.code_point) << c.text;
    EXPECT_EQ(decoded.length, c.length) << c.text;
  }
}

TEST(IsNonEmpty, PresentWithAtLeastOneByte) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"", false}, {" ", true}, {"a", true}, {std::string("\0", 1), true}};
  for (const auto& [text, non_empty] : cases) EXPECT_EQ(IsNonEmpty(text), non_empty) << text.value_or("<absent>");
}

TEST(HexByte, TwoUpperCaseDigits) {
  const std::pair<unsigned char, std::string> cases[] = {
      {0x00, "0x00"}, {0x0A, "0x0A"}, {0xC0, "0xC0"}, {0xFF, "0xFF"}};
  for (const auto& [byte, text] : cases) EXPECT_EQ(HexByte(byte), text);
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
  const std::pair<std::string, std::string> cases[] = {
      {"ComicInfo.XML", "comicinfo.xml"},
      {"@AZ[`az{", "@az[`az{"},                    // the bytes next to the letter ranges stay
      {"\xC3\x84\xC4\xB0K", "\xC3\x84\xC4\xB0k"},  // Ä and İ stay as they are
      {"\xE2\x84\xAA", "\xE2\x84\xAA"},            // and so does the Kelvin sign
  };
  for (const auto& [text, lowered] : cases) EXPECT_EQ(AsciiLower(text), lowered) << text;
}

TEST(LowerText, FullCaseMappingOfValidRunsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"ComicInfo.XML", "comicinfo.xml"},
      {"\xC3\x84\xCE\xA3s", "\xC3\xA4\xCF\x83s"},  // Ä and Σ (not at the end of a word) lower as well
      {"\xE2\x84\xAAOREAN", "korean"},             // the Kelvin sign is a K
      {"A\xFFz\xC3", "a\xFFz\xC3"},                // bytes that are not UTF-8 stay
      {"", ""},
  };
  for (const auto& [text, lowered] : cases) EXPECT_EQ(LowerText(text), lowered) << text;
}

TEST(IsDecimalDigitAt, DigitsOfAnyScriptAndNothingPastTheEnd) {
  const std::string text = "a7\xD9\xA3\xE2\x85\xA0x";  // a, 7, Arabic-Indic three, Roman numeral one, x
  EXPECT_FALSE(IsDecimalDigitAt(text, 0));
  EXPECT_TRUE(IsDecimalDigitAt(text, 1));
  EXPECT_TRUE(IsDecimalDigitAt(text, 2));
  EXPECT_FALSE(IsDecimalDigitAt(text, 4));  // a number, but not a decimal digit
  EXPECT_FALSE(IsDecimalDigitAt(text, 7));
  EXPECT_FALSE(IsDecimalDigitAt(text, 8));
  EXPECT_FALSE(IsDecimalDigitAt("\xFF", 0));
}

TEST(LastName, TextAfterTheLastSeparator) {
  struct Case {
    std::string path;
    std::string separators;
    std::string last;
  };
  const Case cases[] = {
      {"/usr/bin/veltrane", "/", "veltrane"},
      {"veltrane", "/", "veltrane"},
      {"folder/", "/", ""},
      {"a\\b/c\\d", "/", "c\\d"},
      {"a\\b/c\\d", "/\\", "d"},
  };
  for (const auto& c : cases) EXPECT_EQ(LastName(c.path, c.separators), c.last) << c.path;
}

TEST(Join, SeparatorBetweenEachTwoParts) {
  struct Case {
    std::vector<std::string> parts;
    std::string separator;
    std::string joined;
  };
  const Case cases[] = {
      {{}, ",", ""},
      {{"a"}, ",", "a"},
      {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"", "", ""}, ",", ",,"},  // empty parts keep their places
  };
  for (const auto& c : cases) EXPECT_EQ(Join(c.parts, c.separator), c.joined);
}
