// The client against loopback servers: the request loop with its headers, retries and
// errors; client versions; visitor data; login; the live backend's build.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "lib/json/read.h"
#include "quarnet/src/client/cache.h"
#include "quarnet/src/client/client_state.h"
#include "quarnet/src/client/request.h"
#include "quarnet/src/client/response/decode_fault.h"
#include "quarnet/src/client/visitor_data.h"
#include "tests/quarnet/client/client_fixture.h"
#include "tests/support/manual_sleeper.h"
#include "tests/support/paths.h"

namespace {

using namespace std::chrono_literals;
using namespace quarnet;
using orba_test::LoopbackServer;
using orba_test::ScriptedReply;
using quarnet_test::ClientFixture;
using quarnet_test::kStart;

// A reply type for the loop's seam: any JSON object, mapped to its "n" member.
struct TinyReply {
  // Set from the reply's "n" member; stays 0 when the member is absent or is not an integer.
  std::int64_t n = 0;
  // Holds at most one entry, taken from the reply's "warn" member.
  std::vector<std::string> warnings;
};
// Stands in as the decoder seam of the request loop. Text that does not parse, or parses to
// anything but an object (such as "[1,2]"), fails with "not an object", which the loop reports as
// an extraction error.
std::expected<TinyReply, response::DecodeError> decode_tiny(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->root().is_object()) return std::unexpected(response::DecodeError{"not an object"});
  TinyReply r;
  // A non-integer "n" falls back to 0 through value_or rather than failing the decode.
  if (auto n = json::member(json::Object(doc->root()), "n")) r.n = json::as_int<std::int64_t>(*n).value_or(0);
  // Every test that sends "warn" sends it as a JSON string, so it becomes the single warning.
  if (auto w = json::member(json::Object(doc->root()), "warn")) r.warnings = {std::string(*json::as_string(*w))};
  return r;
}

// A negative n fails with the mapping error "negative". Otherwise the value is n * 10 plus the
// length of the visitor data the request used, so a test can see which visitor data reached the
// mapper. For example, n = 4 with "VDVALUE%3D" (10 characters) gives 50.
std::expected<Mapped<std::int64_t>, Error> map_tiny(TinyReply&& r, const MapContext& ctx) {
  if (r.n < 0) return std::unexpected(Error::mapping("negative"));
  // The warnings are moved into the result so the loop can pass them through, or reject them in
  // strict mode.
  return Mapped<std::int64_t>{r.n * 10 + static_cast<std::int64_t>(ctx.visitor_data.size()), std::move(r.warnings)};
}

// Runs one request with a fixed spec: operation "video_details" for id "vid1" with a watch-next
// body. With the default endpoint "next", it is posted to /youtubei/v1/next, which is the path the
// tests route.
std::expected<Mapped<std::int64_t>, Error> run(const QuarnetQuery& q, ClientType t = ClientType::Desktop,
                                               std::string endpoint = "next") {
  RequestSpec spec;
  spec.client_type = t;
  spec.operation = "video_details";
  spec.id = "vid1";
  spec.endpoint = std::move(endpoint);
  spec.body = watch_next_body("vid1");
  // The loop supplies the visitor data, client version, headers and retries. The decoder and
  // mapper above only see the reply text and the map context.
  return execute_request_ctx<std::int64_t>(q, spec, decode_tiny, map_tiny);
}

// Returns header names in the order sent, including duplicates. It leaves out the four
// transport-level headers so that each comparison covers only the headers the client's request
// builder adds.
std::vector<std::string> names_of(const vesk::http::Headers& headers) {
  std::vector<std::string> out;
  for (const auto& h : headers)
    if (h.name != "Host" && h.name != "Accept" && h.name != "Accept-Encoding" && h.name != "Content-Length")
      out.push_back(h.name);
  return out;
}

// ---- the request builder, per client type

