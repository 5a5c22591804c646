#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

// An instant in the MS-DOS time and date fields of a zip header: two-second
// resolution, years 1980 to 2107.
struct DosDateTime {
  std::uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// Packs a broken-down time; years outside 1980..2107, which the fields
// cannot hold, are clamped to the first or last instant they can.
DosDateTime ToDosDateTime(const std::tm& broken_down);

// The seconds of a SOURCE_DATE_EPOCH value: an optional "-" and decimal
// digits, nothing else. Anything else is no value.
std::optional<std::int64_t> ParseSourceDateEpoch(std::string_view text);

// The time stamp for an entry written now: the instant of SOURCE_DATE_EPOCH
// in UTC when it holds a whole number of seconds, else the local clock.
DosDateTime EntryTimeNow();
