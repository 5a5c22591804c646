#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The children of <ComicInfo> that a value may be given for, as the schema
// (v2.0 and the v2.1 draft) declares them, and the form each value must take.
// Pages is not among them: its pages are only written from gallery metadata.

enum class ElementForm {
  kText,         // any text
  kInteger,      // a whole number that fits 32 bits (xs:int)
  kMonth,        // a whole number from 1 to 12
  kDay,          // a whole number from 1 to 31
  kYesNo,        // Unknown, No, Yes
  kManga,        // Unknown, No, Yes, YesAndRightToLeft
  kAgeRating,    // one of the schema's fifteen ratings
  kRating,       // a decimal from 0 to 5, at most two digits after the point
  kLanguageTag,  // a well-formed BCP 47 language tag
};

struct ComicInfoElement {
  std::string_view name;  // spelt as the schema spells it
  ElementForm form;
};

// Every element, in the order of the schema's sequence.
std::span<const ComicInfoElement> ComicInfoElements();

// The element of that name, matched without regard to ASCII letter case.
const ComicInfoElement* FindComicInfoElement(std::string_view name);

// The element's place in the schema's sequence; nothing for a name the
// schema does not know (exact spelling).
std::optional<std::size_t> SchemaPosition(std::string_view name);

// Whether `value` has the element's form.
bool HasElementForm(const ComicInfoElement& element, std::string_view value);

// The forms an element accepts, in words for a message: "a whole number from
// 1 to 12", "one of: Unknown, No, Yes".
std::string AcceptedForms(const ComicInfoElement& element);

// "{Name} '{value}' is not {forms}", for a value without the element's form.
std::string UnfitValueText(const ComicInfoElement& element, std::string_view value);