TEST(RequestLoop, HeadersAndAddressesOfTheSixTypes) {
  // Four servers so that every origin can be told apart.
  LoopbackServer web, music, mobile, api;
  // The fixture's own server still serves every origin not overridden below.
  ClientFixture f;
  // Every origin first points at the fixture server. Then four are moved to their own servers so
  // that each client type's request lands somewhere it can be counted.
  Origins o = Origins::all_at(f.server.origin());
  o.web = web.origin();
  o.music = music.origin();
  o.mobile = mobile.origin();
  o.api = api.origin();
  // Each server answers the version script and the endpoint with n = 4, so every case maps to 4 *
  // 10 plus the visitor-data length.
  for (LoopbackServer* s : {&web, &music, &mobile, &api}) {
    s->route("/sw.js", ScriptedReply::text(R"({"clientVersion":"2.5"})"));
    s->route("/youtubei/v1/next", ScriptedReply::json(R"({"n":4})"));
  }
  // Only the web server serves the TV version page.
  web.route("/tv", ScriptedReply::text(R"({"clientVersion":"2.5"})"));
  ScriptedReply start = ScriptedReply::text("");
  // Only the music start page sets visitor data. Its 10-character value adds 10 to each mapped
  // result.
  start.headers = {{"Set-Cookie", "__Secure-YEC=VDVALUE%3D; Path=/"}};
  music.route("/", start);
  // The builder's origins call replaces the fixture's all-at-one-server origins for this client.
  Quarnet client = *f.builder().origins(o).build();

  struct Case {
    ClientType type;
    LoopbackServer* server;
    std::vector<std::string> names;
    std::string origin, referer, version;
  };
  // Web-style types send the Cookie header twice, once early and once at the end. names_of keeps
  // both, so the order of each is checked.
  const std::vector<std::string> web_names = {"Origin", "Referer", "Cookie", "X-YouTube-Client-Name",
                                              "X-YouTube-Client-Version", "Content-Type", "User-Agent",
                                              "X-Goog-EOM-Visitor-Id", "Cookie"};
  // App types send no Origin, Referer, Cookie or client-version header, so the expected origin,
  // referer and version are empty strings.
  const std::vector<std::string> app_names = {"X-YouTube-Client-Name", "X-Goog-Api-Format-Version", "Content-Type",
                                              "User-Agent", "X-Goog-EOM-Visitor-Id"};
  // Mobile goes to the mobile server but carries the music origin as Origin and Referer. TV shares
  // the web server, has a "/tv" Referer and sends no Cookie. Android and iOS share the api server.
  const Case cases[] = {
      {ClientType::Desktop, &web, web_names, o.web, o.web, "2.5"},
      {ClientType::DesktopMusic, &music, web_names, o.music, o.music, "2.5"},
      {ClientType::Mobile, &mobile, web_names, o.music, o.music, "2.5"},
      {ClientType::Tv,
       &web,
       {"Origin", "Referer", "X-YouTube-Client-Name", "X-YouTube-Client-Version", "Content-Type", "User-Agent",
        "X-Goog-EOM-Visitor-Id"},
       o.web,
       o.web + "/tv",
       "2.5"},
      {ClientType::Android, &api, app_names, "", "", ""},
      {ClientType::Ios, &api, app_names, "", "", ""},
  };
  // Servers are shared between cases (web for Desktop and TV, api for Android and iOS). So each
  // case counts that server's requests first and checks only the one new request.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(type_name(c.type)));
    const std::size_t before = c.server->count("/youtubei/v1/next");
    auto got = run(client.query(), c.type);
    ASSERT_TRUE(got) << got.error().display();
    // 40 comes from n = 4 and 10 from the length of "VDVALUE%3D".
    EXPECT_EQ(got->value, 40 + 10);  // the mapper saw the visitor data the request used
    const auto sent = c.server->requests_to("/youtubei/v1/next");
    ASSERT_EQ(sent.size(), before + 1);
    const auto& r = sent.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/youtubei/v1/next?prettyPrint=false");
    EXPECT_EQ(names_of(r.headers), c.names);
    EXPECT_EQ(r.header("Origin").value_or(""), c.origin);
    EXPECT_EQ(r.header("Referer").value_or(""), c.referer);
    EXPECT_EQ(r.header("X-YouTube-Client-Name"), client_name_header(c.type));
    EXPECT_EQ(r.header("X-YouTube-Client-Version").value_or(""), c.version);
    EXPECT_EQ(r.header("User-Agent"), user_agent(c.type));
    EXPECT_EQ(r.header("X-Goog-EOM-Visitor-Id"), "VDVALUE%3D");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // App types send no Cookie, so this loop runs zero times for them.
    for (auto cookie : vesk::http::header_values(r.headers, "Cookie")) EXPECT_EQ(cookie, "ZUAI=XZPZCuUW");
    auto body = json::parse(r.body);
    ASSERT_TRUE(body);
    EXPECT_EQ(json::to_compact(*json::member(json::Object(body->root()), "video_id")), "\"vid1\"");
  }
  // Six requests and only one start-page fetch: later requests take visitor data from the cached
  // list instead of fetching again.
  EXPECT_EQ(music.count("/"), 1u);  // one visitor-data fetch, then picks from the list
}

TEST(RequestLoop, OwnVisitorDataWinsAndNeedsNoFetch) {
  ClientFixture f;
  f.serve_basics();
  f.server.route("/youtubei/v1/next", ScriptedReply::json(R"({"n":1})"));
  Quarnet client = f.build();
  QuarnetQuery q = client.query();
  // Visitor data set on the query is used as given. It goes into both the header and the request
  // body, and the start page is never asked.
  q.options().visitor_data = "OWN";
  ASSERT_TRUE(run(q));
  EXPECT_EQ(f.server.count("/"), 0u);
  const auto sent = f.server.requests_to("/youtubei/v1/next");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("X-Goog-EOM-Visitor-Id"), "OWN");
  EXPECT_NE(sent[0].body.find(R"("visitorData":"OWN")"), std::string::npos);
}

// ---- retries

TEST(RequestLoop, RetriesRetryableFailuresWithTheirDelays) {
  ClientFixture f;
  // The version is found in plain text without surrounding braces, so extraction matches the
  // quoted key rather than parsing JSON.
  f.server.route("/sw.js", ScriptedReply::text(R"("clientVersion":"2.5")"));
  std::vector<ScriptedReply> starts;
  // Four distinct visitor-data values are served in order. Only three requests are made, so "VD"
  // is never fetched.
  for (const char* v : {"VA", "VB", "VC", "VD"}) {
    ScriptedReply r = ScriptedReply::text("");
    r.headers = {{"Set-Cookie", std::string("__Secure-YEC=") + v}};
    starts.push_back(r);
  }
  f.server.route_sequence("/", starts);
  // Every attempt gets 503 with the message "busy", which is retryable.
  f.server.route("/youtubei/v1/next", ScriptedReply::json(R"({"error":{"message":"busy"}})", 503));
  // Retry limit 2 means one attempt plus two retries, giving three sends.
  Quarnet client = f.build(2);
  auto got = run(client.query());
  ASSERT_FALSE(got);
  // The error returned is the last attempt's status together with the error message from the reply
  // body.
  EXPECT_EQ(got.error(), Error::http_status(503, "busy"));
  const auto sent = f.server.requests_to("/youtubei/v1/next");
  ASSERT_EQ(sent.size(), 3u);
  // Each failed value is dropped before the retry, so each attempt fetched a new one.
  EXPECT_EQ(sent[0].header("X-Goog-EOM-Visitor-Id"), "VA");
  EXPECT_EQ(sent[1].header("X-Goog-EOM-Visitor-Id"), "VB");
  EXPECT_EQ(sent[2].header("X-Goog-EOM-Visitor-Id"), "VC");
  // All three fetched values were removed after their attempts failed, leaving the list empty.
  EXPECT_TRUE(client.state().visitor_data->values().empty());
  // The delays grow from 1000 to 3000 ms. No wait follows the final attempt, so there are two
  // waits for three sends.
  EXPECT_EQ(f.sleeper->waits(), (std::vector<long long>{1000, 3000}));
  // Each retry logs one warning with its attempt number, the error's display text and the wait.
  EXPECT_EQ(f.logs.at("warning"),
            (std::vector<std::string>{"Retry attempt #1. Error: HTTP status 503: busy. Waiting 1000 ms",
                                      "Retry attempt #2. Error: HTTP status 503: busy. Waiting 3000 ms"}));
  const auto debug = f.logs.at("debug");
  // The first debug line names the operation and the id.
  EXPECT_EQ(debug.front(), "getting video_details(vid1)");
}

