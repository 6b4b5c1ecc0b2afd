// Construction of the application, its builders and its widget basics.

#include "src/app/app.h"

#include <utility>

#include "src/backend/sample.h"

namespace orba {

// ---- Construction --------------------------------------------------------------------------

OrbaApp OrbaApp::create() { return create(default_app_services()); }

OrbaApp OrbaApp::create(AppServices services) {
  OrbaApp app;
  app.services_ = std::make_shared<const AppServices>(std::move(services));
  const AppServices& s = *app.services_;

  app.model_ = sample_catalogue();
  app.model_.owner_id = s.owner_id();
  app.history_ = OwnerHistorySession::open(s.open_history(app.model_.owner_id),
                                           HistorySessionServices{s.keep_owner_id, s.clock}, app.model_);
  // The action queue, the unavailable device-sync handle, the hosts and the two seeded tables
  // are the members' own initial values.
  app.search_text_ = vesk::PublishedText::create();
  app.palette_text_ = vesk::PublishedText::create();
  app.playback_ = WatchPlayback(vesk::media::PlayerCell::make(vesk::media::VideoPlayer().with_engine(s.media_engine())));
  app.navigation_.current = app.model_.route;
  return app;
}

OrbaApp::OrbaApp(OrbaApp&&) noexcept = default;
OrbaApp& OrbaApp::operator=(OrbaApp&&) noexcept = default;

OrbaApp::~OrbaApp() {
  // Both workers are told to stop before either is waited for, so the two bounded joins
  // overlap instead of adding up.
  fetch_.begin_shutdown();
  request_sync_shutdown(device_sync_);
  // What the disk refused so far is tried once more (the History page said it was not saved
  // yet). An application moved away from holds nothing of its own.
  if (services_) history_.flush(model_);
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
  app.form_.set_size(width, height);
  return app;
}

OrbaApp with_model(OrbaApp app, AppModel model) {
  app.search_text_->publish(model.search_query);
  app.palette_text_->publish(model.palette_query);
  app.model_ = std::move(model);
  app.history_.use_memory_store();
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
  if (fetch_.started()) return true;
  // A history load waiting for the first frame to be drawn is let go at the next sync.
  if (history_.waiting_to_begin()) return true;
  return image_store_ && image_store_->pending() > 0;
}

}  // namespace orba
