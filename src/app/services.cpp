// The real services of the application, and the offline sample's.
#include "src/app/services.h"

#include <utility>

#include "src/fetch/enrichment.h"
#include "src/fetch/image_fetch.h"
#include "src/sync/worker.h"

namespace orba {

AppServices default_app_services() { return default_app_services(nullptr); }

namespace {

// The real services, with the owner file and the data folder found through `owner_sources`, and
// the history in Orba's data folder or in a folder of its own there.
AppServices app_services_in(std::shared_ptr<HistoryPreload> preload, OwnerIdSources owner_sources,
                            std::string_view history_subfolder) {
  AppServices s;
  // What settling the owner id found, for opening the history and writing the owner file later.
  auto settled = std::make_shared<OwnerIdentity>();
  s.owner_id = [settled, preload, owner_sources] {
    std::optional<OwnerIdentity> owner = preload ? preload->take_owner() : std::nullopt;
    if (!owner) owner = history_owner(owner_sources);
    *settled = std::move(*owner);
    return settled->id;
  };
  s.open_history = [settled, preload, owner_sources,
                    subfolder = std::string(history_subfolder)](std::string_view owner) -> HistoryOpening {
    if (preload) {
      if (auto load = preload->take_load(owner, subfolder)) return load;
    }
    if (settled->owner_file_problem) return owner_file_recovery(*settled->owner_file_problem);
    OwnerHistoryStore store = open_owner_history(owner, vesk::persist::data_home(owner_sources.env), subfolder);
    store.write = owner_sources.write;  // written as the owner file is (a preloaded store: the platform's writer)
    return store;
  };
  s.keep_owner_id = [settled, owner_sources](std::string_view owner) {
    if (settled->owner_file_unsaved && save_owner_id(owner_sources, owner)) settled->owner_file_unsaved = false;
    return !settled->owner_file_unsaved;
  };
  s.media_engine = [] { return vesk::media::MediaEngine(); };
  s.unix_ms = [] { return unix_now_ms(); };
  s.fetch_worker = fetch_worker_for(default_origins());
  s.spawn_thread = [](std::string name, std::function<void()> body) {
    return vesk::WorkerThread::spawn(std::move(name), std::move(body));
  };
  s.start_device_sync = [] { return start_device_sync(kSyncDeviceName); };
  s.image_fetch = [] { return make_image_fetch(); };
  return s;
}

}  // namespace

AppServices default_app_services(std::shared_ptr<HistoryPreload> preload) {
  return app_services_in(std::move(preload), OwnerIdSources{}, {});
}

AppServices default_app_services(std::shared_ptr<HistoryPreload> preload, OwnerIdSources owner_sources) {
  return app_services_in(std::move(preload), std::move(owner_sources), {});
}

AppServices sample_app_services(std::shared_ptr<HistoryPreload> preload) {
  return app_services_in(std::move(preload), OwnerIdSources{}, kSampleStateFolder);
}

}  // namespace orba
