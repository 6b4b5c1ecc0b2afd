// Pairing and connecting against a Grayjay-style peer in Node (tools/interop/noise/peer.js,
// on the independent noise-protocol package), over loopback TCP.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "lib/json/read.h"
#include "src/sync/base64.h"
#include "src/sync/transport.h"
#include "tests/support/closed_port.h"
#include "tests/support/noise_hex.h"
#include "tests/support/noise_child_process.h"
#include "tests/support/paths.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Private static keys in hex for the Node peer; tests use their public keys derived by public_of,
// never these texts.
constexpr std::string_view kPeerStatic = "4f1c2a9b7d3e5f60718293a4b5c6d7e8f90112233445566778899aabbccddeef";
constexpr std::string_view kOtherStatic = "0a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20212223242526272829";

// Builds the key pair from the 32 private bytes and returns the public key in standard base64, the
// form the transport reports keys in.
std::string public_of(std::string_view private_hex) {
  Bytes sk = orba_test::unhex(private_hex);
  auto kp = noise::KeyPair::from_private(std::span<const std::uint8_t, 32>(sk.data(), 32));
  return encode_base64_standard(kp->public_key());
}

// Turns standard base64 into the URL-safe, unpadded form: "ab+/==" becomes "ab-_".
std::string url_safe_unpadded(std::string s) {
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

std::string invite_json(const std::string& key, int port, const std::optional<std::string>& code,
                        const std::vector<std::string>& addresses = {"127.0.0.1"}) {
  std::string out = "{\"publicKey\":\"" + key + "\",\"addresses\":[";
  for (std::size_t i = 0; i < addresses.size(); ++i) out += (i ? ",\"" : "\"") + addresses[i] + "\"";
  out += "],\"port\":" + std::to_string(port);
  if (code) out += ",\"pairingCode\":\"" + *code + "\"";
  return out + "}";
}

// One peer process and what it reports.
struct Peer {
  orba_test::NodeProcess process;
  int port = 0;

  // The peer prints one JSON line with the port it listens on; port stays 0 when no line comes or
  // it does not parse, which the tests check before using it.
  explicit Peer(std::string scenario, std::string_view static_hex = kPeerStatic, int version = 5, int connections = 1)
      : process("peer.js", {"--static", std::string(static_hex), "--scenario", std::move(scenario), "--version",
                            std::to_string(version), "--connections", std::to_string(connections)}) {
    auto line = process.next_line();
    if (!line) return;
    auto doc = json::parse(*line);
    if (doc) port = static_cast<int>(*json::as_int<std::int64_t>(doc->root()["port"].value()));
  }

  // The peer's report of its next connection.
  std::string report() { return process.next_line().value_or("{}"); }
};

// Reads a report member; numbers and booleans as their JSON text.
std::string field(const std::string& report, const char* key) {
  // "<bad report>" for text that does not parse, "<absent>" for a missing member, strings without
  // quotes, anything else as compact JSON, so a boolean reads "true" and a number "5".
  auto doc = json::parse(report);
  if (!doc) return "<bad report>";
  auto e = doc->root()[key];
  if (e.error()) return "<absent>";
  if (auto s = json::as_string(e.value())) return std::string(*s);
  return json::to_compact(e.value());
}

std::string error_text(const auto& r) { return r ? std::string("(succeeded)") : r.error().text(); }

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = orba_test::node_peer_unavailable()) ORBA_MISSING("Node peer unavailable: " + *why);
    Bytes secret(32, 0x24);
    // A fixed 32-byte secret gives every test the same local key, and a fresh transport per test
    // means no route survives from an earlier test.
    transport_.emplace(std::move(*device_keypair_from_secret(secret)), "Vesk Orba",
                       SyncTimeouts{2s, 2s, 3s});
  }
  GrayjayTransport& transport() { return *transport_; }
  const std::string peer_key = public_of(kPeerStatic);

 private:
  std::optional<GrayjayTransport> transport_;
};

