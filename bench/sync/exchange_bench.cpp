// A state exchange against the Grayjay-style Node peer on loopback: connect, handshake,
// authorization, the request, a 202 of 100 subscriptions and a 203 of 10,000 history items
// (gzip made before the first connection, sent as a stream), the peer closing; from the call
// to its return. Target: median at most 50 ms of CPU on our side. The CPU column is this
// process's (every thread; the Node peer is a process of its own and not counted), and
// "faults" counts the minor page faults of one exchange: fresh memory is a large part of its
// cost, and a benchmark that repeats the exchange would hide it if buffers were kept.
//
// A pull from a peer that behaves as a Grayjay device (it never closes the connection, answers
// 202, 204, 205 twice, 206, then 203 when it has a history, and pings), with and without a
// history of 1,000 items: the wall time is what a sync pass waits for each device. Target: a
// device that answers at once is pulled within 3 s.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <memory>

#include "lib/json/read.h"
#include "src/sync/base64.h"
#include "src/sync/transport.h"
#include "tests/support/noise_child_process.h"
#include "tests/support/noise_hex.h"

namespace {

using namespace std::chrono_literals;

long minor_faults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

constexpr std::string_view kPeerStatic = "4f1c2a9b7d3e5f60718293a4b5c6d7e8f90112233445566778899aabbccddeef";

// A transport of a device key made from `seed`, routed to the peer's announced port; nothing
// when the peer did not start or the route was refused (the benchmark is skipped, saying why).
std::unique_ptr<orba::GrayjayTransport> transport_to(orba_test::NodeProcess& peer, std::uint8_t seed,
                                                     std::string& key, benchmark::State& state) {
  int port = 0;
  if (auto line = peer.next_line(30s)) {
    if (auto doc = json::parse(*line)) port = static_cast<int>(*json::as_int<std::int64_t>(doc->root()["port"].value()));
  }
  if (port == 0) {
    state.SkipWithError("the Node peer did not start");
    return nullptr;
  }
  auto sk = orba_test::unhex(kPeerStatic);
  key = orba::encode_base64_standard(
      noise::KeyPair::from_private(std::span<const std::uint8_t, 32>(sk.data(), 32))->public_key());
  auto transport = std::make_unique<orba::GrayjayTransport>(
      std::move(*orba::device_keypair_from_secret(std::vector<std::uint8_t>(32, seed))), "Vesk Orba");
  if (!transport->load_peer_connection({key, {"127.0.0.1"}, port})) {
    state.SkipWithError("route refused");
    return nullptr;
  }
  return transport;
}

void BM_ExchangeState(benchmark::State& state) {
  if (auto why = orba_test::node_peer_unavailable()) {
    state.SkipWithError(("Node peer unavailable: " + *why).c_str());
    return;
  }
  orba_test::NodeProcess peer(
      "peer.js", {"--static", std::string(kPeerStatic), "--scenario", "exchange", "--connections", "1000000",
                  "--script",
                  R"({"connections":[{"answer":[{"sub":202,"subscriptions":100},{"sub":203,"history":10000,"stream":true}]}]})"});
  std::string key;
  auto transport_ptr = transport_to(peer, 7, key, state);
  if (!transport_ptr) return;
  orba::GrayjayTransport& transport = *transport_ptr;
  std::size_t history = 0;
  long faults = 0;
  for (auto _ : state) {
    const long faults_before = minor_faults();
    auto pulled = transport.exchange_state(key);
    faults += minor_faults() - faults_before;
    if (!pulled || pulled->subscriptions.size() != 100 || pulled->history.size() != 10000) {
      state.SkipWithError("the exchange did not bring both lists");
      return;
    }
    history = pulled->history.size();
    state.PauseTiming();
    peer.next_line(10s);  // the peer's report of this connection
    state.ResumeTiming();
  }
  state.counters["history"] = static_cast<double>(history);
  state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExchangeState)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(1)->Repetitions(21)
    ->ReportAggregatesOnly(true);

void BM_PullFromAGrayjayDevice(benchmark::State& state) {
  if (auto why = orba_test::node_peer_unavailable()) {
    state.SkipWithError(("Node peer unavailable: " + *why).c_str());
    return;
  }
  const bool with_history = state.range(0) != 0;
  std::string script = R"({"trusted":true,"desktop":true,"subscriptions":[{"id":"UCa"},{"id":"UCb"}])";
  if (with_history) script += R"(,"history":{"count":1000,"prefix":"g"})";
  script += "}";
  orba_test::NodeProcess peer("peer.js", {"--static", std::string(kPeerStatic), "--scenario", "grayjay",
                                          "--connections", "1000000", "--script", script});
  std::string key;
  auto transport_ptr = transport_to(peer, 8, key, state);
  if (!transport_ptr) return;
  orba::GrayjayTransport& transport = *transport_ptr;
  for (auto _ : state) {
    auto pulled = transport.exchange_state(key);
    if (!pulled || pulled->subscriptions.size() != 2 || pulled->history.size() != (with_history ? 1000u : 0u)) {
      state.SkipWithError("the pull did not bring what the device holds");
      return;
    }
    state.PauseTiming();
    peer.next_line(10s);  // the peer's report of this connection
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PullFromAGrayjayDevice)->ArgName("history")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MeasureProcessCPUTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("ORBA_SOURCE_DIR", ORBA_SOURCE_DIR, 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
