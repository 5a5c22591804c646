/*
 * Checks that language names turn into two-letter codes whatever their letter case, and that a
 * text which is not a known name comes back as it was.
 */
#include "comicinfo/language_iso.h"

#include <gtest/gtest.h>

#include <string>

TEST(ConvertLanguageToISO, NamesAndOtherTexts) {
  struct Case {
    std::string name;
    std::string code;
  };
  // The whole text has to match: korea and korean both give ko, but a leading or trailing space
  // makes the name unknown. The code ko gives ko again, so converting korean twice does no harm.
  const Case cases[] = {
      {"korean", "ko"},
      {"japanese", "ja"},
      {"english", "en"},
      {"chinese", "zh"},
      {"french", "fr"},
      {"german", "de"},
      {"spanish", "es"},
      {"italian", "it"},
      {"russian", "ru"},
      {"arabic", "ar"},
      {"portuguese", "pt"},
      {"korea", "ko"},
      {"japan", "ja"},
      {"Japanese", "ja"},
      {"KOREA", "ko"},
      {"EnGlIsH", "en"},
      {"\xE2\x84\xAAorean", "ko"},  // KELVIN SIGN lower-cases to "k"
      {"", ""},
      {"N/A", "N/A"},          // unknown names come back unchanged,
      {"Klingon", "Klingon"},  // in their own letter case
      {" korean", " korean"},  // nothing is trimmed
      {"korean ", "korean "},
      {"ko", "ko"},
      {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},  // 한국어
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertLanguageToISO(c.name), c.code) << c.name;
}
