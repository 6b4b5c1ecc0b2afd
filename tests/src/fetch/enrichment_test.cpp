/*
 * Runs the three enrichment fetches (skip segments, branding, dislikes) against a loopback server
 * with every service origin pointed at it. It checks the exact request targets and the user agent.
 * It also checks how each service turns status codes, bad JSON, oversize bodies and over-deep
 * bodies into values or errors. The pure parsers are then run over tables of bodies, and
 * unix_now_ms over clock points around the epoch.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lib/json/read.h"
#include "lib/text/debug.h"
#include "src/fetch/enrichment.h"
#include "tests/support/loopback_server.h"

namespace {

using orba::DearrowBranding;
using orba::Segment;
using orba::SegmentCategory;
using orba_test::LoopbackServer;
using orba_test::ScriptedReply;

// The query carries the category list as a percent-encoded JSON array, so this pins the exact
// bytes and category order the segments fetch must send.
constexpr std::string_view kSegmentsTarget =
    "/api/skipSegments?videoID=abc&categories=%5B%22sponsor%22%2C%22selfpromo%22%2C%22interaction%22%2C%22intro%22"
    "%2C%22outro%22%2C%22preview%22%2C%22music_offtopic%22%2C%22filler%22%5D";

// The expected text comes from the same JSON reader the code uses, so these tests do not depend on
// the reader's own wording.
std::string invalid_json(std::string_view body) { return "invalid JSON: " + json::parse(body).error(); }

// Folds a result into one comparable string, so that success and failure are checked by the same
// EXPECT_EQ.
template <class T>
std::string show(const orba::EnrichmentResult<T>& r) {
  // An error becomes its display text after "error: "; a value becomes its debug form.
  if (!r) return "error: " + r.error().display();
  return text::debug(*r);
}

class EnrichmentTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  // This works because members are built in declaration order: server exists before its origin is
  // read here.
  orba::ServiceOrigins origins = orba::ServiceOrigins::all_at(server.origin());
  vesk::http::Client client{orba::enrichment_client_options()};

  std::string segments() { return show(orba::fetch_skip_segments(client, "abc", origins)); }
  std::string branding() { return show(orba::fetch_branding(client, "abc", origins)); }
  std::string dislikes() { return show(orba::fetch_dislikes(client, "abc", origins)); }
};

TEST_F(EnrichmentTest, RequestsGoToTheExactTargetsWithTheUserAgent) {
  server.route("/api/skipSegments", ScriptedReply::json(R"([{"category": "intro", "segment": [1.5, 9], "votes": 4}])"));
  server.route("/api/branding", ScriptedReply::json(R"({"titles": [{"title": "Better", "votes": 1}]})"));
  server.route("/votes", ScriptedReply::json(R"({"likes": 10, "dislikes": 7})"));
  const std::vector<Segment> intro = {{SegmentCategory::Intro, 1.5, 9, 4}};
  EXPECT_EQ(segments(), text::debug(intro));
  // The branding reply has a title but no thumbnails, so the expected thumbnail is empty.
  EXPECT_EQ(branding(), (DearrowBranding{"Better", std::nullopt}.debug()));
  // Only the dislikes field is read; likes in the same body are ignored.
  EXPECT_EQ(dislikes(), "7");
  const auto requests = server.requests();
  // Requests are recorded in call order, so index 0, 1 and 2 match the three helpers. Note that
  // the dislikes service spells its parameter videoId, unlike videoID for the other two.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].target, kSegmentsTarget);
  EXPECT_EQ(requests[1].target, "/api/branding?videoID=abc");
  EXPECT_EQ(requests[2].target, "/votes?videoId=abc");
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("User-Agent"), orba::kWorkerUserAgent);
  }
  // Ids are form-encoded into the query.
  server.clear_requests();
  (void)orba::fetch_dislikes(client, "a b&c=d", origins);
  // A space becomes '+', and '&' and '=' are percent-encoded, so an id cannot add query parameters
  // of its own.
  EXPECT_EQ(server.requests().at(0).target, "/votes?videoId=a+b%26c%3Dd");
}

TEST_F(EnrichmentTest, StatusesAndBodiesPerService) {
  struct Row {
    std::string name;
    ScriptedReply reply;
    std::string segments, branding, dislikes;
  };
  // One byte over the body limit; the rows spell the limit out as 2097152, so moving it fails
  // here.
  const std::string oversize(orba::kEnrichmentBodyLimit + 1, ' ');
  // The services differ. A 404 gives segments an empty list but the other two an error. "[]" gives
  // empty branding but a dislikes error, since that field is missing. Nesting 300 deep is refused
  // by the reader.
  const std::vector<Row> rows = {
      {"404", ScriptedReply::json("", 404), "[]", "error: HTTP status 404", "error: HTTP status 404"},
      {"500", ScriptedReply::json("[]", 500), "error: HTTP status 500", "error: HTTP status 500",
       "error: HTTP status 500"},
      {"not JSON", ScriptedReply::json("{oops"), "error: " + invalid_json("{oops"), "error: " + invalid_json("{oops"),
       "error: " + invalid_json("{oops")},
      {"empty array", ScriptedReply::json("[]"), "[]", DearrowBranding{}.debug(),
       "error: no dislikes field in RYD response"},
      {"over 2 MiB", ScriptedReply::json(oversize), "error: reply body exceeds 2097152 bytes",
       "error: reply body exceeds 2097152 bytes", "error: reply body exceeds 2097152 bytes"},
      {"JSON nested too deep", ScriptedReply::json(std::string(300, '[') + std::string(300, ']')),
       "error: " + invalid_json(std::string(300, '[') + std::string(300, ']')),
       "error: " + invalid_json(std::string(300, '[') + std::string(300, ']')),
       "error: " + invalid_json(std::string(300, '[') + std::string(300, ']'))},
  };
  // Each row re-routes all three paths, replacing the previous row's reply before the fetches run.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.route("/api/skipSegments", row.reply);
    server.route("/api/branding", row.reply);
    server.route("/votes", row.reply);
    EXPECT_EQ(segments(), row.segments);
    EXPECT_EQ(branding(), row.branding);
    EXPECT_EQ(dislikes(), row.dislikes);
  }
}

TEST(EnrichmentParsers, SkipSegments) {
  const auto seg = [](SegmentCategory c, double start, double end, std::int64_t votes) {
    return Segment{c, start, end, votes};
  };
  // Bad bodies give an empty list, not an error. Sponsor, first in the body, comes out last at
  // start 30. A missing vote count is 0. A one-element segment ends where it starts, and an empty
  // one is 0 to 0. A non-number start becomes 0. Fractional or out-of-range votes become 0. A
  // reversed segment is kept as given. Category names match case-sensitively, and unknown or
  // absent ones drop the entry.
  const std::vector<std::pair<std::string, std::vector<Segment>>> cases = {
      {"[]", {}},
      {"{}", {}},
      {"not json", {}},
      {R"([{"category": "sponsor", "segment": [30, 40]}, {"category": "intro", "segment": [10, 12], "votes": 2},
           {"category": "outro", "segment": [10, 11], "votes": -1}])",
       {seg(SegmentCategory::Intro, 10, 12, 2), seg(SegmentCategory::Outro, 10, 11, -1),
        seg(SegmentCategory::Sponsor, 30, 40, 0)}},
      {R"([{"category": "filler", "segment": [7.25]}])", {seg(SegmentCategory::Filler, 7.25, 7.25, 0)}},
      {R"([{"category": "filler", "segment": []}])", {seg(SegmentCategory::Filler, 0, 0, 0)}},
      {R"([{"category": "filler", "segment": ["1", 5]}])", {seg(SegmentCategory::Filler, 0, 5, 0)}},
      {R"([{"category": "music_offtopic", "segment": [9, 3], "votes": 1.5}])",
       {seg(SegmentCategory::MusicOfftopic, 9, 3, 0)}},
      {R"([{"category": "selfpromo", "segment": [1, 2], "votes": 18446744073709551615}])",
       {seg(SegmentCategory::SelfPromo, 1, 2, 0)}},
      {R"([{"category": "Sponsor", "segment": [1, 2]}, {"category": "chapter", "segment": [1, 2]},
           {"segment": [1, 2]}, {"category": "sponsor", "segment": {"0": 1}}, 5, null])",
       {}},
  };
  for (const auto& [body, want] : cases) {
    EXPECT_EQ(text::debug(orba::parse_skip_segments(body)), text::debug(want)) << body;
  }
}

TEST(EnrichmentParsers, Branding) {
  const orba::ServiceOrigins origins = orba::ServiceOrigins::all_at("http://127.0.0.1:9");
  const std::string thumb = "http://127.0.0.1:9/api/v1/getThumbnail?videoID=vid&time=";
  // Titles: on equal votes the later one wins. A locked title wins over any vote count, in either
  // order. Original titles and negative-vote titles drop out. One entry lacking a title leaves no
  // title at all, while an empty title is kept. Thumbnails: entries without a numeric timestamp
  // are skipped. A whole timestamp prints without a fraction (30.0 gives "30", 1e21 gives all its
  // digits).
  const std::vector<std::pair<std::string, DearrowBranding>> cases = {
      {"{}", {}},
      {"[]", {}},
      {R"({"titles": [{"title": "first", "votes": 5}, {"title": "second", "votes": 5}]})", {"second", std::nullopt}},
      {R"({"titles": [{"title": "locked", "votes": -3, "locked": true}, {"title": "popular", "votes": 900000}]})",
       {"locked", std::nullopt}},
      {R"({"titles": [{"title": "popular", "votes": 900000}, {"title": "locked", "votes": -3, "locked": true}]})",
       {"locked", std::nullopt}},
      {R"({"titles": [{"title": "orig", "votes": 1000, "original": true}, {"title": "other", "votes": 0}]})",
       {"other", std::nullopt}},
      {R"({"titles": [{"title": "orig", "votes": 1000, "original": true}]})", {}},
      {R"({"titles": [{"title": "down", "votes": -1, "locked": false}, {"title": "down2", "votes": -1}]})", {}},
      {R"({"titles": [{"title": "a", "votes": 1}, {"votes": 2}]})", {}},
      {R"({"titles": [{"title": "", "votes": 0}]})", {"", std::nullopt}},
      {R"({"titles": [{"title": "max", "votes": 9223372036854775807, "locked": true}]})", {"max", std::nullopt}},
      {R"({"thumbnails": [{"timestamp": 12.5, "votes": 0}, {"votes": 100}, {"timestamp": "3", "votes": 50}]})",
       {std::nullopt, thumb + "12.5"}},
      {R"({"thumbnails": [{"timestamp": 30.0, "votes": 2}, {"timestamp": 5, "votes": 1}]})",
       {std::nullopt, thumb + "30"}},
      {R"({"thumbnails": [{"timestamp": 0.1, "votes": 0, "locked": true}]})", {std::nullopt, thumb + "0.1"}},
      {R"({"thumbnails": [{"original": true, "timestamp": 4, "votes": 10}]})", {}},
      {R"({"titles": [{"title": "t"}], "thumbnails": [{"timestamp": 1e21}]})", {"t", thumb + "1000000000000000000000"}},
  };
  for (const auto& [body, want] : cases) {
    EXPECT_EQ(orba::parse_branding(body, "vid", origins).debug(), want.debug()) << body;
  }
  // The video id is form-encoded into the thumbnail address: '/' becomes %2F and a space becomes
  // '+'.
  EXPECT_EQ(orba::parse_branding(R"({"thumbnails": [{"timestamp": 2}]})", "a/b c", origins).thumbnail_url,
            "http://127.0.0.1:9/api/v1/getThumbnail?videoID=a%2Fb+c&time=2");
}

TEST(EnrichmentParsers, Dislikes) {
  // Only a non-negative integer up to the uint64 maximum is a count. Null, absent, negative,
  // fractional or string values, and a non-object body, give nothing.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {R"({"dislikes": 0})", 0},
      {R"({"dislikes": 18446744073709551615})", 18446744073709551615u},
      {R"({"dislikes": null})", std::nullopt},
      {R"({"likes": 4})", std::nullopt},
      {R"({"dislikes": -1})", std::nullopt},
      {R"({"dislikes": 1.5})", std::nullopt},
      {R"({"dislikes": "3"})", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(orba::dislikes_field(body), want) << body;
}

// Milliseconds are truncated, so 2,999,999 µs gives 2999. Any point before the epoch, even by one
// nanosecond, clamps to 0 rather than wrapping.
TEST(UnixNowMs, CountsFromTheEpoch) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(orba::unix_now_ms(epoch), 0u);
  EXPECT_EQ(orba::unix_now_ms(epoch + milliseconds(1'700'000'000'123)), 1'700'000'000'123u);
  EXPECT_EQ(orba::unix_now_ms(epoch + microseconds(2'999'999)), 2'999u);
  EXPECT_EQ(orba::unix_now_ms(epoch - seconds(5)), 0u);
  EXPECT_EQ(orba::unix_now_ms(epoch - nanoseconds(1)), 0u);
}

}  // namespace
