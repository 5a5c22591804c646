/*
 * Checks the list of ComicInfo elements and the rules for their values. FindComicInfoElement looks
 * a name up in any letter case and returns its element, or null when there is none; HasElementForm
 * then tests a value against that element's type, and UnfitValueText words the refusal.
 * SchemaPosition takes names as documents spell them and so matches exactly.
 */
#include "comicinfo/comicinfo_elements.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ComicInfoElements, EveryElementOfTheSchemaButPagesInItsOrder) {
  std::string names;
  // Joining the names lets one comparison cover spelling, order and completeness. Each name adds a
  // space, hence the one at the end of the expected text.
  for (const auto& element : ComicInfoElements()) names += std::string(element.name) + " ";
  EXPECT_EQ(names,
            "Title Series Number Count Volume AlternateSeries AlternateNumber AlternateCount Summary Notes Year Month "
            "Day Writer Penciller Inker Colorist Letterer CoverArtist Editor Translator Publisher Imprint Genre Tags "
            "Web PageCount LanguageISO Format BlackAndWhite Manga Characters Teams Locations ScanInformation StoryArc "
            "StoryArcNumber SeriesGroup AgeRating CommunityRating MainCharacterOrTeam Review GTIN ");
}

TEST(ComicInfoElements, NamesMatchInAnyLetterCaseAndGiveTheSchemaSpelling) {
  struct Case {
    const char* given;
    const char* found;  // nullptr: no such element
  };
  // Names are not trimmed, so "Publisher " is unknown. Pages is no element of this list, which
  // keeps it from being set as a plain text.
  const Case cases[] = {
      {"publisher", "Publisher"}, {"LANGUAGEISO", "LanguageISO"},
      {"gtin", "GTIN"},           {"Manga", "Manga"},
      {"Pages", nullptr},         {"Page", nullptr},
      {"Publisher ", nullptr},    {"", nullptr},
      {"Writers", nullptr},
  };
  for (const auto& c : cases) {
    const ComicInfoElement* element = FindComicInfoElement(c.given);
    if (c.found == nullptr) {
      EXPECT_EQ(element, nullptr) << c.given;
    } else {
      // A failed lookup must end the test before the pointer is read.
      ASSERT_NE(element, nullptr) << c.given;
      EXPECT_EQ(element->name, c.found);
    }
  }
  // Documents are matched by the exact spelling only.
  EXPECT_EQ(SchemaPosition("Title"), 0u);
  EXPECT_EQ(SchemaPosition("title"), std::nullopt);
  EXPECT_EQ(SchemaPosition("Pages"), std::nullopt);
}

TEST(ComicInfoElements, ValuesAreCheckedAgainstTheSchemaTypes) {
  struct Case {
    const char* element;
    const char* value;
    bool accepted;
  };
  // Values are taken as they stand, without trimming. Count has the range of a signed 32-bit
  // integer: 2147483647 passes and 2147483648 does not, while a plus sign and leading zeros are
  // allowed. Month runs from 1 to 12 and Day from 1 to 31. Choices such as Manga must match in
  // letter case too. CommunityRating goes from 0 to 5 with at most two decimals and digits on both
  // sides of the point, so "5.00" passes but "5.01", "4.125" and "4." do not.
  const Case cases[] = {
      {"Count", "-1", true},
      {"Count", "+12", true},
      {"Count", "007", true},
      {"Count", "2147483647", true},
      {"Count", "2147483648", false},
      {"Count", "-2147483648", true},
      {"Count", "-2147483649", false},
      {"Count", "1.5", false},
      {"Count", " 5", false},
      {"Count", "+-1", false},
      {"Count", "5권", false},
      {"Volume", "abc", false},
      {"PageCount", "24", true},
      {"AlternateCount", "x", false},
      {"Year", "2024", true},
      {"Year", "MMXXIV", false},
      {"Month", "1", true},
      {"Month", "12", true},
      {"Month", "0", false},
      {"Month", "13", false},
      {"Month", "-1", false},
      {"Day", "31", true},
      {"Day", "32", false},
      {"Day", "0", false},
      {"Manga", "YesAndRightToLeft", true},
      {"Manga", "Unknown", true},
      {"Manga", "yes", false},
      {"Manga", "Yes ", false},
      {"BlackAndWhite", "No", true},
      {"BlackAndWhite", "YesAndRightToLeft", false},
      {"AgeRating", "Adults Only 18+", true},
      {"AgeRating", "Everyone 10+", true},
      {"AgeRating", "R18+", true},
      {"AgeRating", "teen", false},
      {"AgeRating", "18+", false},
      {"CommunityRating", "0", true},
      {"CommunityRating", "5", true},
      {"CommunityRating", "5.00", true},
      {"CommunityRating", "4.25", true},
      {"CommunityRating", "05.0", true},
      {"CommunityRating", "5.01", false},
      {"CommunityRating", "6", false},
      {"CommunityRating", "4.125", false},
      {"CommunityRating", "-1", false},
      {"CommunityRating", ".5", false},
      {"CommunityRating", "4.", false},
      {"CommunityRating", "4,5", false},
      {"LanguageISO", "ko", true},
      {"LanguageISO", "en-US", true},
      {"LanguageISO", "zh-Hant-TW", true},
      {"LanguageISO", "sr-Latn", true},
      {"LanguageISO", "Korean", false},  // well-formed, but no language ISO 639 codes
      {"LanguageISO", "ja-JP-u-ca-japanese", true},
      {"LanguageISO", "und", true},
      {"LanguageISO", "x-private", false},
      {"LanguageISO", "en_US", false},
      {"LanguageISO", "en-", false},
      {"LanguageISO", "e", false},
      {"LanguageISO", "한국어", false},
      {"StoryArcNumber", "1a", true},  // a text in the schema, not a number
      {"Number", "12.5", true},
      {"Summary", "anything at all", true},
  };
  for (const auto& c : cases) {
    const ComicInfoElement* element = FindComicInfoElement(c.element);
    // An unknown name in the table ends the test here, as the check below dereferences the
    // pointer.
    ASSERT_NE(element, nullptr) << c.element;
    EXPECT_EQ(HasElementForm(*element, c.value), c.accepted) << c.element << " '" << c.value << "'";
  }
}

TEST(ComicInfoElements, TheMessageNamesTheAcceptedForms) {
  EXPECT_EQ(UnfitValueText(*FindComicInfoElement("Month"), "13"), "Month '13' is not a whole number from 1 to 12");
  // The lookup is given "manga" but the message says "Manga", since the text takes its name from
  // the element found.
  EXPECT_EQ(UnfitValueText(*FindComicInfoElement("manga"), "yes"),
            "Manga 'yes' is not one of: Unknown, No, Yes, YesAndRightToLeft");
}

}  // namespace
