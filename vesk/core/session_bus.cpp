/*
 * Finds the session bus from the environment: an explicit address unless it is the disabled
 * marker, else the runtime directory's bus file if it is a socket. A failed lookup logs once per
 * process. forbid_session_bus_autolaunch writes the marker when nothing is found.
 */
#include "vesk/core/session_bus.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>

#include "vesk/core/log.h"

namespace vesk {
namespace {

bool is_socket(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A path as a D-Bus address value: bytes outside [-0-9A-Za-z_/.\*] are %-escaped.
std::string escape_address_value(std::string_view path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    // The backslash test matches one backslash byte; every other byte, including any non-ASCII
    // one, is escaped.
    const bool plain = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                       c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
    if (plain) {
      out += c;
    } else {
      out += '%';
      // Each escaped byte becomes two lowercase hex digits: a space, 0x20, gives %20.
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::string> session_bus_address(const EnvLookup& env) {
  // An empty address falls through to the socket check, but the disabled marker answers nothing
  // without looking for a socket.
  if (auto address = env("DBUS_SESSION_BUS_ADDRESS"); address && !address->empty()) {
    if (*address != kNoSessionBus) return address;
  } else if (const auto runtime = env("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/')) {
    const std::string socket = *runtime + "/bus";
    if (is_socket(socket)) return "unix:path=" + escape_address_value(socket);
  }
  static std::atomic<bool> told{false};
  // exchange lets exactly one caller see false, so racing threads still log the line once.
  if (!told.exchange(true)) {
    log("vesk::session_bus")->debug("no session bus: features that need it are off");
  }
  return std::nullopt;
}

void forbid_session_bus_autolaunch() {
  // A found bus keeps its address; otherwise the marker is written, replacing an empty or
  // already-disabled value.
  if (session_bus_address()) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", std::string(kNoSessionBus).c_str(), 1);
}

}  // namespace vesk
