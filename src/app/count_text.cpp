/*
 * Works on characters alone and converts nothing to a machine integer, so a count of any length
 * cannot overflow.
 */
#include "app/count_text.h"

#include "util/text.h"

std::optional<std::string> ReadCountInteger(std::string_view text) {
  std::string_view digits = TrimBlanks(text);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // A second sign fails here too: "+-5" leaves "-5", whose "-" is no digit.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const auto first = digits.find_first_not_of('0');
  // Nothing but zeros: "-000" gives "0", dropping the sign, while "-007" goes on to "-7".
  if (first == std::string_view::npos) return "0";
  std::string integer = negative ? "-" : "";
  integer += digits.substr(first);
  return integer;
}

bool IsAcceptedCountText(std::string_view text) {
  return TrimBlanks(text).empty() || ReadCountInteger(text).has_value();
}
