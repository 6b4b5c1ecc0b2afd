// State exchange and subscription pushes against the Grayjay-style Node peer: what a pull
// collects from each kind of answer, and that pushes arrive whole.

#include <gtest/gtest.h>
#include <sodium.h>

#include "src/sync/records.h"
#include "src/sync/transport.h"
#include "tests/src/sync/snapshot_texts.h"
#include "tests/src/sync/sync_peer.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::ExchangePeer;
using orba_test::report_field;

// Joins with commas and no trailing separator; an empty list gives "", and because the test is
// whether anything has been written yet, an empty first text is not followed by a comma: {"", "x"}
// gives "x".
std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

// Turns any result into one comparable string: "(succeeded)" on success, else the error's text, so
// success and each failure can be expected in the same column.
std::string error_text(const auto& r) { return r ? std::string("(succeeded)") : r.error().text(); }

// Lowercase-hex SHA-256 of the bytes, to compare against the digest the peer reports for a package
// it received.
std::string sha256_hex(std::string_view bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return orba_test::to_hex(digest);
}

// Every test gets one transport with a fixed identity, built in SetUp, plus a helper that routes
// it to a peer on the loopback address.
class Exchange : public ::testing::Test {
 protected:
  // The node-peer requirement is checked before anything is built, and the transport comes from a
  // fixed 32-byte secret, so the local key is the same on every run.
  void SetUp() override {
    ORBA_REQUIRE_NODE_PEER();
    transport_.emplace(std::move(*device_keypair_from_secret(std::vector<std::uint8_t>(32, 0x31))), "Vesk Orba",
                       SyncTimeouts{2s, 2s, 3s, 500ms, 2s});
  }

  GrayjayTransport& transport() { return *transport_; }

  // These are fatal assertions inside a void helper: a failure returns from the helper only, and
  // the calling test goes on with whatever route exists.
  void add_route(const ExchangePeer& peer) {
    ASSERT_GT(peer.port, 0);
    ASSERT_TRUE(transport().load_peer_connection({peer.key, {"127.0.0.1"}, peer.port}));
  }

 private:
  // Optional so that construction waits until SetUp has passed the peer requirement.
  std::optional<GrayjayTransport> transport_;
};

