// The application's frame: an idle frame (sync + take_structure_dirty, nothing changed) over a
// loaded model and documents, and one frame that imports 100 pulled history entries, with the
// history in memory and in a file.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "lib/automerge/document.h"
#include "src/app/app.h"
#include "src/actions/typed_dispatch.h"
#include "src/history/actions.h"
#include "tests/support/paths.h"
#include "vesk/core/channel.h"
#include "vesk/ui/context.h"

namespace {

using orba::OrbaAction;

// Fixed clock for unix_ms and for the history timestamps: entry h is stamped kNow - h * 60'000, so
// entry 49 lies 2,940,000 ms before it.
constexpr std::uint64_t kNow = 1'765'000'000'000;

std::string id_of(const char* prefix, std::uint32_t n) { return std::string(prefix) + std::to_string(n); }

// With data_home, owner history is opened from that directory; without it, each owner gets a fresh
// in-memory history document. A fixed owner, a non-decoding media engine and unavailable device
// sync keep anything outside the app out of the timed frames.
orba::AppServices bench_services(const std::filesystem::path* data_home) {
  orba::AppServices s = orba::default_app_services();
  s.owner_id = [] { return std::string("user:bench"); };
  if (data_home) {
    // Copied by value so that the lambda holds the path itself, not the caller's pointer.
    const std::filesystem::path home = *data_home;
    s.open_history = [home](std::string_view owner) { return orba::open_owner_history(owner, home); };
  } else {
    s.open_history = [](std::string_view) { return orba::new_history_doc(); };
  }
  s.media_engine = [] { return vesk::media::MediaEngine::new_non_decoding("bench"); };
  s.unix_ms = [] { return kNow; };
  s.start_device_sync = [] { return orba::unavailable_device_sync(); };
  return s;
}

// 1,000 videos on 100 channels; 50 history entries in the owner's document.
orba::OrbaApp loaded_app(const std::filesystem::path* data_home = nullptr) {
  orba::OrbaApp app = orba::OrbaApp::create(bench_services(data_home));
  orba::AppModel& m = app.model_mut();
  // Cleared so the model holds exactly the 100 channels and 1,000 videos built below, whatever
  // create put there.
  m.videos.clear();
  m.channels.clear();
  for (std::uint32_t c = 0; c < 100; ++c) {
    orba::Channel ch;
    ch.id = id_of("ch", c);
    ch.name = "Channel " + std::to_string(c);
    ch.handle = "@channel" + std::to_string(c);
    m.channels.push_back(ch);
  }
  for (std::uint32_t v = 0; v < 1000; ++v) {
    orba::Video video;
    video.id = id_of("vid", v);
    video.title = "Video number " + std::to_string(v);
    // Spreads videos evenly, ten per channel: vid123 goes to ch23.
    video.channel_id = id_of("ch", v % 100);
    video.duration = 600;
    m.videos.push_back(video);
  }
  std::vector<orba::OwnerHistoryAction> entries;
  // The first 50 videos, one minute apart, newest first.
  for (std::uint32_t h = 0; h < 50; ++h) {
    entries.push_back({orba::OwnerHistoryAction::SetEntry{id_of("vid", h), kNow - h * 60'000, true,
                                                          "user:bench:watch:" + std::to_string(h)}});
  }
  vesk_actions::ActionHost host;
  (void)orba::apply_owner_history_actions(app.history_store_mut(), host, entries);
  return app;
}

// 500 likes, subscriptions and queue entries.
automerge::AutoCommit loaded_document() {
  automerge::AutoCommit doc;
  vesk_actions::ActionHost host;
  // Likes cover vid0–vid499 and queue entries vid500–vid999, so no video is both liked and queued.
  for (std::uint32_t i = 0; i < 500; ++i) {
    (void)orba::dispatch_typed_entry(host, doc, orba::kOrbaActionKind,
                                     OrbaAction(OrbaAction::SetVideoLiked{id_of("vid", i), true}));
    (void)orba::dispatch_typed_entry(host, doc, orba::kOrbaActionKind,
                                     OrbaAction(OrbaAction::SetSubscription{id_of("ch", i), true}));
    (void)orba::dispatch_typed_entry(host, doc, orba::kOrbaActionKind,
                                     OrbaAction(OrbaAction::SetQueueMembership{id_of("vid", i + 500), true}));
  }
  return doc;
}

// A fresh vesk_ui::State on each call, so only the app and the document carry anything from one
// frame to the next.
bool frame(orba::OrbaApp& app, automerge::AutoCommit& doc) {
  vesk_ui::State state;
  vesk_ui::SyncCtx ctx{{}, 0, &doc, nullptr};
  app.sync(state, ctx);
  return app.take_structure_dirty();
}

void BM_IdleFrame(benchmark::State& state) {
  orba::OrbaApp app = loaded_app();
  automerge::AutoCommit doc = loaded_document();
  // Two untimed frames first, so that the timed loop sees only frames where nothing has changed
  // since the last one.
  frame(app, doc);
  frame(app, doc);
  for (auto _ : state) benchmark::DoNotOptimize(frame(app, doc));
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One frame that takes a pulled snapshot of 100 new history entries (one batch).
void import_frames(benchmark::State& state, bool on_disk) {
  orba_test::TempDir data;
  const std::filesystem::path home = data.path();
  orba::OrbaApp app = loaded_app(on_disk ? &home : nullptr);
  automerge::AutoCommit doc = loaded_document();
  auto [events_tx, events_rx] = vesk::unbounded<orba::SyncEvent>();
  // The app gets the receiving end; the benchmark keeps the sender and feeds one Pulled event per
  // iteration.
  app.set_device_sync(orba::DeviceSyncHandle(std::move(events_rx), std::nullopt, orba::SyncStatus{}));
  // An untimed frame settles the app before the first import.
  frame(app, doc);
  std::uint32_t batch = 0;
  for (auto _ : state) {
    // Building and sending the snapshot is kept out of the timed part; only the frame that imports
    // it is measured.
    state.PauseTiming();
    orba::SyncSnapshot pulled;
    for (std::uint32_t i = 0; i < 100; ++i) {
      // Ids never repeat across iterations: batch 2 gives pulled200 to pulled299, so every frame
      // imports 100 entries it has not seen.
      std::string id = id_of("pulled", batch * 100 + i);
      pulled.history.push_back({id, 0, id});
    }
    ++batch;
    (void)events_tx.try_send(orba::SyncEvent::Pulled{std::move(pulled)});
    state.ResumeTiming();
    benchmark::DoNotOptimize(frame(app, doc));
  }
}
void BM_FrameImporting100PulledHistoryEntries_InMemory(benchmark::State& state) { import_frames(state, false); }
void BM_FrameImporting100PulledHistoryEntries_File(benchmark::State& state) { import_frames(state, true); }
// A fixed 20 iterations: the pulled history grows by 100 per frame, to 2,000 entries, so more
// iterations would measure a larger history.
BENCHMARK(BM_FrameImporting100PulledHistoryEntries_InMemory)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FrameImporting100PulledHistoryEntries_File)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
