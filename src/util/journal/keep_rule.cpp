/*
 * Reads a --keep value by taking off a trailing "d", if any, and requiring the rest to be one
 * whole decimal number within the limit.
 */
#include "util/journal/keep_rule.h"

#include <charconv>

namespace {

// Large enough for any honest use, small enough that days stay seconds.
constexpr long long kMaxAmount = 1'000'000;

}  // namespace

std::optional<KeepRule> ParseKeepRule(std::string_view text) {
  if (text == "none") return KeepRule{KeepRule::By::kCount, 0};
  KeepRule rule;
  if (text.ends_with('d')) {
    rule.by = KeepRule::By::kDays;
    text.remove_suffix(1);
  }
  // from_chars would accept a minus sign, so the first character must be a digit: "-5" and a bare
  // "d" both give nothing.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rule.amount);
  if (error != std::errc() || end != text.data() + text.size() || rule.amount > kMaxAmount) return std::nullopt;
  return rule;
}
