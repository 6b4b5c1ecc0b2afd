#include "vesk/ui/toolkit.h"

#include <future>
#include <mutex>
#include <thread>

#include "vesk/core/module.h"
#include "vesk/ui/render_cairo.h"

namespace vesk_ui {
namespace {

using Loaded = std::expected<WindowToolkit*, std::string>;

Loaded load() {
  const auto entry = vesk::module_entry(kWindowModule, kWindowModuleEntry);
  if (!entry) return std::unexpected(entry.error());
  WindowToolkit* toolkit = reinterpret_cast<WindowToolkit* (*)()>(*entry)();
  if (!toolkit) return std::unexpected(std::string("the module ") + kWindowModule + " offers no toolkit");
  return toolkit;
}

// The one load of the process: started by `begin_loading_window_toolkit` on a thread of its own,
// or done by the first caller of `window_toolkit`. The thread is joined when the process ends.
struct Loader {
  std::mutex mutex;
  std::shared_future<Loaded> result;
  std::jthread thread;

  static Loader& get() {
    static Loader loader;
    return loader;
  }
};

}  // namespace

void begin_loading_window_toolkit() {
  Loader& l = Loader::get();
  std::lock_guard lock(l.mutex);
  if (l.result.valid()) return;
  std::promise<Loaded> promise;
  l.result = promise.get_future().share();
  l.thread = std::jthread([promise = std::move(promise)]() mutable {
    Loaded loaded = load();
    WindowToolkit* toolkit = loaded ? *loaded : nullptr;
    promise.set_value(std::move(loaded));
    // The first text needs the font configuration: build it here as well, while the launching
    // thread goes on with the window and the application.
    if (toolkit) toolkit->prepare_text();
  });
}

const std::expected<WindowToolkit*, std::string>& window_toolkit() {
  Loader& l = Loader::get();
  std::shared_future<Loaded> result;
  {
    std::lock_guard lock(l.mutex);
    if (!l.result.valid()) {
      std::promise<Loaded> here;
      here.set_value(load());
      l.result = here.get_future().share();
    }
    result = l.result;
  }
  // The value lives in the shared state, which the loader holds until the process ends.
  return result.get();
}

GradientCacheStats gradient_cache_stats() {
  const auto& toolkit = window_toolkit();
  return toolkit ? (*toolkit)->gradient_cache_stats() : GradientCacheStats{};
}

void clear_gradient_cache() {
  if (const auto& toolkit = window_toolkit()) (*toolkit)->clear_gradient_cache();
}

}  // namespace vesk_ui
