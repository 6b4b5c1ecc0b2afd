#pragma once
// Between the accessibility layer (vesk/ui/access_layer.h) and its bus side in the module
// orba-access.so (vesk/ui/atspi/atspi_bus.cpp), which speaks AT-SPI over GDBus on a thread of
// its own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vesk/ui/access.h"
#include "vesk/ui/access_tree.h"

namespace vesk_ui::detail {

inline constexpr const char* kAccessModule = "orba-access.so";
inline constexpr const char* kAccessModuleEntry = "orba_access_service";

// What a reader asked of a node, done on the interface thread the next time it looks.
struct AccessRequest {
  AccessId node = 0;
  AccessAction action = AccessAction::Click;
  // SetValue: the new value (a field's text, a number for a range).
  std::string value;
  bool operator==(const AccessRequest&) const = default;
};

// At most this many requests wait; more are dropped until the interface thread takes them.
inline constexpr std::size_t kAccessRequestLimit = 64;

class AccessService {
 public:
  virtual ~AccessService() = default;
  // Whether a reader's bus is connected and the window's tree is wanted.
  virtual bool live() const = 0;
  // The newest snapshot and what changed since the one before, told to readers in order.
  virtual void publish(std::shared_ptr<const AccessSnapshot> snapshot, std::vector<AccessEvent> events) = 0;
  virtual std::vector<AccessRequest> take_requests() = 0;
};

struct AccessStart {
  // The session bus, where org.a11y.Status says whether assistive technology is on.
  std::string session_address;
  // The accessibility bus, when the environment names it: used at once, nothing is asked.
  std::string bus_address;
  std::string application_name;
  std::string toolkit_version;
  // Called from the bus thread: the layer went live or off, or a request waits.
  std::function<void()> wake;
  std::chrono::milliseconds stop_limit{2000};
};

}  // namespace vesk_ui::detail
