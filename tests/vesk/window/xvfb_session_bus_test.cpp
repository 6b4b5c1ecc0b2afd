// What the window starts over the session bus, on a private bus with a fake screen saver and a
// fake IBus (fake_session_services) and a private X server: none of it before the first frame is
// shown (libdbus is not even loaded), all of it right after: the screen saver is inhibited over
// the bus, IBus gets its input context and the text area given before, and typed keys go through
// IBus as they would at once without the wait. A bus that accepts and never answers, met in that
// start, holds the window (a program of its own, watched from here) only a while.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/noise_child_process.h"
#include "tests/support/paths.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/window.h"

// After the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.
#include "tests/vesk/window/test_xlib.h"

namespace vesk_ui {
namespace {

constexpr const char* kTitle = "session bus under Xvfb";

using namespace std::chrono_literals;

// A bus that accepts every connection and never writes a byte to it (a stale address, a hung
// daemon): a listening socket whose connections are held open until it goes.
class SilentBus {
 public:
  explicit SilentBus(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, path.c_str(), sizeof at.sun_path - 1);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd_, 16) != 0) return;
    accepting_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int held = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (held >= 0) held_.push_back(held), ++accepted_;
      }
    });
  }
  ~SilentBus() {
    stop_ = true;
    if (accepting_.joinable()) accepting_.join();
    for (const int held : held_) ::close(held);
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  std::string address() const { return "unix:path=" + path_.string(); }
  // Whether some client has connected by then (the bound only keeps a broken run from hanging).
  bool connected_within(std::chrono::milliseconds bound) const {
    for (auto end = std::chrono::steady_clock::now() + bound; accepted_ == 0;) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;  // the accepting thread's alone until it is joined
  std::thread accepting_;
};

bool libdbus_loaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/libdbus-1.so") != std::string::npos) return true;
  }
  return false;
}

