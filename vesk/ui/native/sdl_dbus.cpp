// SDL's connections to a D-Bus bus, each given a deadline (see cmake/sdl2_static.cmake).
//
// SDL connects to the session bus (and the system bus) when its bus services start, after the
// first frame (sdl_static.h), and to IBus's own bus when its input method starts. libdbus's
// connect then says hello to the bus and waits for the answer with no limit at all while the
// bus has not yet authenticated the connection: a bus that accepts and never answers (a stale
// address, a hung daemon) would hold the thread that runs the window for good, deaf to input and
// to SIGTERM. SDL looks its libdbus functions up through a stand-in here, which hands it, for
// the two that connect, versions that give the bus `kBusAnswerWithin` to answer. A bus that does
// not is given up for the run, as SDL gives up one that refuses: its input method and the screen
// saver's suspension over it stay off (the X input method and the X server's screen saver
// extension serve instead).

#include <dbus/dbus.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "vesk/core/log.h"
#include "vesk/core/session_bus.h"

namespace vesk_ui::native {
namespace {

// Long enough for a busy bus (an answer takes a millisecond), short enough that a silent one
// holds the window up only once, briefly.
constexpr std::chrono::milliseconds kBusAnswerWithin{2000};

// Where the system bus is when the environment does not say.
constexpr const char* kSystemBusDefault = "unix:path=/var/run/dbus/system_bus_socket";

// The libdbus functions the bounded connect needs, from the libdbus SDL loaded (SDL loads and
// unloads it with each start and quit, so they are looked up again each time SDL loads it).
struct Dbus {
  decltype(&dbus_bus_get_private) bus_get_private = nullptr;
  decltype(&dbus_bus_register) bus_register = nullptr;
  decltype(&dbus_bus_get_unique_name) bus_get_unique_name = nullptr;
  decltype(&dbus_bus_set_unique_name) bus_set_unique_name = nullptr;
  decltype(&dbus_connection_open_private) open_private = nullptr;
  decltype(&dbus_connection_close) close = nullptr;
  decltype(&dbus_connection_unref) unref = nullptr;
  decltype(&dbus_connection_set_exit_on_disconnect) set_exit_on_disconnect = nullptr;
  decltype(&dbus_connection_send_with_reply) send_with_reply = nullptr;
  decltype(&dbus_connection_read_write_dispatch) read_write_dispatch = nullptr;
  decltype(&dbus_message_new_method_call) new_method_call = nullptr;
  decltype(&dbus_message_unref) message_unref = nullptr;
  decltype(&dbus_message_get_args) get_args = nullptr;
  decltype(&dbus_pending_call_get_completed) pending_completed = nullptr;
  decltype(&dbus_pending_call_steal_reply) pending_steal_reply = nullptr;
  decltype(&dbus_pending_call_cancel) pending_cancel = nullptr;
  decltype(&dbus_pending_call_unref) pending_unref = nullptr;
  decltype(&dbus_set_error_from_message) set_error_from_message = nullptr;
  decltype(&dbus_set_error) set_error = nullptr;
  decltype(&dbus_error_init) error_init = nullptr;
  decltype(&dbus_error_free) error_free = nullptr;
  decltype(&dbus_error_has_name) error_has_name = nullptr;
  decltype(&dbus_error_is_set) error_is_set = nullptr;
  bool complete = false;
};

Dbus dbus;

void look_up(void* handle) {
  Dbus d;
  const auto find = [handle](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(SDL_LoadFunction(handle, name));
    return slot != nullptr;
  };
  d.complete = find(d.bus_get_private, "dbus_bus_get_private") && find(d.bus_register, "dbus_bus_register") &&
               find(d.bus_get_unique_name, "dbus_bus_get_unique_name") &&
               find(d.bus_set_unique_name, "dbus_bus_set_unique_name") &&
               find(d.open_private, "dbus_connection_open_private") && find(d.close, "dbus_connection_close") &&
               find(d.unref, "dbus_connection_unref") &&
               find(d.set_exit_on_disconnect, "dbus_connection_set_exit_on_disconnect") &&
               find(d.send_with_reply, "dbus_connection_send_with_reply") &&
               find(d.read_write_dispatch, "dbus_connection_read_write_dispatch") &&
               find(d.new_method_call, "dbus_message_new_method_call") &&
               find(d.message_unref, "dbus_message_unref") && find(d.get_args, "dbus_message_get_args") &&
               find(d.pending_completed, "dbus_pending_call_get_completed") &&
               find(d.pending_steal_reply, "dbus_pending_call_steal_reply") &&
               find(d.pending_cancel, "dbus_pending_call_cancel") && find(d.pending_unref, "dbus_pending_call_unref") &&
               find(d.set_error_from_message, "dbus_set_error_from_message") && find(d.set_error, "dbus_set_error") &&
               find(d.error_init, "dbus_error_init") && find(d.error_free, "dbus_error_free") &&
               find(d.error_has_name, "dbus_error_has_name") && find(d.error_is_set, "dbus_error_is_set");
  dbus = d;
}

// The bus's answer to the hello, waited for until the deadline: the connection's unique name.
// Nothing, with `error` set, when the bus refused, went away or did not answer in time. (`error`
// is set once at most: libdbus ends the process on a second setting.)
std::optional<std::string> hello_within(DBusConnection* connection, DBusError* error,
                                        std::chrono::steady_clock::time_point deadline) {
  DBusMessage* hello = dbus.new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  DBusPendingCall* pending = nullptr;
  const int limit_ms = static_cast<int>(kBusAnswerWithin.count());
  if (!hello || !dbus.send_with_reply(connection, hello, &pending, limit_ms) || !pending) {
    if (hello) dbus.message_unref(hello);
    dbus.set_error(error, DBUS_ERROR_DISCONNECTED, "the bus's connection could not send its hello");
    return std::nullopt;
  }
  dbus.message_unref(hello);
  // Each turn waits for the bus at most until the deadline, unlike libdbus's own wait for a
  // reply, which has no limit before the bus has authenticated the connection.
  bool connected = true;
  while (connected && !dbus.pending_completed(pending)) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    connected = dbus.read_write_dispatch(connection, static_cast<int>(left.count()) + 1);
  }
  if (!dbus.pending_completed(pending)) {
    dbus.pending_cancel(pending);
    dbus.pending_unref(pending);
    if (connected) dbus.set_error(error, DBUS_ERROR_TIMEOUT, "the bus did not answer within %d ms", limit_ms);
    else dbus.set_error(error, DBUS_ERROR_DISCONNECTED, "the bus closed the connection before it answered");
    return std::nullopt;
  }
  DBusMessage* reply = dbus.pending_steal_reply(pending);
  dbus.pending_unref(pending);
  std::optional<std::string> name;
  const char* given = nullptr;
  if (reply && !dbus.set_error_from_message(error, reply) &&
      dbus.get_args(reply, error, DBUS_TYPE_STRING, &given, DBUS_TYPE_INVALID) && given) {
    name = given;
  } else if (!reply) {
    dbus.set_error(error, DBUS_ERROR_NO_REPLY, "the bus gave no answer to the hello");
  }
  if (reply) dbus.message_unref(reply);
  return name;
}

// Registers the connection on its bus, as dbus_bus_register does; false with `error` set when
// that fails (SDL reads only the error).
bool register_within(DBusConnection* connection, DBusError* error) {
  if (dbus.bus_get_unique_name(connection)) return true;  // registered already, as libdbus allows
  const auto name = hello_within(connection, error, std::chrono::steady_clock::now() + kBusAnswerWithin);
  if (name && dbus.bus_set_unique_name(connection, name->c_str())) return true;
  if (error && !dbus.error_is_set(error)) {
    dbus.set_error(error, DBUS_ERROR_NO_MEMORY, "the bus's name could not be kept");
  }
  return false;
}

std::optional<std::string> bus_address(DBusBusType type) {
  if (type == DBUS_BUS_SESSION) return vesk::session_bus_address();
  const char* system = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return std::string(system && *system ? system : kSystemBusDefault);
}

void tell_given_up(std::string_view which, const DBusError* error) {
  if (error && dbus.error_has_name(error, DBUS_ERROR_TIMEOUT)) {
    vesk::log("vesk::ui")->warn("the {} did not answer within {} ms; what the window asks of it (an input method, "
                                "suspending the screen saver) is done without it",
                                which, kBusAnswerWithin.count());
  }
}

// What SDL calls for dbus_bus_get_private: a private connection to the session or system bus,
// registered on it within the deadline.
DBusConnection* bus_get_private_within(DBusBusType type, DBusError* error) {
  if (type != DBUS_BUS_SESSION && type != DBUS_BUS_SYSTEM) return dbus.bus_get_private(type, error);
  const auto address = bus_address(type);
  if (!address) {
    dbus.set_error(error, DBUS_ERROR_FILE_NOT_FOUND, "there is no session bus");
    return nullptr;
  }
  DBusConnection* connection = dbus.open_private(address->c_str(), error);
  if (!connection) return nullptr;
  if (!register_within(connection, error)) {
    tell_given_up(type == DBUS_BUS_SESSION ? "session bus" : "system bus", error);
    dbus.close(connection);
    dbus.unref(connection);
    return nullptr;
  }
  // As libdbus sets a bus connection; SDL turns it off.
  dbus.set_exit_on_disconnect(connection, TRUE);
  return connection;
}

// What SDL calls for dbus_bus_register (on the connection to IBus's own bus).
dbus_bool_t bus_register_within(DBusConnection* connection, DBusError* error) {
  DBusError local;
  if (!error) {
    dbus.error_init(&local);
    error = &local;
  }
  const bool registered = register_within(connection, error);
  if (!registered) tell_given_up("input method's bus", error);
  if (error == &local) dbus.error_free(&local);
  return registered ? TRUE : FALSE;
}

}  // namespace
}  // namespace vesk_ui::native

// SDL_dbus.o's SDL_LoadFunction, as the copy of SDL's archive names it.
extern "C" __attribute__((visibility("hidden"))) void* vesk_sdl_dbus_load_function(void* handle, const char* name) {
  using namespace vesk_ui::native;
  const std::string_view wanted = name ? name : "";
  if (wanted == "dbus_bus_get_private" || wanted == "dbus_bus_register") {
    look_up(handle);
    // Without every function the bounded connect needs (which every libdbus since 1.0 has), SDL
    // gets libdbus's own.
    if (dbus.complete) {
      return wanted == "dbus_bus_get_private" ? reinterpret_cast<void*>(&bus_get_private_within)
                                              : reinterpret_cast<void*>(&bus_register_within);
    }
  }
  return SDL_LoadFunction(handle, name);
}
