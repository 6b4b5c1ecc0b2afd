// A real window on a private X server: the launcher picks the factory, sets up the registry and
// the document, draws a small tree of toolkit widgets, takes a wheel turn through SDL's own
// event queue, writes its framebuffer after a few frames, and shuts down in order.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/support/paths.h"
#include "tests/support/window_tree.h"
#include "tests/support/png_file.h"
#include "tests/support/sdl_click.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/launch.h"
#include "vesk/ui/widgets/icon_widget.h"
#include "vesk/ui/widgets/nav_split.h"
#include "vesk/ui/widgets/scrollable.h"
#include "vesk/ui/widgets/text.h"
#include "vesk/ui/widgets/text_input.h"

namespace vesk_ui {
namespace {

using orba_test::TestBox;
using Log = std::vector<std::string>;

// The sidebar's fill; the first test reads it back from the written frame at x 60, and the scale
// test reads its red channel two pixels inside the sidebar's right edge.
const vesk::Color kSidebar{0.9f, 0.2f, 0.3f, 1.0f};

// Launches the description for one frame, with `args` after the program's name.
auto run_one_frame(launch::LaunchDescription d, const std::vector<std::string>& args) {
  // With frames set to 1 the launcher runs a single frame; the other hook fields keep their
  // defaults.
  launch::TestHook hook;
  hook.frames = 1;
  d.test_hook = hook;
  // The first entry takes the program name's place, as in argv, so the case's arguments follow it.
  std::vector<std::string> all = {"test"};
  all.insert(all.end(), args.begin(), args.end());
  return launch::run_with(std::move(d), all);
}

// Logs its own destruction so the shutdown order can be read from the log: the root must be
// dropped before the document is saved and closed.
struct LoggedRoot : orba_test::TestRoot {
  Log* log;
  LoggedRoot(std::function<std::unique_ptr<Widget>()> make, Log* l) : TestRoot(std::move(make)), log(l) {}
  ~LoggedRoot() override { log->push_back("root dropped"); }
};

// doc() gives no document at all; the launcher only needs the saving and closing calls to be seen.
struct LoggedDocument : SharedDocument {
  Log* log;
  explicit LoggedDocument(Log* l) : log(l) {}
  ~LoggedDocument() override { log->push_back("document closed"); }
  automerge::AutoCommit* doc() override { return nullptr; }
  void save_if_changed() override {
    // Repeated saves with nothing between them collapse into one "save" entry, so the expected
    // tail holds one "save" however often the launcher flushes.
    if (log->empty() || log->back() != "save") log->push_back("save");
  }
};

// Builds a 120-point sidebar beside a content column holding a title, an icon, a 300-point search
// field bound to `query`, and a scrollable list of 40 rows of 30 points, 1200 points in all, far
// taller than a 480-high window, so a wheel turn has room to scroll.
std::unique_ptr<Widget> small_tree(std::shared_ptr<ScrollOffset> offset, std::shared_ptr<vesk::PublishedText> query) {
  auto page = TestBox::page();
  auto sidebar = TestBox::column();
  sidebar->style.size = {layout::Dimension::points(120), layout::Dimension::percent(1)};
  sidebar->fill = kSidebar;
  sidebar->add(Text("Orba").with_size(18));
  auto content = TestBox::column();
  content->style.flex_grow = 1;
  content->style.gap = {layout::Dimension::points(8), layout::Dimension::points(8)};
  content->add(Text("A window under Xvfb").with_size(24));
  content->add(IconWidget(19, 32));
  auto field_row = TestBox::row();
  field_row->style.size.width = layout::Dimension::points(300);
  field_row->add(TextInput::from_state(std::move(query)).with_id("search_input").with_placeholder("Search"));
  content->add(std::move(field_row));
  auto list = TestBox::column();
  for (int i = 0; i < 40; ++i) {
    auto row = TestBox::row();
    row->style.size.height = layout::Dimension::points(30);
    // Flexbox would otherwise let the column shrink the rows to fit; with no shrinking the list
    // keeps its full height.
    row->style.flex_shrink = 0;
    // The green channel steps by 0.02 and repeats every 20 rows: row 5 gets 0.2, row 25 gets 0.2
    // again. These shades feed the colour count the first test checks.
    row->fill = vesk::Color{0.1f, 0.1f + 0.02f * static_cast<float>(i % 20), 0.6f, 1.0f};
    row->add(Text("Row " + std::to_string(i)));
    list->add(std::move(row));
  }
  // The scroll offset lives in the shared `offset`, so the test can read it after the window has
  // gone.
  content->add(Scrollable::with_child(std::move(list)).with_persisted_offset(std::move(offset)));
  // The window here is 640 wide, above the 500 breakpoint, and the tests expect the sidebar's fill
  // on screen.
  page->add(NavSplit(std::move(sidebar), std::move(content)).with_breakpoint(500).with_sidebar_width(120));
  return page;
}

using orba_test::read_png_file;

TEST(XvfbWindow, DrawsScrollsAndShutsDownInOrder) {
  // Without a usable Xvfb the test is reported as missing rather than failed.
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();
  orba_test::TempDir dir;
  const auto png = dir / "frame.png";

  Log log;
  auto offset = std::make_shared<ScrollOffset>();
  auto query = vesk::PublishedText::create();
  bool launch_factory_saw_demo = false;
  std::vector<std::string> kinds;
  LoopStats stats;

  launch::LaunchDescription d;
  d.application_id = "dev.vesk.window-test";
  // `--demo` is a declared flag and `--title` a declared value option; only `--demo` is passed, so
  // the launch factory should see the flag and no title.
  d.flags = {"--demo"};
  d.value_options = {"--title"};
  // Never expected to run: a declared flag on the command line selects the launch factory instead.
  d.make_app = [&]() -> std::unique_ptr<Widget> {
    log.push_back("application factory");
    return nullptr;
  };
  d.make_launched_app = [&](const launch::LaunchArgs& args) -> std::expected<std::unique_ptr<Widget>, std::string> {
    log.push_back("launch factory");
    launch_factory_saw_demo = args.has("--demo") && !args.value("--title");
    // The lambda copies the two shared pointers, so every tree the root builds shares the test's
    // offset and query.
    return std::make_unique<LoggedRoot>([=] { return small_tree(offset, query); }, &log);
  };
  d.register_actions = [&](App& app) {
    app.action_registry_mut().register_action_decoder("test.action", nullptr);
    // Read right after registering, so the list should hold exactly the one kind registered here.
    kinds = app.action_registry().kinds();
  };
  // The application asks for 1000 by 1000, but the command line's 640x480 takes precedence, as the
  // frame's size checked below shows.
  d.initial_window_size = [](const launch::LaunchArgs&) { return launch::WindowSize{1000, 1000}; };
  // Called with the application id, which is why the log's first entry names it.
  d.open_document = [&](std::string_view id) -> std::expected<std::unique_ptr<SharedDocument>, std::string> {
    log.push_back("document opened for " + std::string(id));
    return std::make_unique<LoggedDocument>(&log);
  };
  launch::TestHook hook;
  hook.frames = 4;
  hook.png = png;
  hook.on_frame = [&](const LoopStats& s) {
    // Only the first frame injects the wheel turn; the remaining three frames apply it and draw
    // the scrolled list.
    if (s.frames != 1) return;
    // A wheel turn over the list, through SDL's own queue.
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    // Two notches downward, given both as precise and integer amounts; the test expects the list's
    // offset to grow by two default wheel steps.
    e.wheel.preciseY = -2;
    e.wheel.y = -2;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    // The point lies right of the 120-wide sidebar and below the header items, over the list.
    e.wheel.mouseX = 400;
    e.wheel.mouseY = 300;
    orba_test::push_sdl_event(e);
  };
  hook.on_exit = [&](const LoopStats& s) { stats = s; };
  d.test_hook = hook;

  // `--demo` selects the launch factory; `--window-size` sets the frame to 640 by 480.
  const auto ran = launch::run_with(std::move(d), {"test", "--demo", "--window-size", "640x480"});
  ASSERT_TRUE(ran) << ran.error().debug();

  EXPECT_TRUE(launch_factory_saw_demo);
  EXPECT_EQ(kinds, (std::vector<std::string>{"test.action"}));
  EXPECT_EQ(stats.frames, 4u);
  // At least the injected wheel event must have been counted.
  EXPECT_GE(stats.events, 1u);
  EXPECT_FLOAT_EQ(offset->y, 2 * Scrollable::kDefaultWheelStep);
  // The root goes first, then the document is flushed and closed.
  const Log expected_tail = {"root dropped", "save", "document closed"};
  ASSERT_GE(log.size(), 3u);
  // Only the last three entries are compared, since the launcher may log other steps before
  // shutdown.
  EXPECT_EQ(Log(log.end() - 3, log.end()), expected_tail);
  EXPECT_EQ(std::count(log.begin(), log.end(), "application factory"), 0);
  EXPECT_EQ(log.front(), "document opened for dev.vesk.window-test");

  const RgbaImage image = read_png_file(png);
  ASSERT_EQ(image.width, 640u);
  ASSERT_EQ(image.height, 480u);
  ASSERT_FALSE(image.pixels.empty());
  std::set<std::uint32_t> colours;
  // Samples every seventh pixel (a stride of 28 bytes) and packs R, G, B into one 24-bit value:
  // bytes 0, 28, 56 and so on. More than 20 distinct colours shows that rows, text and fills were
  // really drawn.
  for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4 * 7) {
    colours.insert(static_cast<std::uint32_t>(image.pixels[i]) << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2]);
  }
  EXPECT_GT(colours.size(), 20u);
  // x 60 is the middle of the 120-wide sidebar, y 400 is well below its title text.
  const auto side = image.at(60, 400);
  // The sidebar's fill, give or take the drawing library's rounding.
  EXPECT_NEAR(side[0], kSidebar.r8(), 1);
  EXPECT_NEAR(side[1], kSidebar.g8(), 1);
  EXPECT_NEAR(side[2], kSidebar.b8(), 1);
}

