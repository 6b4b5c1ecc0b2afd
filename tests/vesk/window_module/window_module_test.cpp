// Which window module a start opens: on an X display the one whose SDL has no Wayland or console
// driver, so that none of their libraries is mapped; elsewhere, and where no X server answers,
// the full one, which fails as it always has when nothing answers at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/run_program.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/toolkit.h"
#include "vesk/ui/window.h"

namespace {

using vesk_ui::kWindowModule;
using vesk_ui::kWindowX11Module;

TEST(WindowModule, ChosenFromTheDisplayAndTheVideoDriver) {
  struct Case {
    std::optional<std::string_view> display, driver;
    std::string_view module;
  } cases[] = {
      {std::nullopt, std::nullopt, kWindowModule},
      {"", std::nullopt, kWindowModule},  // set but empty: no display
      {std::nullopt, "x11", kWindowModule},
      {"", "x11", kWindowModule},
      {":0", std::nullopt, kWindowX11Module},
      {":0", "", kWindowX11Module},  // SDL takes an empty driver name as none
      {"localhost:10.0", "x11", kWindowX11Module},
      {":0", "X11", kWindowX11Module},  // SDL matches names regardless of case
      {":0", "x1", kWindowModule},
      {":0", "x111", kWindowModule},
      {":0", "wayland", kWindowModule},
      {":0", "KMSDRM", kWindowModule},
      {":0", "offscreen", kWindowModule},
      {":0", "x11,wayland", kWindowModule},  // a list SDL tries in turn
      {":0", "wayland,x11", kWindowModule},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vesk_ui::window_module_for(c.display, c.driver), c.module)
        << "DISPLAY " << c.display.value_or("(unset)") << " SDL_VIDEODRIVER " << c.driver.value_or("(unset)");
  }
}

struct Probe {
  std::string outcome;  // "opened" or "failed: …"
  std::string module;
  std::string quit;
  std::vector<std::string> mapped;

  bool maps(std::string_view prefix) const {
    for (const auto& file : mapped) {
      if (file.starts_with(prefix)) return true;
    }
    return false;
  }
};

// Runs the probe with DISPLAY and SDL_VIDEODRIVER as given (nothing: unset), no Wayland display
// and a runtime folder with no compositor's socket in it.
Probe run_probe(const std::optional<std::string>& display, const std::optional<std::string>& driver) {
  const orba_test::TempDir runtime;
  std::vector<std::string> args = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                                   "XDG_RUNTIME_DIR=" + runtime.path().string()};
  if (display) args.push_back("DISPLAY=" + *display);
  if (driver) args.push_back("SDL_VIDEODRIVER=" + *driver);
  args.push_back(WINDOW_MODULE_PROBE);
  const orba_test::RunResult ran = orba_test::run_program(args);
  EXPECT_EQ(ran.status, 0) << ran.out;
  Probe probe;
  std::size_t start = 0;
  while (start < ran.out.size()) {
    const auto end = ran.out.find('\n', start);
    const std::string line = ran.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? ran.out.size() : end + 1;
    if (line == "opened" || line.starts_with("failed: ")) probe.outcome = line;
    else if (line.starts_with("module: ")) probe.module = line.substr(8);
    else if (line.starts_with("quit: ")) probe.quit = line.substr(6);
    else if (line.starts_with("mapped: ")) probe.mapped.push_back(line.substr(8));
  }
  return probe;
}

std::string unanswered_display() {
  for (int n = 901;; ++n) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
  }
}

// What SDL's Wayland and console drivers link, and nothing SDL's X11 driver needs.
constexpr const char* kWaylandAndConsoleLibraries[] = {"libwayland-client.so", "libwayland-cursor.so",
                                                       "libwayland-egl.so",    "libwayland-server.so",
                                                       "libxkbcommon.so",      "libdecor-0.so",
                                                       "libgbm.so",            "libdrm.so"};

TEST(WindowModule, AnXDisplayMapsNoneOfWhatWaylandAndTheConsoleNeed) {
#if !ORBA_WINDOW_X11_MODULE
  ORBA_MISSING("the X11-only window module (it is built from SDL2's static archive, libsdl2-dev)");
#endif
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  const orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  struct Case {
    std::optional<std::string> driver;
    std::string_view module;
  } cases[] = {
      {std::nullopt, kWindowX11Module},
      {"x11", kWindowX11Module},
      // Asked for drivers in turn: the full module, whose SDL tries Wayland (no compositor here)
      // and then takes X11.
      {"wayland,x11", kWindowModule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SDL_VIDEODRIVER " + c.driver.value_or("(unset)"));
    const Probe probe = run_probe(server.display(), c.driver);
    EXPECT_EQ(probe.outcome, "opened");
    EXPECT_EQ(probe.module, c.module);
    // Events pushed through the SDL that tests and probes reach are the window's own.
    EXPECT_EQ(probe.quit, "arrived");
    EXPECT_TRUE(probe.maps(std::string(c.module)));
    EXPECT_TRUE(probe.maps("libX11.so"));
    const bool x11_only = c.module == kWindowX11Module;
    EXPECT_NE(probe.maps(kWindowModule), x11_only);
    EXPECT_EQ(probe.maps(kWindowX11Module), x11_only);
    if (x11_only) {
      for (const char* library : kWaylandAndConsoleLibraries) EXPECT_FALSE(probe.maps(library)) << library << " is mapped";
    } else {
      // The full module still has them (this is what the X11-only one saves).
      EXPECT_TRUE(probe.maps("libwayland-client.so"));
    }
  }
}

// A display named that no server answers, and no Wayland compositor: the X11-only module's SDL
// does not start, the full module's is tried too, and the error is the one a start with the full
// module alone gives.
TEST(WindowModule, WhereNoXServerAnswersTheFullModuleTriesAndFailsAsBefore) {
#if !ORBA_WINDOW_X11_MODULE
  ORBA_MISSING("the X11-only window module (it is built from SDL2's static archive, libsdl2-dev)");
#endif
  const Probe unanswered = run_probe(unanswered_display(), std::nullopt);
  // No display at all: the full module from the start.
  const Probe none = run_probe(std::nullopt, std::nullopt);
  EXPECT_EQ(none.module, kWindowModule);
  EXPECT_FALSE(none.maps(kWindowX11Module));
  EXPECT_TRUE(none.outcome.starts_with("failed: " + std::string(vesk_ui::kVideoStartFailed))) << none.outcome;
  EXPECT_EQ(unanswered.outcome, none.outcome);
  EXPECT_EQ(unanswered.module, kWindowModule);
  EXPECT_TRUE(unanswered.maps(kWindowX11Module));
  EXPECT_TRUE(unanswered.maps(kWindowModule));
  EXPECT_EQ(unanswered.quit, "");
}

}  // namespace
