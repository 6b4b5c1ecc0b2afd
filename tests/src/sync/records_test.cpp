// The state-exchange records: exact bytes written, strict reading of what a device sends.

#include <gtest/gtest.h>

#include "src/sync/records.h"

namespace orba {
namespace {

TEST(SyncRecords, WrittenCompactInMemberOrder) {
  EXPECT_EQ(write_state_exchange({"K", -1, -1}), R"({"publicKey":"K","lastHistory":-1,"lastSubscription":-1})");

  const std::vector<std::string> one = {"T"};
  EXPECT_EQ(write_subscriptions_package({subscriptions_from_channels(one, 1700000123), {}}),
            R"({"subscriptions":[{"channel":{"id":{"platform":"YouTube","value":"T","pluginId":null,"claimType":0,)"
            R"("claimFieldType":-1},"name":"T","thumbnail":null,"banner":null,"subscribers":0,"description":null,)"
            R"("url":"T","links":{},"urlAlternatives":[]},"creationTime":1700000123}],"subscriptionRemovals":{}})");
  EXPECT_EQ(write_subscriptions_package({}), R"({"subscriptions":[],"subscriptionRemovals":{}})");

  // Two texts: two entries whose id value, name and address are each the text.
  const std::vector<std::string> two = {"https://youtube.com/@a", "b\"c"};
  auto subs = subscriptions_from_channels(two, 5);
  ASSERT_EQ(subs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(subs[i].channel.id.value, two[i]);
    EXPECT_EQ(subs[i].channel.name, two[i]);
    EXPECT_EQ(subs[i].channel.url, two[i]);
    EXPECT_EQ(subs[i].creation_time, 5);
  }
  // What is written reads back the same.
  auto back = read_subscriptions_package(write_subscriptions_package({subs, {}}));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->subscriptions, subs);
}

// The texts joined by ",", or "error: " and the error.
template <class T>
std::string outcome(const std::expected<T, std::string>& r, const std::vector<std::string>& texts) {
  if (!r) return "error: " + r.error();
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

// The text as a received payload twice: with room after it for the parser to read in place,
// and without any.
std::vector<std::vector<std::uint8_t>> payloads_of(const std::string& text) {
  std::vector<std::uint8_t> roomy;
  roomy.reserve(text.size() + 64);
  roomy.assign(text.begin(), text.end());
  std::vector<std::vector<std::uint8_t>> out;
  out.push_back(std::move(roomy));
  out.emplace_back(text.begin(), text.end());
  return out;
}

std::string package_with_channel(const std::string& channel_members, const std::string& outer = "") {
  return R"({"subscriptions":[{"channel":{"id":{"platform":"YouTube"},)" + channel_members + "}" + outer + "}]}";
}

TEST(SyncRecords, SubscriptionsPackageReading) {
  struct Case {
    const char* name;
    std::string json;
    std::string result;  // the channel addresses joined by ",", or "error: " and the text
  };
  const Case cases[] = {
      {"minimal channel", package_with_channel(R"("name":"n","url":"u")"), "u"},
      {"unknown members skipped", package_with_channel(R"("name":"n","url":"u","extra":[1,{"x":2}])", R"(,"other":true)"), "u"},
      {"null counts as absent", package_with_channel(R"("name":"n","url":"u","thumbnail":null,"subscribers":null,"links":null,"urlAlternatives":null)", R"(,"creationTime":null)"), "u"},
      {"every member", package_with_channel(R"("name":"n","thumbnail":"t","banner":"b","subscribers":-4,"description":"d","url":"u","links":{"a":"b"},"urlAlternatives":["v"])", R"(,"creationTime":9)"), "u"},
      {"removals skipped unread", R"({"subscriptions":[],"subscriptionRemovals":{"x":"not a number"},"subscriptionRemovals":7})", ""},
      {"removals null", R"({"subscriptions":[],"subscriptionRemovals":null})", ""},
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
    std::vector<std::string> urls;
    if (r)
      for (const Subscription& s : r->subscriptions) urls.push_back(s.channel.url);
    const std::string got = outcome(r, urls);
    if (std::string_view(c.result) == "error: ") {
      EXPECT_TRUE(got.starts_with("error: ")) << got;
    } else {
      EXPECT_EQ(got, c.result);
    }
    // A received payload reads the same, in place (room after it) or copied (none).
    for (const std::vector<std::uint8_t>& payload : payloads_of(c.json)) {
      auto p = read_subscriptions_package(payload);
      std::vector<std::string> payload_urls;
      if (p)
        for (const Subscription& s : p->subscriptions) payload_urls.push_back(s.channel.url);
      EXPECT_EQ(outcome(p, payload_urls), got);
    }
  }
}

TEST(SyncRecords, HistoryReading) {
  struct Case {
    const char* name;
    std::string json;
    std::string result;
  };
  const Case cases[] = {
      {"urls in order", R"([{"video":{"url":"a"}},{"video":{"url":"b","name":"x"},"date":1}])", "a,b"},
      {"items without a url contribute nothing",
       R"([{"video":{"url":"x"}},{"video":{}},{"other":1},{"video":null},{"video":{"url":null}},{}])", "x"},
      {"empty", "[]", ""},
      {"not an array", R"({"video":{"url":"x"}})", "error: invalid type: expected an array, found object"},
      {"item not an object", R"([{"video":{"url":"x"}},"y"])", "error: invalid type: expected an object, found string"},
      {"video not an object", R"([{"video":"x"}])", "error: invalid type: expected an object, found string"},
      {"numeric url", R"([{"video":{"url":1}}])", "error: invalid type for `url`: expected a string, found integer"},
      {"repeated url", R"([{"video":{"url":"a","url":"b"}}])", "error: duplicate field `url`"},
      {"cut short", R"([{"video":{"url":"a"}})",
       "error: The JSON document has an improper structure: missing or superfluous commas, braces, missing keys, etc."},
      {"bad text in an unread member", R"([{"video":{"url":"a"},"x":tru}])",
       "error: Problem while parsing an atom starting with the letter 't'"},
      {"no bytes", "", "error: Empty: no JSON found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_history_urls(c.json);
    EXPECT_EQ(outcome(r, r ? *r : std::vector<std::string>{}), c.result);
    // A received payload reads the same, in place (room after it) or copied (none).
    for (const std::vector<std::uint8_t>& payload : payloads_of(c.json)) {
      auto p = read_history_urls(payload);
      EXPECT_EQ(outcome(p, p ? *p : std::vector<std::string>{}), c.result);
    }
  }
}

}  // namespace
}  // namespace orba
