// Orba as a screen reader meets it: the real program in a window on a private X server, the
// desktop's accessibility bus launcher and registry (Debian's at-spi2-core) on a private session
// bus, and a real client, pyatspi through Debian's Python (tests/src/app/access_client.py),
// asking what a reader asks and doing what a reader does. Keys are real key presses into the
// window (the X server's test extension).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/app/texts.h"
#include "src/screens/kit.h"
#include "src/screens/top_bar.h"
#include "src/screens/watch.h"
#include "tests/support/noise_child_process.h"
#include "tests/support/paths.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/window.h"

// After the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.
#include "tests/vesk/window/test_xlib.h"

namespace orba_test {
namespace {

// Only a broken run waits this long for an answer: each of the client's own waits ends as soon
// as what it waits for has happened.
constexpr std::chrono::minutes kAnswerBound{5};
constexpr const char* kPython = "/usr/bin/python3";
const std::string kHome = "Orba \u2014 Home";

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
  return out;
}

// Why the reader's side cannot run here, or nothing.
std::optional<std::string> reader_unavailable() {
  if (auto why = Xvfb::unavailable()) return why;
  if (!program_runs({"dbus-run-session", "--version"})) return "dbus-run-session is not installed (package dbus)";
  if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
    return "the accessibility bus launcher is not installed (package at-spi2-core)";
  if (!program_runs({kPython, "-c", "import pyatspi"})) return "pyatspi is not installed (package python3-pyatspi)";
  return std::nullopt;
}

struct DesktopOptions {
  bool assistive_technology_on = true;
  bool bus_in_environment = false;
  bool registry_refuses_once = false;  // see access_client.py
};

// One private desktop: an X server, a session bus with the accessibility bus launcher, Orba at
// Home, and the client; its folders in a temporary one.
class Desktop {
 public:
  explicit Desktop(DesktopOptions options) {
    server_.use();
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      const auto path = dir_ / var;
      std::filesystem::create_directories(path);
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
      ::setenv(var, path.c_str(), 1);
    }
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::vector<std::string> argv = {"dbus-run-session", "--", kPython,
                                     (source_dir() / "tests/src/app/access_client.py").string(), ORBA_BINARY};
    if (!options.assistive_technology_on) argv.push_back("--assistive-technology-off");
    if (options.bus_in_environment) argv.push_back("--bus-in-environment");
    if (options.registry_refuses_once) argv.push_back("--registry-refuses-once");
    client_.emplace(argv);
    const auto ready = client_->next_line(kAnswerBound);
    started_ = ready == "READY";
  }
  ~Desktop() {
    // The client ends Orba and the launcher when its input closes.
    if (client_) client_->stop(kAnswerBound);
  }

  bool started() const { return started_; }
  const Xvfb& server() const { return server_; }

  // The client's answer to `command`, without its closing "OK"; a failure is the test's.
  std::vector<std::string> ask(const std::string& command) {
    std::vector<std::string> lines;
    if (!client_->send_line(command)) {
      ADD_FAILURE() << "the client is gone before " << command;
      return lines;
    }
    for (;;) {
      const auto line = client_->next_line(kAnswerBound);
      if (!line) {
        ADD_FAILURE() << "no answer to " << command;
        return lines;
      }
      if (*line == "OK") return lines;
      if (line->starts_with("FAIL")) {
        ADD_FAILURE() << command << ": " << *line;
        return lines;
      }
      lines.push_back(*line);
    }
  }
  // The fields of the one line of the answer that starts with `tag`.
  std::vector<std::string> ask_one(const std::string& command, const std::string& tag) {
    for (const std::string& line : ask(command)) {
      if (line.starts_with(tag + "\t") || line.starts_with(tag + " ")) return fields(line);
    }
    ADD_FAILURE() << command << " gave no " << tag;
    return {};
  }

 private:
  Xvfb server_;
  TempDir dir_;
  std::optional<ChildProcess> client_;
  bool started_ = false;
};

struct Node {
  std::string role, name;
  std::vector<std::string> states, interfaces;
  bool has(const std::string& s) const { return std::ranges::find(states, s) != states.end(); }
  bool offers(const std::string& i) const { return std::ranges::find(interfaces, i) != interfaces.end(); }
};

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string f; std::getline(in, f, sep);) out.push_back(f);
  return out;
}

// Presses `keys` one after another in Orba's window, as a keyboard would, the window given the
// input focus first.
::testing::AssertionResult press_in_window(Desktop& d, std::initializer_list<KeySym> keys) {
  vesk_ui::TestXlib x;
  if (!x.load()) return ::testing::AssertionFailure() << "no Xlib";
  Display* display = x.open_display(d.server().display().c_str());
  if (display == nullptr) return ::testing::AssertionFailure() << "no X display";
  const ::Window window = x.shown_window(display, "Orba");
  if (window == 0) {
    x.close_display(display);
    return ::testing::AssertionFailure() << "Orba's window is not shown";
  }
  x.set_input_focus(display, window, RevertToParent, CurrentTime);
  for (const KeySym k : keys) {
    const KeyCode code = x.keysym_to_keycode(display, k);
    if (code == 0) {
      x.close_display(display);
      return ::testing::AssertionFailure() << "no key for keysym " << k;
    }
    x.fake_key(display, code, True, CurrentTime);
    x.fake_key(display, code, False, CurrentTime);
  }
  x.sync(display, False);
  x.close_display(display);
  return ::testing::AssertionSuccess();
}

