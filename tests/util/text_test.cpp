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
