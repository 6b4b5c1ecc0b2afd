/*
 * Drives vesk::http::Client against an in-process LoopbackServer that answers from ScriptedReply
 * routes and records each raw request it gets. Each test can then check both sides: what reached
 * the server (requests_to, count, requests) and what send returned. send gives either a reply
 * (status, headers, body or pages, final url, truncated flag) or an error whose kind tells apart
 * bad addresses, transport failures, body limits, redirects, proxies and stops. The HttpTest
 * fixture gives every test a fresh server and a client built with user agent orba-test/1 and two
 * durations, after insisting the loopback guard is on. The environment-proxy rule is tested on its
 * own, as a pure function of scheme, host and a variable lookup.
 */
#include "vesk/net/http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/closed_port.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"

namespace {

using namespace std::chrono_literals;
using orba_test::LoopbackServer;
using orba_test::ScriptedReply;
using vesk::http::BodyLimitMode;
using vesk::http::Client;
using vesk::http::ErrorKind;
using vesk::http::Method;
using vesk::http::Request;

// Only the URL is set; every other field keeps the Request default, which the tests below rely on
// as a GET that follows no redirect.
Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

class HttpTest : public ::testing::Test {
 protected:
  // Failing here stops the test before its body; the Connect expectation for a non-loopback
  // address further down only holds with the guard on.
  void SetUp() override { ASSERT_TRUE(vesk::http::loopback_only()) << "tests run with the loopback guard on"; }
  // A fresh server per test, so requests_to, count and requests see this test's traffic only.
  LoopbackServer server;
  // One client is reused for every send in a test, so each case also checks that an earlier
  // failure leaves the client usable.
  Client client{vesk::http::ClientOptions{"orba-test/1", 5000ms, 2000ms}};
};

TEST_F(HttpTest, SendsHeaderFieldsInOrderWithDuplicates) {
  server.route("/h", ScriptedReply::text("ok"));
  Request r = get(server.url("/h?x=1"));
  // Two Cookie fields, one on each side of the others, and an empty value: nothing may be merged,
  // dropped or reordered on the way out.
  r.headers = {{"Origin", "o"}, {"Cookie", "a=1"}, {"X-Empty", ""}, {"X-Client", "1"}, {"Cookie", "b=2"}};
  auto reply = client.send(r);
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "ok");
  const auto seen = server.requests_to("/h");
  ASSERT_EQ(seen.size(), 1u);
  const std::string& raw = seen[0].raw;
  EXPECT_TRUE(raw.starts_with("GET /h?x=1 HTTP/1.1\r\n")) << raw;
  const auto o = raw.find("Origin: o\r\n");
  const auto c1 = raw.find("Cookie: a=1\r\n");
  // Searched without its line ending, because the test does not pin how an empty value is spelled
  // on the wire.
  const auto e = raw.find("X-Empty:");
  const auto x = raw.find("X-Client: 1\r\n");
  const auto c2 = raw.find("Cookie: b=2\r\n");
  // Only the last position is asserted found; any other missing field gives npos, the largest
  // size_t, which makes the ordering check below fail anyway.
  ASSERT_NE(c2, std::string::npos) << raw;
  EXPECT_TRUE(o < c1 && c1 < e && e < x && x < c2) << raw;
  EXPECT_EQ(seen[0].header("User-Agent"), "orba-test/1");
  // Checked on a plain GET too: no Expect field may appear whatever the method.
  EXPECT_EQ(raw.find("Expect:"), std::string::npos);
}

TEST_F(HttpTest, OwnUserAgentReplacesTheClientDefault) {
  server.route("/ua", ScriptedReply::text(""));
  Request r = get(server.url("/ua"));
  r.headers = {{"User-Agent", "mine"}};
  ASSERT_TRUE(client.send(r));
  const auto seen = server.requests_to("/ua");
  ASSERT_EQ(seen.size(), 1u);
  // The lower-case lookup finds exactly one value, so the match ignores case and the client
  // default was replaced rather than sent alongside.
  EXPECT_EQ(vesk::http::header_values(seen[0].headers, "user-agent"), std::vector<std::string_view>{"mine"});
}

