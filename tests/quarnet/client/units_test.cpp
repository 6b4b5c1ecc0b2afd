// The client's small pieces: client types, patterns, the search filter, retry decisions and
// delays, error texts, RFC 3339 times, login helpers.

#include <gtest/gtest.h>

#include "quarnet/src/client/cache.h"
#include "quarnet/src/client/client_type.h"
#include "quarnet/src/client/error.h"
#include "quarnet/src/client/login.h"
#include "quarnet/src/client/response/oauth.h"
#include "quarnet/src/client/search_filter.h"
#include "quarnet/src/util/patterns.h"
#include "quarnet/src/util/time.h"
#include "tests/support/paths.h"

namespace {

using namespace quarnet;

// The test walks kClientTypes in order and checks each type's index, cache key and name header,
// and that the key maps back to the type, so the three tables must keep the type list's order; an
// unknown key such as "web" gives nothing.
TEST(ClientTypes, TablesFollowTheTypeOrder) {
  const char* keys[] = {"desktop", "desktop_music", "mobile", "tv", "android", "ios"};
  const char* names[] = {"1", "67", "2", "7", "3", "5"};
  for (std::size_t i = 0; i < kClientTypes.size(); ++i) {
    EXPECT_EQ(index_of(kClientTypes[i]), i);
    EXPECT_EQ(cache_key(kClientTypes[i]), keys[i]);
    EXPECT_EQ(client_name_header(kClientTypes[i]), names[i]);
    EXPECT_EQ(client_type_from_cache_key(keys[i]), kClientTypes[i]);
  }
  EXPECT_FALSE(client_type_from_cache_key("web"));
  // Each origin is different so that api_base shows which one a type uses: Tv takes the first,
  // DesktopMusic the second, Mobile the third and Ios the fourth, each followed by
  // "/youtubei/v1/".
  const Origins o{"https://w", "https://m", "https://mob", "https://api"};
  EXPECT_EQ(api_base(o, ClientType::Tv), "https://w/youtubei/v1/");
  EXPECT_EQ(api_base(o, ClientType::DesktopMusic), "https://m/youtubei/v1/");
  EXPECT_EQ(api_base(o, ClientType::Mobile), "https://mob/youtubei/v1/");
  EXPECT_EQ(api_base(o, ClientType::Ios), "https://api/youtubei/v1/");
  EXPECT_EQ(user_agent(ClientType::DesktopMusic), kDesktopUserAgent);
  EXPECT_EQ(user_agent(ClientType::Mobile), kMobileUserAgent);
  EXPECT_EQ(user_agent(ClientType::Android), "com.google.android.youtube/19.44.38 (Linux; U; Android 11) gzip");
  EXPECT_EQ(user_agent(ClientType::Ios),
            "com.google.ios.youtube/20.03.02 (iPhone16,2; U; CPU iOS 18_2_1 like Mac OS X;)");
}

TEST(Patterns, FirstHitOfEitherPrefix) {
  struct Case {
    const char* text;
    std::optional<std::string> version;
  };
  // get_cg_from_regex returns the first hit, in text order and from either prefix, whose value
  // passes the version check. A hit with an empty value, a value containing 'x' or "...", or no
  // closing quote is skipped, and the scan goes on to the next hit.
  const Case cases[] = {
      {R"(x "INNERTUBE_CONTEXT_CLIENT_VERSION":"2.20250101.01.00" y "clientVersion":"1.0")", "2.20250101.01.00"},
      {R"("clientVersion":"1.5","INNERTUBE_CONTEXT_CLIENT_VERSION":"2.0")", "1.5"},
      {R"("clientVersion":"2.x" "clientVersion":"2.3")", "2.3"},  // a bad run is skipped
      {R"("clientVersion":"" "clientVersion":"...")", std::nullopt},
      {R"("clientVersion":"2.1)", std::nullopt},  // no closing quote
      // Rejected hits of both prefixes in turn before the one that holds.
      {R"("clientVersion":"x "INNERTUBE_CONTEXT_CLIENT_VERSION":"y "clientVersion":"" )"
       R"("INNERTUBE_CONTEXT_CLIENT_VERSION":"3.1" "clientVersion":"4.0")",
       "3.1"},
      {R"("INNERTUBE_CONTEXT_CLIENT_VERSION":"" "clientVersion":"x" "clientVersion":"5.2")", "5.2"},
      {"self.addEventListener('install', e => {});", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(get_cg_from_regex(CLIENT_VERSION_REGEX, c.text), c.version) << c.text;
  // A text of this same form gives nothing when 2 is passed as the third argument.
  EXPECT_FALSE(get_cg_from_regex(CLIENT_VERSION_REGEX, R"("clientVersion":"1.0")", 2));

  // The matched value may hold letters, digits, '-', '_' and percent escapes; a value with a space
  // is not matched at all.
  EXPECT_EQ(get_cg_from_regex(VISITOR_DATA_REGEX, R"({"visitorData":"Cgt-a_b%3D%3D","x":1})"), "Cgt-a_b%3D%3D");
  EXPECT_FALSE(get_cg_from_regex(VISITOR_DATA_REGEX, R"({"visitorData":"a b"})"));
  EXPECT_TRUE(is_valid_visitor_data("CgtkWjI3aEZGeEVndyiQtpfRBjIo%3D%3D"));
  // A value holding CR LF is refused, and so are a version containing a quote and an empty
  // version.
  EXPECT_FALSE(is_valid_visitor_data("abc\r\nX-Evil: 1"));
  EXPECT_FALSE(is_valid_client_version("2.1\" injected"));
  EXPECT_FALSE(is_valid_client_version(""));
  EXPECT_TRUE(is_valid_client_version("7.20241211.14.00"));
}

TEST(Patterns, RecordedVisitorIdReplies) {
  // shared names the directory the recorded replies are read from.
  ORBA_REQUIRE_SHARED(shared);
  std::vector<std::size_t> lengths;
  for (const auto& entry : std::filesystem::directory_iterator(shared / "fixtures/innertube/visitor_id")) {
    auto value = get_cg_from_regex(VISITOR_DATA_REGEX, orba_test::read_file(entry.path()));
    ASSERT_TRUE(value) << entry.path();
    EXPECT_TRUE(value->ends_with("%3D%3D"));
    lengths.push_back(value->size());
  }
  // directory_iterator yields entries in no set order, so the lengths are sorted before comparing;
  // there must be exactly two recorded replies, whose values are 88 and 580 bytes long.
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(lengths, (std::vector<std::size_t>{88, 580}));
}

TEST(SearchFilterCoding, ProtobufInUrlSafeBase64) {
  EXPECT_EQ(SearchFilter::popular().encode(), "CAMSBAgDEAE%3D");
  // An empty filter encodes to an empty string, not to a padded empty message.
  EXPECT_EQ(SearchFilter{}.encode(), "");
  SearchFilter sorted;
  sorted.sort = SearchFilter::Sort::UploadDate;
  EXPECT_EQ(sorted.encode(), "CAI%3D");  // 08 02
  SearchFilter live;
  live.item_type = SearchFilter::ItemType::Video;
  live.length = SearchFilter::Length::OverTwentyMinutes;
  // Live is listed twice but is written once: the nested field 12 has length 08, room for four
  // two-byte pairs, which are the item type, the length and two features.
  live.features = {SearchFilter::Feature::Live, SearchFilter::Feature::FourK, SearchFilter::Feature::Live};
  EXPECT_EQ(live.encode(), "EggQARgCQAFwAQ%3D%3D");  // 12 08 | 10 01 18 02 40 01 70 01
}

TEST(Retry, DecisionsFollowTheCause) {
  using K = vesk::http::ErrorKind;
  struct Case {
    Error error;
    bool retry;
  };
  // Timeouts in either form, 429, 500, 503 and a cut connection are retried; the other transport
  // kinds, 3xx and 4xx statuses and every kind raised outside the transport are not. A visitor
  // data failure is retried only when it carries status 503; with 403 or no status it is not.
  const Case cases[] = {
      {Error::timeout(), true},
      {Error::from(vesk::http::Error{K::Timeout, "x"}), true},
      {Error::http_status(429, ""), true},
      {Error::http_status(500, ""), true},
      {Error::http_status(503, ""), true},
      {Error::from(vesk::http::Error{K::ConnectionCut, "x"}), true},
      {Error::from(vesk::http::Error{K::Dns, "x"}), false},
      {Error::from(vesk::http::Error{K::Connect, "x"}), false},
      {Error::from(vesk::http::Error{K::Tls, "x"}), false},
      {Error::from(vesk::http::Error{K::BodyTooLarge, "x"}), false},
      {Error::from(vesk::http::Error{K::Stopped, "x"}), false},
      {Error::http_status(302, ""), false},
      {Error::http_status(403, ""), false},
      {Error::bad_request("m"), false},
      {Error::auth("m"), false},
      {Error::not_found("id", "404"), false},
      {Error::extraction("m"), false},
      {Error::mapping("m"), false},
      {Error::other("utc_offset overflow"), false},
      {Error::missing_login(), false},
      {Error::visitor_data("Could not get visitor data, status: 503", 503), true},
      {Error::visitor_data("Could not get visitor data, status: 403", 403), false},
      {Error::visitor_data("Could not find visitor data on html page"), false},
  };
  // display() is streamed so that a failing case names its error.
  for (const Case& c : cases) EXPECT_EQ(should_retry(c.error), c.retry) << c.error.display();

  // The delay is base times factor to the power of the attempt, capped at the maximum: 1000*3^0 =
  // 1000, 1000*3^1 = 3000, 1000*3^3 = 27000, and 1000*3^4 = 81000 is capped to 60000.
  EXPECT_EQ(retry_delay(0, 1000, 60000, 3), 1000u);
  EXPECT_EQ(retry_delay(1, 1000, 60000, 3), 3000u);
  EXPECT_EQ(retry_delay(3, 1000, 60000, 3), 27000u);
  EXPECT_EQ(retry_delay(4, 1000, 60000, 3), 60000u);
  // An attempt near the top of the unsigned 32-bit range must still give the cap rather than an
  // overflowed product.
  EXPECT_EQ(retry_delay(4000000000u, 1000, 60000, 3), 60000u);
}

TEST(Errors, DisplayTexts) {
  EXPECT_EQ(Error::timeout().display(), "timeout");
  EXPECT_EQ(Error::other("utc_offset overflow").display(), "utc_offset overflow");
  EXPECT_EQ(Error::http_status(503, "Service Unavailable").display(), "HTTP status 503: Service Unavailable");
  EXPECT_EQ(Error::not_found("abc", "404").display(), "not found (abc): 404");
  // An empty message leaves just the kind's text, with no ": " after it.
  EXPECT_EQ(Error::bad_request("").display(), "bad request");
  EXPECT_EQ(Error::visitor_data("Could not find visitor data on html page").display(),
            "Could not find visitor data on html page");
  // A transport error shows "HTTP request failed: " before the transport's own text.
  EXPECT_EQ(Error::from(vesk::http::Error{vesk::http::ErrorKind::Connect, "refused"}).display(),
            "HTTP request failed: refused");
}

TEST(Times, Rfc3339) {
  EXPECT_EQ(format_rfc3339(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339(1735787045), "2025-01-02T03:04:05Z");
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Offsets are taken off to reach UTC: 05:04:05+02:00 minus two hours, and 23:04:05-04:00 plus
  // four hours on the day before, both give 03:04:05Z on 2025-01-02, the same instant as the first
  // case. Lower-case 't' and 'z', a space separator and fractional seconds are accepted, with the
  // fraction dropped; a missing zone, hour 24, a one-digit month, trailing text, 29 February in a
  // non-leap year and an empty string all give nothing.
  const Case cases[] = {
      {"2025-01-02T03:04:05Z", 1735787045},
      {"2025-01-02t03:04:05z", 1735787045},
      {"2025-01-02 03:04:05.123456Z", 1735787045},
      {"2025-01-02T05:04:05+02:00", 1735787045},
      {"2025-01-01T23:04:05-04:00", 1735787045},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2025-01-02T03:04:05", std::nullopt},
      {"2025-01-02T24:00:00Z", std::nullopt},
      {"2025-1-02T03:04:05Z", std::nullopt},
      {"2025-01-02T03:04:05Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.value) << c.text;
}

TEST(Login, SapisidHashAndTokenFromReply) {
  const Origins o = default_origins();
  // Only the SAPISID value enters the hash; the other cookies are ignored.
  AuthCookie cookie("HSID=a; SAPISID=abc123/XYZ; SID=s");
  // SHA-1 of "1700000000 abc123/XYZ https://www.youtube.com", worked out with another tool.
  EXPECT_EQ(sapisidhash_header(cookie, ClientType::Desktop, o, 1700000000),
            "SAPISIDHASH 1700000000_e85beba3b688b45be2790d3a5ac789626ea1261e");
  // Desktop and DesktopMusic hash against different origins, so with the same cookie and time
  // their headers differ.
  EXPECT_NE(sapisidhash_header(cookie, ClientType::DesktopMusic, o, 1700000000),
            sapisidhash_header(cookie, ClientType::Desktop, o, 1700000000));
  // A cookie without SAPISID gives no header at all.
  EXPECT_FALSE(sapisidhash_header(AuthCookie("SID=only"), ClientType::Desktop, o, 1));

  auto good = response::decode_oauth_token_response(R"({"access_token":"a1","expires_in":3600})");
  ASSERT_TRUE(good);
  // The expiry is the given time plus expires_in, 1000 + 3600 = 4600, and the second argument is
  // carried into the token as given.
  auto token = OauthToken::from_response(*good, "held", 1000);
  ASSERT_TRUE(token);
  EXPECT_EQ(*token, OauthToken("a1", "held", 4600));
  auto bad = response::decode_oauth_token_response(R"({"error":"invalid_grant","error_description":"Bad"})");
  ASSERT_TRUE(bad);
  // A reply with an error field still decodes, but turning it into a token fails with an auth
  // error that names only the error code, not its description.
  auto refused = OauthToken::from_response(*bad, "held", 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::auth("invalid_grant"));

  // Cookie headers are dropped whatever the case of their name, Authorization is kept with its
  // value replaced, and other headers pass through in their order.
  const vesk::http::Headers shown = report_headers(
      {{"Cookie", "ZUAI=1"}, {"Authorization", "Bearer secret"}, {"X-A", "1"}, {"cookie", "SID=2"}});
  EXPECT_EQ(shown, (vesk::http::Headers{{"Authorization", "[redacted]"}, {"X-A", "1"}}));
}

}  // namespace
