/*
 * Describes the program's launch to the platform launcher. The application factory builds the live
 * application from the default services. The launch factory builds an offline sample application:
 * it is sized from the arguments, its fetch worker drains requests without answering them, and it
 * gets at most one preset. Both factories and the document openers are registered in one
 * LaunchDescription.
 */
#include "src/modes/launch.h"

#include <chrono>

#include "src/app/app.h"
#include "src/app/layout_rules.h"
#include "src/actions/registry.h"
#include "src/modes/presets.h"
#include "vesk/persist/persist.h"
#include "vesk/ui/app.h"

namespace orba {

std::unique_ptr<vesk_ui::Widget> make_app(std::shared_ptr<HistoryPreload> preload) {
  return std::make_unique<OrbaApp>(launch_live_app(OrbaApp::create(default_app_services(std::move(preload)))));
}

FetchWorkerBody offline_fetch_worker() {
  // The event sender is never used, so no request ever gets an answer.
  return [](vesk::Receiver<FetchRequest> requests, vesk::Sender<WorkerEvent>, std::stop_token stop) {
    constexpr auto kStopCheck = std::chrono::milliseconds(100);
    while (!stop.stop_requested()) {
      // Requests are taken and thrown away. The 100 ms timeout means a stop request is noticed
      // within about that time.
      auto request = requests.recv_timeout(kStopCheck);
      // When the sending side is gone, nothing more can arrive, so the worker ends without waiting
      // for a stop.
      if (!request && request.error() == vesk::RecvTimeoutError::Disconnected) return;
    }
  };
}

std::expected<std::unique_ptr<vesk_ui::Widget>, std::string> make_launched_app(const vesk_ui::launch::LaunchArgs& args,
                                                                             std::shared_ptr<HistoryPreload> preload) {
  // Without a size in the arguments, this falls back to 1280 by 800.
  const auto size = args.window_size().value_or(vesk_ui::launch::WindowSize{kWideWidth, kWindowHeight});
  AppServices services = sample_app_services(std::move(preload));
  services.fetch_worker = offline_fetch_worker();
  // The size is applied before the preset because the device-sync preset picks its scroll offset
  // from the application's width.
  OrbaApp app = with_window_size(OrbaApp::create(std::move(services)), size.width, size.height);
  app = apply_launch_preset(std::move(app), args);
  return std::make_unique<OrbaApp>(std::move(app));
}

std::expected<std::unique_ptr<vesk_ui::SharedDocument>, std::string> open_sample_document(
    std::string_view application_id) {
  return vesk::persist::open_in(application_id, kSampleStateFolder);
}

void register_actions(vesk_ui::App& app) {
  register_orba_action_kind(app.action_registry_mut());
}

vesk_ui::launch::WindowSize initial_window_size(const vesk_ui::launch::LaunchArgs& args) {
  // An explicit window size overrides "--narrow". For example, "--narrow" alone gives 560 by 800,
  // but "--narrow" with a size argument gives 1280 here.
  const bool narrow = args.has("--narrow") && !args.window_size();
  return {narrow ? kNarrowWidth : kWideWidth, kWindowHeight};
}

vesk_ui::launch::LaunchDescription launch_description(std::shared_ptr<HistoryPreload> preload) {
  vesk_ui::launch::LaunchDescription d;
  d.application_id = kApplicationId;
  d.title = kApplicationTitle;
  d.flags.assign(std::begin(kInterfaceFlags), std::end(kInterfaceFlags));
  d.value_options.assign(std::begin(kValueOptions), std::end(kValueOptions));
  // Both lambdas capture the same shared preload, so the two factories read one history load that
  // has already begun.
  d.make_app = [preload] { return make_app(preload); };
  d.make_launched_app = [preload](const vesk_ui::launch::LaunchArgs& args) { return make_launched_app(args, preload); };
  d.register_actions = register_actions;
  d.initial_window_size = initial_window_size;
  d.minimum_window_size = {kMinimumWindowWidth, kMinimumWindowHeight};
  // The application factory's starts open the user's document. Sample starts open the copy in the
  // sample folder, through open_sample_document.
  d.open_document = vesk::persist::open;
  d.open_launched_document = open_sample_document;
  d.fullscreen = false;
  d.resizable = true;
  d.high_dpi = true;
  return d;
}

}  // namespace orba