TEST_F(HttpTest, PostSendsBodyAndKeepsEverySetCookieInOrder) {
  ScriptedReply reply = ScriptedReply::json(R"({"a":1})");
  reply.headers.push_back({"Set-Cookie", "first=1; Path=/"});
  reply.headers.push_back({"X-Between", "x"});
  reply.headers.push_back({"Set-Cookie", "second=2"});
  // A lower-case spelling, with an unrelated field in between, must still come back as the third
  // Set-Cookie in arrival order.
  reply.headers.push_back({"set-cookie", "third=3; Secure"});
  server.route("/p", reply);
  Request r = get(server.url("/p"));
  r.method = Method::Post;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::string(3000, 'b');  // large enough that libcurl would otherwise ask 100-continue
  auto got = client.send(r);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->body, R"({"a":1})");
  EXPECT_EQ(vesk::http::header_values(got->headers, "Set-Cookie"),
            (std::vector<std::string_view>{"first=1; Path=/", "second=2", "third=3; Secure"}));
  const auto seen = server.requests_to("/p");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  // The 3000-byte body must arrive whole and byte for byte.
  EXPECT_EQ(seen[0].body, r.body);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  // Together with the intact body, this shows the body was sent without waiting on a 100-continue
  // exchange.
  EXPECT_FALSE(seen[0].header("Expect"));
}

// A server may put a bare CR inside a field, which libcurl hands over as part of the line: the
// field keeps a space in its place, so no value holds a line break. Folded lines join with one
// space, and a fold of white space alone adds nothing.
TEST_F(HttpTest, ReplyFieldsHoldNoLineBreaksNorOuterSpace) {
  ScriptedReply reply = ScriptedReply::text("ok");
  // Traced: a\rb becomes "a b", the bare CR replaced by one space.
  reply.headers.push_back({"X-Odd", "a\rb"});
  reply.headers.push_back({"X-Folded", "first\r\n  second"});
  // Folding onto only a space and a tab must not leave a trailing space: the value is just v.
  reply.headers.push_back({"X-Blank-Fold", "v\r\n \t"});
  // An empty first line followed by a fold must not leave a leading space: the value is just w.
  reply.headers.push_back({"X-Empty-Fold", "\r\n\tw"});
  server.route("/odd", reply);
  auto got = client.send(get(server.url("/odd")));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->header("X-Odd"), "a b");
  EXPECT_EQ(got->header("X-Folded"), "first second");
  EXPECT_EQ(got->header("X-Blank-Fold"), "v");
  EXPECT_EQ(got->header("X-Empty-Fold"), "w");
  EXPECT_EQ(got->body, "ok");
}

TEST_F(HttpTest, BodyLimitFailsOrTruncates) {
  // 100 KiB, that is 102400 bytes, used both exactly at a limit and one byte over it.
  const std::string big(100 * 1024, 'z');
  server.route("/big", ScriptedReply::text(big));
  ScriptedReply liar = ScriptedReply::text("tiny");
  liar.headers.push_back({"Content-Length", "1000000000"});
  // Claims 10^9 bytes but sends 4 and then cuts the connection: the Fail case must refuse from the
  // header alone, so the error is BodyTooLarge rather than ConnectionCut.
  liar.cut_after = 4;
  server.route("/liar", liar);
  // 8 << 20 is 8388608 bytes, served whole because Range is ignored; with Truncate at 64 KiB only
  // the first 65536 bytes may be kept.
  ScriptedReply endless = ScriptedReply::text(std::string(8 << 20, 'e'));
  endless.ignore_range = true;
  server.route("/endless", endless);

  struct Case {
    const char* path;
    std::size_t limit;
    BodyLimitMode mode;
    std::optional<ErrorKind> error;
    std::size_t kept;
  };
  // Reading a case: limit 102399 on the 102400-byte body with Fail gives BodyTooLarge, while limit
  // 102400 passes with every byte kept.
  const Case cases[] = {
      {"/big", big.size(), BodyLimitMode::Fail, std::nullopt, big.size()},  // exactly at the limit
      {"/big", big.size() - 1, BodyLimitMode::Fail, ErrorKind::BodyTooLarge, 0},
      {"/liar", 1 << 20, BodyLimitMode::Fail, ErrorKind::BodyTooLarge, 0},  // refused from its Content-Length
      {"/big", 64 * 1024, BodyLimitMode::Truncate, std::nullopt, 64 * 1024},
      {"/endless", 64 * 1024, BodyLimitMode::Truncate, std::nullopt, 64 * 1024},
  };
  // Each case twice: the body copied into the reply's string, and kept in the pages it arrived in.
  for (const bool keep_pages : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit) + (keep_pages ? " in pages" : ""));
      Request r = get(server.url(c.path));
      r.body_limit = c.limit;
      r.limit_mode = c.mode;
      r.keep_pages = keep_pages;
      auto got = client.send(r);
      if (c.error) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, *c.error) << got.error().message;
      } else {
        ASSERT_TRUE(got) << got.error().message;
        // keep_pages decides where the body lands: the pages' view or the body string, never both.
        const std::string_view body = keep_pages ? got->pages.view() : std::string_view(got->body);
        EXPECT_EQ(body.size(), c.kept);
        // Truncation must keep a prefix, so the kept bytes are compared with the first c.kept
        // bytes of whichever body the route served.
        EXPECT_EQ(body, std::string_view(c.path == std::string_view("/big") ? big : endless.body).substr(0, c.kept));
        EXPECT_TRUE(keep_pages ? got->body.empty() : got->pages.empty());
        // Every Truncate case here exceeds its limit, so each one must report truncated; Fail
        // cases that pass must not.
        EXPECT_EQ(got->truncated, c.mode == BodyLimitMode::Truncate);
        EXPECT_EQ(got->status, 200);
      }
    }
  }
}