TEST(RequestLoop, WhatIsNotRetried) {
  ClientFixture f;
  f.serve_basics();
  // A redirect is neither followed nor retried. Its body is handed to the decoder as if it were
  // the reply.
  f.server.route("/youtubei/v1/next", ScriptedReply::redirect(302, "/elsewhere"));
  Quarnet client = f.build(3);
  auto moved = run(client.query());
  ASSERT_FALSE(moved);
  // The redirect body is not a JSON object, so decode_tiny fails and the loop reports an
  // extraction error.
  EXPECT_EQ(moved.error().kind, ErrorKind::Extraction);  // a 3xx body is read as the reply
  EXPECT_EQ(f.server.count("/youtubei/v1/next"), 1u);
  EXPECT_EQ(f.server.count("/elsewhere"), 0u);

  // Android requests go to the api origin, which is redirected below to a server that no longer
  // exists.
  Origins refused = Origins::all_at(f.server.origin());
  {
    LoopbackServer gone;
    // The server is destroyed when this block ends, so connections to its origin are refused.
    refused.api = gone.origin();
  }
  Quarnet c2 = *f.builder(3).origins(refused).build();
  auto down = run(c2.query(), ClientType::Android);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind, ErrorKind::Transport);
  EXPECT_EQ(down.error().transport, vesk::http::ErrorKind::Connect);
  // A connect failure is returned at once: no wait is recorded and no retry warning is logged.
  EXPECT_TRUE(f.sleeper->waits().empty());
  EXPECT_TRUE(f.logs.at("warning").empty());

  QuarnetQuery far = client.query();
  // An offset of 1600 minutes is rejected before anything is sent, so the endpoint count stays at
  // the single send from the redirect case.
  far.options().utc_offset_minutes = 1600;
  auto overflow = run(far);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().display(), "utc_offset overflow");
  EXPECT_EQ(f.server.count("/youtubei/v1/next"), 1u);
}

TEST(RequestLoop, TimeOutOnTheLastAttemptIsTimeout) {
  ClientFixture f;
  f.serve_basics();
  ScriptedReply slow = ScriptedReply::json(R"({"n":1})");
  // The 2 s delay is longer than both 200 ms timeouts set below, so every attempt times out.
  slow.delay = 2s;
  f.server.route("/youtubei/v1/next", slow);
  // Retry limit 1 gives two sends and one wait of 1000 ms. The last timeout is returned as the
  // error.
  Quarnet client = *f.builder(1).timeouts(200ms, 200ms).build();
  auto got = run(client.query());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "timeout");
  EXPECT_EQ(f.server.count("/youtubei/v1/next"), 2u);
  EXPECT_EQ(f.logs.at("warning"), (std::vector<std::string>{"Retry attempt #1. Error: timeout. Waiting 1000 ms"}));
}

TEST(RequestLoop, StatusErrorsAndBadReplies) {
  struct Case {
    ScriptedReply reply;
    Error error;
    std::size_t sends;
  };
  // This is a site-style error body. Its "message" becomes the text of the not-found error.
  const std::string site_error = R"({"error":{"code":404,"message":"Requested entity was not found.","status":"X"}})";
  // A 404 without JSON uses "404" as the message, and a 401 with an empty object gives an auth
  // error with empty text. Only the 500 is retried: three sends at limit 2. The last two cases
  // fail in the decoder and the mapper respectively.
  const Case cases[] = {
      {ScriptedReply::json(site_error, 404), Error::not_found("vid1", "Requested entity was not found."), 1},
      {ScriptedReply::text("<html>gone</html>", 404), Error::not_found("vid1", "404"), 1},
      {ScriptedReply::json(R"({"error":{"message":"Invalid value"}})", 400), Error::bad_request("Invalid value"), 1},
      {ScriptedReply::json("{}", 401), Error::auth(""), 1},
      {ScriptedReply::json(R"({"error":{"message":"oops"}})", 500), Error::http_status(500, "oops"), 3},
      {ScriptedReply::json("[1,2]"), Error::extraction("not an object"), 1},
      {ScriptedReply::json(R"({"n":-1})"), Error::mapping("negative"), 1},
  };
  // Each case gets a new fixture, so server counts and the sleeper start from zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.display());
    ClientFixture f;
    f.serve_basics();
    f.server.route("/youtubei/v1/next", c.reply);
    Quarnet client = f.build(2);
    auto got = run(client.query());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(f.server.count("/youtubei/v1/next"), c.sends);
  }
}

TEST(RequestLoop, WarningsPassUnlessStrict) {
  ClientFixture f;
  f.serve_basics();
  f.server.route("/youtubei/v1/next", ScriptedReply::json(R"({"n":2,"warn":"item 3 skipped"})"));
  Quarnet client = f.build();
  auto lenient = run(client.query());
  ASSERT_TRUE(lenient);
  // Without strict mode the mapper's warnings reach the caller alongside the value.
  EXPECT_EQ(lenient->warnings, std::vector<std::string>{"item 3 skipped"});
  QuarnetQuery strict = client.query();
  // Strict mode turns any mapper warning into a Mapping error, even though the value mapped fine.
  strict.options().strict = true;
  auto refused = run(strict);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Mapping);
}

