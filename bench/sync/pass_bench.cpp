// One sync pass of the worker merging two devices' pulls of 100,000 history entries and 20,000
// subscriptions each, half of each list shared between them; the store (two records) is
// saved at the end as every pass does. The figure is reported.

#include <benchmark/benchmark.h>

#include <deque>

#include "src/sync/worker.h"

namespace {

namespace fs = std::filesystem;

// Hands out prepared pulls; pushes succeed at once.
class PreparedTransport final : public orba::SyncTransport {
 public:
  // Keeps a pointer to a deque the benchmark owns; that deque must outlive the worker.
  explicit PreparedTransport(std::deque<orba::SyncSnapshot>* pulls) : pulls_(pulls) {}
  std::string_view transport_name() const override { return "prepared"; }
  bool is_available() const override { return true; }
  // Pairing is refused, since a sync pass only pulls and pushes.
  std::expected<std::string, orba::SyncError> invite_key(std::string_view) const override {
    return std::unexpected(orba::SyncError::pairing("no"));
  }
  std::expected<std::string, orba::SyncError> accept_pairing_invite(std::string_view, std::stop_token) override {
    return std::unexpected(orba::SyncError::pairing("no"));
  }
  std::expected<void, orba::SyncError> push_subscriptions(std::string_view, const orba::SyncSnapshot&) override {
    return {};
  }
  // Ignores the key and hands out the front snapshot, so the order of pulls decides which device
  // receives which snapshot; the deque must not be empty when called.
  std::expected<orba::SyncSnapshot, orba::SyncError> exchange_state(std::string_view) override {
    orba::SyncSnapshot s = std::move(pulls_->front());
    pulls_->pop_front();
    return s;
  }
  std::expected<void, orba::SyncError> load_peer_connection(const orba::PeerDescriptor&) override { return {}; }
  void forget_peer(std::string_view) override {}
  std::optional<orba::PeerDescriptor> peer_route(std::string_view) const override { return std::nullopt; }

 private:
  std::deque<orba::SyncSnapshot>* pulls_;
};

// Device `device`'s pull: the first half of each list is common to both devices.
orba::SyncSnapshot pull_of(int device) {
  // Ids are a prefix plus a number: "s" for the shared half, "a" or "b" for the rest. For example,
  // i=3 gives "s1000000003" on either device, while i=60000 on device 1 gives "b1000060000".
  // Together the two pulls hold 150,000 distinct history ids.
  orba::SyncSnapshot s;
  for (int i = 0; i < 100'000; ++i) {
    const bool shared = i < 50'000;
    const std::string id = std::string(shared ? "s" : device == 0 ? "a" : "b") + std::to_string(1'000'000'000 + i);
    s.history.push_back({id, 1'700'000'000 + i, "https://www.youtube.com/watch?v=" + id});
  }
  for (int i = 0; i < 20'000; ++i) {
    const bool shared = i < 10'000;
    orba::Subscription& sub = s.subscriptions.emplace_back();
    // The 18-digit base keeps channel URLs distinct; with 10,000 shared, the two pulls hold 30,000
    // distinct URLs.
    sub.channel.url = "https://www.youtube.com/channel/UC" + std::string(shared ? "s" : device == 0 ? "a" : "b") +
                      std::to_string(100'000'000'000'000'000LL + i);
  }
  return s;
}

void BM_SyncPassMerge(benchmark::State& state) {
  // The process id in the name keeps runs that overlap from sharing a store.
  const fs::path dir = fs::temp_directory_path() / ("orba-pass-bench-" + std::to_string(::getpid()));
  const fs::path store = dir / "grayjay-peers.json";
  std::vector<orba::PeerRecord> peers;
  for (const char* id : {"a", "b"})
    peers.push_back({id, std::string("Grayjay ") + id, {id, {"127.0.0.1"}, 12315}, 1, false, std::nullopt,
                     std::nullopt, std::nullopt});
  // The store is written before the worker is built, because the worker is given its path.
  if (!orba::save_peer_store(store, peers)) {
    state.SkipWithError("cannot write the store");
    return;
  }
  std::deque<orba::SyncSnapshot> pulls;
  auto [tx, rx] = vesk::unbounded<orba::SyncEvent>();
  orba::SyncWorker worker({std::make_unique<PreparedTransport>(&pulls), store, "LOCAL", [] { return std::uint64_t{1}; }},
                          std::move(tx));
  worker.start();
  // The pulls are built once, outside timing; `ours` is the empty local state the pass merges
  // with.
  const orba::SyncSnapshot a = pull_of(0), b = pull_of(1), ours;
  std::size_t merged_history = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Refilled with copies on every iteration, because exchange_state moves snapshots out. Events
    // left over from an earlier pass are drained untimed.
    pulls = {a, b};
    while (rx.try_recv()) {
    }
    state.ResumeTiming();
    // The timed part: the whole pass, including the store save at its end.
    worker.sync_pass(ours);
    state.PauseTiming();
    // Keeps the history size of the last Pulled event the pass sent.
    while (auto e = rx.try_recv()) {
      if (auto* p = std::get_if<orba::SyncEvent::Pulled>(&e->value)) merged_history = p->snapshot.history.size();
    }
    state.ResumeTiming();
  }
  state.counters["merged_history"] = static_cast<double>(merged_history);
  std::error_code ec;
  // The error_code form reports a failed removal there instead of throwing.
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SyncPassMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