std::vector<Node> tree(Desktop& d) {
  std::vector<Node> nodes;
  for (const std::string& line : d.ask("tree")) {
    if (line.starts_with("COUNT")) {
      // The walk a reader makes over Home, for the record (not a target checked here).
      ::testing::Test::RecordProperty("tree", line);
      std::printf("reader's walk: %s (nodes, wall ms, cpu ms)\n", line.c_str());
      continue;
    }
    const auto f = fields(line);
    if (f.size() < 5) continue;
    nodes.push_back({f[1], f[2], split(f[3], ','), split(f[4], ',')});
  }
  return nodes;
}

class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = reader_unavailable()) ORBA_MISSING(*why);
    if (!desktop) {
      desktop = std::make_unique<Desktop>(DesktopOptions{});
      ASSERT_TRUE(desktop->started()) << "the client did not start";
      const auto app = desktop->ask("app");
      ASSERT_FALSE(app.empty());
    }
    ASSERT_TRUE(desktop->started());
  }
  static void TearDownTestSuite() { desktop.reset(); }

  // Back to Home, as a reader goes there: the sidebar's Home button.
  static void go_home() {
    desktop->ask("act Home");
    desktop->ask("wait-frame " + kHome);
  }

  static std::unique_ptr<Desktop> desktop;
};
std::unique_ptr<Desktop> Access::desktop;

TEST_F(Access, ListedAsOrbaWithTheScreenAsItsWindow) {
  const auto lines = desktop->ask("app");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "APP Orba 1 application");
  EXPECT_EQ(fields(lines[1]), (std::vector<std::string>{"FRAME", "frame", kHome}));
  // Its extents are where the X server has the window.
  vesk_ui::TestXlib x;
  ASSERT_TRUE(x.load());
  Display* display = x.open_display(desktop->server().display().c_str());
  ASSERT_NE(display, nullptr);
  const ::Window window = x.shown_window(display, "Orba");
  XWindowAttributes at{};
  ASSERT_TRUE(window != 0 && x.get_window_attributes(display, window, &at));
  x.close_display(display);
  EXPECT_EQ(lines[2], "EXTENTS " + std::to_string(at.x) + " " + std::to_string(at.y) + " " + std::to_string(at.width) +
                          " " + std::to_string(at.height));
}

TEST_F(Access, HomeHasTheSearchFieldAndNamedButtons) {
  const auto nodes = tree(*desktop);
  const auto entry = std::ranges::find_if(nodes, [](const Node& n) { return n.role == "entry"; });
  ASSERT_NE(entry, nodes.end()) << "no entry on Home";
  EXPECT_EQ(entry->name, orba::kSearchPlaceholder);
  EXPECT_TRUE(entry->has("editable"));
  EXPECT_TRUE(entry->has("focusable"));
  EXPECT_TRUE(entry->offers("Text"));
  EXPECT_TRUE(entry->offers("EditableText"));
  std::vector<std::string> buttons;
  for (const Node& n : nodes) {
    if (n.role == "push button" && !n.name.empty() && n.has("showing") && n.offers("Action")) buttons.push_back(n.name);
  }
  EXPECT_GE(buttons.size(), 10u);
  EXPECT_NE(std::ranges::find(buttons, "Trending"), buttons.end());
  EXPECT_TRUE(std::ranges::any_of(nodes, [](const Node& n) { return n.role == "label" && !n.name.empty(); }));
}

// The field's text and caret as typed into the window, and a text set as a reader's editing
// command sets it.
TEST_F(Access, TheSearchFieldIsAnEditableEntry) {
  const std::string field(orba::kSearchPlaceholder);
  desktop->ask("mark");
  EXPECT_EQ(desktop->ask_one("act " + field, "ACTION"), (std::vector<std::string>{"ACTION", "focus"}));
  EXPECT_EQ(desktop->ask_one("wait-focus", "FOCUS"), (std::vector<std::string>{"FOCUS", "entry", field}));
  ASSERT_TRUE(press_in_window(*desktop, {XK_a, XK_b}));
  const auto typed = desktop->ask("wait-text " + field + "\tab");
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_EQ(fields(typed[0]), (std::vector<std::string>{"TEXT", "2", "2", "ab"}));
  // What was typed is told as inserted text (one piece, or one a key when frames came between).
  std::string inserted;
  for (const std::string& piece : fields(typed[1])) inserted += piece == "INSERTED" ? "" : piece;
  EXPECT_EQ(inserted, "ab");
  desktop->ask("set-text " + field + "\tcats");
  EXPECT_EQ(desktop->ask("wait-text " + field + "\tcats").at(0), "TEXT\t4\t4\tcats");
  desktop->ask("set-text " + field + "\t");
  desktop->ask("wait-text " + field + "\t");
}