// The decoder gets a valid reply as it came and an invalid one with each bad sequence replaced,
// small or large, and always with room after it to read it where it lies.
TEST(RequestLoop, ReplyTextAsTheDecoderGetsIt) {
  struct Case {
    std::string warn;  // as sent
    std::string seen;  // as decoded
  };
  // A filler of 300000 bytes makes the reply large. The trailing sequence then sits far from the
  // start of the text.
  const std::string large(300'000, 'x');
  // These are the UTF-8 bytes of the Unicode replacement character U+FFFD.
  const std::string replacement = "\xef\xbf\xbd";
  // Valid multibyte text passes unchanged. A stray 0xFF byte becomes one replacement, a three-byte
  // sequence cut short at the end becomes one, and the overlong pair 0xC0 0xAF becomes two.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"a\xff" "b", "a" + replacement + "b"},
      {"cut \xe2\x82", "cut " + replacement},
      {large + "\xc3\xa9", large + "\xc3\xa9"},
      {large + "\xc0\xaf", large + replacement + replacement},
  };
  for (const Case& c : cases) {
    // Only the first 24 bytes go into the trace, so the large case does not flood the output.
    SCOPED_TRACE(testing::PrintToString(c.warn.substr(0, 24)));
    ClientFixture f;
    f.serve_basics();
    f.server.route("/youtubei/v1/next", ScriptedReply::json(R"({"n":1,"warn":")" + c.warn + R"("})"));
    Quarnet client = f.build();
    RequestSpec spec;
    spec.operation = "video_details";
    spec.id = "vid1";
    spec.endpoint = "next";
    spec.body = watch_next_body("vid1");
    // Set by the wrapping decoder, so each case can check the text it was handed, not just the
    // result.
    bool padded = false;
    const auto decode = [&](const std::string& text) {
      // json::Input reports whether the text has spare room after its end. Each case requires it.
      padded = json::Input(text).padded();
      return decode_tiny(text);
    };
    // The spec sets no client type, so the request uses the RequestSpec default.
    auto got = execute_request_ctx<std::int64_t>(client.query(), spec, decode, map_tiny);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->warnings, std::vector<std::string>{c.seen});
    EXPECT_TRUE(padded);
  }
}

// ---- http_request

TEST(PlainRequests, RetriesAndPassThrough) {
  ClientFixture f;
  // An empty 503 body gives the status's standard reason phrase as the error message.
  f.server.route("/busy", ScriptedReply::text("", 503));
  f.server.route("/moved", ScriptedReply::redirect(302, "/x"));
  // The first call gets 429 and the second succeeds, so this path sees one retry.
  f.server.route_sequence("/flaky", {ScriptedReply::text("", 429), ScriptedReply::text("fine")});
  Quarnet client = f.build(2);
  auto get = [&](const std::string& path) {
    vesk::http::Request r;
    r.url = f.server.url(path);
    // http_request sends a plain request through the client's state. It applies the same retry
    // limit and delays as the request loop.
    return http_request(client.state(), r);
  };
  auto busy = get("/busy");
  ASSERT_FALSE(busy);
  // The body is empty, so the error carries the reason phrase "Service Unavailable".
  EXPECT_EQ(busy.error(), Error::http_status(503, "Service Unavailable"));
  EXPECT_EQ(f.server.count("/busy"), 3u);
  auto moved = get("/moved");
  ASSERT_TRUE(moved);
  // A 302 is returned as a successful response and is not followed.
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(f.server.count("/moved"), 1u);
  auto flaky = get("/flaky");
  ASSERT_TRUE(flaky);
  EXPECT_EQ(flaky->body, "fine");
  // The delays restart for each request: 1000 and 3000 ms for /busy, then 1000 ms for the one
  // retry of /flaky.
  EXPECT_EQ(f.sleeper->waits(), (std::vector<long long>{1000, 3000, 1000}));
  EXPECT_EQ(f.logs.at("warning").size(), 3u);
}

// ---- client versions

TEST(Versions, ScriptThenPageThenBuiltIn) {
  // Binds `shared`, the directory the recorded script below is read from.
  ORBA_REQUIRE_SHARED(shared);
  ClientFixture f;
  // The recorded service worker holds no version: the page answers.
  f.server.route("/sw.js", ScriptedReply::text(
                               orba_test::read_file(shared / "fixtures/innertube/sw_js/search_youtubesearchextractor_all_0.json")));
  // The search page carries the version in its config call, under a key other than
  // "clientVersion".
  f.server.route("/results", ScriptedReply::text(R"(<script>ytcfg.set({"INNERTUBE_CONTEXT_CLIENT_VERSION":"2.20250301.01.00"})</script>)"));
  Quarnet client = f.build();
  EXPECT_EQ(client.client_version(ClientType::Desktop), "2.20250301.01.00");
  const auto script = f.server.requests_to("/sw.js");
  ASSERT_EQ(script.size(), 1u);
  // The script request carries the origin and the fixed cookie that API requests also send.
  EXPECT_EQ(script[0].header("Origin"), f.server.origin());
  EXPECT_EQ(script[0].header("Cookie"), "ZUAI=XZPZCuUW");
  const auto page = f.server.requests_to("/results");
  ASSERT_EQ(page.size(), 1u);
  // The search page is requested with an empty query.
  EXPECT_EQ(page[0].target, "/results?search_query=");
  EXPECT_EQ(page[0].header("User-Agent"), kDesktopUserAgent);
  // Desktop's entry is clients[0] here. It is stored as fresh at the fixed start time with the
  // version from the page.
  EXPECT_EQ(client.cache_snapshot().clients[0], CacheEntry<ClientData>::fresh({"2.20250301.01.00"}, kStart));
  // The new entry is also written through to storage.
  EXPECT_NE(f.storage->text().find("2.20250301.01.00"), std::string::npos);

  // Fresh for a day: no request 23 hours on; 25 hours on the script is asked again.
  f.clock->advance(23 * 3600);
  // 23 hours is under the one-day freshness, so the cached version answers without a request.
  EXPECT_EQ(client.client_version(ClientType::Desktop), "2.20250301.01.00");
  EXPECT_EQ(f.server.count("/sw.js"), 1u);
  // The new reply is routed before the clock moves past a day.
  f.server.route("/sw.js", ScriptedReply::text(R"("clientVersion":"2.20250302.00.00")"));
  f.clock->advance(2 * 3600);
  // After 25 hours in total the entry is stale. The script is asked again and now answers
  // directly.
  EXPECT_EQ(client.client_version(ClientType::Desktop), "2.20250302.00.00");
  EXPECT_EQ(f.server.count("/sw.js"), 2u);
  // The page is not asked a second time because the script answered.
  EXPECT_EQ(f.server.count("/results"), 1u);
}

