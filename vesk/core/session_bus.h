#pragma once
// Whether the user's D-Bus session bus is there, decided without starting one. D-Bus clients
// left to themselves autolaunch a bus (`dbus-launch`) when none is found, which costs start-up
// time and leaves a daemon behind. Features that need the bus (the Secret portal, media keys)
// ask here first and stay off without it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Reads one environment variable.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

// What clients write for "no bus": they neither connect nor autolaunch.
inline constexpr std::string_view kNoSessionBus = "disabled:";

// The session bus's address: DBUS_SESSION_BUS_ADDRESS when set, else the socket
// $XDG_RUNTIME_DIR/bus when it exists; nothing otherwise (one DEBUG line the first time).
std::optional<std::string> session_bus_address(const EnvLookup& env = process_environment());

// When there is no session bus, sets DBUS_SESSION_BUS_ADDRESS to "disabled:" for this process
// (and its children), so that no library it loads autolaunches one. Call it on the main thread
// before other threads start, as it changes the environment.
void forbid_session_bus_autolaunch();

}  // namespace vesk
