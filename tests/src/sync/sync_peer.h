#pragma once
// The Grayjay-style Node peer (tools/interop/noise/peer.js) for the state-exchange, worker and
// end-to-end tests: one process per device, a JSON script, one JSON report line per connection.
// Its "exchange" scenario answers from a script per connection; its "grayjay" scenario behaves
// as a Grayjay device does (asks its user before it authorizes a new device, never closes,
// keeps its state across connections) and tells of events as lines of their own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/read.h"
#include "lib/noise/noise.h"
#include "src/sync/base64.h"
#include "tests/support/noise_child_process.h"
#include "tests/support/noise_hex.h"

namespace orba_test {

inline constexpr std::string_view kPeerStaticA = "4f1c2a9b7d3e5f60718293a4b5c6d7e8f90112233445566778899aabbccddeef";
inline constexpr std::string_view kPeerStaticB = "7a6b5c4d3e2f101112131415161718191a1b1c1d1e1f20212223242526272839";

// The key text (standard padded base64) of a peer's static key.
inline std::string peer_key_of(std::string_view private_hex) {
  auto sk = unhex(private_hex);
  auto kp = noise::KeyPair::from_private(std::span<const std::uint8_t, 32>(sk.data(), 32));
  return orba::encode_base64_standard(kp->public_key());
}

// Skips the test outside CI when the Node peer cannot run; fails it under CI=true.
#define ORBA_REQUIRE_NODE_PEER()                                                      \
  do {                                                                                \
    if (auto why = orba_test::node_peer_unavailable()) {                              \
      const char* ci = std::getenv("CI");                                             \
      if (ci && std::string_view(ci) == "true") FAIL() << "Node peer unavailable: " << *why; \
      GTEST_SKIP() << "Node peer unavailable: " << *why;                              \
    }                                                                                 \
  } while (0)

struct ExchangePeer {
  NodeProcess process;
  int port = 0;
  std::string key;

  // `script` is the peer's --script JSON (see peer.js).
  ExchangePeer(const std::string& script, std::string_view static_hex = kPeerStaticA, int connections = 100,
               std::string_view scenario = "exchange")
      : process("peer.js", {"--static", std::string(static_hex), "--scenario", std::string(scenario), "--connections",
                            std::to_string(connections), "--script", script}),
        key(peer_key_of(static_hex)) {
    auto line = process.next_line();
    if (!line) return;
    auto doc = json::parse(*line);
    if (!doc) return;
    if (auto p = json::as_int<std::int64_t>(doc->root()["port"].value())) port = static_cast<int>(*p);
  }

  // The report of the next connection that ended; "{}" when none came within the wait.
  std::string report(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    return process.next_line(wait).value_or("{}");
  }
  // The person at the device answers ("allow", "deny"), or the test lets it go on ("answer").
  bool say(std::string_view line) { return process.send_line(line); }
};

// A peer that behaves as a Grayjay device.
struct GrayjayPeer : ExchangePeer {
  explicit GrayjayPeer(const std::string& script, std::string_view static_hex = kPeerStaticA, int connections = 100)
      : ExchangePeer(script, static_hex, connections, "grayjay") {}
};

// A member of a report: strings as they are, anything else as compact JSON, "<absent>".
inline std::string report_field(const std::string& report, std::string_view path) {
  auto doc = json::parse(report);
  if (!doc) return "<bad report>";
  json::Element e = doc->root();
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t dot = path.find('.', start);
    const std::string_view key = path.substr(start, dot == std::string_view::npos ? path.npos : dot - start);
    auto next = e[key];
    if (next.error()) return "<absent>";
    e = next.value();
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (auto s = json::as_string(e)) return std::string(*s);
  return json::to_compact(e);
}

// What peer.js generates: channel and watch addresses.
inline std::string generated_channel_url(int i) {
  std::string n = std::to_string(i);
  return "https://www.youtube.com/channel/UC" + std::string(22 - n.size(), '0') + n;
}
inline std::string generated_watch_url(std::string_view prefix, int i) {
  std::string n = std::to_string(i);
  return "https://www.youtube.com/watch?v=" + std::string(prefix) + std::string(10 - n.size(), '0') + n;
}
inline std::vector<std::string> generated_history(std::string_view prefix, int count) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(generated_watch_url(prefix, i));
  return out;
}
// The video ids of that history (a one-letter prefix makes them 11 characters, as the site's).
inline std::vector<std::string> generated_history_ids(std::string_view prefix, int count) {
  std::vector<std::string> out = generated_history(prefix, count);
  for (std::string& url : out) url = url.substr(url.find("v=") + 2);
  return out;
}

}  // namespace orba_test