TEST_F(Interop, PairsWithIKAndNThenConnectsWithoutCode) {
  // Two connections: the pairing, then a reconnect from the stored route.
  Peer peer("authorize", kPeerStatic, 5, 2);
  ASSERT_GT(peer.port, 0);
  const std::string code = "483-902-117";
  // Blank lines around the JSON: the invite is still read.
  auto key = transport().accept_pairing_invite("\n\n" + invite_json(peer_key, peer.port, code) + "\n\n", {});
  ASSERT_TRUE(key) << error_text(key);
  EXPECT_EQ(*key, peer_key);

  const std::string report = peer.report();
  EXPECT_EQ(field(report, "error"), "<absent>") << report;
  EXPECT_EQ(field(report, "version"), "5");
  EXPECT_EQ(field(report, "appId"), "0");
  EXPECT_EQ(field(report, "pairingCode"), code);
  EXPECT_EQ(field(report, "remoteStatic"), transport().local_key());
  EXPECT_EQ(field(report, "pong"), "true");
  EXPECT_EQ(field(report, "notices"), R"([{"sub":0,"name":"Vesk Orba","idLength":36}])");

  // The stored route carries no code: the next connection sends no N message.
  auto route = transport().peer_route(peer_key);
  ASSERT_TRUE(route);
  EXPECT_EQ(*route, (PeerDescriptor{peer_key, {"127.0.0.1"}, peer.port}));
  auto session = connect_peer(transport(), SyncDeviceInfo::from_descriptor(*route));
  ASSERT_TRUE(session) << error_text(session);
  EXPECT_EQ(session->peer_version, 5);
  EXPECT_TRUE(session->authorized);
  { SyncSession closing = std::move(*session); }
  const std::string second = peer.report();
  EXPECT_EQ(field(second, "nLength"), "0") << second;
  EXPECT_EQ(field(second, "pairingCode"), "<absent>");
}

