#include "util/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

TEST(IsEmptyStr, BlankAndNonBlankTexts) {
  struct Case {
    std::optional<std::string> text;
    bool blank;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"", true},
      {"\xC2\xA0\t \xC2\xA0", true},      // no-break spaces and a tab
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
      {"\x1C" "7\x1F", "7"},                               // information separators
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space stays
      {" \xFF ", "\xFF"},                                  // an invalid byte stops the trim
      {" \xE3\x80 ", "\xE3\x80"},                          // so does a cut sequence at the end
      {"\x80 x", "\x80 x"},                                // and a stray trail byte at the start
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
      {"a\xC0\xAF", 1},          // overlong "/"
      {"\xED\xA0\x80", 0},       // surrogate
      {"xy\xF4\x90\x80\x80", 2},  // above U+10FFFF
      {"\xE3\x80", 0},           // cut at the end
      {"\x80", 0},               // stray trail byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindInvalidUtf8(c.text), c.invalid) << c.text;
    EXPECT_EQ(IsValidUtf8(c.text), !c.invalid) << c.text;
  }
}