TEST_F(Access, TheTrendingButtonsActionOpensTrending) {
  EXPECT_EQ(desktop->ask_one("act Trending", "ACTION"), (std::vector<std::string>{"ACTION", "click"}));
  // The window's node is renamed, and a reader is told so.
  EXPECT_EQ(desktop->ask_one("wait-frame Orba \u2014 Trending", "RENAMED"),
            (std::vector<std::string>{"RENAMED", "frame", "Orba \u2014 Trending"}));
  go_home();
}

TEST_F(Access, TabMovesTheFocusedState) {
  std::vector<std::vector<std::string>> reached;
  for (int i = 0; i < 2; ++i) {
    desktop->ask("mark");  // what came before is no answer to this key
    ASSERT_TRUE(press_in_window(*desktop, {XK_Tab}));
    // The reader is told where the focus went, and only that node says it is focused.
    const auto focus = desktop->ask_one("wait-focus", "FOCUS");
    ASSERT_EQ(focus.size(), 3u);
    std::vector<std::string> focused;
    for (const std::string& line : desktop->ask("focused")) focused.push_back(line);
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(fields(focused[0]), (std::vector<std::string>{"FOCUSED", focus[1], focus[2]}));
    reached.push_back(focus);
  }
  EXPECT_NE(reached[0], reached[1]) << "the second Tab moved on";
}

TEST_F(Access, ANoticeIsAnnouncedOnce) {
  // A video from Home, then its Share button: the link is copied and a notice says so.
  std::string card;
  for (const Node& n : tree(*desktop)) {
    if (n.role == "push button" && n.name.starts_with(orba::kOpenVideoLabel) && n.has("showing")) {
      card = n.name;
      break;
    }
  }
  ASSERT_FALSE(card.empty()) << "no video on Home";
  desktop->ask("act " + card);
  desktop->ask("act " + std::string(orba::kShare));  // once the video's page shows it
  const auto said = desktop->ask_one("wait-announcement", "ANNOUNCEMENT");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_TRUE(said[1].starts_with("Link copied: ")) << said[1];
  // Frames go on (the way Home renames the window) and the notice is not said again.
  go_home();
  EXPECT_EQ(desktop->ask_one("announcements", "COUNT"), (std::vector<std::string>{"COUNT 1"}));
}

// Without assistive technology on, Orba stays off the accessibility bus; turned on while Orba
// runs, it joins, as a screen reader started after it would find it.
TEST(AccessOff, JoinsWhenAssistiveTechnologyIsTurnedOn) {
  if (auto why = reader_unavailable()) ORBA_MISSING(*why);
  Desktop d({.assistive_technology_on = false});
  ASSERT_TRUE(d.started());
  vesk_ui::TestXlib x;
  ASSERT_TRUE(x.load());
  Display* display = x.open_display(d.server().display().c_str());
  ASSERT_NE(display, nullptr);
  // Orba looks right after its first frame: by the time its window is shown it has mostly
  // looked already (a check that can only miss a fault, never invent one).
  for (int i = 0; i < 3000 && x.shown_window(display, "Orba") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  x.close_display(display);
  EXPECT_EQ(d.ask_one("listed", "LISTED"), (std::vector<std::string>{"LISTED 0"}));
  d.ask("enable");
  const auto app = d.ask("app");
  ASSERT_FALSE(app.empty());
  EXPECT_EQ(fields(app[1]), (std::vector<std::string>{"FRAME", "frame", kHome}));
}

// A session that names its accessibility bus in the environment has one running already: Orba
// joins it without asking whether assistive technology is on.
TEST(AccessOff, ABusNamedInTheEnvironmentIsJoined) {
  if (auto why = reader_unavailable()) ORBA_MISSING(*why);
  Desktop d({.assistive_technology_on = false, .bus_in_environment = true});
  ASSERT_TRUE(d.started());
  const auto app = d.ask("app");
  ASSERT_EQ(app.size(), 3u);
  EXPECT_EQ(fields(app[1]), (std::vector<std::string>{"FRAME", "frame", kHome}));
}

// A registry that refuses Orba once (an error, not a call that never returns) does not keep it
// off the desktop for good: its next frame asks again.
TEST(AccessRegistry, ListedAfterTheRegistryRefusedOnce) {
  if (auto why = reader_unavailable()) ORBA_MISSING(*why);
  Desktop d({.registry_refuses_once = true});
  ASSERT_TRUE(d.started());  // Orba has been refused
  // A key that moves the focus, so that a frame is drawn after the refusal.
  ASSERT_TRUE(press_in_window(d, {XK_Tab}));
  const auto app = d.ask("app");
  ASSERT_EQ(app.size(), 3u);
  EXPECT_EQ(fields(app[1]), (std::vector<std::string>{"FRAME", "frame", kHome}));
}

}  // namespace
}  // namespace orba_test
