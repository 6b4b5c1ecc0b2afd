#pragma once
// The window's accessibility layer: the widgets' accessibility nodes published to the desktop's
// assistive technology (screen readers, magnifiers, automation) over AT-SPI.
//
// It costs nothing while no one listens. It starts after the first frame is on the screen and
// only looks: an accessibility bus named in the environment (AT_SPI_BUS_ADDRESS) is used at
// once; otherwise, when there is a session bus, the module orba-access.so (GIO) is opened and
// its thread asks the session bus whether assistive technology is on (org.a11y.Status, without
// starting its service) and keeps watching. Only while it is on is the accessibility bus
// joined and is a snapshot of the tree taken after each frame (vesk/ui/access_tree.h). Without a
// session bus nothing is loaded at all.
//
// What a reader asks (an action, the focus, a value) is done on the interface thread before the
// next frame, through the frame loop, as the matching input would do it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vesk/core/session_bus.h"
#include "vesk/ui/access_builder.h"

namespace vesk_ui {

class FrameLoop;
class Window;
namespace detail {
class AccessService;
}

// Names an accessibility bus to use without asking the session bus.
inline constexpr std::string_view kAccessBusEnv = "AT_SPI_BUS_ADDRESS";

class AccessLayer {
 public:
  struct Options {
    std::string application_name;
    // Wakes the window's loop from another thread.
    std::function<void()> wake;
    vesk::EnvLookup env = vesk::process_environment();
    std::chrono::milliseconds stop_limit{2000};
  };
  explicit AccessLayer(Options options);
  ~AccessLayer();
  AccessLayer(const AccessLayer&) = delete;
  AccessLayer& operator=(const AccessLayer&) = delete;

  // Before a frame: does what readers asked since the last turn.
  void run_requests(FrameLoop& loop);
  // After each turn of the window's loop (`drew`: a frame was shown). After the first frame,
  // starts looking for a reader; while one listens, publishes the tree when it may have changed.
  void after_turn(FrameLoop& loop, const Window& window, bool drew);

  // Whether a reader's bus is connected (tests and diagnostics).
  bool live() const;

 private:
  void start();

  Options options_;
  bool started_ = false;
  std::unique_ptr<detail::AccessService> service_;
  std::optional<AccessTreeBuilder> builder_;  // while live
  bool acted_ = false;                        // a request ran since the last snapshot
};

}  // namespace vesk_ui