TEST(Versions, FailureFallsBackForAnHour) {
  ClientFixture f;
  // The version on the page holds CR LF and another header line. It is not accepted, and /sw.js is
  // unrouted here.
  f.server.route("/results", ScriptedReply::text(R"("clientVersion":"2.9\r\nX-Injected: 1")"));
  Quarnet client = f.build(0);
  const int writes = f.storage->writes();
  // With retries at 0 and both sources failing, the built-in Desktop version is returned.
  EXPECT_EQ(client.client_version(ClientType::Desktop), "2.20241216.05.00");
  // Exactly one storage write records the failure.
  EXPECT_EQ(f.storage->writes(), writes + 1);
  EXPECT_EQ(f.logs.at("warning"), (std::vector<std::string>{"Could not find client version on html page, falling "
                                                            "back to hardcoded Desktop client version"}));
  const auto entry = client.cache_snapshot().clients[0];
  // The failure holds off refetching for 3600 seconds, until the start time plus one hour.
  EXPECT_EQ(entry.retry_at, kStart + 3600);
  EXPECT_EQ(entry.failed_version, "0.11.4");
  f.logs.clear();
  // 1800 seconds is still inside the hour, so the built-in version is returned without a request.
  // A shorter warning is logged.
  f.clock->advance(1800);
  EXPECT_EQ(client.client_version(ClientType::Desktop), "2.20241216.05.00");
  EXPECT_EQ(f.logs.at("warning"), (std::vector<std::string>{"falling back to hardcoded Desktop client version"}));
  // Two requests in total, both from the first lookup (script, then page).
  EXPECT_EQ(f.server.count("/sw.js") + f.server.count("/results"), 2u);
  EXPECT_EQ(f.storage->writes(), writes + 1);  // nothing fetched, nothing written
  // 1800 + 1801 = 3601 seconds, one past retry_at, so the next lookup fetches again.
  f.clock->advance(1801);
  f.server.route("/sw.js", ScriptedReply::text(R"("clientVersion":"2.1")"));
  EXPECT_EQ(client.client_version(ClientType::Desktop), "2.1");
}

TEST(Versions, SourcesPerType) {
  ClientFixture f;
  // Each client type has its own source. The routes are set so each source answers with a
  // different version.
  f.server.route("/tv", ScriptedReply::text(R"("clientVersion":"7.1")"));
  f.server.route("/sw.js", ScriptedReply::text("no version here"));
  f.server.route("/results", ScriptedReply::text(R"("clientVersion":"2.7")"));
  f.server.route("/", ScriptedReply::text(R"("INNERTUBE_CONTEXT_CLIENT_VERSION":"1.7")"));
  Quarnet client = f.build(0);
  // TV reads only the "/tv" page, with the TV user agent. The lookup sends one request.
  EXPECT_EQ(client.client_version(ClientType::Tv), "7.1");
  ASSERT_EQ(f.server.requests().size(), 1u);
  EXPECT_EQ(f.server.requests()[0].path, "/tv");
  EXPECT_EQ(f.server.requests()[0].header("User-Agent"), kTvUserAgent);

  f.server.clear_requests();
  // Mobile tries the script first. That script has no version, so the search page answers,
  // requested with the mobile user agent.
  EXPECT_EQ(client.client_version(ClientType::Mobile), "2.7");
  const auto seen = f.server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/sw.js");
  EXPECT_EQ(seen[1].target, "/results?search_query=");
  EXPECT_EQ(seen[1].header("User-Agent"), kMobileUserAgent);
  // DesktopMusic reads the start page, where the version sits under the config key.
  EXPECT_EQ(client.client_version(ClientType::DesktopMusic), "1.7");
}

TEST(Versions, OneFetchForLookupsAtOnce) {
  ClientFixture f;
  ScriptedReply slow = ScriptedReply::text(R"("clientVersion":"2.4")");
  // The 200 ms delay keeps the first fetch in flight while the second lookup arrives.
  slow.delay = 200ms;
  f.server.route("/sw.js", slow);
  Quarnet client = f.build();
  auto a = std::async(std::launch::async, [&] { return client.client_version(ClientType::Desktop); });
  auto b = std::async(std::launch::async, [&] { return client.client_version(ClientType::Desktop); });
  EXPECT_EQ(a.get(), "2.4");
  EXPECT_EQ(b.get(), "2.4");
  // Both concurrent lookups get the same version from a single fetch.
  EXPECT_EQ(f.server.count("/sw.js"), 1u);
}

TEST(Versions, ABadVersionInTheCacheFileIsRefetched) {
  ClientFixture f;
  // The cached version holds a quote character. It is not used as is, so the lookup fetches a
  // fresh version.
  f.storage->write(R"({"clients":{"desktop":{"last_update":"2025-01-01T00:00:00Z","data":{"version":"2.1\"x"}}}})");
  f.server.route("/sw.js", ScriptedReply::text(R"("clientVersion":"2.2")"));
  Quarnet client = f.build();
  EXPECT_EQ(client.client_version(ClientType::Desktop), "2.2");
  EXPECT_EQ(f.server.count("/sw.js"), 1u);
}

// ---- visitor data