TEST_F(HttpTest, TransportFailuresHaveTheirOwnKinds) {
  ScriptedReply slow = ScriptedReply::text("late");
  // Three seconds of delay against a 300 ms total limit gives Timeout.
  slow.delay = 3s;
  server.route("/slow", slow);
  ScriptedReply stall;
  stall.stall = true;
  server.route("/stall", stall);
  ScriptedReply cut = ScriptedReply::text(std::string(5000, 'c'));
  // Cut after 100 of 5000 bytes: a transfer broken mid-body is ConnectionCut, not a timeout.
  cut.cut_after = 100;
  server.route("/cut", cut);

  struct Case {
    std::string url;
    ErrorKind kind;
  };
  const Case cases[] = {
      {server.url("/slow"), ErrorKind::Timeout},
      {server.url("/stall"), ErrorKind::Timeout},
      {"http://127.0.0.1:" + std::to_string(orba_test::closed_port()) + "/", ErrorKind::Connect},
      {"http://no-such-host.invalid/", ErrorKind::Dns},
      {"http://192.0.2.1/", ErrorKind::Connect},  // the guard: no packet leaves loopback
      {server.url("/cut"), ErrorKind::ConnectionCut},
      {"file:///etc/passwd", ErrorKind::BadUrl},
      {"ftp://127.0.0.1/x", ErrorKind::BadUrl},
      {"not an address", ErrorKind::BadUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Request r = get(c.url);
    // Well below the slow route's 3 s, so the two timeout cases end quickly.
    r.total_timeout = 300ms;
    auto got = client.send(r);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind) << got.error().message;
    // Every failure kind must also carry a message for the person or the log.
    EXPECT_FALSE(got.error().message.empty());
  }
}