class SessionBus : public ::testing::Test {
 protected:
  void SetUp() override {
#if !ORBA_SDL2_STATIC
    ORBA_MISSING("SDL2's static archive (libSDL2.a): the window module links the shared libSDL2, which starts "
                 "its session bus services while it starts");
#endif
    if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
    if (machine_id().empty()) ORBA_MISSING("no D-Bus machine id (/etc/machine-id), by which IBus is found");
    if (!orba_test::program_runs({"dbus-run-session", "--version"}))
      ORBA_MISSING("dbus-run-session is not installed (package dbus)");
    if (!x_.load()) ORBA_MISSING("libX11 or libXtst (the X test extension) cannot be loaded");
    ASSERT_TRUE(server_.running());
    server_.use();
    services_.emplace(std::vector<std::string>{"dbus-run-session", "--", FAKE_SESSION_SERVICES});
    const auto ready = services_->next_line();
    ASSERT_TRUE(ready && ready->starts_with("ADDRESS ")) << "the fake services did not start";
    const std::string address = ready->substr(8);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // IBus is found through its address file, named after the machine and the display.
    config_ = std::filesystem::temp_directory_path() / ("orba-session-bus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config_ / "ibus" / "bus");
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    bus_address_ = address;
    tell_ibus_address(address);
    ::unsetenv("IBUS_ADDRESS");
    ::unsetenv("XMODIFIERS");
    ::unsetenv("SDL_IM_MODULE");
    ::unsetenv("SDL_VIDEO_ALLOW_SCREENSAVER");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    display_ = x_.open_display(server_.display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) x_.close_display(display_);
    std::error_code ignored;
    if (!config_.empty()) std::filesystem::remove_all(config_, ignored);
  }

  // IBus is found through its address file, named after the machine and the display.
  void tell_ibus_address(const std::string& address) {
    std::ofstream(config_ / "ibus" / "bus" / (machine_id() + "-unix-" + server_.display().substr(1)))
        << "IBUS_ADDRESS=" << address << "\nIBUS_DAEMON_PID=" << ::getpid() << "\n";
  }

  static std::string machine_id() {
    std::string id;
    for (const char* file : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
      std::ifstream in(file);
      if (in >> id) break;
    }
    return id;
  }

  // The services' calls until each of `wanted` has come (the bound only keeps a broken run from
  // hanging).
  std::vector<std::string> calls_until(std::set<std::string> wanted) {
    std::vector<std::string> calls;
    while (!wanted.empty()) {
      const auto line = services_->next_line();
      if (!line) break;
      calls.push_back(*line);
      std::erase_if(wanted, [&](const std::string& w) { return line->starts_with(w); });
    }
    EXPECT_TRUE(wanted.empty()) << "never called: " << *wanted.begin();
    return calls;
  }

  TestXlib x_;
  orba_test::Xvfb server_;
  std::optional<orba_test::ChildProcess> services_;
  std::filesystem::path config_;
  std::string bus_address_;  // the fake services' bus
  Display* display_ = nullptr;
};

TEST_F(SessionBus, StartsAfterTheFirstFrameWithTheScreenSaverAndIBus) {
  ASSERT_FALSE(libdbus_loaded()) << "libdbus is loaded before any window opened";
  auto opened = open_until_shown(x_, display_, kTitle);
  ASSERT_TRUE(opened) << opened.error();
  auto& [shown, xwindow] = *opened;
  auto& window = *shown;
  ASSERT_NE(xwindow, 0u) << "the window never showed on the X server";
  std::vector<Event> events;
  WindowSignals signals;
  x_.set_input_focus(display_, xwindow, RevertToParent, CurrentTime);
  x_.sync(display_, False);
  window.set_text_input(Rect::from_origin_size(10, 10, 100, 20));
  window.wait(std::chrono::milliseconds(0), events, signals);
  window.present(Scene{}, vesk::Color{0, 0, 0, 1});
  EXPECT_FALSE(libdbus_loaded()) << "SDL loaded libdbus before the first frame was shown";

  // The next look at events, after the first frame, starts them: the calls SDL waits on are
  // answered before it returns. IBus is told of the text area given before it started, in the
  // screen's coordinates.
  window.wait(std::chrono::milliseconds(0), events, signals);
  EXPECT_TRUE(libdbus_loaded());
  XWindowAttributes at{};
  ASSERT_TRUE(x_.get_window_attributes(display_, xwindow, &at));
  calls_until({"Inhibit ", "CreateInputContext",
               "SetCursorLocation 100x20 at " + std::to_string(at.x + 10) + "," + std::to_string(at.y + 10)});

  // A typed key goes to IBus first, which hands it back: it arrives as text.
  const KeyCode a = x_.keysym_to_keycode(display_, XK_a);
  ASSERT_NE(a, 0);
  x_.fake_key(display_, a, True, 0);
  x_.fake_key(display_, a, False, 0);
  x_.sync(display_, False);
  std::string text;
  for (int i = 0; i < 3000 && text.empty(); ++i) {
    events.clear();
    window.wait(std::chrono::milliseconds(10), events, signals);
    for (const Event& e : events) {
      if (const auto* typed = std::get_if<ev::TextInput>(&e.data)) text += typed->text;
    }
  }
  EXPECT_EQ(text, "a");
  calls_until({"ProcessKeyEvent " + std::to_string(XK_a)});
}

// A bus that accepts and never answers, where the window's late start meets one: as the session
// bus, or as IBus's own bus behind a session bus that answers. The window (the probe, a program of
// its own) gives that bus up after a while: a key typed meanwhile arrives, through the X input
// method, and SIGTERM closes it.
TEST_F(SessionBus, ABusThatNeverAnswersHoldsTheWindowOnlyAWhile) {
  constexpr const char* kProbeTitle = "window answer probe";
  const KeyCode a = x_.keysym_to_keycode(display_, XK_a);
  ASSERT_NE(a, 0);
  for (const bool session_silent : {true, false}) {
    SCOPED_TRACE(session_silent ? "the session bus is silent" : "IBus's bus is silent");
    SilentBus silent(config_ / "silent-bus");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", (session_silent ? silent.address() : bus_address_).c_str(), 1);
    tell_ibus_address(session_silent ? bus_address_ : silent.address());
    orba_test::ChildProcess probe({WINDOW_ANSWER_PROBE, kProbeTitle});
    ASSERT_EQ(probe.next_line(), "shown");
    // The start after the first frame has reached the silent bus (and, before the bound on such
    // a wait, would stay there).
    ASSERT_TRUE(silent.connected_within(20s)) << "the window never connected to the silent bus";
    ::Window xwindow = 0;
    for (int i = 0; i < 1000 && !xwindow; ++i) {
      xwindow = x_.shown_window(display_, kProbeTitle);
      if (!xwindow) std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(xwindow, 0u) << "the probe's window never showed";
    x_.set_input_focus(display_, xwindow, RevertToParent, CurrentTime);
    x_.fake_key(display_, a, True, 0);
    x_.fake_key(display_, a, False, 0);
    x_.sync(display_, False);
    EXPECT_EQ(probe.next_line(30s), "text a") << "the window does not answer input";
    const auto status = probe.signal_and_wait(SIGTERM, 20s);
    EXPECT_EQ(status, 0) << "the window does not close on SIGTERM";
    if (status) {
      EXPECT_EQ(probe.next_line(), "quit");
    }
  }
}

}  // namespace
}  // namespace vesk_ui
