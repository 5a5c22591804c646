/*
 * Pins down how a moment becomes the 16-bit time and date fields of a zip entry. The tests go from
 * parts to whole: SOURCE_DATE_EPOCH text is parsed to seconds, a broken-down time is packed, and
 * last EntryTimeNow runs with that variable and the time zone set. The environment belongs to the
 * whole process, so the last test restores both variables at its end.
 */
#include "util/zip/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

TEST(ZipTime, SourceDateEpochMustBeAWholeNumberOfSeconds) {
  const struct {
    const char* text;
    // An optional keeps "0", a valid moment, apart from text that is refused.
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"1700000000", 1700000000},
      {"0", 0},
      {"-86400", -86400},
      {"007", 7},
      {"", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+1", std::nullopt},
      {"1.5", std::nullopt},
      {"12abc", std::nullopt},
      {"1e9", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSourceDateEpoch(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(ZipTime, PacksTwoSecondFieldsAndClampsToTheRangeTheyHold) {
  // Time holds hour, minute and second / 2 from the high bits down, so 3 seconds pack as 1; date
  // holds year - 1980, month and day, so 2024 gives 44.
  const struct {
    int year, month, day, hour, minute, second;
    std::uint16_t time, date;
  } cases[] = {
      {2024, 3, 5, 9, 7, 3, (9 << 11) | (7 << 5) | 1, (44 << 9) | (3 << 5) | 5},
      {1980, 1, 1, 0, 0, 0, 0, (0 << 9) | (1 << 5) | 1},
      {2107, 12, 31, 23, 59, 59, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
      {1970, 1, 1, 0, 0, 0, 0, (0 << 9) | (1 << 5) | 1},                                 // before 1980
      {2200, 6, 1, 12, 0, 0, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},  // after 2107
  };
  for (const auto& c : cases) {
    std::tm broken_down{};
    broken_down.tm_year = c.year - 1900;
    broken_down.tm_mon = c.month - 1;
    broken_down.tm_mday = c.day;
    broken_down.tm_hour = c.hour;
    broken_down.tm_min = c.minute;
    broken_down.tm_sec = c.second;
    const DosDateTime packed = ToDosDateTime(broken_down);
    EXPECT_EQ(packed.time, c.time) << c.year;
    EXPECT_EQ(packed.date, c.date) << c.year;
  }
}

TEST(ZipTime, EntryTimeFollowsSourceDateEpochInUtcElseTheLocalClock) {
  const char* old_epoch = std::getenv("SOURCE_DATE_EPOCH");
  // Copied because setenv may invalidate the pointer from getenv; old_epoch serves later only as a
  // null test, which keeps unset apart from empty.
  const std::string saved = old_epoch ? old_epoch : "";
  const char* old_zone = std::getenv("TZ");
  const std::string saved_zone = old_zone ? old_zone : "";
  ::setenv("TZ", "Asia/Seoul", 1);  // local time 9 hours ahead: UTC must not be confused with it
  ::tzset();

  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  // 1700000000 is 2023-11-14 22:13:20 UTC: 20 seconds pack as 10, 2023 as 43. Seoul would show
  // 07:13 on the 15th.
  EXPECT_EQ(EntryTimeNow().time, (22 << 11) | (13 << 5) | 10);
  EXPECT_EQ(EntryTimeNow().date, (43 << 9) | (11 << 5) | 14);
  ::setenv("SOURCE_DATE_EPOCH", "0", 1);
  EXPECT_EQ(EntryTimeNow().date, (0 << 9) | (1 << 5) | 1);

  for (const char* ignored : {"", "soon", "1.5"}) {
    ::setenv("SOURCE_DATE_EPOCH", ignored, 1);
    // The clock may pass a two-second step during the call, so the result may match the time
    // packed just before it or just after it.
    const std::time_t before = std::time(nullptr);
    const DosDateTime got = EntryTimeNow();
    const std::time_t after = std::time(nullptr);
    std::tm local_before{}, local_after{};
    localtime_r(&before, &local_before);
    localtime_r(&after, &local_after);
    const DosDateTime a = ToDosDateTime(local_before), b = ToDosDateTime(local_after);
    EXPECT_TRUE((got.time == a.time && got.date == a.date) || (got.time == b.time && got.date == b.date))
        << '"' << ignored << '"';
  }

  if (old_epoch)
    ::setenv("SOURCE_DATE_EPOCH", saved.c_str(), 1);
  else
    ::unsetenv("SOURCE_DATE_EPOCH");
  if (old_zone)
    ::setenv("TZ", saved_zone.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
