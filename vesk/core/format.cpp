/*
 * Builds the display texts with fmt and integer arithmetic only: compact_count and relative walk
 * their unit tables from the largest unit down and use the first that fits, and timecode splits
 * seconds into hours, minutes and seconds.
 */
#include "vesk/core/format.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace vesk::format {

std::string compact_count(std::uint64_t n) {
  if (n < 1000) return fmt::format("{}", n);
  struct Unit {
    std::uint64_t size;
    char suffix;
  };
  static constexpr std::array<Unit, 4> kUnits{
      {{1'000'000'000'000ULL, 'T'}, {1'000'000'000ULL, 'B'}, {1'000'000ULL, 'M'}, {1'000ULL, 'K'}}};
  for (const Unit& u : kUnits) {
    if (n < u.size) continue;
    // Tenths of the unit, in integers so that no count rounds up on its way to the text.
    const std::uint64_t tenths = n / (u.size / 10);
    // Below ten units one decimal shows: 1,234,567 gives 12 tenths of a million, so 1.2M; a zero
    // tenth is dropped, so 2,000 gives 2K.
    if (tenths < 100) {
      if (tenths % 10 == 0) return fmt::format("{}{}", tenths / 10, u.suffix);
      return fmt::format("{}.{}{}", tenths / 10, tenths % 10, u.suffix);
    }
    // From ten units the whole count is cut by integer division: 12,345 gives 12K.
    return fmt::format("{}{}", n / u.size, u.suffix);
  }
  return fmt::format("{}", n);  // not reached: n >= 1000 matches 'K'
}

std::string timecode(std::uint64_t seconds) {
  const std::uint64_t h = seconds / 3600;
  const std::uint64_t m = (seconds % 3600) / 60;
  const std::uint64_t s = seconds % 60;
  // Minutes and seconds are padded to two digits only after a leading field: 3723 gives 1:02:03,
  // 245 gives 4:05.
  if (h > 0) return fmt::format("{}:{:02}:{:02}", h, m, s);
  return fmt::format("{}:{:02}", m, s);
}

std::string relative(std::int64_t seconds_ago) {
  constexpr std::int64_t kMinute = 60, kHour = 3600, kDay = 86'400, kWeek = 7 * kDay,
                         kMonth = 30 * kDay, kYear = 365 * kDay;
  if (seconds_ago < kMinute) return "just now";
  struct Unit {
    std::int64_t size;
    std::string_view name;
  };
  static constexpr std::array<Unit, 6> kUnits{{{kYear, "year"},
                                               {kMonth, "month"},
                                               {kWeek, "week"},
                                               {kDay, "day"},
                                               {kHour, "hour"},
                                               {kMinute, "minute"}}};
  for (const Unit& u : kUnits) {
    if (seconds_ago < u.size) continue;
    // Counts are floored: 172,799 seconds is below two days and below a week, so it reads 1 day
    // ago.
    const std::int64_t count = seconds_ago / u.size;
    return fmt::format("{} {}{} ago", count, u.name, count == 1 ? "" : "s");
  }
  return "just now";  // not reached
}

}  // namespace vesk::format
