// The readers of counts and durations, and rendered addresses that are not clean.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "quarnet/src/client/map_readers.h"
#include "quarnet/src/client/response/rich_text.h"

namespace {

using quarnet::parse_count;
using quarnet::parse_duration;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Readers, Counts) {
  const struct {
    std::string text;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {"4,821,905 views", 4821905},
      {"like this video along with 31,009 other people", 31009},
      {"2.9k", 2900},  // in integers: never 2,899
      {"2.9K", 2900},
      {"234k subscribers", 234000},
      {"25m subscribers", 25000000},
      {"1.15M subscribers", 1150000},
      {"2.3bn views", 2300000000},
      {"1.5B views", 1500000000},
      {"0.0001k", 0},  // digits below the suffix's unit are cut off
      {"12.345678k", 12345},
      {"1 view", 1},
      {"10,226 watching now", 10226},
      {"Streamed 3 hours ago", 3},
      {"1,5", 15},       // grouping, even off the thousands
      {"5, and more", 5},  // a comma not followed by a digit ends the number
      {"7.5 stars", 7},  // a fraction without a suffix is cut off
      {"5Mb", 5},        // a letter after the suffix: no suffix
      {"No views", std::nullopt},
      {"Like", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"18446744073709551615", kMax},
      {"18446744073709551616", kMax},  // saturates
      {"99999999999999999999b", kMax},
      {"18446744073709551.615k", kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_count(c.text), c.count) << c.text;
}

TEST(Readers, Durations) {
  const struct {
    std::string text;
    std::optional<std::uint32_t> seconds;
  } cases[] = {
      {"45", 45},
      {"0:07", 7},
      {"1:02", 62},
      {"24:06", 1446},
      {"1:02:03", 3723},
      {" 3:17 ", 197},
      {"100:00", 6000},
      {"99999999:00:00", 0xFFFFFFFFu},  // saturates
      {"1:5", std::nullopt},
      {"1:60", std::nullopt},
      {"1:02:03:04", std::nullopt},
      {":30", std::nullopt},
      {"LIVE", std::nullopt},
      {"SHORTS", std::nullopt},
      {"", std::nullopt},
      {"-1:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_duration(c.text), c.seconds) << c.text;
  EXPECT_EQ(quarnet::saturate_u32(0x1'0000'0000ull), 0xFFFFFFFFu);
  EXPECT_EQ(quarnet::saturate_u32(7), 7u);
}

// A percent-decoded redirect target shows only when it is valid UTF-8 without controls.
TEST(Readers, RenderedAddressesAreClean) {
  const std::string web = "https://www.youtube.com";
  auto redirect = [&](std::string q) {
    quarnet::response::NavigationEndpoint link;
    link.value = quarnet::response::NavUrl{{web + "/redirect?event=x&q=" + q}};
    quarnet::RichText t;
    t.components.push_back(quarnet::TextComponent{"shown text", link});
    return t.to_plaintext_yt_host(web);
  };
  EXPECT_EQ(redirect("https%3A%2F%2Fexample.org%2Fa"), "https://example.org/a");
  EXPECT_EQ(redirect("https%3A%2F%2Fexample.org%2F%C3%A9"), "https://example.org/\u00e9");
  EXPECT_EQ(redirect("https%3A%2F%2Fexample.org%2F%FF"), "shown text");
  EXPECT_EQ(redirect("https%3A%2F%2Fexample.org%2F%0Aforged"), "shown text");
  EXPECT_EQ(redirect("https%3A%2F%2Fexample.org%2F%7F"), "shown text");
}

}  // namespace