// Whether a request goes through the environment's proxy, read as libcurl reads it.
TEST(EnvironmentProxy, AppliesAsLibcurlReadsIt) {
  using Env = std::map<std::string, std::string, std::less<>>;
  const struct Case {
    std::string name;
    std::string scheme, host;
    Env env;
    bool applies;
  } cases[] = {
      {"none named", "https", "example.com", {}, false},
      {"http_proxy for http", "http", "example.com", {{"http_proxy", "http://p:3128"}}, true},
      {"never HTTP_PROXY", "http", "example.com", {{"HTTP_PROXY", "http://p:3128"}}, false},
      {"HTTPS_PROXY for https", "https", "example.com", {{"HTTPS_PROXY", "http://p"}}, true},
      {"http's proxy is not https's", "https", "example.com", {{"http_proxy", "http://p"}}, false},
      {"ALL_PROXY for either", "https", "example.com", {{"ALL_PROXY", "socks5://p"}}, true},
      {"an empty value is unset", "https", "example.com", {{"https_proxy", ""}, {"all_proxy", "http://p"}}, true},
      {"no_proxy *", "https", "example.com", {{"https_proxy", "http://p"}, {"no_proxy", "*"}}, false},
      {"a domain holds its hosts", "https", "www.Example.com",
       {{"https_proxy", "http://p"}, {"NO_PROXY", "other.org, .example.com"}}, false},
      {"a name that only ends alike", "https", "notexample.com",
       {{"https_proxy", "http://p"}, {"no_proxy", "example.com"}}, true},
      {"an address", "http", "127.0.0.1", {{"http_proxy", "http://p"}, {"no_proxy", "localhost 127.0.0.1"}}, false},
      {"a network holding it", "http", "10.1.2.3", {{"http_proxy", "http://p"}, {"no_proxy", "10.0.0.0/8"}}, false},
      {"a network not holding it", "http", "127.0.0.1", {{"http_proxy", "http://p"}, {"no_proxy", "10.0.0.0/8"}},
       true},
      {"an IPv6 address", "http", "[::1]", {{"http_proxy", "http://p"}, {"no_proxy", "::1"}}, false},
  };
  for (const Case& c : cases) {
    // An absent name gives nullopt, kept apart from an empty string, which the empty-value case
    // needs.
    const auto env = [&](std::string_view name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(vesk::http::environment_proxy_applies(c.scheme, c.host, env), c.applies) << c.name;
  }
}

// A proxy's refusal is told as the proxy's, not as the network's or the site's: a proxy that
// nothing answers, one that closes the connection unanswered, and one that answers CONNECT with
// an error status. Without a proxy, the same refusal is the site's.
TEST_F(HttpTest, AProxysRefusalIsToldAsSuch) {
  // A second loopback server plays the proxy and records what reaches it.
  LoopbackServer proxy;
  const std::string site = "127.0.0.1:" + std::to_string(server.port());
  ScriptedReply reset;
  reset.reset = true;
  // Returns a reset to the plain proxied request for /closed.
  proxy.route("http://" + site + "/closed", reset);  // a proxied request names the whole address
  // Answers 403 to the CONNECT for the https case.
  proxy.route(site, ScriptedReply::text("not through me", 403));  // CONNECT names the host and port
  const std::string closed = "127.0.0.1:" + std::to_string(orba_test::closed_port());
  const struct Case {
    std::string name;
    // nullptr means no variable is set, so the request goes straight to the site.
    const char* variable;  // none: no proxy
    std::string proxy;
    std::string url;
    ErrorKind kind;
  } cases[] = {
      {"nothing answers the proxy", "http_proxy", "http://" + closed, server.url("/x"), ErrorKind::ProxyRefused},
      {"the proxy closes unanswered", "http_proxy", proxy.origin(), server.url("/closed"), ErrorKind::ProxyRefused},
      {"the proxy answers CONNECT with 403", "https_proxy", proxy.origin(), "https://" + site + "/x",
       ErrorKind::ProxyRefused},
      {"no proxy: the site refuses", nullptr, "", "http://" + closed + "/", ErrorKind::Connect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The proxy variable is set only for this iteration and goes away when env leaves scope.
    const orba_test::ScopedProxy env(c.variable, c.proxy);
    auto got = client.send(get(c.url));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind) << got.error().message;
  }
  // Two requests reach this proxy, the /closed one and the CONNECT; the first case points at a
  // closed port and the last uses no proxy.
  EXPECT_EQ(proxy.requests().size(), 2u) << "the proxy was not asked";
}

TEST_F(HttpTest, RedirectsComeBackUnlessAsked) {
  server.route("/start", ScriptedReply::redirect(302, "/middle"));
  server.route("/middle", ScriptedReply::redirect(301, server.url("/end?q=1")));
  server.route("/end", ScriptedReply::text("arrived"));
  server.route("/see-other", ScriptedReply::redirect(303, "/end"));
  server.route("/to-file", ScriptedReply::redirect(302, "file:///etc/passwd"));
  server.route("/loop", ScriptedReply::redirect(307, "/loop"));

  // With the default limit the 302 comes back as the reply itself, and /middle is never asked.
  auto direct = client.send(get(server.url("/start")));
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->status, 302);
  EXPECT_EQ(direct->header("Location"), "/middle");
  EXPECT_EQ(server.count("/middle"), 0u);

  Request follow = get(server.url("/start"));
  // Two hops are needed, /start to /middle to /end?q=1; the reply's url must be the last one.
  follow.max_redirects = 5;
  auto followed = client.send(follow);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->url, server.url("/end?q=1"));

  Request two = follow;
  // One allowed hop against the two needed gives TooManyRedirects rather than the intermediate
  // 302.
  two.max_redirects = 1;
  auto short_leash = client.send(two);
  ASSERT_FALSE(short_leash);
  EXPECT_EQ(short_leash.error().kind, ErrorKind::TooManyRedirects);

  // A 303 after a POST must be followed as a GET without the payload.
  Request post = get(server.url("/see-other"));
  post.method = Method::Post;
  post.body = "payload";
  post.max_redirects = 1;
  ASSERT_TRUE(client.send(post));
  const auto ends = server.requests_to("/end");
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.back().method, "GET");
  EXPECT_TRUE(ends.back().body.empty());

  Request to_file = get(server.url("/to-file"));
  to_file.max_redirects = 3;
  auto refused = client.send(to_file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::BadUrl);

  Request loop = get(server.url("/loop"));
  loop.max_redirects = 4;
  auto looped = client.send(loop);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, ErrorKind::TooManyRedirects);
  // The first request plus four followed hops make five requests to /loop; the fifth 307 exceeds
  // the limit.
  EXPECT_EQ(server.count("/loop"), 5u);
}

