/*
 * Reads the --with and --omit arguments into the run options and finds the first error among them.
 * One Reading passes through every step, carrying the options being filled and the error. Each
 * argument is read on its own first; the check for elements given twice comes last, because it
 * needs both lists complete.
 */
#include "app/element_options.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "comicinfo/comicinfo_elements.h"
#include "expr/replace_path_vars.h"
#include "expr/substitution_expression.h"
#include "util/text.h"

namespace {

// The elements that an option of their own already sets.
struct OwnOption {
  std::string_view element;
  std::string_view option;
  // A member pointer, so that one loop can test all these options on whichever RunOptions is being
  // read.
  std::optional<std::string> RunOptions::*field;
};

constexpr std::array<OwnOption, 7> kOwnOptions{{
    {"Title", "--title", &RunOptions::info_title},
    {"Writer", "--author", &RunOptions::info_writer},
    {"Series", "--series", &RunOptions::info_series},
    {"Tags", "--tags", &RunOptions::info_tags},
    {"Volume", "--volume", &RunOptions::info_volume},
    {"Number", "--number", &RunOptions::info_number},
    {"Count", "--count", &RunOptions::info_count},
}};

// A value that every archive gets as it is: no path variable (expanded
// against an empty path, each would vanish) and no expression.
bool IsLiteral(const std::string& value) {
  return ReplacePathVars(value, PathParts{}).text == value && !FindSuffixExpression(value) &&
         !ParsePrefixExpression(value);
}

std::string KnownNames() {
  std::vector<std::string_view> names;
  for (const auto& element : ComicInfoElements()) names.push_back(element.name);
  return Join(names, ", ");
}

// Reading goes on after an error, so later steps may still add to the options; a caller has to
// look at the error before using them.
struct Reading {
  RunOptions& options;
  std::optional<std::string> error{};

  // Null means that the refusal has already been recorded, so a caller only has to return.
  const ComicInfoElement* Element(std::string_view option, std::string_view name) {
    const ComicInfoElement* element = FindComicInfoElement(name);
    if (element == nullptr) {
      std::string message = "'";
      message.append(name).append("' is no ComicInfo element; the elements are ").append(KnownNames());
      Refuse(option, message);
    }
    return element;
  }

  void Refuse(std::string_view option, const std::string& message) {
    // The first refusal stands and later ones are dropped, which makes the order of the checks
    // decide the message.
    if (error) return;
    std::string text = "argument ";
    text.append(option).append(": ").append(message);
    error = std::move(text);
  }
};

void ReadWith(Reading& reading, const std::string& argument) {
  // Only the first "=" separates: "Title=a=b" gives the name Title and the value "a=b".
  const auto equals = argument.find('=');
  if (equals == std::string::npos) {
    reading.Refuse("--with", "expected NAME=VALUE, not '" + argument + "'");
    return;
  }
  const ComicInfoElement* element = reading.Element("--with", std::string_view(argument).substr(0, equals));
  if (element == nullptr) return;
  std::string value = argument.substr(equals + 1);
  const std::string name(element->name);
  if (value.empty()) {
    // An empty value is refused before the form check, with a pointer to the option that removes
    // an element. A value with a variable or an expression passes here untested, as its final text
    // differs by archive.
    reading.Refuse("--with", name + " is given no value; --omit " + name + " removes it");
  } else if (IsLiteral(value) && !HasElementForm(*element, value)) {
    reading.Refuse("--with", UnfitValueText(*element, value));
  }
  auto& with = reading.options.info_with;
  // The last value for a name wins and takes the last place: Year=2023, Title=x, Year=2024 leaves
  // Title=x, Year=2024.
  std::erase_if(with, [&](const ElementOption& given) { return given.name == name; });
  with.push_back({name, std::move(value)});
}

void ReadOmit(Reading& reading, const std::string& argument) {
  const ComicInfoElement* element = reading.Element("--omit", argument);
  if (element == nullptr) return;
  auto& omit = reading.options.info_omit;
  // A repeated name is kept once, in the schema's spelling, which lets the later comparisons by
  // name be exact.
  if (std::find(omit.begin(), omit.end(), element->name) == omit.end()) omit.emplace_back(element->name);
}

// An element set by two options would leave the user guessing which one wins.
void RefuseTwoOptionsForOneElement(Reading& reading) {
  const RunOptions& options = reading.options;
  const auto with = [&](std::string_view name) {
    return std::any_of(options.info_with.begin(), options.info_with.end(),
                       [&](const ElementOption& given) { return given.name == name; });
  };
  const auto omit = [&](std::string_view name) {
    return std::find(options.info_omit.begin(), options.info_omit.end(), name) != options.info_omit.end();
  };
  for (const auto& own : kOwnOptions) {
    // Tests only whether the option was given, so one given with an empty text conflicts too.
    if (!(options.*own.field)) continue;
    const std::string also = std::string(own.element) + " is also given by " + std::string(own.option);
    if (with(own.element)) reading.Refuse("--with", also);
    if (omit(own.element)) reading.Refuse("--omit", also);
  }
  for (const auto& name : options.info_omit) {
    if (with(name)) reading.Refuse("--omit", name + " is also given by --with");
  }
}

}  // namespace

std::optional<std::string> ReadElementOptions(const std::vector<std::string>& with,
                                              const std::vector<std::string>& omit, RunOptions& options) {
  Reading reading{options};
  // Every --with is read before any --omit, so with an error in both the --with one is reported,
  // whatever their order on the command line.
  for (const auto& argument : with) ReadWith(reading, argument);
  for (const auto& argument : omit) ReadOmit(reading, argument);
  RefuseTwoOptionsForOneElement(reading);
  return reading.error;
}
