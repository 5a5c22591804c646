/*
 * Orders names byte by byte, except that digit runs met in both names compare by value, so "p2"
 * sorts before "p10".
 */
#include "util/flatten/natural_order.h"

#include <cstddef>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digit run that starts at `at`.
std::string_view DigitRun(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return text.substr(at, end - at);
}

// Compares two digit runs by value, however long they are.
int CompareNumbers(std::string_view left, std::string_view right) {
  const auto significant = [](std::string_view run) {
    const std::size_t first = run.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : run.substr(first);
  };
  left = significant(left);
  right = significant(right);
  // With leading zeros gone, the longer run is the larger number, so no run is converted and none
  // can overflow; "000" becomes empty and equals "0".
  if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
  return left.compare(right);
}

}  // namespace

bool NaturalLess(std::string_view left, std::string_view right) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < left.size() && j < right.size()) {
    if (IsDigit(left[i]) && IsDigit(right[j])) {
      const std::string_view a = DigitRun(left, i);
      const std::string_view b = DigitRun(right, j);
      if (const int order = CompareNumbers(a, b); order != 0) return order < 0;
      i += a.size();
      j += b.size();
      continue;
    }
    if (left[i] != right[j]) {
      // Compared as unsigned, so that bytes from 0x80 up sort above ASCII even where char is
      // signed.
      return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[j]);
    }
    ++i;
    ++j;
  }
  if ((i < left.size()) != (j < right.size())) return j < right.size();
  // Equal by value but perhaps not in zeros: byte order puts "01" before "1", so only identical
  // names tie.
  return left < right;
}