TEST_F(HttpTest, RedirectToAnotherOriginDropsCredentials) {
  server.route("/here", ScriptedReply::redirect(302, "http://localhost:" + std::to_string(server.port()) + "/there"));
  server.route("/there", ScriptedReply::text("ok"));
  Request r = get(server.url("/here"));
  r.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "sid=1"}, {"X-Keep", "1"}};
  r.max_redirects = 1;
  ASSERT_TRUE(client.send(r));
  const auto there = server.requests_to("/there");
  ASSERT_EQ(there.size(), 1u);
  EXPECT_FALSE(there[0].header("Authorization"));
  EXPECT_FALSE(there[0].header("Cookie"));
  EXPECT_EQ(there[0].header("X-Keep"), "1");
}

TEST_F(HttpTest, RangeRequestsGetPartialContent) {
  std::string body;
  // Repeats the alphabet over 4096 bytes, so a wrong offset shows up as wrong content.
  for (int i = 0; i < 4096; ++i) body += static_cast<char>('a' + i % 26);
  server.route("/media", ScriptedReply::text(body));
  Request r = get(server.url("/media"));
  r.headers = {{"Range", "bytes=0-2047"}};
  auto got = client.send(r);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 206);
  EXPECT_EQ(got->body, body.substr(0, 2048));
  // The total after the slash is the full 4096 bytes.
  EXPECT_EQ(got->header("Content-Range"), "bytes 0-2047/4096");
}

TEST_F(HttpTest, StopTokenEndsATrickledTransfer) {
  ScriptedReply slow = ScriptedReply::text(std::string(1 << 20, 's'));
  // 1048576 bytes at 512 bytes every 20 ms is 2048 steps, about 41 s, far beyond the 150 ms wait
  // before the stop.
  slow.trickle_bytes = 512;
  slow.trickle_interval = 20ms;
  server.route("/trickle", slow);
  std::stop_source stop;
  Request r = get(server.url("/trickle"));
  // Set well above the whole transfer, so only the stop can end it with Stopped.
  r.total_timeout = 60s;
  r.stop = stop.get_token();
  std::jthread stopper([&] {
    // Stops only once the request has reached the server, so the stop lands mid-transfer rather
    // than before it starts.
    server.wait_for_requests(1, 5s);
    std::this_thread::sleep_for(150ms);
    stop.request_stop();
  });
  auto got = client.send(r);  // the whole body would take 40 s
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::Stopped);

  // The same source is already stopped, so this send must also end as Stopped.
  Request already = get(server.url("/trickle"));
  already.stop = stop.get_token();
  auto early = client.send(already);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().kind, ErrorKind::Stopped);
}

// A server that has the request and sends nothing gives the transfer no reason to wake: only
// the stop itself can end the wait. The stop comes once the request has arrived and the
// transfer has settled into waiting; the request's own limit comes later, within a second of
// the transfer's start, sooner than any periodic wake-up of the wait: were the stop not to
// wake it, every try would end at that limit instead. A try that a stall of the whole machine
// lets run into its limit is tried again.
TEST_F(HttpTest, StopTokenEndsATransferToASilentServer) {
  ScriptedReply silent;
  silent.stall = true;
  server.route("/silent", silent);
  // Retries exist only for a machine stall; the first try that ends Stopped ends the loop.
  constexpr int kTries = 3;
  std::vector<ErrorKind> ends;
  for (int i = 0; i < kTries; ++i) {
    // Declared before the stopper, so the jthread is joined before the source it uses is
    // destroyed.
    std::stop_source stop;
    Request r = get(server.url("/silent"));
    // The stop comes about 400 ms after arrival, well inside this 1000 ms limit.
    r.total_timeout = 1000ms;
    r.stop = stop.get_token();
    // seen is the count before this try, so the stopper waits for this try's own request and not
    // an earlier one.
    std::jthread stopper([&, seen = server.requests().size()] {
      // If the request never arrives, no stop is sent and this try ends at its own limit.
      if (!server.wait_for_requests(seen + 1, 60s)) return;
      std::this_thread::sleep_for(400ms);
      stop.request_stop();
    });
    auto got = client.send(r);
    ASSERT_FALSE(got);
    ends.push_back(got.error().kind);
    if (got.error().kind == ErrorKind::Stopped) break;
  }
  EXPECT_EQ(ends.back(), ErrorKind::Stopped) << "every try ran into the time limit: the stop did not wake the wait";
}

}  // namespace