TEST(VisitorData, CookieFirstThenPage) {
  LoopbackServer s;
  vesk::http::Client http;
  auto fetch = [&](ScriptedReply reply) {
    s.route("/", reply);
    // Called directly with an HTTP client, the server's origin and empty extra options.
    return fetch_visitor_data(http, s.origin(), {});
  };
  ScriptedReply with_attrs = ScriptedReply::text(R"({"visitorData":"FROMBODY"})");
  // Only the first __Secure-YEC cookie counts, with its attributes cut off. It also wins over the
  // "visitorData" in the body.
  with_attrs.headers = {{"Set-Cookie", "OTHER=1"}, {"Set-Cookie", "__Secure-YEC=CgtABC%3D%3D; Domain=x; Secure"},
                        {"Set-Cookie", "__Secure-YEC=SECOND"}};
  EXPECT_EQ(fetch(with_attrs), "CgtABC%3D%3D");
  ScriptedReply bare = ScriptedReply::text("", 500);
  bare.headers = {{"Set-Cookie", "__Secure-YEC=CgtBARE"}};
  // A usable cookie is taken even from a 500 reply.
  EXPECT_EQ(fetch(bare), "CgtBARE");  // whatever the status
  ScriptedReply odd = ScriptedReply::text(R"(x "visitorData":"PAGE" y)");
  // A cookie value containing a space is not used. The quoted "visitorData" in the body is found
  // instead, even though the body is not JSON.
  odd.headers = {{"Set-Cookie", "__Secure-YEC=bad value"}};
  EXPECT_EQ(fetch(odd), "PAGE");
  // No cookie and a 503 give a status error that should_retry accepts.
  auto failed = fetch(ScriptedReply::text("", 503));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "Could not get visitor data, status: 503");
  EXPECT_TRUE(should_retry(failed.error()));
  // A 200 reply without the cookie or the key is not retryable.
  auto missing = fetch(ScriptedReply::text("<html></html>"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Could not find visitor data on html page");
  EXPECT_FALSE(should_retry(missing.error()));
  const auto sent = s.requests();
  // The start-page request carries the origin as both Origin and Referer, plus the fixed cookie.
  EXPECT_EQ(sent[0].header("Origin"), s.origin());
  EXPECT_EQ(sent[0].header("Referer"), s.origin());
  EXPECT_EQ(sent[0].header("Cookie"), "ZUAI=XZPZCuUW");
}

TEST(VisitorData, RecordedRepliesAsPageBodies) {
  ORBA_REQUIRE_SHARED(shared);
  LoopbackServer s;
  vesk::http::Client http;
  // Each recorded reply is served as a page body with no cookie, so the value must come from the
  // body.
  for (const auto& entry : std::filesystem::directory_iterator(shared / "fixtures/innertube/visitor_id")) {
    s.route("/", ScriptedReply::json(orba_test::read_file(entry.path())));
    auto value = fetch_visitor_data(http, s.origin(), {});
    ASSERT_TRUE(value) << value.error().display();
    EXPECT_TRUE(value->ends_with("%3D%3D"));
  }
}

ScriptedReply cookie_reply(const std::string& value) {
  // This start-page reply has an empty body and only the visitor-data cookie.
  ScriptedReply r = ScriptedReply::text("");
  r.headers = {{"Set-Cookie", "__Secure-YEC=" + value}};
  return r;
}

TEST(VisitorData, ListTrimsAndRefreshesInTheBackground) {
  ClientFixture f;
  std::vector<ScriptedReply> replies;
  for (int i = 0; i < 5; ++i) replies.push_back(cookie_reply("V" + std::to_string(i)));
  f.server.route_sequence("/", replies);
  vesk::http::Client http;
  // Following the test's own labels, the third argument is N and the fourth is K. N = 2 caps the
  // list at three values, and K = 1000 keeps background refresh out of this first part.
  auto cache = std::make_shared<VisitorDataCache>(http, f.server.origin(), f.runtime.get(), 2, 1000);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(cache->new_visitor_data());
  // Five fetches with room for N + 1 = 3 values: the two oldest, V0 and V1, are dropped.
  EXPECT_EQ(cache->values(), (std::vector<std::string>{"V2", "V3", "V4"}));  // at most N + 1
  // Removal is by value and keeps the order of the rest.
  cache->remove("V3");
  EXPECT_EQ(cache->values(), (std::vector<std::string>{"V2", "V4"}));

  // K = 2: the third get after a fetch starts a refresh and still answers from the list at
  // once, even while the refresh hangs.
  ScriptedReply stall;
  // A stalling reply never answers, so a fetch that reaches it hangs.
  stall.stall = true;
  f.server.route_sequence("/", {cookie_reply("FIRST"), stall});
  // N = 20 leaves room to grow, and K = 2 makes the refresh start on the third get after a fetch.
  auto refreshing = std::make_shared<VisitorDataCache>(http, f.server.origin(), f.runtime.get(), 20, 2);
  f.server.clear_requests();
  // The list starts empty, so the first get fetches and waits for the value.
  EXPECT_EQ(refreshing->get(), "FIRST");  // empty list: fetched and waited for
  EXPECT_EQ(refreshing->get(), "FIRST");
  EXPECT_EQ(refreshing->get(), "FIRST");
  // The second and third gets answer from the list without a request.
  EXPECT_EQ(f.server.count("/"), 1u);
  // This get starts the background refresh but still returns the listed value at once.
  EXPECT_EQ(refreshing->get(), "FIRST");
  // Confirms the refresh really reached the server and is now stalled there.
  EXPECT_TRUE(f.server.wait_for_requests(2, 5s));
  EXPECT_EQ(refreshing->get(), "FIRST");
  // Shutting the runtime down ends the stalled refresh. No value is added, so the list holds only
  // FIRST.
  EXPECT_TRUE(f.runtime->shutdown());  // ends the hanging refresh
  EXPECT_EQ(refreshing->values(), std::vector<std::string>{"FIRST"});
}

// ---- login

std::string token_cache(std::int64_t expires_at) {
  // The snapshot holds only a login token, with the given expiry and refresh token "REFRESH1".
  CacheSnapshot s;
  s.oauth_token = OauthToken("OLD", "REFRESH1", expires_at);
  return serialize_cache(s);
}

TEST(Login, TvTokenIsRefreshedBeforeItRunsOut) {
  ClientFixture f;
  f.serve_basics();
  f.server.route("/tv", ScriptedReply::text(R"("clientVersion":"7.5")"));
  f.server.route("/youtubei/v1/next", ScriptedReply::json(R"({"n":1})"));
  f.server.route("/o/oauth2/token", ScriptedReply::json(R"({"access_token":"NEW","expires_in":3600})"));
  // The token expires 30 seconds after the start time. That is soon enough that the client
  // refreshes it before use.
  f.storage->write(token_cache(kStart + 30));
  // These client credentials are what the refresh request sends.
  Quarnet client = *f.builder().oauth_client({"tv-client", "s3cret"}).build();
  QuarnetQuery q = client.query();
  q.options().auth = true;
  ASSERT_TRUE(run(q, ClientType::Tv));

  const auto token = f.server.requests_to("/o/oauth2/token");
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].method, "POST");
  // The token request carries exactly these four headers in this order, with the TV user agent and
  // a "/tv" Referer.
  EXPECT_EQ(names_of(token[0].headers), (std::vector<std::string>{"User-Agent", "Origin", "Referer", "Content-Type"}));
  EXPECT_EQ(token[0].header("User-Agent"), kTvUserAgent);
  EXPECT_EQ(token[0].header("Referer"), f.server.origin() + "/tv");
  // The refresh is a JSON body with a refresh-token grant built from the stored token.
  EXPECT_EQ(token[0].body,
            R"({"client_id":"tv-client","client_secret":"s3cret","refresh_token":"REFRESH1","grant_type":"refresh_token"})");
  const auto sent = f.server.requests_to("/youtubei/v1/next");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer NEW");
  // The new expiry is the start time plus expires_in (3600). The refresh token is kept because the
  // reply held none.
  EXPECT_EQ(client.cache_snapshot().oauth_token, OauthToken("NEW", "REFRESH1", kStart + 3600));
  // The refreshed token is persisted to storage.
  EXPECT_NE(f.storage->text().find(R"("access_token":"NEW")"), std::string::npos);
  EXPECT_NE(f.logs.at("debug").size(), 0u);

  // Still fresh: no second refresh. Without login the header is absent.
  ASSERT_TRUE(run(q, ClientType::Tv));
  // The token is now fresh for an hour, so the second authenticated request does not refresh.
  EXPECT_EQ(f.server.count("/o/oauth2/token"), 1u);
  ASSERT_TRUE(run(client.query(), ClientType::Tv));
  // A query without auth sends no Authorization header, even while a token is held.
  EXPECT_FALSE(f.server.requests_to("/youtubei/v1/next").back().header("Authorization"));
}

