/*
 * Answers questions about ComicInfo elements from one constant table that pairs each name with the
 * form its value must take. A caller finds an element by name, tests a value with HasElementForm
 * and, when it does not fit, words the complaint with UnfitValueText. The test and the wording are
 * separate switches over the same forms: the lists of fixed values are shared by both, but the
 * numeric bounds are spelt out in each and must be changed together.
 */
#include "comicinfo/comicinfo_elements.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "util/text.h"

namespace {

using enum ElementForm;

// The order is part of the data: SchemaPosition returns an index into this table, so Title is 0,
// Series 1 and Number 2. Moving a row changes the position reported for it and for the rows it
// passes.
constexpr std::array kElements{
    ComicInfoElement{"Title", kText},
    ComicInfoElement{"Series", kText},
    ComicInfoElement{"Number", kText},
    ComicInfoElement{"Count", kInteger},
    ComicInfoElement{"Volume", kInteger},
    ComicInfoElement{"AlternateSeries", kText},
    ComicInfoElement{"AlternateNumber", kText},
    ComicInfoElement{"AlternateCount", kInteger},
    ComicInfoElement{"Summary", kText},
    ComicInfoElement{"Notes", kText},
    ComicInfoElement{"Year", kInteger},
    ComicInfoElement{"Month", kMonth},
    ComicInfoElement{"Day", kDay},
    ComicInfoElement{"Writer", kText},
    ComicInfoElement{"Penciller", kText},
    ComicInfoElement{"Inker", kText},
    ComicInfoElement{"Colorist", kText},
    ComicInfoElement{"Letterer", kText},
    ComicInfoElement{"CoverArtist", kText},
    ComicInfoElement{"Editor", kText},
    ComicInfoElement{"Translator", kText},
    ComicInfoElement{"Publisher", kText},
    ComicInfoElement{"Imprint", kText},
    ComicInfoElement{"Genre", kText},
    ComicInfoElement{"Tags", kText},
    ComicInfoElement{"Web", kText},
    ComicInfoElement{"PageCount", kInteger},
    ComicInfoElement{"LanguageISO", kLanguageTag},
    ComicInfoElement{"Format", kText},
    ComicInfoElement{"BlackAndWhite", kYesNo},
    ComicInfoElement{"Manga", kManga},
    ComicInfoElement{"Characters", kText},
    ComicInfoElement{"Teams", kText},
    ComicInfoElement{"Locations", kText},
    ComicInfoElement{"ScanInformation", kText},
    ComicInfoElement{"StoryArc", kText},
    ComicInfoElement{"StoryArcNumber", kText},
    ComicInfoElement{"SeriesGroup", kText},
    ComicInfoElement{"AgeRating", kAgeRating},
    ComicInfoElement{"CommunityRating", kRating},
    ComicInfoElement{"MainCharacterOrTeam", kText},
    ComicInfoElement{"Review", kText},
    ComicInfoElement{"GTIN", kText},
};

// Values are matched exactly, letter case included, and messages list them in this order. The
// lengths of these arrays are written by hand: one larger than its list would leave empty texts at
// the end, and an empty value would then be accepted.
constexpr std::array<std::string_view, 3> kYesNoValues{"Unknown", "No", "Yes"};
constexpr std::array<std::string_view, 4> kMangaValues{"Unknown", "No", "Yes", "YesAndRightToLeft"};
constexpr std::array<std::string_view, 15> kAgeRatingValues{"Unknown",
                                                            "Adults Only 18+",
                                                            "Early Childhood",
                                                            "Everyone",
                                                            "Everyone 10+",
                                                            "G",
                                                            "Kids to Adults",
                                                            "M",
                                                            "MA15+",
                                                            "Mature 17+",
                                                            "PG",
                                                            "R18+",
                                                            "Rating Pending",
                                                            "Teen",
                                                            "X18+"};

// An optional sign and ASCII digits, within the bounds; no blanks, so that
// the text written is the number every reader takes it for.
bool IsWholeNumberWithin(std::string_view text, std::int64_t low, std::int64_t high) {
  // std::from_chars reads a leading minus but not a plus, so a single plus is taken off here: "+5"
  // is read as 5.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // Once the plus is gone, "+-5" would otherwise be read as -5.
  if (text.empty() || text.starts_with('+') || (plus && text.starts_with('-'))) return false;
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Stopping before the end refuses trailing text such as "12a" or "12 ". A number too large for
  // 64 bits sets the error, while 3000000000 is read correctly and then fails the 32-bit bounds of
  // an integer element. Leading zeros are allowed, so "07" is a valid month.
  return error == std::errc() && end == text.data() + text.size() && number >= low && number <= high;
}

// Digits, optionally a point and one or two digits, from 0 to 5.
bool IsRating(std::string_view text) {
  // Only the first point splits the text. In "4.5.1" the fraction is "5.1", which the digit check
  // then refuses.
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The digit check holds for an empty part, so emptiness is tested separately: ".5" fails here
  // for its missing whole part, and "4." fails on the next line for its missing fraction.
  if (whole.empty() || !digits(whole) || !digits(fraction)) return false;
  if (point != std::string_view::npos && (fraction.empty() || fraction.size() > 2)) return false;
  // Leading zeros are dropped so that one character can be compared: "05" becomes "5" and "00"
  // becomes "0", while "10" keeps two digits and is refused.
  const auto first = whole.find_first_not_of('0');
  const std::string_view units = first == std::string_view::npos ? "0" : whole.substr(first);
  if (units.size() > 1 || units[0] > '5') return false;
  // Below 5 any fraction will do, as in "4.99". At 5 it may hold only zeros, so "5" and "5.00"
  // pass and "5.01" does not.
  return units[0] < '5' || fraction.find_first_not_of('0') == std::string_view::npos;
}

// ICU reads the whole text as a language tag only when it is well-formed.
// The grammar alone would take a language name such as "Korean" (five to
// eight letters are a registered language subtag), so the language must
// also be one that ISO 639 codes: the mistake a tagger makes is caught.
bool IsLanguageTag(std::string_view text) {
  // ICU takes a C string, which would end at an embedded NUL and hide the rest of the value from
  // it.
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  const std::string tag(text);
  std::array<char, ULOC_FULLNAME_CAPACITY> locale{};
  int32_t parsed = 0;
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), locale.data(), static_cast<int32_t>(locale.size()), &parsed, &status);
  // ICU can report success after reading only the start of the text, so the parsed length must
  // equal the whole. The not-terminated warning does not count as a failure for U_FAILURE, yet the
  // code below needs the terminating NUL.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING ||
      static_cast<std::size_t>(parsed) != tag.size()) {
    return false;
  }
  // "und" (undetermined) is read as the root locale, which has no language.
  if (locale[0] == '\0' || locale[0] == '_') return AsciiLower(tag.substr(0, 3)) == "und";
  // ICU returns an empty string, not a null pointer, for a language it has no three-letter code
  // for; "ko" gives "kor".
  return *uloc_getISO3Language(locale.data()) != '\0';
}