// Each case scripts one connection of the peer and checks what one exchange_state call gathers
// from that script.
TEST_F(Exchange, WhatAPullCollects) {
  const std::string subs_ab = R"({"sub":202,"subscriptions":["https://www.youtube.com/@a","https://www.youtube.com/@b"]})";
  const std::string subs_c = R"({"sub":202,"subscriptions":["https://www.youtube.com/@c"]})";
  const std::string history3 = R"({"sub":203,"history":{"count":3,"prefix":"h"}})";
  const std::string ab = "https://www.youtube.com/@a,https://www.youtube.com/@b";
  // Expected history for history3: the ids the peer generates for prefix "h" and count 3,
  // comma-joined.
  const std::string h3 = join(orba_test::generated_history_ids("h", 3));
  struct Case {
    const char* name;
    std::string connection;  // the peer's script for the connection
    std::string subscriptions;
    std::string history;
    // Per-case pull settle margin; 500 ms unless a case gives its own.
    std::chrono::milliseconds settle_margin = 500ms;
  };
  const Case cases[] = {
      {"both lists", "{\"answer\":[" + subs_ab + "," + history3 + "]}", ab, h3},
      {"raw encodings", R"({"answer":[{"sub":202,"encoding":"raw","subscriptions":["x"]},{"sub":203,"encoding":"raw","history":2}]})",
       "x", join(orba_test::generated_history_ids("v", 2))},
      {"history first, then subscriptions", "{\"answer\":[" + history3 + "," + subs_ab + "]}", ab, h3},
      {"a long history as a stream", R"({"answer":[{"sub":203,"history":2000,"stream":true}]})", "",
       join(orba_test::generated_history_ids("v", 2000))},
      {"a second 202 replaces the first", "{\"answer\":[" + subs_ab + "," + subs_c + "]}", "https://www.youtube.com/@c", ""},
      {"a 202 lacking url changes nothing",
       "{\"answer\":[" + subs_ab + R"(,{"sub":202,"body":"{\"subscriptions\":[{\"channel\":{\"id\":{\"platform\":\"YouTube\"},\"name\":\"n\"}}]}"}]})",
       ab, ""},
      {"a 203 not an array empties the history",
       "{\"answer\":[" + history3 + R"(,{"sub":203,"body":"{\"video\":{\"url\":\"x\"}}"}]})", "", ""},
      {"other sub-opcodes are ignored", "{\"answer\":[" + subs_c + R"(,{"sub":204,"body":"[]"}]})",
       "https://www.youtube.com/@c", ""},
      {"a ping after authorizing", "{\"pingAfterAuth\":true,\"answer\":[" + subs_c + "]}", "https://www.youtube.com/@c", ""},
      {"cut inside the 202", R"({"answer":[{"sub":202,"subscriptions":["x"],"cutAfterBytes":20}]})", "", ""},
      {"cut inside the 203 stream",
       "{\"answer\":[" + subs_c + R"(,{"sub":203,"history":2000,"stream":true,"encoding":"raw","cutAfterFirstSegment":true}]})",
       "https://www.youtube.com/@c", ""},
      {"a silent peer", R"({"end":false,"answer":[]})", "", ""},
      // Subscriptions that arrive with no more than the margin left end the pull at once.
      {"settled: the 203 is not waited for",
       "{\"answer\":[" + std::string(R"({"sub":202,"delay":1000,"subscriptions":["x"]})") + "," + history3 + "]}", "x", "",
       2500ms},
      // Both answers come with less than the margin left, the history first: reading goes on
      // until the subscriptions, and the connection stays open, so only they end the pull.
      {"within the margin, the history and then the subscriptions",
       "{\"end\":false,\"answer\":[" + std::string(R"({"sub":203,"delay":1000,"history":{"count":3,"prefix":"h"}})") +
           "," + subs_c + "]}",
       "https://www.youtube.com/@c", h3, 2500ms},
  };
  // One transport serves every case, but each case gets a fresh peer and route. The timeouts are
  // read back and only the margin is replaced, so the other limits stay as SetUp set them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExchangePeer peer("{\"connections\":[" + c.connection + "]}");
    add_route(peer);
    auto timeouts = transport().timeouts();
    timeouts.pull_settle_margin = c.settle_margin;
    transport().set_timeouts(timeouts);
    const auto started = std::chrono::steady_clock::now();
    auto pulled = transport().exchange_state(peer.key);
    ASSERT_TRUE(pulled) << error_text(pulled);
    // Each pull, including the silent peer and the cut streams, must end well inside this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
    EXPECT_EQ(join(orba_test::urls_of(pulled->subscriptions)), c.subscriptions);
    EXPECT_EQ(join(orba_test::ids_of(pulled->history)), c.history);
    // A state exchange never yields settings, whatever the peer sends.
    EXPECT_FALSE(pulled->settings);

    const std::string report = peer.report();
    EXPECT_EQ(report_field(report, "error"), "<absent>") << report;
    // The request names our public key and -1 for both last markers, so the peer is asked for
    // everything it holds.
    EXPECT_EQ(report_field(report, "stateExchange"),
              R"({"publicKey":")" + transport().local_key() + R"(","lastHistory":-1,"lastSubscription":-1})");
    EXPECT_EQ(report_field(report, "requestEncoding"), "1");
    // Pongs are counted only for scripts that ask the peer to ping after authorizing.
    if (c.connection.find("pingAfterAuth") != std::string::npos) {
      EXPECT_EQ(report_field(report, "pongs"), "1");
    }
  }
}

// Both calls fail on a key that has no route, before any connection is made.
TEST_F(Exchange, UnknownPeer) {
  EXPECT_EQ(error_text(transport().exchange_state("nobody")), "pairing failed: unknown peer nobody");
  EXPECT_EQ(error_text(transport().push_subscriptions("nobody", {})), "pairing failed: unknown peer nobody");
}

