// The seeded string hash: equal texts agree under one key, views find owned strings, and two
// tables draw different keys (so a set of colliding ids cannot be prepared in advance).
#include "vesk/core/seeded_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(SeededStringHash, AgreesWithItselfAndLooksUpViews) {
  const vesk::SeededStringHash hash;
  EXPECT_EQ(hash("dQw4w9WgXcQ"), hash(std::string("dQw4w9WgXcQ")));
  EXPECT_NE(hash("a"), hash("b"));

  vesk::SeededStringSet ids;
  ids.emplace("UC1");
  EXPECT_TRUE(ids.contains(std::string_view("UC1")));
  EXPECT_FALSE(ids.contains(std::string_view("UC2")));

  vesk::SeededStringMap<int> offsets;
  offsets.emplace("watch:x", 3);
  ASSERT_NE(offsets.find(std::string_view("watch:x")), offsets.end());
  EXPECT_EQ(offsets.find(std::string_view("watch:x"))->second, 3);
}

TEST(SeededStringHash, EachHashDrawsItsOwnKey) {
  // Two 64-bit keyed hashes of the same texts all agreeing would mean one key: for eight texts
  // the chance under two random keys is nil.
  const vesk::SeededStringHash first;
  const vesk::SeededStringHash second;
  int same = 0;
  for (const char* text : {"", "a", "b", "home", "UC1", "UC2", "watch:x", "search:q"}) {
    if (first(text) == second(text)) ++same;
  }
  EXPECT_LT(same, 8);
}

}  // namespace