// A template because the value lists differ in length, which is part of a std::array's type.
template <std::size_t N>
bool IsOneOf(const std::array<std::string_view, N>& values, std::string_view text) {
  return std::find(values.begin(), values.end(), text) != values.end();
}

template <std::size_t N>
std::string OneOf(const std::array<std::string_view, N>& values) {
  return "one of: " + Join(values, ", ");
}

}  // namespace

std::span<const ComicInfoElement> ComicInfoElements() { return kElements; }

// The pointer leads into the constant table, so it stays valid for the whole program and must not
// be freed; it is null when no name matches. "languageiso" finds LanguageISO, whose `name` then
// gives the schema's spelling.
const ComicInfoElement* FindComicInfoElement(std::string_view name) {
  const std::string lowered = AsciiLower(name);
  const auto found = std::find_if(kElements.begin(), kElements.end(),
                                  [&](const ComicInfoElement& element) { return AsciiLower(element.name) == lowered; });
  return found == kElements.end() ? nullptr : &*found;
}

std::optional<std::size_t> SchemaPosition(std::string_view name) {
  const auto found = std::find_if(kElements.begin(), kElements.end(),
                                  [&](const ComicInfoElement& element) { return element.name == name; });
  if (found == kElements.end()) return std::nullopt;
  // The distance from the start of the table is the position itself and is never negative.
  return static_cast<std::size_t>(found - kElements.begin());
}

// Empty text fits only kText: each of the other forms refuses it. The switch has no default, which
// lets a compiler warn when a new form lacks a case; the final return serves only a value outside
// the enumeration.
bool HasElementForm(const ComicInfoElement& element, std::string_view value) {
  switch (element.form) {
    case kText: return true;
    // The value is parsed as 64 bits, so these 32-bit limits can be compared without overflow.
    case kInteger: return IsWholeNumberWithin(value, INT32_MIN, INT32_MAX);
    case kMonth: return IsWholeNumberWithin(value, 1, 12);
    case kDay: return IsWholeNumberWithin(value, 1, 31);
    case kYesNo: return IsOneOf(kYesNoValues, value);
    case kManga: return IsOneOf(kMangaValues, value);
    case kAgeRating: return IsOneOf(kAgeRatingValues, value);
    case kRating: return IsRating(value);
    case kLanguageTag: return IsLanguageTag(value);
  }
  return false;
}

// Each text has to read on after "is not ", because UnfitValueText puts it there.
std::string AcceptedForms(const ComicInfoElement& element) {
  switch (element.form) {
    case kText: return "any text";
    case kInteger: return "a whole number from -2147483648 to 2147483647";
    case kMonth: return "a whole number from 1 to 12";
    case kDay: return "a whole number from 1 to 31";
    case kYesNo: return OneOf(kYesNoValues);
    case kManga: return OneOf(kMangaValues);
    case kAgeRating: return OneOf(kAgeRatingValues);
    case kRating: return "a decimal from 0 to 5 with at most two digits after the point";
    case kLanguageTag: return "a BCP 47 language tag such as ko, en-US or zh-Hant";
  }
  return {};
}

// Does not test the value itself, so call it only after HasElementForm has returned false. Month
// with "13" gives "Month '13' is not a whole number from 1 to 12".
std::string UnfitValueText(const ComicInfoElement& element, std::string_view value) {
  return std::string(element.name) + " '" + std::string(value) + "' is not " + AcceptedForms(element);
}
