/*
 * Connects the frame loop to an accessibility service loaded from a module after the first drawn
 * turn. After each turn it rebuilds the tree when something drew or a reader's action ran, then
 * publishes the snapshot and its change events. `run_requests` performs readers' actions on the
 * widgets behind the last snapshot's nodes.
 */
#include "vesk/ui/access_layer.h"

#include <expected>
#include <utility>

#include "vesk/core/log.h"
#include "vesk/core/module.h"
#include "vesk/ui/access_service.h"
#include "vesk/ui/frame_loop.h"
#include "vesk/ui/window.h"

namespace vesk_ui {

namespace {
auto logger() { return vesk::log("vesk::access"); }
}  // namespace

AccessLayer::AccessLayer(Options options) : options_(std::move(options)) {}

AccessLayer::~AccessLayer() = default;

bool AccessLayer::live() const { return service_ && service_->live(); }

// `started_` is set first, so a failed start is not retried.
void AccessLayer::start() {
  started_ = true;
  detail::AccessStart start;
  // An explicitly given accessibility bus address takes precedence over the session bus.
  if (const auto given = options_.env(kAccessBusEnv); given && !given->empty()) start.bus_address = *given;
  if (start.bus_address.empty()) {
    // Never an autolaunched bus; with none there is nobody to ask, and nothing is loaded.
    const auto session = vesk::session_bus_address(options_.env);
    if (!session) return;
    start.session_address = *session;
  }
  using Entry = detail::AccessService* (*)(const detail::AccessStart*);
  // Static, so the module is looked up once per process, and a failure is cached as well.
  static const std::expected<void*, std::string> entry =
      vesk::module_entry(detail::kAccessModule, detail::kAccessModuleEntry);
  if (!entry) {
    logger()->warn("accessibility unavailable: {}", entry.error());
    return;
  }
  start.application_name = options_.application_name;
  start.toolkit_version = "1.0";
  start.wake = options_.wake;
  start.stop_limit = options_.stop_limit;
  // `service_` takes ownership of the service the entry returns.
  service_.reset(reinterpret_cast<Entry>(*entry)(&start));
}

// Only SetValue carries data, the reader's value text.
void AccessLayer::run_requests(FrameLoop& loop) {
  if (!service_ || !builder_) return;
  for (const detail::AccessRequest& r : service_->take_requests()) {
    Widget* target = builder_->widget(r.node);
    if (!target) continue;  // gone with a rebuild since the reader looked
    ActionData data;
    if (r.action == AccessAction::SetValue) data.value = r.value;
    loop.perform_access_action(*target, r.action, data);
    // Forces a rebuild after this turn even if nothing was drawn.
    acted_ = true;
  }
}

// A service that has just become live always gets a first build.
void AccessLayer::after_turn(FrameLoop& loop, const Window& window, bool drew) {
  if (!started_) {
    if (drew) start();
    return;
  }
  if (!service_ || !service_->live()) {
    builder_.reset();  // a reader that comes later gets a fresh tree
    return;
  }
  const bool first = !builder_;
  if (first) builder_.emplace();
  // Later turns rebuild only when something was drawn or an action ran.
  if (!first && !drew && !acted_) return;
  acted_ = false;
  Widget* root = loop.root();
  if (!root) return;
  const WindowPlace place{Rect{0, 0, window.logical_width(), window.logical_height()}, window.screen_origin(),
                          window.scale_factor()};
  AccessTreeBuilder::Built built = builder_->build(*root, loop.focused(), place);
  service_->publish(std::move(built.snapshot), std::move(built.events));
}

}  // namespace vesk_ui
