// The "--route" value.

#include "src/model/route.h"
#include "src/modes/route_arg.h"

#include <gtest/gtest.h>

namespace orba {
namespace {

// Names match ASCII letters in any case, and "subs" is a second name for Subscriptions. The
// "watch:" prefix matches only in lower case and keeps everything after the first colon, even an
// empty id or further colons. "search:" strips its prefix only in lower case, and every other
// value becomes a Search of the whole value.
TEST(RouteValue, Table) {
  const struct {
    std::string_view value;
    Route route;
  } cases[] = {
      {"home", Route::Home{}},
      {"HOME", Route::Home{}},
      {"Trending", Route::Trending{}},
      {"subs", Route::Subscriptions{}},
      {"SUBS", Route::Subscriptions{}},
      {"Subscriptions", Route::Subscriptions{}},
      {"queue", Route::Queue{}},
      {"history", Route::History{}},
      {"settings", Route::Settings{}},
      {"watch:abc", Route::Watch{"abc"}},
      {"watch:", Route::Watch{""}},
      {"watch:a:b", Route::Watch{"a:b"}},
      {"Watch:abc", Route::Search{"Watch:abc"}},
      {"search:Rust Lang", Route::Search{"Rust Lang"}},
      {"SEARCH:x", Route::Search{"SEARCH:x"}},
      {"channel", Route::Search{"channel"}},
      {"playlist", Route::Search{"playlist"}},
      {"", Route::Search{""}},
      {" home", Route::Search{" home"}},
      // Non-ASCII letters are left as they are.
      {"\u212Aueue", Route::Search{"\u212Aueue"}},
      {"H\u0130STORY", Route::Search{"H\u0130STORY"}},
  };
  // Streaming c.value identifies the failing row.
  for (const auto& c : cases) EXPECT_EQ(parse_route_value(c.value), c.route) << c.value;
}

}  // namespace
}  // namespace orba