TEST(Login, InvalidGrantDropsTheTokenAndMissingLoginFails) {
  ClientFixture f;
  f.serve_basics();
  f.server.route("/tv", ScriptedReply::text(R"("clientVersion":"7.5")"));
  f.server.route("/o/oauth2/token",
                 ScriptedReply::json(R"({"error":"invalid_grant","error_description":"Token has been expired"})", 400));
  // The stored token expired 10 seconds before the start time, so a refresh is attempted.
  f.storage->write(token_cache(kStart - 10));
  // The client is built without OAuth client credentials.
  Quarnet client = f.build();
  QuarnetQuery q = client.query();
  q.options().auth = true;
  auto refused = run(q, ClientType::Tv);
  ASSERT_FALSE(refused);
  // The error carries the reply's "error" code, not its description.
  EXPECT_EQ(refused.error(), Error::auth("invalid_grant"));
  // After invalid_grant the token is removed from the snapshot and from storage.
  EXPECT_FALSE(client.cache_snapshot().oauth_token);
  EXPECT_EQ(f.storage->text().find("oauth_token"), std::string::npos);
  // The failed refresh stops the query before its request is sent.
  EXPECT_EQ(f.server.count("/youtubei/v1/next"), 0u);

  // With the token gone, an authenticated query fails as MissingLogin without a refresh attempt.
  auto missing = run(q, ClientType::Tv);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::MissingLogin);
  // No log line contains the refresh token.
  for (const auto& line : f.logs.lines()) EXPECT_EQ(line.find("REFRESH1"), std::string::npos) << line;
}

TEST(Login, WebCookieHeaders) {
  ClientFixture f;
  f.serve_basics();
  f.server.route("/youtubei/v1/next", ScriptedReply::json(R"({"n":1})"));
  CacheSnapshot s;
  // A stored web login cookie, with a session index and a page id, enables cookie-based auth for
  // web types.
  s.auth_cookie = AuthCookie("SAPISID=sap1; SID=x");
  s.auth_cookie->session_index = "1";
  s.auth_cookie->channel_syncid = "page7";
  f.storage->write(serialize_cache(s));
  Quarnet client = f.build();
  QuarnetQuery q = client.query();
  q.options().auth = true;
  ASSERT_TRUE(run(q));
  const auto sent = f.server.requests_to("/youtubei/v1/next");
  ASSERT_EQ(sent.size(), 1u);
  // Auth adds Authorization, X-Goog-AuthUser and X-Goog-PageId after the usual web headers, then
  // the second Cookie header.
  EXPECT_EQ(names_of(sent[0].headers),
            (std::vector<std::string>{"Origin", "Referer", "Cookie", "X-YouTube-Client-Name", "X-YouTube-Client-Version",
                                      "Content-Type", "User-Agent", "X-Goog-EOM-Visitor-Id", "Authorization",
                                      "X-Goog-AuthUser", "X-Goog-PageId", "Cookie"}));
  // The authorization value starts with "SAPISIDHASH ", the wall clock's seconds and an
  // underscore.
  EXPECT_TRUE(sent[0].header("Authorization")->starts_with("SAPISIDHASH " + std::to_string(kStart) + "_"));
  // The fixed cookie comes first and the login cookie second, in separate headers.
  EXPECT_EQ(vesk::http::header_values(sent[0].headers, "Cookie"),
            (std::vector<std::string_view>{"ZUAI=XZPZCuUW", "SAPISID=sap1; SID=x"}));
}

