// The owner history on the frame path: the visible history with unchanged heads (every idle
// frame), the same computed afresh for a normal document (50 entries) and for one just under
// the compaction threshold, and one recorded change with its file write.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/history/store.h"
#include "tests/support/paths.h"

namespace {

using orba::OwnerHistoryAction;

std::string video_id(std::uint32_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id;
  std::uint32_t s = n * 2654435761u + 1;
  for (int j = 0; j < 11; ++j) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    id.push_back(kAlphabet[s % 64]);
  }
  return id;
}

void add_entries(automerge::AutoCommit& doc, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = from; i < to; ++i) {
    const std::uint64_t at = 1765000000000ull + i * 60000ull;
    (void)orba::apply_history_action_to_doc(
        doc, {OwnerHistoryAction::SetEntry{video_id(i), at, true,
                                           "user:e6ac991904e00a72:" + video_id(i) + ":" +
                                               std::to_string(at)}});
  }
  doc.commit();
}

automerge::AutoCommit with_entries(std::uint32_t n) {
  automerge::AutoCommit doc;
  add_entries(doc, 0, n);
  return doc;
}

// The largest document (in steps of 250 entries) whose saved form stays within the
// compaction threshold.
const automerge::AutoCommit& just_under_threshold(std::size_t* entries_out = nullptr) {
  static std::size_t entries = 0;
  static automerge::AutoCommit doc = [] {
    automerge::AutoCommit d;
    std::uint32_t n = 0;
    while (true) {
      automerge::AutoCommit next = d.fork();
      add_entries(next, n, n + 250);
      if (next.save().size() > orba::kCompactAboveBytes) break;
      d = std::move(next);
      n += 250;
    }
    entries = n;
    return d;
  }();
  if (entries_out) *entries_out = entries;
  return doc;
}

void BM_VisibleHistoryUnchangedHeads(benchmark::State& state) {
  orba::OwnerHistoryStore store = orba::new_history_doc();
  store.document = with_entries(50);
  (void)orba::owner_visible_history(store);
  for (auto _ : state) benchmark::DoNotOptimize(&orba::owner_visible_history(store));
}
BENCHMARK(BM_VisibleHistoryUnchangedHeads);

void BM_VisibleHistoryUncached50(benchmark::State& state) {
  const automerge::AutoCommit doc = with_entries(50);
  for (auto _ : state) benchmark::DoNotOptimize(orba::owner_visible_history(doc));
}
BENCHMARK(BM_VisibleHistoryUncached50)->Unit(benchmark::kMicrosecond);

void BM_VisibleHistoryUncachedJustUnder512KiB(benchmark::State& state) {
  std::size_t entries = 0;
  const automerge::AutoCommit& doc = just_under_threshold(&entries);
  for (auto _ : state) benchmark::DoNotOptimize(orba::owner_visible_history(doc));
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_VisibleHistoryUncachedJustUnder512KiB)->Unit(benchmark::kMillisecond);

// One recorded change of a 50-entry history: two saves, the dispatch, and the atomic file
// write with its fsyncs (on the temporary folder's file system).
void BM_ApplyOneChangeWithFileWrite(benchmark::State& state) {
  orba_test::TempDir tmp;
  orba::OwnerHistoryStore store = orba::open_owner_history("user:bench", tmp.path());
  store.document = with_entries(50);
  vesk_actions::ActionHost host;
  std::uint32_t n = 0;
  for (auto _ : state) {
    ++n;
    const bool ok = orba::apply_owner_history_action(
        store, host,
        {OwnerHistoryAction::SetEntry{video_id(n % 50), 1766000000000ull + n, true, "m" + std::to_string(n)}});
    if (!ok) state.SkipWithError("the change was not saved");
  }
}
BENCHMARK(BM_ApplyOneChangeWithFileWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