TEST_F(Interop, InviteFormsAndAddressFallback) {
  const std::string json = invite_json(peer_key, 0, "1");
  struct Case {
    const char* name;
    std::function<std::string(int port)> invite;
  };
  // The invite JSON in base64, then made URL-safe and unpadded.
  const auto encoded = [](const std::string& j) {
    return url_safe_unpadded(encode_base64_standard(Bytes(j.begin(), j.end())));
  };
  const Case cases[] = {
      {"url-safe after a scheme", [&](int port) { return "grayjay://sync/" + encoded(invite_json(url_safe_unpadded(peer_key), port, "1")); }},
      {"url-safe after a colon", [&](int port) { return "x:" + encoded(invite_json(peer_key, port, "1")); }},
      {"an unresolvable first address", [&](int port) { return invite_json(peer_key, port, "1", {"::1", "127.0.0.1"}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer("authorize");
    auto key = transport().accept_pairing_invite(c.invite(peer.port), {});
    ASSERT_TRUE(key) << error_text(key);
    // Even when the invite held the key in URL-safe form, the returned key and the route's key are
    // the standard base64 text.
    EXPECT_EQ(*key, peer_key) << "the key text is the standard form, whatever the invite used";
    const auto route = transport().peer_route(peer_key);
    ASSERT_TRUE(route) << "the route is found by the standard key text";
    EXPECT_EQ(route->public_key, peer_key);
    EXPECT_EQ(field(peer.report(), "pairingCode"), "1");
  }
}

TEST_F(Interop, PairingCodeFitsTheHandshakeBuffer) {
  {
    Peer peer("authorize");
    // 464 characters still fit the handshake message; the next block shows 465 do not.
    const std::string code(464, 'c');
    auto key = transport().accept_pairing_invite(invite_json(peer_key, peer.port, code), {});
    ASSERT_TRUE(key) << error_text(key);
    EXPECT_EQ(field(peer.report(), "pairingCode"), code);
  }
  {
    Peer peer("authorize");
    // Clears the route stored by the block above, so the check after the failure shows this failed
    // pairing stored nothing.
    transport().forget_peer(peer_key);
    auto key = transport().accept_pairing_invite(invite_json(peer_key, peer.port, std::string(465, 'c')), {});
    EXPECT_EQ(error_text(key), "transport error: noise: output buffer too small");
    EXPECT_FALSE(transport().peer_route(peer_key)) << "nothing is stored after a failure";
  }
}

TEST_F(Interop, RefusedConnections) {
  struct Case {
    const char* scenario;
    int version;
    std::string error;
  };
  const Case cases[] = {
      {"authorize", 3, "transport error: peer protocol version 3 < minimum 4"},
      {"authorize", -1, "transport error: peer protocol version -1 < minimum 4"},
      {"corrupt-tag", 5, "transport error: noise: decryption failed"},
      {"oversized", 5, "transport error: handshake response too large: 70000"},
      {"short-reply", 5, "transport error: noise: message too short"},
      // A device that cannot read our handshake (another key than the invite names) closes.
      {"close", 5, "The device closed the connection during the handshake: a wrong key, or not that device."},
      {"unauthorize", 5, "pairing failed: peer refused authorization"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scenario) + " " + std::to_string(c.version));
    // Each case starts its own peer with the scenario and protocol version it announces; versions
    // below 4 are refused with the number shown.
    Peer peer(c.scenario, kPeerStatic, c.version);
    auto key = transport().accept_pairing_invite(invite_json(peer_key, peer.port, "1"), {});
    EXPECT_EQ(error_text(key), c.error);
    // Reads the peer's report of the connection before the peer goes out of scope.
    peer.report();
  }
  {
    SCOPED_TRACE("version 4 is accepted");
    Peer peer("authorize", kPeerStatic, 4);
    auto key = transport().accept_pairing_invite(invite_json(peer_key, peer.port, "1"), {});
    EXPECT_TRUE(key) << error_text(key);
  }
}

TEST_F(Interop, APeerWithAnotherStaticKeyClosesDuringTheHandshake) {
  // The invite names one key, the peer holds another: it cannot read the IK message and
  // drops the connection. That is said as such, never as a key mismatch.
  Peer peer("authorize", kOtherStatic);
  auto key = transport().accept_pairing_invite(invite_json(peer_key, peer.port, "1"), {});
  EXPECT_EQ(error_text(key), "The device closed the connection during the handshake: a wrong key, or not that device.");
}

// A loopback port with nothing listening: bound, never listened on, then closed.
TEST(Connect, AddressesThatCannotBeReached) {
  GrayjayTransport transport(std::move(*device_keypair_from_secret(Bytes(32, 1))), "Vesk Orba", SyncTimeouts{2s, 2s, 3s});
  const std::string key = public_of(kPeerStatic);
  const int port = orba_test::closed_port();
  // Errors are compared as exact texts, including the operating system's message and code.
  const std::string refused = "transport error: io: Connection refused (os error 111)";
  struct Case {
    std::vector<std::string> addresses;
    std::string error;
  };
  const Case cases[] = {
      {{}, "transport error: no addresses to connect"},
      {{"::1"}, "transport error: resolve ::1:" + std::to_string(port) + ": invalid socket address"},
      {{"127.0.0.1"}, refused},
      {{"::1", "127.0.0.1"}, refused},
      {{"127.0.0.1", "::1"}, "transport error: resolve ::1:" + std::to_string(port) + ": invalid socket address"},
  };
  for (const Case& c : cases) {
    SyncDeviceInfo record{key, c.addresses, port, std::nullopt};
    EXPECT_EQ(error_text(connect_peer(transport, record)), c.error);
  }
}

TEST_F(Interop, SlowAndSilentPeersEndOnTime) {
  // Margins wide enough for a loaded machine: the trickles take 2.5 s and more per read. A
  // pairing waits for the device's user as long as its approval time, whatever the I/O time.
  SyncTimeouts timeouts{2s, 1s, 1500ms};
  // The approval wait is set separately from the I/O limits; the silent and chatty peers run into
  // it, the trickling ones into the read limit.
  timeouts.approval = 1500ms;
  transport().set_timeouts(timeouts);
  struct Case {
    const char* scenario;
    std::string error;
  };
  const Case cases[] = {
      {"silent", "transport error: timed out waiting for peer authorization"},
      {"trickle", "transport error: io: read timed out"},
      {"chatty", "transport error: timed out waiting for peer authorization"},
      {"trickle-version", "transport error: io: read timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    Peer peer(c.scenario);
    const auto started = std::chrono::steady_clock::now();
    // Bounded here too: a wait that lost its deadline fails the case in seconds (ending the
    // peer closes the connection) instead of hanging the whole run.
    auto pending = std::async(std::launch::async, [&] {
      return transport().accept_pairing_invite(invite_json(peer_key, peer.port, "1"), {});
    });
    // If the pairing has not returned after 15 s, stopping the peer closes the connection, so the
    // get below returns instead of hanging the run.
    if (pending.wait_for(15s) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting after 15 s";
      peer.process.stop();
    }
    auto key = pending.get();
    EXPECT_EQ(error_text(key), c.error);
    // 10 s is well under the 15 s guard, so an overrun shows here first.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "bounded by the time limits";
  }
}

TEST_F(Interop, DataBothWays) {
  SyncDeviceInfo record{peer_key, {"127.0.0.1"}, 0, std::nullopt};
  {
    // The peer streams a gzip payload, with a ping between its segments.
    Peer peer("stream");
    record.port = peer.port;
    auto session = connect_peer(transport(), record);
    ASSERT_TRUE(session) << error_text(session);
    auto m = receive_sync_message(*session);
    ASSERT_TRUE(m) << error_text(m);
    const auto& data = std::get<SyncData>(*m);
    EXPECT_EQ(data.sub_opcode, 203);
    // SHA-256 chained from a fixed text, as peer.js makes it.
    Bytes expected(300000);
    // The peer's payload is a chain: bytes 0 to 31 are SHA-256 of this text, bytes 32 to 63
    // SHA-256 of those 32, and so on; 300000 is 9375 blocks of 32, so the last copy is whole.
    Bytes block = {'o', 'r', 'b', 'a', ' ', 's', 't', 'r', 'e', 'a', 'm', ' ', 'p', 'a', 'y', 'l', 'o', 'a', 'd'};
    for (std::size_t i = 0; i < expected.size(); i += 32) {
      Bytes next(32);
      crypto_hash_sha256(next.data(), block.data(), block.size());
      block = next;
      std::copy_n(block.begin(), std::min<std::size_t>(32, expected.size() - i), expected.begin() + i);
    }
    EXPECT_EQ(data.payload.size(), expected.size());
    // Compared with == so a failure does not print 300000 bytes.
    EXPECT_TRUE(data.payload == expected);
  }
  {
    // We stream a payload; the peer reassembles and inflates it.
    Peer peer("receive");
    record.port = peer.port;
    auto session = connect_peer(transport(), record);
    ASSERT_TRUE(session) << error_text(session);
    Bytes payload(200000);
    randombytes_buf(payload.data(), payload.size());
    // 200000 random bytes leave no pattern the peer could match by chance; the peer reports their
    // length and SHA-256.
    ASSERT_TRUE(send_sync_data(*session, 202, payload));
    { SyncSession closing = std::move(*session); }
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, payload.data(), payload.size());
    const std::string report = peer.report();
    EXPECT_EQ(field(report, "data"),
              R"({"opcode":4,"sub":202,"encoding":1,"length":200000,"sha256":")" + orba_test::to_hex(digest) + "\"}")
        << report;
  }
}

}  // namespace
}  // namespace orba
