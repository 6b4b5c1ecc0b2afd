// Finding the session bus without starting one: the address from the environment, else the
// runtime folder's socket, else nothing; and "no bus" written so that no library autolaunches.

#include "vesk/core/session_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "tests/support/paths.h"

namespace {

// Builds a lookup from a fixed map, so session_bus_address can be tested without touching the
// process environment. A name missing from the map gives nullopt, which is distinct from a present
// but empty value.
vesk::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A listening socket at `path`, closed with the object.
struct UnixSocket {
  int fd = -1;
  explicit UnixSocket(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zero-initialised, and copying at most sizeof sun_path - 1 bytes keeps its
    // last byte as the terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // Binding creates the socket file at the path. On failure fd becomes -1, so the test's
    // ASSERT_GE catches it and the destructor does not close the descriptor again.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~UnixSocket() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(SessionBus, AddressFromTheEnvironmentOrTheRuntimeFolder) {
  orba_test::TempDir with_bus, without_bus;
  // The runtime folder's name contains a space, so the expected address shows it escaped as %20.
  std::filesystem::create_directory(with_bus / "run dir");
  const std::string runtime = (with_bus / "run dir").string();
  UnixSocket socket(runtime + "/bus");
  ASSERT_GE(socket.fd, 0);
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> address;
  };
  // An address in the environment wins, and "disabled:" means no bus even when a runtime socket
  // exists. An empty address counts as absent and falls back to the runtime folder. A relative
  // runtime folder is not used.
  const Case cases[] = {
      {"address given", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}},
       "unix:path=/run/user/1000/bus"},
      {"address wins over the runtime folder",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=x"}, {"XDG_RUNTIME_DIR", runtime}},
       "unix:abstract=x"},
      {"runtime folder with a bus socket (escaped)", {{"XDG_RUNTIME_DIR", runtime}},
       "unix:path=" + (with_bus.path().string()) + "/run%20dir/bus"},
      {"runtime folder without one", {{"XDG_RUNTIME_DIR", without_bus.path().string()}}, std::nullopt},
      {"relative runtime folder", {{"XDG_RUNTIME_DIR", "run"}}, std::nullopt},
      {"bus disabled", {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"XDG_RUNTIME_DIR", runtime}}, std::nullopt},
      {"empty address falls back", {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", runtime}},
       "unix:path=" + (with_bus.path().string()) + "/run%20dir/bus"},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vesk::session_bus_address(env_of(c.vars)), c.address);
  }
}

// This test changes the real process environment and unsets both variables at its end so that
// later tests start clean.
TEST(SessionBus, NoBusIsWrittenDownForEveryLibrary) {
  orba_test::TempDir empty;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", empty.path().c_str(), 1);
  // With no address and a runtime folder holding no socket, "disabled:" is written into the
  // environment. The no-argument call then finds no bus either.
  vesk::forbid_session_bus_autolaunch();
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
  EXPECT_FALSE(vesk::session_bus_address());

  // A bus that is there is left alone.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", 1);
  // When an address is already set, the call leaves it as it was.
  vesk::forbid_session_bus_autolaunch();
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/user/1000/bus");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
