/*
 * Checks three text formatters against tables of input and expected text, each row on its own,
 * with the input printed beside any failure. The rows pin down the rules: counts are cut (never
 * rounded) to at most one decimal with a K, M, B or T suffix, durations grow from m:ss to h:mm:ss
 * with unbounded hours, and ages take the largest whole unit that fits, with every negative age
 * shown as "just now".
 */
#include "vesk/core/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using vesk::format::compact_count;
using vesk::format::relative;
using vesk::format::timecode;

TEST(Format, CompactCount) {
  struct Case {
    std::uint64_t n;
    std::string text;
  };
  // 1250 / 1000 = 1.25 is cut to "1.2K". T is the largest suffix, so the uint64 maximum
  // 18446744073709551615 stays in trillions as "18446744T".
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1K"},
      {1099, "1K"},  // digits are cut, never rounded up
      {1250, "1.2K"},
      {9999, "9.9K"},
      {10'000, "10K"},
      {999'999, "999K"},  // not "1000K"
      {1'000'000, "1M"},
      {1'560'000, "1.5M"},
      {23'400'000, "23M"},
      {7'100'000'000, "7.1B"},
      {3'000'000'000'000, "3T"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744T"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_count(c.n), c.text) << c.n;
}

TEST(Format, Timecode) {
  struct Case {
    std::uint64_t s;
    std::string text;
  };
  // 3723 s = 1 h 2 min 3 s. The uint64 maximum is 5124095576030431 h × 3600 =
  // 18446744073709551600, plus 15 s left over.
  const Case cases[] = {
      {0, "0:00"},
      {5, "0:05"},
      {65, "1:05"},
      {3599, "59:59"},
      {3600, "1:00:00"},
      {3723, "1:02:03"},
      {360'000, "100:00:00"},
      {std::numeric_limits<std::uint64_t>::max(), "5124095576030431:00:15"},
  };
  for (const Case& c : cases) EXPECT_EQ(timecode(c.s), c.text) << c.s;
}

TEST(Format, Relative) {
  struct Case {
    std::int64_t s;
    std::string text;
  };
  // 86'399 s is 23.99 h, cut to 23. 29 days is 4 weeks, 364 days is 12 months, and 365 days is the
  // first year. The int64 maximum / 31'536'000 s = 292471208677.5, cut to 292471208677.
  const Case cases[] = {
      {-30, "just now"},  // a clock set back
      {0, "just now"},
      {59, "just now"},
      {60, "1 minute ago"},
      {180, "3 minutes ago"},
      {3600, "1 hour ago"},
      {86'399, "23 hours ago"},
      {2 * 86'400, "2 days ago"},
      {7 * 86'400, "1 week ago"},
      {29 * 86'400, "4 weeks ago"},
      {60 * 86'400, "2 months ago"},
      {364 * 86'400, "12 months ago"},
      {365 * 86'400, "1 year ago"},
      {std::numeric_limits<std::int64_t>::min(), "just now"},
      {std::numeric_limits<std::int64_t>::max(), "292471208677 years ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative(c.s), c.text) << c.s;
}

}  // namespace
