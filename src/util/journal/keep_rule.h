#pragma once

#include <optional>
#include <string_view>

// Which runs' journals are kept: the newest `count`, or those younger than
// `days` days. Keeping none (count 0) also means that a run writes none.
struct KeepRule {
  enum class By { kCount, kDays };
  By by = By::kCount;
  long long amount = 0;

  bool keeps_none() const { return by == By::kCount && amount == 0; }
};

// The runs kept when --keep is not given.
inline constexpr KeepRule kDefaultKeepRule{KeepRule::By::kCount, 30};

// Reads a --keep value: "N" (runs), "Nd" (days), or "none" (as "0").
// Nothing for any other text.
std::optional<KeepRule> ParseKeepRule(std::string_view text);
