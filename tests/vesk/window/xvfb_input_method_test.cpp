// A real input method in a real window: IBus with an engine that composes (its table engine's
// CangJie, in which a letter starts a character and Space commits it), on a private session bus and a private
// X server, with real key presses from the X server's test extension. While no text field has
// the focus, a letter the engine would compose is a shortcut (the focused player's "k") and
// reaches the window as a key press; once a field has the focus, the same letter composes. The
// test's own Xlib is opened privately (test_xlib.h).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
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

using namespace std::chrono_literals;

constexpr const char* kTitle = "input method under Xvfb";
constexpr const char* kEngine = "table:cangjie-big";
constexpr const char* kBig = "\xE5\xA4\xA7";  // 大, CangJie's "k"

class InputMethod : public ::testing::Test {
 protected:
  void SetUp() override {
#if !ORBA_SDL2_STATIC
    ORBA_MISSING("SDL2's static archive (libSDL2.a): only there can the window say when its input method has the keys");
#endif
    if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
    if (!orba_test::program_runs({"dbus-run-session", "--version"}))
      ORBA_MISSING("dbus-run-session is not installed (package dbus)");
    if (!orba_test::program_runs({"ibus-daemon", "--version"})) ORBA_MISSING("ibus-daemon is not installed (package ibus)");
    if (!std::filesystem::exists("/usr/share/ibus-table/tables/cangjie-big.db"))
      ORBA_MISSING("IBus's CangJie table is not installed (packages ibus-table and ibus-table-cangjie-big)");
    if (!x_.load()) ORBA_MISSING("libX11 or libXtst (the X test extension) cannot be loaded");
    ASSERT_TRUE(server_.running());
    server_.use();
    folders_ = std::filesystem::temp_directory_path() / ("orba-input-method-" + std::to_string(::getpid()));
    for (const char* sub : {"config", "cache", "data"}) std::filesystem::create_directories(folders_ / sub);
    ::setenv("XDG_CONFIG_HOME", (folders_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folders_ / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folders_ / "data").c_str(), 1);
    ::unsetenv("XMODIFIERS");
    ::unsetenv("SDL_IM_MODULE");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // In a session of its own: what the bus starts for IBus ends with it, and signals nothing here.
    ibus_.emplace(std::vector<std::string>{"setsid", "dbus-run-session", "--", "sh", IBUS_SESSION_SCRIPT, kEngine});
    // The services the bus starts write to the same output: the script's lines are found among them.
    std::string session, ibus;
    while (ibus.empty()) {
      const auto line = ibus_->next_line(60s);
      ASSERT_TRUE(line && !line->starts_with("FAILED")) << "IBus did not start: " << line.value_or("(nothing)");
      if (line->starts_with("SESSION ")) session = line->substr(8);
      if (line->starts_with("IBUS ")) ibus = line->substr(5);
    }
    // SDL finds IBus by the address file the daemon wrote in the private folder (it would take
    // IBUS_ADDRESS for that file's name).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
    ::unsetenv("IBUS_ADDRESS");
    display_ = x_.open_display(server_.display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) x_.close_display(display_);
    ibus_.reset();
    std::error_code ignored;
    if (!folders_.empty()) std::filesystem::remove_all(folders_, ignored);
  }

  void press(KeySym sym) {
    const KeyCode code = x_.keysym_to_keycode(display_, sym);
    ASSERT_NE(code, 0) << "the X server's key map lacks a key the test presses";
    x_.fake_key(display_, code, True, 0);
    x_.fake_key(display_, code, False, 0);
    x_.sync(display_, False);
  }

  // What the window hands on (key presses and texts) until the closing key's press arrives (the
  // bound on waits only keeps a broken run from hanging).
  std::vector<std::string> seen_until(Window& window, NamedKey closing) {
    std::vector<std::string> seen;
    bool closed = false;
    for (int i = 0; i < 3000 && !closed; ++i) {
      std::vector<Event> events;
      WindowSignals signals;
      window.wait(10ms, events, signals);
      for (const Event& e : events) {
        if (const auto* typed = std::get_if<ev::TextInput>(&e.data)) seen.push_back("text " + typed->text);
        if (const auto* down = std::get_if<ev::KeyDown>(&e.data)) {
          if (down->key.is(closing)) {
            closed = true;
          } else if (const auto* text = std::get_if<std::string>(&down->key.value)) {
            seen.push_back("key " + *text);
          }
        }
      }
    }
    EXPECT_TRUE(closed) << "the closing key never arrived";
    return seen;
  }

  TestXlib x_;
  orba_test::Xvfb server_;
  std::filesystem::path folders_;
  std::optional<orba_test::ChildProcess> ibus_;
  Display* display_ = nullptr;
};

TEST_F(InputMethod, LettersComposeInAFieldAndAreShortcutsWithNoFieldFocused) {
  auto opened = open_until_shown(x_, display_, kTitle);
  ASSERT_TRUE(opened) << opened.error();
  auto& [window, xwindow] = *opened;
  ASSERT_NE(xwindow, 0u) << "the window never showed on the X server";
  x_.set_input_focus(display_, xwindow, RevertToParent, CurrentTime);
  x_.sync(display_, False);
  window->present(Scene{}, vesk::Color{0, 0, 0, 1});
  std::vector<Event> events;
  WindowSignals signals;
  window->wait(0ms, events, signals);  // after the first frame: the input method starts

  // A field has the focus: the engine is chosen for it, as the user would in IBus's menu. "k"
  // and Space compose the character, which arrives as text.
  window->set_text_input(Rect::from_origin_size(10, 10, 100, 20));
  window->wait(0ms, events, signals);
  ASSERT_TRUE(orba_test::program_runs({"ibus", "engine", kEngine})) << "the engine could not be chosen";
  press(XK_k);
  press(XK_space);
  press(XK_F1);
  std::vector<std::string> typed = seen_until(*window, NamedKey::F1);
  std::erase_if(typed, [](const std::string& s) { return !s.starts_with("text "); });
  ASSERT_EQ(typed, std::vector<std::string>{std::string("text ") + kBig}) << "the engine does not compose";

  // No field has the focus (the player has it, or nothing): "k" is a key press, and Escape after
  // it too.
  window->set_text_input(std::nullopt);
  press(XK_k);
  press(XK_Escape);
  press(XK_F1);
  const std::vector<std::string> shortcuts = seen_until(*window, NamedKey::F1);
  EXPECT_NE(std::find(shortcuts.begin(), shortcuts.end(), "key k"), shortcuts.end())
      << "the input method took the shortcut";
}

}  // namespace
}  // namespace vesk_ui