// The display's density scales drawing and pointer input; the interface scale that layouts see
// stays 1 unless it is asked for, so a dense display does not get the compact layouts.
TEST(XvfbWindow, DisplayScaleAndInterfaceScale) {
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();
  orba_test::TempDir dir;

  struct Seen {
    float layout_scale = 0, theme_scale = 0;
    layout::Size<float> viewport;
  };
  struct ScaleRoot : orba_test::TestRoot {
    Seen* seen;
    ScaleRoot(Seen* s) : TestRoot([] { return small_tree(std::make_shared<ScrollOffset>(), vesk::PublishedText::create()); }), seen(s) {}
    // Records what each layout pass sees: the layout scale, the theme's interface scale and the
    // viewport in layout units.
    layout::NodeId build_layout(LayoutCtx& ctx) override {
      *seen = {ctx.scale, ctx.theme.ui_scale, ctx.viewport};
      return TestRoot::build_layout(ctx);
    }
  };
  struct Case {
    std::optional<std::string> display_scale;
    std::vector<std::string> args;
    std::uint32_t pixel_width;
    float ui_scale;
  };
  // No display scale gives a 640-pixel frame; a display scale of 2 doubles the pixels to 1280
  // while layouts keep scale 1; only `--ui-scale 1.5` raises the interface scale.
  const Case cases[] = {
      {std::nullopt, {}, 640, 1.0f},
      {"2", {}, 1280, 1.0f},
      {"2", {"--ui-scale", "1.5"}, 1280, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " display scale " + c.display_scale.value_or("none"));
    Seen seen;
    launch::LaunchDescription d;
    d.application_id = "dev.vesk.scale-test";
    d.make_app = [&seen]() -> std::unique_ptr<Widget> { return std::make_unique<ScaleRoot>(&seen); };
    launch::TestHook hook;
    hook.frames = 1;
    hook.png = dir / "scaled.png";
    d.test_hook = hook;
    std::vector<std::string> args = {"test", "--window-size", "640x480"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Only the display scale comes from the case; DISPLAY and SDL_VIDEODRIVER pass through so the
    // window still reaches the private server, and every other variable reads as unset, so the
    // runner's environment cannot sway a case.
    const EnvReader env = [&c](std::string_view name) -> std::optional<std::string> {
      if (name == "VESK_DISPLAY_SCALE") return c.display_scale;
      if (name == "DISPLAY" || name == "SDL_VIDEODRIVER") return process_env()(name);
      return std::nullopt;
    };
    const auto ran = launch::run_with(std::move(d), args, env);
    ASSERT_TRUE(ran) << ran.error().debug();
    // The viewport stays 640 by 480 in layout units whatever the density.
    EXPECT_EQ(seen.viewport, (layout::Size<float>{640, 480}));
    EXPECT_EQ(seen.layout_scale, c.ui_scale);
    EXPECT_EQ(seen.theme_scale, c.ui_scale);
    const RgbaImage image = read_png_file(dir / "scaled.png");
    EXPECT_EQ(image.width, c.pixel_width);
    // The 120-wide sidebar covers twice as many pixels at twice the density.
    const auto edge = static_cast<std::uint32_t>(120 * c.pixel_width / 640);
    EXPECT_NEAR(image.at(edge - 2, 200)[0], kSidebar.r8(), 1);
    EXPECT_NE(image.at(edge + 2, 200)[0], image.at(edge - 2, 200)[0]);
  }
}

// The application's minimum size bounds the window: a smaller size asked for, on the command line
// or by the application, opens the window at the minimum on that side.
TEST(XvfbWindow, ASizeBelowTheMinimumIsRaisedToIt) {
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();

  struct SizeRoot : orba_test::TestRoot {
    layout::Size<float>* seen;
    explicit SizeRoot(layout::Size<float>* s)
        : TestRoot([] { return small_tree(std::make_shared<ScrollOffset>(), vesk::PublishedText::create()); }), seen(s) {}
    layout::NodeId build_layout(LayoutCtx& ctx) override {
      *seen = ctx.viewport;
      return TestRoot::build_layout(ctx);
    }
  };
  const struct {
    std::vector<std::string> args;
    launch::WindowSize minimum;
    layout::Size<float> viewport;
  } cases[] = {
      {{"--window-size", "640x480"}, {700, 300}, {700, 480}},
      {{}, {500, 900}, {600, 900}},  // the application asks for 600 by 400
      {{"--window-size", "320x200"}, {0, 0}, {320, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    layout::Size<float> seen;
    launch::LaunchDescription d;
    d.application_id = "dev.vesk.minimum-test";
    d.make_app = [&seen]() -> std::unique_ptr<Widget> { return std::make_unique<SizeRoot>(&seen); };
    d.initial_window_size = [](const launch::LaunchArgs&) { return launch::WindowSize{600, 400}; };
    d.minimum_window_size = c.minimum;
    const auto ran = run_one_frame(std::move(d), c.args);
    ASSERT_TRUE(ran) << ran.error().debug();
    EXPECT_EQ(seen, c.viewport);
  }
}

// The launcher builds the application with the launch factory only when a declared flag or
// value option is given: the window's size or the interface scale alone keep the application
// factory.
TEST(XvfbWindow, TheLauncherPicksTheFactoryFromTheArguments) {
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();
  struct Case {
    std::vector<std::string> args;
    const char* factory;
  };
  // The window size and interface scale, in either spelling, keep the application factory; the
  // declared `--demo` flag or `--title` value option, even with an empty value, switches to the
  // launch factory.
  const Case cases[] = {
      {{}, "application"},
      {{"--window-size", "320x200"}, "application"},
      {{"--window-size=320x200", "--ui-scale", "1.5"}, "application"},
      {{"--demo"}, "launch"},
      {{"--title="}, "launch"},
      {{"--window-size", "320x200", "--title", "t"}, "launch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string used;
    launch::LaunchDescription d;
    d.application_id = "dev.vesk.factory-test";
    d.flags = {"--demo"};
    d.value_options = {"--title"};
    const auto root = [] { return std::make_unique<orba_test::TestRoot>([] { return TestBox::page(); }); };
    d.make_app = [&]() -> std::unique_ptr<Widget> {
      used = "application";
      return root();
    };
    d.make_launched_app = [&](const launch::LaunchArgs&) -> std::expected<std::unique_ptr<Widget>, std::string> {
      used = "launch";
      return root();
    };
    const auto ran = run_one_frame(std::move(d), c.args);
    ASSERT_TRUE(ran) << ran.error().debug();
    EXPECT_EQ(used, c.factory);
  }
}

// A text published from another thread reaches the screen with no input at all: the wake runs
// a frame, and that frame's sync reads the stored text.
TEST(XvfbWindow, PublicationFromAnotherThreadIsDrawnWithoutInput) {
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();

  // Static, so the local struct can read it without capturing anything.
  static constexpr std::string_view kPublished = "published elsewhere";
  struct FieldRoot : orba_test::TestRoot {
    std::atomic<bool>* shown;
    FieldRoot(std::shared_ptr<vesk::PublishedText> cell, std::atomic<bool>* s)
        : TestRoot([cell] { return std::make_unique<TextInput>(TextInput::from_state(cell)); }), shown(s) {}
    void draw(Scene& scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx) override {
      TestRoot::draw(scene, theme, text, state, ctx);
      const auto* field = dynamic_cast<const TextInput*>(child.get());
      // `exchange` lets only the first frame showing the published text push the quit, and it also
      // records that the text was drawn.
      if (field && field->text() == kPublished && !shown->exchange(true)) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        orba_test::push_sdl_event(quit);
      }
    }
  };
  auto cell = vesk::PublishedText::create("before");
  std::atomic<bool> shown{false};
  std::thread publisher;
  LoopStats stats;
  launch::LaunchDescription d;
  d.application_id = "dev.vesk.wake-test";
  d.make_app = [&]() -> std::unique_ptr<Widget> { return std::make_unique<FieldRoot>(cell, &shown); };
  launch::TestHook hook;
  // The ten-second close is only a bound: if the wake is lost, the window closes here and the
  // timing check fails.
  hook.close_after = std::chrono::seconds(10);  // the bound: a lost wake closes the window here
  hook.on_frame = [&](const LoopStats& s) {
    if (s.frames != 1) return;
    // Started once, on the first frame; the 100 ms sleep lets the loop go idle and wait, so only
    // the publication can wake it.
    publisher = std::thread([cell] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(cell->publish(std::string(kPublished)).accepted);
    });
  };
  hook.on_exit = [&](const LoopStats& s) { stats = s; };
  d.test_hook = hook;
  const auto started = std::chrono::steady_clock::now();
  const auto ran = launch::run_with(std::move(d), {"test", "--window-size", "320x120"});
  const auto took = std::chrono::steady_clock::now() - started;
  // Joined before any assertion can return early, since destroying a still-joinable std::thread
  // terminates the program.
  if (publisher.joinable()) publisher.join();
  ASSERT_TRUE(ran) << ran.error().debug();
  EXPECT_TRUE(shown.load()) << "the published text was never drawn";
  EXPECT_LT(took, std::chrono::seconds(10));
  // The first frame plus at least the one the wake ran.
  EXPECT_GE(stats.frames, 2u);
}

}  // namespace
}  // namespace vesk_ui