TEST_F(Exchange, APushSendsTheSubscriptionsAndRemovalsAsTheyAre) {
  ExchangePeer peer(R"({"connections":[{}]})");
  add_route(peer);
  SyncSnapshot snapshot;
  // History and settings are filled too, only to show that the push leaves them out: the package
  // must equal the subscriptions and removals alone, and nothing else may arrive.
  snapshot.subscriptions = orba_test::subscribed({"https://www.youtube.com/channel/UCa"}, 1700000123);
  snapshot.subscription_removals = {{"https://www.youtube.com/channel/UCb", 1700000200}};
  snapshot.history = orba_test::watched({"history is never sent"});
  snapshot.settings = AppSettings{};
  ASSERT_TRUE(transport().push_subscriptions(peer.key, snapshot));
  const std::string report = peer.report();
  EXPECT_EQ(report_field(report, "package.text"),
            write_subscriptions_package({snapshot.subscriptions, snapshot.subscription_removals}))
      << report;
  EXPECT_EQ(report_field(report, "package.encoding"), "1");
  EXPECT_EQ(report_field(report, "otherData"), "<absent>") << "nothing but the package";
}

// Texts gzip cannot shrink much, from a fixed seed.
std::vector<std::string> incompressible_texts(std::size_t count, std::size_t length) {
  // 64 symbols, so state & 63 picks any of them with no bias.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // Fixed seed: every run builds the same texts, and the lengths and hashes below stay comparable.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<std::string> out(count);
  for (std::string& t : out) {
    // Each text is the 25-character handle prefix followed by `length` symbols, so a length of 40
    // gives 65 characters.
    t = "https://www.youtube.com/@";
    for (std::size_t i = 0; i < length; ++i) {
      // One xorshift step per symbol; only its low six bits are used.
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      t += kAlphabet[state & 63];
    }
  }
  return out;
}

TEST_F(Exchange, ALargePushToAPeerThatPingsAndReadsLateArrivesWhole) {
  // A ping that we never read sits in our receive buffer when we close: a plain close would
  // reset the connection and the peer could lose the end of the push.
  ExchangePeer peer(R"({"connections":[{"pingAfterAuth":true,"readDelay":200}]})");
  add_route(peer);
  SyncSnapshot snapshot;
  // 4000 handles of 200 random symbols each, which keeps the package large even after gzip.
  snapshot.subscriptions = orba_test::subscribed(incompressible_texts(4000, 200), 1700000123);
  const std::string expected = write_subscriptions_package({snapshot.subscriptions, {}});
  auto gz = gzip_sync_payload(std::span(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()));
  ASSERT_TRUE(gz);
  // Guards the premise: if the package shrank below this size, the push would no longer be large
  // enough to test a close with unread data.
  ASSERT_GE(gz->size(), 500'000u) << "the push must stay large after compression";

  auto pushed = transport().push_subscriptions(peer.key, snapshot);
  ASSERT_TRUE(pushed) << error_text(pushed);
  const std::string report = peer.report();
  EXPECT_EQ(report_field(report, "error"), "<absent>") << report.substr(0, 500);
  // Length, digest and count together show that the whole package arrived, not just a prefix of
  // it.
  EXPECT_EQ(report_field(report, "package.length"), std::to_string(expected.size()));
  EXPECT_EQ(report_field(report, "package.sha256"), sha256_hex(expected));
  EXPECT_EQ(report_field(report, "package.subscriptions"), "4000");
}

TEST_F(Exchange, APushThePeerCutsFails) {
  // The peer cuts the connection during the push; the call must fail with an io transport error,
  // and the peer must confirm that it made the cut.
  ExchangePeer peer(R"({"connections":[{"cutPush":40}]})");
  add_route(peer);
  SyncSnapshot snapshot;
  snapshot.subscriptions = orba_test::subscribed(incompressible_texts(50, 40));
  auto pushed = transport().push_subscriptions(peer.key, snapshot);
  EXPECT_TRUE(error_text(pushed).starts_with("transport error: io: ")) << error_text(pushed);
  EXPECT_EQ(report_field(peer.report(), "pushCut"), "true");
}

}  // namespace
}  // namespace orba
