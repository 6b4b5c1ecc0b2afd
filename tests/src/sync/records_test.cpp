// The state-exchange records: exact bytes written, strict reading of what a device sends.

#include <gtest/gtest.h>

#include "src/sync/records.h"

namespace orba {
namespace {

TEST(SyncRecords, WrittenCompactInMemberOrder) {
  // No spaces and members in declared order; -1 is carried as-is for the last history and
  // subscription markers.
  EXPECT_EQ(write_state_exchange({"K", -1, -1}), R"({"publicKey":"K","lastHistory":-1,"lastSubscription":-1})");

  Subscription one;
  one.channel.id = {"YouTube", "UCx", std::string(kSitePluginId), 0, -1};
  one.channel.name = "Name \"quoted\"";
  one.channel.url = "https://www.youtube.com/channel/UCx";
  one.channel.url_alternatives = {"https://www.youtube.com/@x"};
  one.creation_time = 1700000123;
  // One subscription and one removal keyed by channel address with its time.
  const SyncSubscriptionsPackage package{{one}, {{"https://www.youtube.com/channel/UCy", 1700000200}}};
  // Members the subscription never set are still written: null texts, 0 subscribers and an empty
  // links map.
  EXPECT_EQ(write_subscriptions_package(package),
            R"({"subscriptions":[{"channel":{"id":{"platform":"YouTube","value":"UCx",)"
            R"("pluginId":"35ae969a-a7db-11ed-afa1-0242ac120002","claimType":0,"claimFieldType":-1},)"
            R"("name":"Name \"quoted\"","thumbnail":null,"banner":null,"subscribers":0,"description":null,)"
            R"("url":"https://www.youtube.com/channel/UCx","links":{},"urlAlternatives":["https://www.youtube.com/@x"]},)"
            R"("creationTime":1700000123}],"subscriptionRemovals":{"https://www.youtube.com/channel/UCy":1700000200}})");
  // An empty package still writes both members.
  EXPECT_EQ(write_subscriptions_package({}), R"({"subscriptions":[],"subscriptionRemovals":{}})");
  // What is written reads back the same.
  auto back = read_subscriptions_package(write_subscriptions_package(package));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, package);
}

// The texts joined by ",", or "error: " and the error.
template <class T>
std::string outcome(const std::expected<T, std::string>& r, const std::vector<std::string>& texts) {
  // An error becomes "error: " plus its text, so a success and a failure never compare equal.
  if (!r) return "error: " + r.error();
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

// The text as a received payload twice: with room after it for the parser to read in place,
// and without any.
std::vector<std::vector<std::uint8_t>> payloads_of(const std::string& text) {
  // Capacity reserved past the text, so a reader that parses in place has spare room after the
  // last byte.
  std::vector<std::uint8_t> roomy;
  roomy.reserve(text.size() + 64);
  roomy.assign(text.begin(), text.end());
  std::vector<std::vector<std::uint8_t>> out;
  out.push_back(std::move(roomy));
  // The second copy is built from the range with no reserve.
  out.emplace_back(text.begin(), text.end());
  return out;
}

std::string package_with_channel(const std::string& channel_members, const std::string& outer = "") {
  // The id carries only the platform; the caller's members complete the channel, and outer is
  // placed after the channel inside the subscription.
  return R"({"subscriptions":[{"channel":{"id":{"platform":"YouTube"},)" + channel_members + "}" + outer + "}]}";
}

// The channel addresses, then each removal as "address@time".
std::vector<std::string> texts_of(const std::expected<SyncSubscriptionsPackage, std::string>& r) {
  std::vector<std::string> out;
  if (!r) return out;
  // Addresses are listed before removals, so one joined string checks both.
  for (const Subscription& s : r->subscriptions) out.push_back(s.channel.url);
  for (const auto& [url, at] : r->subscription_removals) out.push_back(url + "@" + std::to_string(at));
  return out;
}

TEST(SyncRecords, SubscriptionsPackageReading) {
  struct Case {
    const char* name;
    std::string json;
    std::string result;  // the channel addresses joined by ",", or "error: " and the text
  };
  // Subscriptions are read strictly, so a missing, repeated or mistyped member fails the package;
  // removals are lenient, and a map holding one value of the wrong type, or anything that is not a
  // map, reads as no removals at all.
  const Case cases[] = {
      {"minimal channel", package_with_channel(R"("name":"n","url":"u")"), "u"},
      {"unknown members skipped", package_with_channel(R"("name":"n","url":"u","extra":[1,{"x":2}])", R"(,"other":true)"), "u"},
      {"null counts as absent", package_with_channel(R"("name":"n","url":"u","thumbnail":null,"subscribers":null,"links":null,"urlAlternatives":null)", R"(,"creationTime":null)"), "u"},
      {"every member", package_with_channel(R"("name":"n","thumbnail":"t","banner":"b","subscribers":-4,"description":"d","url":"u","links":{"a":"b"},"urlAlternatives":["v"])", R"(,"creationTime":9)"), "u"},
      {"removals", R"({"subscriptions":[],"subscriptionRemovals":{"x":5,"y":-1}})", "x@5,y@-1"},
      // An odd map of removals never costs a device its subscriptions.
      {"removals of another kind", R"({"subscriptions":[],"subscriptionRemovals":{"x":"not a number","y":2}})", ""},
      {"removals not a map",
       R"({"subscriptions":[{"channel":{"id":{"platform":"YouTube"},"name":"n","url":"u"}}],"subscriptionRemovals":[1]})", "u"},
      {"removals null", R"({"subscriptions":[],"subscriptionRemovals":null})", ""},
      {"removals given twice", R"({"subscriptions":[],"subscriptionRemovals":{},"subscriptionRemovals":7})",
       "error: duplicate field `subscriptionRemovals`"},
      {"missing url", package_with_channel(R"("name":"n")"), "error: missing field `url`"},
      {"missing subscriptions", R"({"subscriptionRemovals":{}})", "error: missing field `subscriptions`"},
      {"null subscriptions", R"({"subscriptions":null})", "error: missing field `subscriptions`"},
      {"missing platform", R"({"subscriptions":[{"channel":{"id":{},"name":"n","url":"u"}}]})", "error: missing field `platform`"},
      {"repeated url", package_with_channel(R"("name":"n","url":"u","url":"v")"), "error: duplicate field `url`"},
      {"repeated unknown member", package_with_channel(R"("name":"n","url":"u","x":1,"x":2)"), "u"},
      {"float subscribers", package_with_channel(R"("name":"n","url":"u","subscribers":1.5)"),
       "error: invalid type for `subscribers`: expected a signed 64-bit integer, found number"},
      {"claim type out of range", R"({"subscriptions":[{"channel":{"id":{"platform":"p","claimType":2147483648},"name":"n","url":"u"}}]})",
       "error: invalid value for `claimType`: out of range for a signed 32-bit integer"},
      {"numeric url", package_with_channel(R"("name":"n","url":7)"), "error: invalid type for `url`: expected a string, found integer"},
      {"link not a string", package_with_channel(R"("name":"n","url":"u","links":{"a":1})"),
       "error: invalid type for `links`: expected a map of strings, found integer"},
      {"not an object", "[]", "error: invalid type: expected an object, found array"},
      {"not JSON", "{", "error: "},
      // A device may send a record with no bytes at all.
      {"empty", "", "error: Empty: no JSON found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_subscriptions_package(c.json);
    const std::string got = outcome(r, texts_of(r));
    // The not-JSON case checks only that reading fails, not the parser's wording.
    if (std::string_view(c.result) == "error: ") {
      EXPECT_TRUE(got.starts_with("error: ")) << got;
    } else {
      EXPECT_EQ(got, c.result);
    }
    // A received payload reads the same, in place (room after it) or copied (none).
    for (const std::vector<std::uint8_t>& payload : payloads_of(c.json)) {
      auto p = read_subscriptions_package(payload);
      EXPECT_EQ(outcome(p, texts_of(p)), got);
    }
  }
}

// Each item as "plugin/value/url/date", a member it lacks as "-".
std::vector<std::string> texts_of(const std::expected<std::vector<HistoryItem>, std::string>& r) {
  std::vector<std::string> out;
  if (!r) return out;
  for (const HistoryItem& h : *r) {
    // Each absent member prints as "-", so "-/-/b/1" is an item with only a url and a date.
    out.push_back(h.plugin_id.value_or("-") + "/" + h.value.value_or("-") + "/" + h.url.value_or("-") + "/" +
                  (h.date ? std::to_string(*h.date) : "-"));
  }
  return out;
}

TEST(SyncRecords, HistoryReading) {
  struct Case {
    const char* name;
    std::string json;
    std::string result;
  };
  // Unlike subscriptions, each history member that is missing, mistyped or repeated just counts as
  // absent; only a list that is not an array, an item that is not an object, or broken JSON
  // anywhere, even in a member nobody reads, fails the whole read.
  const Case cases[] = {
      {"as a device sends them",
       R"([{"video":{"id":{"platform":"YouTube","value":"v1","pluginId":"p","claimType":2},"name":"x","url":"a"},"position":3,"date":1700000000},)"
       R"({"video":{"url":"b"},"date":1},{"video":{"id":{"value":"v3"}}}])",
       "p/v1/a/1700000000,-/-/b/1,-/v3/-/-"},
      // One odd member never costs a device its list: it counts as absent.
      {"members of another kind",
       R"([{"video":{"id":"x","url":1},"date":"today"},{"video":{"id":{"value":7,"pluginId":[]},"url":"u"},"date":1.5},{"video":"x"},{"video":null},{}])",
       "-/-/-/-,-/-/u/-,-/-/-/-,-/-/-/-,-/-/-/-"},
      {"empty", "[]", ""},
      {"not an array", R"({"video":{"url":"x"}})", "error: invalid type: expected an array, found object"},
      {"item not an object", R"([{"video":{"url":"x"}},"y"])", "error: invalid type: expected an object, found string"},
      {"a video that repeats its url counts as absent", R"([{"video":{"url":"a","url":"b"},"date":3}])", "-/-/-/3"},
      {"cut short", R"([{"video":{"url":"a"}})",
       "error: The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."},
      {"bad text in an unread member", R"([{"video":{"url":"a"},"x":tru}])",
       "error: Problem while parsing an atom starting with the letter 't'"},
      {"no bytes", "", "error: Empty: no JSON found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_history_items(c.json);
    // The history cases pin the exact text for both successes and errors, so the parser's messages
    // are part of what is checked.
    EXPECT_EQ(outcome(r, texts_of(r)), c.result);
    // A received payload reads the same, in place (room after it) or copied (none).
    for (const std::vector<std::uint8_t>& payload : payloads_of(c.json)) {
      auto p = read_history_items(payload);
      EXPECT_EQ(outcome(p, texts_of(p)), c.result);
    }
  }
}

}  // namespace
}  // namespace orba
