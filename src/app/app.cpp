// Construction of the application, its builders and its widget basics.

#include "src/app/app.h"

#include <malloc.h>
#include <pthread.h>
#include <sodium.h>

#include <cmath>
#include <future>
#include <limits>
#include <system_error>
#include <utility>

#include "src/fetch/image_fetch.h"
#include "src/history/document.h"
#include "src/backend/sample.h"
#include "src/sync/worker.h"
#include "vesk/core/log.h"
#include "vesk/ui/wake_set.h"
#include "vesk/ui/widgets/placement.h"

namespace orba {

// ---- Helpers -------------------------------------------------------------------------------

std::uint64_t seconds_to_ms(double seconds) noexcept {
  // 2^64 as a double; every double below it converts without overflow.
  constexpr double kLimit = 18446744073709551616.0;
  if (!(seconds > 0)) return 0;  // NaN, zero and negatives
  const double ms = seconds * 1000.0;
  if (!(ms < kLimit)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

SeededStringHash::SeededStringHash() {
  static_assert(sizeof(key_) == crypto_shorthash_KEYBYTES);
  // randombytes needs the library initialised; sodium_init is idempotent and thread-safe.
  if (sodium_init() < 0) return;  // cannot happen on Linux; the key stays zero
  crypto_shorthash_keygen(key_.data());
}

std::size_t SeededStringHash::operator()(std::string_view s) const noexcept {
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(s.data()), s.size(), key_.data());
  std::uint64_t h = 0;
  for (unsigned char b : out) h = (h << 8) | b;
  return static_cast<std::size_t>(h);
}

FetchWorkerBody fetch_worker_for(Origins origins) {
  return [origins = std::move(origins)](vesk::Receiver<FetchRequest> requests, vesk::Sender<WorkerEvent> events,
                                        std::stop_token stop) {
    FetchWorkerDeps deps;
    deps.origins = origins;
    deps.stop = std::move(stop);
    run_fetch_worker(std::move(events), std::move(requests), std::move(deps));
  };
}

namespace {

// An owner file that is there but unusable leaves the history in recovery: a new id would
// open an empty history beside the real one.
OwnerHistoryStore open_history_of(const OwnerIdentity& owner, const std::filesystem::path& data_home,
                                  std::string_view subfolder) {
  if (owner.owner_file_problem) return owner_file_recovery(*owner.owner_file_problem);
  return open_owner_history(owner.id, data_home, subfolder);
}

}  // namespace

struct HistoryPreload::Pending {
  std::shared_ptr<OwnerHistoryLoad> load;
  // The folder of the history, named by the taker before it lets the load go (the launch
  // decides between the user's own and the sample's only after the preload has started).
  std::shared_ptr<std::string> subfolder;
  bool taken = false;
  std::future<void> thread;  // the loading thread, waited for when dropped
};

std::shared_ptr<HistoryPreload> HistoryPreload::start() {
  std::shared_ptr<HistoryPreload> preload(new HistoryPreload());
  // Only an owner who already has an id can have a history; finding it creates no file (it
  // only sweeps the owner file's stale temporaries), so a launch that fails before the
  // application exists (no display) leaves the data folder as it was. Without one,
  // construction settles the id and opens the store as usual.
  std::optional<std::string> existing = existing_history_owner(OwnerIdSources{});
  if (!existing) return preload;
  OwnerIdentity owner{std::move(*existing), std::nullopt};
  const std::filesystem::path data_home = vesk::persist::data_home(vesk::persist::process_env());
  auto load = std::make_shared<OwnerHistoryLoad>(owner.id);
  auto subfolder = std::make_shared<std::string>();
  try {
    auto thread = std::async(std::launch::async, [owner, data_home, load, subfolder] {
      ::pthread_setname_np(::pthread_self(), "orba-history");
      // Loading while the window starts slows the first frame (the load's page faults and
      // memory traffic compete with the window's own); the application lets it go once its
      // first frame is on the screen, or as soon as it needs the history.
      if (!load->wait_to_begin()) return;
      try {
        OwnerHistoryStore opened = open_history_of(owner, data_home, *subfolder);
        owner_recent_history(opened, kHistoryLimit);  // what the History list reads first
        // The load's scratch memory was freed in this thread's own allocation arena, where the
        // interface thread never reuses it: handed back now, it does not stay resident.
        ::malloc_trim(0);
        load->finish(std::move(opened));
      } catch (const std::exception& e) {
        // Out of memory, say. The application waits for this store, so it gets one all the
        // same: in recovery, which never writes over the file.
        vesk::log(kHistoryLogTarget)
            ->warn("owner history recovery required; the history could not be loaded error={}", e.what());
        OwnerHistoryStore unloaded;
        unloaded.recovery_required = true;
        load->finish(std::move(unloaded));
      }
    });
    preload->pending_ =
        std::make_unique<Pending>(Pending{std::move(load), std::move(subfolder), false, std::move(thread)});
  } catch (const std::system_error&) {
    // No thread: the application opens the store itself.
  }
  preload->owner_ = std::move(owner);
  return preload;
}

std::optional<OwnerIdentity> HistoryPreload::take_owner() {
  if (!pending_) return std::nullopt;  // without the thread, the id is asked for as usual
  return std::exchange(owner_, std::nullopt);
}

std::shared_ptr<OwnerHistoryLoad> HistoryPreload::take_load(std::string_view owner_id, std::string_view subfolder) {
  if (!pending_ || pending_->taken) return nullptr;
  pending_->taken = true;
  // A store opened for another owner is not this one's (the caller opens its own).
  if (pending_->load->owner_id() != owner_id) {
    pending_->load->cancel();
    return nullptr;
  }
  // Read by the loading thread only once the taker lets the load go (the load's lock orders
  // the two).
  *pending_->subfolder = subfolder;
  return pending_->load;
}

HistoryPreload::~HistoryPreload() {
  // A load nobody let go (the launch failed, or the application ended before its first frame)
  // is called off; the future's end then waits for the thread.
  if (pending_) pending_->load->cancel();
}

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
    return open_owner_history(owner, vesk::persist::data_home(owner_sources.env), subfolder);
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

// ---- Construction --------------------------------------------------------------------------

OrbaApp OrbaApp::create() { return create(default_app_services()); }

OrbaApp OrbaApp::create(AppServices services) {
  OrbaApp app;
  app.services_ = std::make_shared<const AppServices>(std::move(services));
  const AppServices& s = *app.services_;

  app.model_ = sample_catalogue();
  app.model_.owner_id = s.owner_id();
  HistoryOpening opened = s.open_history(app.model_.owner_id);
  app.owner_id_unsaved_ = s.keep_owner_id && !s.keep_owner_id(app.model_.owner_id);
  if (auto* store = std::get_if<OwnerHistoryStore>(&opened)) {
    app.history_store_ = std::move(*store);
    if (app.history_store_.recovery_required) {
      app.model_.history_problem = std::string(kHistoryRecoveryProblem);
    } else if (app.owner_id_unsaved_) {
      app.model_.history_problem = std::string(kHistoryOwnerUnsaved);
    }
  } else {
    // Still loading: the first frames run without it (see `settle_history_load`).
    app.history_load_ = std::move(std::get<std::shared_ptr<OwnerHistoryLoad>>(opened));
  }
  // The action queue, the unavailable device-sync handle, the hosts and the two seeded tables
  // are the members' own initial values.
  app.search_text_ = vesk::PublishedText::create();
  app.palette_text_ = vesk::PublishedText::create();
  app.player_ = vesk::media::PlayerCell::make(vesk::media::VideoPlayer().with_engine(s.media_engine()));
  app.navigation_.current = app.model_.route;
  return app;
}

OrbaApp::OrbaApp(OrbaApp&&) noexcept = default;
OrbaApp& OrbaApp::operator=(OrbaApp&&) noexcept = default;

OrbaApp::~OrbaApp() {
  // Both workers are told to stop before either is waited for, so the two bounded joins
  // overlap instead of adding up.
  if (fetch_) fetch_->begin_shutdown();
  request_sync_shutdown(device_sync_);
}

OrbaApp launch_live_app(OrbaApp app) {
  const AppServices& s = *app.services_;
  app.live_ = true;
  app.device_sync_ = s.start_device_sync();
  // A new model without catalogue data. The owner id is the one the history store was opened
  // for (asking again could give another random id and split model and store), and a store in
  // recovery keeps saying so.
  AppModel model = initial_model();
  model.owner_id = std::move(app.model_.owner_id);
  model.history_problem = std::move(app.model_.history_problem);
  model.home_loading = true;
  app.model_ = std::move(model);
  app.image_store_ = std::make_shared<vesk::ImageStore>(s.image_fetch());
  app.store_wake_adopted_ = false;
  return app;
}

OrbaApp with_window_size(OrbaApp app, double width, double height) {
  // NaN counts as negative.
  const double w = width > 0 ? width : 0;
  const double h = height > 0 ? height : 0;
  app.bounds_ = vesk_ui::Rect::from_origin_size(0, 0, w, h);
  app.narrow_ = app.is_narrow();
  return app;
}

OrbaApp with_model(OrbaApp app, AppModel model) {
  app.search_text_->publish(model.search_query);
  app.palette_text_->publish(model.palette_query);
  app.model_ = std::move(model);
  app.history_store_ = new_history_doc();
  app.owner_id_unsaved_ = false;  // nor is the owner file: a fixture's id is never written there
  app.history_load_.reset();  // a load still under way is not the fixture's
  app.document_while_loading_ = nullptr;
  return app;
}

OrbaApp with_image_store(OrbaApp app, std::shared_ptr<vesk::ImageStore> store) {
  app.image_store_ = std::move(store);
  app.store_wake_adopted_ = false;
  return app;
}

std::shared_ptr<vesk_ui::ScrollOffset> OrbaApp::scroll_offset(std::string_view screen) {
  auto it = scroll_offsets_.find(screen);
  if (it == scroll_offsets_.end()) {
    it = scroll_offsets_.emplace(std::string(screen), std::make_shared<vesk_ui::ScrollOffset>()).first;
  }
  return it->second;
}

// ---- Widget basics -------------------------------------------------------------------------

bool OrbaApp::needs_idle_sync() const {
  if (fetch_) return true;
  // A history load waiting for the first frame to be drawn is let go at the next sync.
  if (history_load_ && history_load_->waiting_to_begin()) return true;
  return image_store_ && image_store_->pending() > 0;
}

}  // namespace orba
