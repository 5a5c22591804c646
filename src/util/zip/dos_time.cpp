#include "util/zip/dos_time.h"

#include <charconv>
#include <cstdlib>

DosDateTime ToDosDateTime(const std::tm& broken_down) {
  const int year = broken_down.tm_year + 1900;
  if (year < 1980) return {0, (0 << 9) | (1 << 5) | 1};
  // Seconds are stored halved, so the last instant is 2107-12-31 23:59:58.
  if (year > 2107) return {(23 << 11) | (59 << 5) | (58 / 2), (127 << 9) | (12 << 5) | 31};
  DosDateTime packed;
  packed.time =
      static_cast<std::uint16_t>((broken_down.tm_hour << 11) | (broken_down.tm_min << 5) | (broken_down.tm_sec / 2));
  // tm_mon counts from 0, the DOS month from 1: 15 March 2024 packs as 44 << 9 | 3 << 5 | 15 =
  // 22639.
  packed.date =
      static_cast<std::uint16_t>(((year - 1980) << 9) | ((broken_down.tm_mon + 1) << 5) | broken_down.tm_mday);
  return packed;
}

std::optional<std::int64_t> ParseSourceDateEpoch(std::string_view text) {
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // With only digits after the optional sign, what is left to fail is overflow:
  // 9223372036854775808, one past the int64 maximum, gives no value.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

DosDateTime EntryTimeNow() {
  std::tm broken_down{};
  const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
  if (const auto seconds = fixed ? ParseSourceDateEpoch(fixed) : std::nullopt) {
    const auto instant = static_cast<std::time_t>(*seconds);
    // gmtime_r fails only for years beyond int; those are past the DOS range.
    if (!gmtime_r(&instant, &broken_down)) broken_down.tm_year = *seconds < 0 ? -1900 : 9000;
    return ToDosDateTime(broken_down);
  }
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &broken_down);
  return ToDosDateTime(broken_down);
}
