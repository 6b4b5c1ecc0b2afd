// The launcher's argument handling: which factory runs, absent versus empty values, the window
// size, and the errors with their debug forms. Errors come before any window is opened.

#include "vesk/ui/launch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scoped_env.h"

namespace vesk_ui::launch {
namespace {

// Options declared as flags, which take no value, so "--narrow=yes" fails. As the cases below
// show, any of them on the command line selects the launch factory.
const std::vector<std::string> kFlags = {"--narrow", "--palette", "--play-demo", "--empty", "--loading", "--device-sync"};
// Options that take a value, given either as a separate argument or after '='. A following
// argument that is itself an option ("--route --narrow") does not count as the value.
const std::vector<std::string> kValues = {"--route", "--palette-query"};

// A local X display that no server listens on.
std::string unanswered_display() {
  // Counts up from display 901 until no socket file exists under /tmp/.X11-unix for that number.
  // The returned name, such as ":901", then has no local X server behind it; the loop has no upper
  // bound.
  for (int n = 901;; ++n) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
  }
}

// Takes the arguments by value so it can prepend a program name before handing the full list to
// parse_args with kFlags and kValues.
std::expected<LaunchArgs, LaunchError> parse(std::vector<std::string> args) {
  // Puts a program name first, as argv holds it, so each case lists only the options.
  args.insert(args.begin(), "orba");
  return parse_args(args, kFlags, kValues);
}

// Command lines that must parse. "--window-size" and "--ui-scale" are read but do not pick the
// launch factory, while any option from kFlags or kValues does.
TEST(LaunchArgs, FactoryChoiceValuesAndSize) {
  struct Case {
    std::vector<std::string> args;
    bool launch_factory;
    // nullopt means the option is absent, and "" means present with an empty value; both spellings
    // of --palette-query must give "".
    std::optional<std::string> route;
    std::optional<std::string> query;
    // Accepts "x" or "X" between width and height.
    std::optional<WindowSize> size;
  };
  const Case cases[] = {
      {{}, false, std::nullopt, std::nullopt, std::nullopt},
      {{"--window-size", "900x700"}, false, std::nullopt, std::nullopt, WindowSize{900, 700}},
      {{"--ui-scale=1.5"}, false, std::nullopt, std::nullopt, std::nullopt},
      {{"--narrow"}, true, std::nullopt, std::nullopt, std::nullopt},
      {{"--route", "search:cats"}, true, "search:cats", std::nullopt, std::nullopt},
      {{"--route=watch:abc", "--window-size=560X800"}, true, "watch:abc", std::nullopt, WindowSize{560, 800}},
      {{"--palette-query="}, true, std::nullopt, "", std::nullopt},
      {{"--palette-query", ""}, true, std::nullopt, "", std::nullopt},
      {{"--route=a", "--route=b"}, true, "b", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Prints the arguments so a failing expectation names its case.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto a = parse(c.args);
    // On failure the error's debug form is printed, and the whole test stops, since ASSERT returns
    // from the test body.
    ASSERT_TRUE(a) << a.error().debug();
    EXPECT_EQ(a->any_declared(), c.launch_factory);
    // When an option repeats, the last value wins: "--route=a --route=b" gives "b".
    EXPECT_EQ(a->value("--route"), c.route);
    EXPECT_EQ(a->value("--palette-query"), c.query);
    EXPECT_EQ(a->window_size(), c.size);
  }
  // has() is true only for options given. A declared flag left out ("--empty") and
  // "--window-size", which is not in kFlags, both give false.
  const auto a = parse({"--narrow", "--loading"});
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->has("--narrow"));
  EXPECT_TRUE(a->has("--loading"));
  EXPECT_FALSE(a->has("--empty"));
  EXPECT_FALSE(a->has("--window-size"));
  // The scale's value may also come as a separate argument; "2" parses to 2.0f.
  EXPECT_EQ(parse({"--ui-scale", "2"})->ui_scale(), 2.0f);
}

// Each command line must fail with a debug() text naming the error kind and the offending argument
// exactly, plus a non-empty message().
TEST(LaunchArgs, ErrorsWithTheirDebugForms) {
  struct Case {
    std::vector<std::string> args;
    std::string debug;
  };
  // A width of 0, 99999 or -1, or three parts, makes the size malformed. "--rout=x" is reported by
  // the name before the '='.
  const Case cases[] = {
      {{"--window-size", "1280"}, R"(MalformedWindowSize { value: "1280" })"},
      {{"--window-size=0x800"}, R"(MalformedWindowSize { value: "0x800" })"},
      {{"--window-size=99999x800"}, R"(MalformedWindowSize { value: "99999x800" })"},
      {{"--window-size=-1x800"}, R"(MalformedWindowSize { value: "-1x800" })"},
      {{"--window-size=1280x800x2"}, R"(MalformedWindowSize { value: "1280x800x2" })"},
      {{"--route"}, R"(MissingValue { option: "--route" })"},
      {{"--route", "--narrow"}, R"(MissingValue { option: "--route" })"},
      {{"--window-size"}, R"(MissingValue { option: "--window-size" })"},
      {{"--bogus"}, R"(UnknownOption { option: "--bogus" })"},
      {{"--rout=x"}, R"(UnknownOption { option: "--rout" })"},
      {{"--narrow=yes"}, R"(UnexpectedValue { flag: "--narrow" })"},
      {{"stray"}, R"(UnexpectedArgument { argument: "stray" })"},
      {{"--ui-scale=big"}, R"(MalformedUiScale { value: "big" })"},
      {{"--ui-scale=9"}, R"(MalformedUiScale { value: "9" })"},
      {{"--bad\xff"}, "UnknownOption { option: \"--bad\xef\xbf\xbd\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto a = parse(c.args);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().debug(), c.debug);
    EXPECT_FALSE(a.error().message().empty());
  }
}

// The document each start opens: a start by the launch factory opens the one of its own when
// the description has an opener for it (what a demo does stays apart from the user's); every
// other start opens the application's.
TEST(LaunchArgs, EachFactoryOpensItsDocument) {
  std::vector<std::string> opened;
  // Each call records "<opener name> <id>", so a case sees which opener ran and for which
  // application id.
  const auto opener = [&opened](std::string name) -> DocumentOpener {
    return [&opened, name](std::string_view id) -> std::expected<std::unique_ptr<SharedDocument>, std::string> {
      opened.push_back(name + " " + std::string(id));
      // The error is not inspected; the cases look only at which opener was called.
      return std::unexpected("unused");
    };
  };
  struct Case {
    std::vector<std::string> args;
    bool own_opener;
    bool app_factory;
    bool launch_factory;  // builds the application
    std::string opens;
  };
  // The fourth case falls back to the application's opener when the launch factory has none. The
  // fifth uses the launch factory with no options because make_app is unset.
  const Case cases[] = {
      {{}, true, true, false, "app dev.vesk.test"},
      {{"--window-size", "900x700"}, true, true, false, "app dev.vesk.test"},
      {{"--route", "home"}, true, true, true, "launched dev.vesk.test"},
      {{"--narrow"}, false, true, true, "app dev.vesk.test"},
      {{}, true, false, true, "launched dev.vesk.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.own_opener ? "" : " no opener of its own") +
                 (c.app_factory ? "" : " no application factory"));
    LaunchDescription d;
    d.application_id = "dev.vesk.test";
    if (c.app_factory) d.make_app = [] { return std::unique_ptr<Widget>(); };
    d.make_launched_app = [](const LaunchArgs&) -> std::expected<std::unique_ptr<Widget>, std::string> {
      return std::unique_ptr<Widget>();
    };
    d.open_document = opener("app");
    if (c.own_opener) d.open_launched_document = opener("launched");
    const auto a = parse(c.args);
    ASSERT_TRUE(a);
    EXPECT_EQ(uses_launch_factory(d, *a), c.launch_factory);
    // Cleared just before opening, so expecting a one-element vector shows that exactly one opener
    // ran for this case.
    opened.clear();
    EXPECT_TRUE(open_document_for(d, *a));
    EXPECT_EQ(opened, std::vector<std::string>{c.opens});
  }
}

// Without a window system the launcher says so and builds nothing: neither DISPLAY nor
// WAYLAND_DISPLAY set, or SDL's video system refusing to start. A malformed command line is
// reported before anything is opened.
TEST(Launch, FailuresReachTheCaller) {
  // Counted across every failing run and summed at the end, so any build, action registration or
  // document open is caught.
  int built = 0, registered = 0, opened = 0;
  LaunchDescription d;
  d.application_id = "dev.vesk.test";
  d.title = "Test";
  d.make_app = [&built]() -> std::unique_ptr<Widget> {
    ++built;
    return nullptr;
  };
  d.register_actions = [&registered](App&) { ++registered; };
  d.open_document = [&opened](std::string_view) -> std::expected<std::unique_ptr<SharedDocument>, std::string> {
    ++opened;
    return std::unexpected("unused");
  };
  // Only DISPLAY answers, with an empty string; WAYLAND_DISPLAY and every other name read as
  // unset.
  const EnvReader no_display = [](std::string_view name) -> std::optional<std::string> {
    if (name == "DISPLAY") return "";  // set but empty counts as unset
    return std::nullopt;
  };
  const auto headless = run_with(d, {"orba"}, no_display);
  ASSERT_FALSE(headless);
  const auto* none = std::get_if<LaunchError::NoDisplay>(&headless.error().kind);
  ASSERT_NE(none, nullptr) << headless.error().debug();
  EXPECT_EQ(none->message,
            "Test needs a graphical session, and neither DISPLAY nor WAYLAND_DISPLAY is set (for a virtual "
            "display, run it under `xvfb-run -a`)");
  // The debug form quotes the message inside the NoDisplay kind.
  EXPECT_EQ(headless.error().debug(), "NoDisplay { message: \"" + none->message + "\" }");

  // A display named, but SDL's video system does not start.
  ASSERT_EQ(setenv("SDL_VIDEODRIVER", "no-such-driver", 1), 0);
  // Reports the same driver that setenv gave the process environment, so the launcher's reader and
  // SDL agree on the driver.
  const EnvReader odd_driver = [](std::string_view name) -> std::optional<std::string> {
    if (name == "SDL_VIDEODRIVER") return "no-such-driver";
    return std::nullopt;
  };
  const auto refused = run_with(d, {"orba"}, odd_driver);
  ASSERT_FALSE(refused);
  const auto* start = std::get_if<LaunchError::NoDisplay>(&refused.error().kind);
  ASSERT_NE(start, nullptr) << refused.error().debug();
  // Only the prefix is fixed; the text after it is whatever reason the failed start gives.
  EXPECT_TRUE(start->message.starts_with("Test needs a graphical session, and the window system could not be "
                                         "started: "))
      << start->message;
  // Cleared so the later runs start SDL with its default driver choice.
  unsetenv("SDL_VIDEODRIVER");

  // A display named that no server answers: SDL would fall back to a driver that shows nothing,
  // and the program would run on with no window.
  const std::string gone = unanswered_display();
  // Sets DISPLAY to the unanswered name in the process environment as well and clears
  // WAYLAND_DISPLAY, matching what stale_display reports.
  const orba_test::ScopedEnv display("DISPLAY", gone), wayland("WAYLAND_DISPLAY", std::nullopt);
  const EnvReader stale_display = [&gone](std::string_view name) -> std::optional<std::string> {
    if (name == "DISPLAY") return gone;
    return std::nullopt;
  };
  const auto unanswered = run_with(d, {"orba"}, stale_display);
  ASSERT_FALSE(unanswered);
  const auto* silent = std::get_if<LaunchError::NoDisplay>(&unanswered.error().kind);
  ASSERT_NE(silent, nullptr) << unanswered.error().debug();
  EXPECT_TRUE(silent->message.starts_with("Test needs a graphical session, and the window system could not be "
                                          "started: "))
      << silent->message;

  // Run with no_display on purpose: the malformed size must come back rather than NoDisplay, so
  // arguments are checked before the display.
  const auto args = run_with(d, {"orba", "--window-size", "wide"}, no_display);
  ASSERT_FALSE(args);
  EXPECT_TRUE(std::holds_alternative<LaunchError::MalformedWindowSize>(args.error().kind));
  unsetenv("SDL_VIDEODRIVER");
  // The sum is zero only if all four failing runs stopped before calling make_app,
  // register_actions or open_document.
  EXPECT_EQ(built + registered + opened, 0);
}

}  // namespace
}  // namespace vesk_ui::launch
