#pragma once
// What the application is built from: its outside world (`AppServices`), the real one, and the
// offline sample's, whose library and history live in a folder of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "src/fetch/channel.h"
#include "src/history/session.h"
#include "src/model/origins.h"
#include "src/sync/handle.h"
#include "vesk/core/clock.h"
#include "vesk/media/engine.h"
#include "vesk/media/image_store.h"

namespace orba {

// The outside world of the application; the defaults are the real ones, tests replace parts.
struct AppServices {
  std::function<std::string()> owner_id;                           // history_owner_id
  std::function<HistoryOpening(std::string_view owner)> open_history;    // open_owner_history
  // Whether the owner id is in the owner file, writing it there first when the start could not
  // (save_owner_id); asked at construction, then before each history save and at each retry
  // until it says yes.
  std::function<bool(std::string_view owner)> keep_owner_id;
  std::function<vesk::media::MediaEngine()> media_engine;          // MediaEngine()
  std::function<std::uint64_t()> unix_ms;                          // unix_now_ms
  const vesk::Clock* clock = &vesk::system_clock();                // the back-offs of history saves
  FetchWorkerBody fetch_worker;                                    // fetch_worker_for(public origins)
  ThreadSpawner spawn_thread;                                      // WorkerThread::spawn
  std::function<DeviceSyncHandle()> start_device_sync;             // start_device_sync("Vesk Orba")
  std::function<vesk::ImageFetch()> image_fetch;                   // make_image_fetch
  std::string short_link = default_service_origins().short_link;  // the host of shared links
};
AppServices default_app_services();

// `default_app_services` whose owner id and history come from `preload` (when given and not
// yet taken); the owner file and the data folder found through `owner_sources`, whose writer
// also writes a history file opened here.
AppServices default_app_services(std::shared_ptr<HistoryPreload> preload);
AppServices default_app_services(std::shared_ptr<HistoryPreload> preload, OwnerIdSources owner_sources);

// The folder, inside Orba's data folder (<data home>/vesk/orba), in which a start by the launch
// factory (the offline sample, every interface preset) keeps its library document and its
// history. What is done there lasts across its restarts and never reaches the user's own
// library, history or paired devices.
inline constexpr std::string_view kSampleStateFolder = "sample";
// `default_app_services(preload)` whose history is the owner's history in the sample's folder;
// the owner's own history, loading in `preload`, is called off.
AppServices sample_app_services(std::shared_ptr<HistoryPreload> preload);

}  // namespace orba