// ---- the live backend's client

TEST(Build, LiveBackendClient) {
  ClientFixture f;
  f.serve_basics();
  f.server.route("/youtubei/v1/next", ScriptedReply::text("", 503));
  // The base asks for 7 retries, but the build below applies a limit of 2.
  QuarnetBuilder base = f.builder(7);
  auto client = build_quarnet_client(*f.runtime, false, base);
  ASSERT_TRUE(client) << client.error();
  const QueryOptions opts = client->query().options();
  // The built client's queries default to English, US, no time zone, zero offset, no visitor data,
  // no auth, and neither report nor strict.
  EXPECT_EQ(opts.lang, "en");
  EXPECT_EQ(opts.country, "US");
  EXPECT_FALSE(opts.timezone);
  EXPECT_EQ(opts.utc_offset_minutes, 0);
  EXPECT_FALSE(opts.visitor_data);
  EXPECT_FALSE(opts.auth);
  EXPECT_FALSE(opts.report || opts.strict);
  EXPECT_FALSE(client->rp_info());
  EXPECT_FALSE(client->state().botguard);
  // Retry limit 2 whatever the base said: a query runs on the runtime, blocking the caller.
  auto got = f.runtime->block_on([&] { return run(client->query()); });
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  // Three sends means a retry limit of 2.
  EXPECT_EQ(f.server.count("/youtubei/v1/next"), 3u);

  // Passing true enables botguard. no_storage builds without a cache store.
  EXPECT_TRUE(build_quarnet_client(*f.runtime, true, QuarnetBuilder().no_storage())->state().botguard);
  f.runtime->shutdown();
  // Once the runtime is shut down, building fails with a prefixed message instead of returning a
  // client.
  auto late = build_quarnet_client(*f.runtime, false, QuarnetBuilder().no_storage());
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().starts_with("quarnet build: ")) << late.error();
}

// A query's own stop (the time limit of the page it serves) ends it wherever it waits: on the
// visitor data, on the client version, on its own request, or between two attempts. What it
// waited on is not asked again, and the query fails at once.
TEST(Query, ItsOwnStopEndsItWhereverItWaits) {
  ScriptedReply stall;
  stall.stall = true;
  // Each case names the path where the query is held and the reply that holds it there.
  const struct {
    const char* name;
    const char* path;  // where the query waits
    ScriptedReply reply;
    std::optional<vesk::http::ErrorKind> transport;  // of the failure: stopped, else the last error
  } cases[] = {
      {"visitor data", "/", stall, vesk::http::ErrorKind::Stopped},
      {"client version", "/sw.js", stall, vesk::http::ErrorKind::Stopped},
      {"its request", "/youtubei/v1/next", stall, vesk::http::ErrorKind::Stopped},
      {"between attempts", "/youtubei/v1/next", ScriptedReply::text("", 503), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFixture f;
    f.serve_basics();
    f.server.route(c.path, c.reply);
    // Waits between attempts last until the test moves this clock, which it never does.
    auto held = std::make_shared<orba_test::ManualSleeper>();
    // This runtime's sleeper is a manual one, so a wait between attempts lasts until stopped.
    vesk::RuntimeOptions options;
    options.sleeper = held;
    auto runtime = std::move(*vesk::Runtime::create(options));
    // The client runs on the held runtime instead of the fixture's, whose recording sleeper
    // returns at once.
    Quarnet client = *f.builder().runtime(*runtime).build();
    std::stop_source stop;
    // The query runs on another thread, so this thread can stop it while it waits.
    auto waiting = std::async(std::launch::async, [&] {
      return runtime->block_on([&] { return run(client.query().with_stop(stop.get_token())); });
    });
    // Polls up to 10 s until the query reaches its waiting point.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (f.server.count(c.path) == 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(5ms);
    // Exactly one request to the waited path has arrived before the stop.
    ASSERT_EQ(f.server.count(c.path), 1u);
    if (!c.transport) {
      // In the between-attempts case, the first 503 has come back, so wait until the sleeper holds
      // the delay.
      ASSERT_TRUE(held->waiting(1, 10s));
    }
    // Stopping the query's own token must end it, wherever it is waiting.
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    const auto outcome = waiting.get();
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    if (c.transport) {
      // A stop during a request reports a Stopped transport error.
      EXPECT_EQ(outcome->error().transport, *c.transport) << outcome->error().display();
    } else {
      // A stop during a wait returns the last attempt's 503.
      EXPECT_EQ(outcome->error().status, 503) << outcome->error().display();
    }
    // Nothing is re-requested after the stop.
    EXPECT_EQ(f.server.count(c.path), 1u);
    // Shuts down the per-case runtime before the fixture's runtime.
    runtime->shutdown();
  }
}

TEST(Build, ShutdownEndsAQueryStalledOnTheNetwork) {
  ClientFixture f;
  f.serve_basics();
  ScriptedReply stall;
  stall.stall = true;
  f.server.route("/youtubei/v1/next", stall);
  Quarnet client = f.build();
  auto waiting = std::async(std::launch::async, [&] { return f.runtime->block_on([&] { return run(client.query()); }); });
  // Three requests show the query is stalled on its own request: the start page, the script, then
  // the endpoint.
  ASSERT_TRUE(f.server.wait_for_requests(3, 5s));  // "/", "/sw.js", the query
  // Shutdown reports success even with a request still stalled.
  EXPECT_TRUE(f.runtime->shutdown());
  auto outcome = waiting.get();
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  // The stalled request ends as a Stopped transport error.
  EXPECT_EQ(outcome->error().transport, vesk::http::ErrorKind::Stopped);
}

}  // namespace
