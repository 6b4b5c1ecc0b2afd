// The root's composition in a real frame loop: breakpoints, the sidebar's width and state, the
// page's one scroll view and its saved place, and the root's answers to the platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "src/actions/palette_search.h"
#include "src/app/layout_rules.h"
#include "src/app/texts.h"
#include "src/history/problems.h"
#include "src/screens/top_bar.h"
#include "src/screens/watch.h"
#include "tests/support/screens/tree_inspector.h"
#include "src/model/route_table.h"
#include "src/widgets/helpers.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/screens/still_writer.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/tree_walk.h"
#include "vesk/ui/widgets/nav_split.h"
#include "vesk/ui/widgets/scrollable.h"
#include "vesk/ui/widgets/text.h"

namespace orba_test {
namespace {

using orba::AppAction;
using orba::Route;

// Every widget of the tree whose type name is `type`, in tree order.
std::vector<vesk_ui::Widget*> widgets_of(vesk_ui::Widget& root, std::string_view type) {
  std::vector<vesk_ui::Widget*> out;
  std::function<void(vesk_ui::Widget&)> walk = [&](vesk_ui::Widget& w) {
    if (w.type_name() == type) out.push_back(&w);
    for (vesk_ui::Widget* c : w.children_mut()) walk(*c);
  };
  walk(root);
  return out;
}

vesk_ui::Scrollable& the_page(Rooted& r) {
  const auto pages = widgets_of(*r.app, "Scrollable");
  EXPECT_EQ(pages.size(), 1u);  // one scroll view per page
  return dynamic_cast<vesk_ui::Scrollable&>(*pages.at(0));
}

struct SizeCase {
  float width;
  float scale;
  bool narrow;
  double sidebar;
  bool compact;
  bool sidebar_shown;
};

TEST(RootLayout, BreakpointsAndSidebarWidths) {
  const SizeCase cases[] = {
      {759, 1.0f, true, 86, false, false},   {760, 1.0f, false, 86, false, true},
      {1759, 2.0f, true, 264, false, false}, {1760, 2.0f, false, 264, false, true},
      {400, 1.5f, true, 400, true, false},   {480, 1.5f, true, 480, true, false},
      {481, 1.5f, true, 264, false, false},  {0, 1.5f, true, 0, true, false},
      {0, 1.0f, true, 86, false, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " at scale " << c.scale);
    World world;
    Rooted r(world, world.offline_with(small_model()), c.width, 800, c.scale);
    EXPECT_EQ(r.app->window_form().is_narrow(), c.narrow);
    EXPECT_DOUBLE_EQ(r.app->window_form().sidebar_width(), c.sidebar);
    EXPECT_EQ(r.app->window_form().compact_top_bar(), c.compact);
    EXPECT_EQ(vesk_ui::find_by_id(*r.app, "search_input") == nullptr, c.compact);
    const auto splits = widgets_of(*r.app, "NavSplit");
    ASSERT_EQ(splits.size(), 1u);
    const auto& split = dynamic_cast<vesk_ui::NavSplit&>(*splits[0]);
    EXPECT_EQ(split.is_narrow(), c.narrow && c.width > 0);
    EXPECT_EQ(split.sidebar_shown(), c.sidebar_shown);
    EXPECT_DOUBLE_EQ(r.app->window_form().content_width(), c.sidebar_shown ? c.width - c.sidebar : c.width);
  }
}

TEST(RootLayout, CrossingTheBreakpointMakesTheSidebarAutomaticAgain) {
  World world;
  Rooted r(world, world.offline_with(small_model()), 900, 800);
  r.run(AppAction::ToggleSidebar{});
  ASSERT_EQ(r.app->window_form().sidebar_open(), false);

  const auto builds = r.loop.stats().builds;
  r.loop.set_viewport(700, 800, 1.0);
  r.loop.run_frame();
  EXPECT_EQ(r.app->window_form().sidebar_open(), std::nullopt);
  EXPECT_FALSE(r.app->window_form().sidebar_is_open());  // automatic: closed, since narrow
  EXPECT_GT(r.loop.stats().builds, builds);
  EXPECT_FALSE(r.app->structure_dirty());  // the second pass of the frame rebuilt it

  r.loop.set_viewport(900, 800, 1.0);
  r.loop.run_frame();
  EXPECT_TRUE(r.app->window_form().sidebar_is_open());
}

// At large scale the sidebar's width and the top bar follow the window's width on either side
// of the narrow breakpoint; a resize that crosses no breakpoint still rebuilds the tree.
TEST(RootLayout, AResizeAtLargeScaleRebuildsForTheNewWidth) {
  World world;
  Rooted r(world, world.offline_with(small_model()), 1000, 800, 1.5f);
  ASSERT_DOUBLE_EQ(r.app->window_form().sidebar_width(), 264);
  ASSERT_NE(vesk_ui::find_by_id(*r.app, "search_input"), nullptr);
  r.loop.set_viewport(400, 800, 1.0);
  r.loop.run_frame();
  EXPECT_DOUBLE_EQ(r.app->window_form().sidebar_width(), 400);
  EXPECT_EQ(vesk_ui::find_by_id(*r.app, "search_input"), nullptr);  // compact
  EXPECT_FALSE(r.app->structure_dirty());
}

TEST(RootLayout, TheForcedSidebarShowsWhateverTheWidth) {
  World world;
  orba::OrbaApp app = world.offline_with(small_model());
  app.window_form_mut().set_sidebar_forced_open(true);
  Rooted r(world, std::move(app), 700, 800);
  const auto& split = dynamic_cast<vesk_ui::NavSplit&>(*widgets_of(*r.app, "NavSplit").at(0));
  EXPECT_TRUE(split.sidebar_shown());
  EXPECT_FALSE(r.app->window_form().sidebar_is_open());
}

// The forced drawer is only where a narrow window starts: the toggle, Escape and picking a page
// close it like any other, and the toggle opens it again.
TEST(RootLayout, TheForcedSidebarClosesLikeAnyOther) {
  const auto shown = [](Rooted& r) {
    return dynamic_cast<vesk_ui::NavSplit&>(*widgets_of(*r.app, "NavSplit").at(0)).sidebar_shown();
  };
  const std::vector<std::pair<const char*, std::function<void(Rooted&)>>> closers = {
      {"toggle", [](Rooted& r) { r.run(AppAction::ToggleSidebar{}); }},
      // A click on the scrim beside the drawer; it reaches nothing beneath.
      {"scrim", [](Rooted& r) {
         r.send(move_to(400, 300));
         r.send(press_at(400, 300));
         r.send(release_at(400, 300));
         EXPECT_EQ(r.app->model().route, orba::Route(orba::Route::Home{}));
       }},
      {"escape", [](Rooted& r) { r.send(key(vesk_ui::NamedKey::Escape)); }},
      {"navigate", [](Rooted& r) { r.run(AppAction::Navigate{Route::Trending{}}); }},
  };
  for (const auto& [name, close] : closers) {
    World world;
    orba::OrbaApp app = world.offline_with(small_model());
    app.window_form_mut().set_sidebar_forced_open(true);
    Rooted r(world, std::move(app), 560, 800);
    ASSERT_TRUE(shown(r)) << name;
    close(r);
    EXPECT_FALSE(shown(r)) << name;
    EXPECT_TRUE(r.app->navigation().back.empty() || std::string(name) == "navigate") << name;
    r.run(AppAction::ToggleSidebar{});
    EXPECT_TRUE(shown(r)) << name;
  }
}

TEST(RootLayout, EachPageKeepsItsPlace) {
  World world;
  Rooted r(world, world.offline_with(small_model()));
  EXPECT_EQ(the_page(r).offset_cell(), r.app->scroll_offset("home"));
  r.app->scroll_offset("home")->y = 120;

  r.run(AppAction::Navigate{Route::Trending{}});
  EXPECT_EQ(the_page(r).offset_cell(), r.app->scroll_offset("trending"));
  r.run(AppAction::GoBack{});
  EXPECT_EQ(the_page(r).offset_cell(), r.app->scroll_offset("home"));
  EXPECT_FLOAT_EQ(r.app->scroll_offset("home")->y, 120);

  r.app->search_text()->publish("a");
  r.run(AppAction::Search{});
  const auto first = the_page(r).offset_cell();
  r.app->search_text()->publish("b");
  r.run(AppAction::Search{});
  EXPECT_NE(the_page(r).offset_cell(), first);
  EXPECT_EQ(the_page(r).offset_cell(), r.app->scroll_offset("search:b"));
  EXPECT_EQ(first, r.app->scroll_offset("search:a"));
}

TEST(RootLayout, EveryRouteIsOneScrollViewBoundToItsKey) {
  World world;
  Rooted r(world, world.offline());
  const orba::AppModel& m = r.app->model();
  ASSERT_FALSE(m.videos.empty());
  ASSERT_FALSE(m.channels.empty());
  const Route routes[] = {Route::Home{},
                          Route::Trending{},
                          Route::Subscriptions{},
                          Route::Queue{},
                          Route::Watch{m.videos.front().id},
                          Route::Channel{m.channels.front().id},
                          Route::Playlist{"unknown-playlist"},
                          Route::Search{"a"},
                          Route::History{},
                          Route::Settings{}};
  for (const Route& route : routes) {
    SCOPED_TRACE(route.debug());
    r.run(AppAction::Navigate{route});
    ASSERT_EQ(r.app->model().route, route);
    EXPECT_EQ(the_page(r).offset_cell(), r.app->scroll_offset(orba::route_scroll_key(route)));
  }
}

TEST(RootLayout, IdleFramesRebuildNothingAtAnySizeOrScale) {
  struct Case {
    float width, height, scale;
    double display;
  };
  const Case cases[] = {{1280, 800, 1.0f, 1.0}, {700, 800, 1.0f, 1.0},  {400, 700, 1.5f, 1.0},
                        {1000, 700, 1.5f, 1.0}, {2000, 1200, 2.0f, 2.0}, {1279.5f, 799.25f, 1.25f, 1.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale << "/" << c.display);
    for (const Route& route : {Route{Route::Home{}}, Route{Route::Watch{"v1"}}, Route{Route::Settings{}}}) {
      SCOPED_TRACE(route.debug());
      World world;
      Rooted r(world, world.offline_with(small_model()), c.width, c.height, c.scale, c.display);
      r.run(AppAction::Navigate{route});
      r.loop.run_frame();
      const auto builds = r.loop.stats().builds;
      for (int i = 0; i < 5; ++i) r.loop.run_frame();
      EXPECT_EQ(r.loop.stats().builds, builds);
    }
  }
}

TEST(RootLayout, ThePaletteCoversTheColumnAndTakesEveryClick) {
  World world;
  Rooted r(world, world.offline_with(small_model()));
  r.run(AppAction::OpenPalette{});
  vesk_ui::Widget* scrim = vesk_ui::find_by_id(*r.app, "palette_scrim");
  ASSERT_NE(scrim, nullptr);
  EXPECT_TRUE(scrim->wants_pointer_capture());
  EXPECT_EQ(scrim->bounds(), r.app->bounds());
  // A click on the sidebar's Trending item beneath closes the palette and does not navigate.
  const vesk_ui::Rect button = vesk_ui::find_by_id(*r.app, "nav_trending")->bounds();
  const vesk_ui::Point at = orba::rect_center(button);
  r.send(move_to(at.x, at.y));
  r.send(press_at(at.x, at.y));
  r.send(release_at(at.x, at.y));
  EXPECT_FALSE(r.app->model().palette_open);
  EXPECT_EQ(r.app->model().route, Route::Home{});
}

TEST(RootLayout, Answers) {
  World world;
  orba::AppModel model = small_model();
  model.notices = {"newest", "older"};
  Rooted r(world, world.offline_with(model));
  auto node = r.app->accessibility();
  ASSERT_TRUE(node);
  EXPECT_EQ(node->name, "Orba \u2014 Home");
  EXPECT_EQ(node->description, "Privacy-respecting video client; offline");
  EXPECT_FALSE(node->busy);
  EXPECT_EQ(node->live_message, "newest");

  r.run(AppAction::OpenVideo{"v1"});
  r.app->model_mut().status.live = true;
  r.app->model_mut().search_loading = true;
  node = r.app->accessibility();
  EXPECT_EQ(node->name, "Orba \u2014 Title of v1");
  EXPECT_EQ(node->description, "Privacy-respecting video client; live catalogue");
  EXPECT_TRUE(node->busy);

  const auto titles = std::vector<std::pair<Route, std::string>>{
      {Route::Watch{"gone"}, "Video"},       {Route::Channel{"ch_a"}, "Name of ch_a"},
      {Route::Channel{"gone"}, "Creator"},   {Route::Playlist{"gone"}, "Playlist"},
      {Route::Search{"q"}, "Search results for q"}, {Route::Queue{}, "Shared watch queue"},
      {Route::History{}, "Watch history"},
  };
  for (const auto& [route, title] : titles) {
    orba::AppModel m = small_model();
    m.route = route;
    EXPECT_EQ(orba::screen_title(m), title);
  }

  // The registry and the search catalogue are built from the model when asked.
  const auto resources = r.app->action_resources();
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0]->id, "orba.app");
  EXPECT_NE(resources[0]->find("orba.device-sync"), nullptr);
  const auto providers = r.app->search_providers();
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0]->name(), "Orba");
  const auto found = providers[0]->search("Title of v2");
  ASSERT_FALSE(found.empty());
  ASSERT_TRUE(found[0].action_address());
  EXPECT_EQ(*found[0].action_address(), (vesk_actions::ActionAddress{"orba.video:v2", "open"}));

  // Offline, with no image pending: no idle frames.
  EXPECT_TRUE(r.app->has_fetch_worker());  // opening the video asked for its enrichment
  World quiet;
  Rooted idle(quiet, quiet.offline_with(small_model()));
  EXPECT_FALSE(idle.app->needs_idle_sync());
  EXPECT_FALSE(idle.app->needs_animation_frame());
}

std::vector<std::string> cut_parts(Rooted& r, float width, float height);

// A problem that comes while the user is on the watch page (the library's changes or the
// history's not reaching the disk) moves nothing there: the title, the action row and the search
// field keep their place to the pixel, and the problem shows in the top bar, inside the window,
// its whole text its label (and tooltip), its title too where there is room. It stays while it
// holds and goes when it is mended. ORBA_STILLS_DIR=folder writes the stills to look at.
TEST(RootLayout, AProblemThatComesMovesNothingOnTheWatchPage) {
  TempDir stills;
  using vesk_ui::DocumentSaveState;
  const struct {
    std::string name;
    std::function<void(Rooted&, bool)> set;  // the problem comes (true) or goes (false)
    std::string title, text;
  } problems[] = {
      {"library",
       [](Rooted& r, bool on) { r.document.state = on ? DocumentSaveState::Retrying : DocumentSaveState::Saved; },
       std::string(orba::kLibraryNoticeTitle), std::string(orba::kLibrarySaveRetrying)},
      {"history",
       [](Rooted& r, bool on) {
         if (on) r.app->model_mut().history_problem = std::string(orba::kHistoryUnsaved);
         else r.app->model_mut().history_problem.reset();
         r.run(AppAction::DismissNotice{"none"});  // an action, so the page is built again
       },
       std::string(orba::kHistoryNotSavedYetTitle), std::string(orba::kHistoryUnsaved)},
  };
  for (const float width : {480.0f, 1280.0f}) {
    for (const auto& problem : problems) {
      SCOPED_TRACE(problem.name + " at " + std::to_string(width));
      World world;
      const orba::AppModel model = small_model();
      Rooted r(world, world.offline_with(model), width, 800);
      r.run(AppAction::OpenVideo{"v1"});
      const auto places = [&] {
        vesk_ui::Widget* title = find_text(*r.app, model.videos.front().title);
        vesk_ui::Widget* like = find_widget(*r.app, orba::kLikeButtonId);
        vesk_ui::Widget* field = find_widget(*r.app, orba::kSearchInputId);
        EXPECT_TRUE(title && like && field);
        if (!title || !like || !field) return std::vector<vesk_ui::Rect>{};
        return std::vector<vesk_ui::Rect>{title->bounds(), like->bounds(),
                                          vesk_ui::Rect{field->bounds().x0, field->bounds().y0, 0, 0}};
      };
      const std::vector<vesk_ui::Rect> before = places();
      ASSERT_EQ(find_widget(*r.app, "problem_0"), nullptr);

      problem.set(r, true);
      r.loop.request_frame();
      r.loop.run_frame();
      EXPECT_EQ(places(), before) << "the page moved";
      auto* chip = find_flex(*r.app, "problem_0");
      ASSERT_NE(chip, nullptr) << "the problem is not shown";
      EXPECT_GE(chip->bounds().x0, 0);
      EXPECT_LE(chip->bounds().x1, width);
      EXPECT_EQ(chip->label(), problem.title + ": " + problem.text);
      EXPECT_EQ(has_text(*chip, problem.title), width >= orba::kNarrowBreakpoint);
      EXPECT_TRUE(cut_parts(r, width, 800).empty());
      EXPECT_FALSE(is_one_colour(write_still(r.loop.scene(), static_cast<std::uint32_t>(width), 800, stills.path(),
                                             "problem_" + problem.name + "_" + std::to_string(int(width)) + ".png")));

      // It holds: still there after more frames; mended: gone, and still nothing moved.
      r.loop.request_frame();
      r.loop.run_frame();
      EXPECT_NE(find_widget(*r.app, "problem_0"), nullptr);
      problem.set(r, false);
      r.loop.request_frame();
      r.loop.run_frame();
      EXPECT_EQ(find_widget(*r.app, "problem_0"), nullptr);
      EXPECT_EQ(places(), before);
    }
  }
}

// The stills of the composed window: wide, and narrow with the drawer and the palette open.
// ORBA_STILLS_DIR=folder writes them to look at.
TEST(RootLayout, Stills) {
  struct Still {
    std::string name;
    float width;
    std::function<void(Rooted&)> setup;
  };
  const Still stills[] = {
      {"root_wide.png", 1280, nullptr},
      {"root_narrow_drawer.png", 700, [](Rooted& r) { r.run(AppAction::ToggleSidebar{}); }},
      {"root_palette.png", 1280, [](Rooted& r) { r.run(AppAction::OpenPalette{}); }},
  };
  TempDir dir;
  for (const Still& s : stills) {
    SCOPED_TRACE(s.name);
    World world;
    Rooted r(world, world.offline_with(small_model()), s.width, 600);
    if (s.setup) s.setup(r);
    const vesk_ui::RgbaImage img = write_still(r.loop.scene(), static_cast<std::uint32_t>(s.width), 600, dir.path(), s.name);
    // The background is drawn under everything.
    const auto corner = img.at(static_cast<std::uint32_t>(s.width) - 2, 598);
    EXPECT_EQ(corner[3], 255);
  }
}

// What is cut in the composed window: a widget reaching past the window's left or right edge, a
// text narrower than its narrowest width (its longest word, which it then breaks inside; a run
// longer than any word counts its widest piece), the top bar's search field too narrow
// for its placeholder, or (outside the scrolled page) something reaching past the bottom.
std::vector<std::string> cut_parts(Rooted& r, float width, float height) {
  std::vector<std::string> cut;
  vesk_ui::TextRenderer text(1.0f);
  const auto name = [](vesk_ui::Widget& w) {
    std::string n(w.type_name());
    if (auto* t = dynamic_cast<vesk_ui::Text*>(&w)) n += " \"" + t->text() + "\"";
    if (auto id = w.widget_id()) n += " #" + std::string(*id);
    return n;
  };
  const layout::Size<layout::AvailableSpace> narrowest{layout::AvailableSpace::min_content(),
                                                      layout::AvailableSpace::max_content()};
  std::function<void(vesk_ui::Widget&, bool)> walk = [&](vesk_ui::Widget& w, bool scrolled) {
    const vesk_ui::Rect b = w.bounds();
    constexpr double kSlack = 0.5;
    if (b.width() > 0 && (b.x0 < -kSlack || b.x1 > width + kSlack)) cut.push_back(name(w) + " past a side");
    if (!scrolled && b.height() > 0 && b.y1 > height + kSlack) cut.push_back(name(w) + " past the bottom");
    if (auto* t = dynamic_cast<vesk_ui::Text*>(&w); t && b.width() > 0) {
      if (b.width() + kSlack < t->width_with(text, {}, narrowest)) cut.push_back(name(w) + " broken in a word");
    }
    if (w.widget_id() == "search_input") {
      vesk_ui::Text placeholder = vesk_ui::Text("Search").with_size(15);
      if (b.width() + kSlack < placeholder.width_with(text, {}, narrowest)) cut.push_back(name(w) + " too narrow");
    }
    const bool inside = scrolled || w.any_view().get<vesk_ui::Scrollable>() != nullptr;
    for (vesk_ui::Widget* c : w.children_mut()) walk(*c, inside);
  };
  walk(*r.app, false);
  return cut;
}

// At the minimum window size every page, the drawer and the action search (with its eight
// results) show whole, at both interface scales; below it the top bar is the first to be cut.
// ORBA_STILLS_DIR=folder writes the stills to look at.
TEST(RootLayout, NothingIsCutAtTheMinimumWindowSize) {
  const float w = orba::kMinimumWindowWidth, h = orba::kMinimumWindowHeight;
  World probe;
  const orba::AppModel sample = probe.offline().model();
  const std::string video = sample.videos.at(0).id;
  const struct {
    std::string name;
    std::function<void(Rooted&)> setup;
  } views[] = {
      {"home", nullptr},
      // The widest top bar: the back button and the "Connecting…" chip (the model says so).
      {"connecting", [](Rooted& r) { r.run(AppAction::Navigate{Route::Trending{}}); }},
      // And with both problems that can hold at once beside it.
      {"problems",
       [](Rooted& r) {
         r.document.state = vesk_ui::DocumentSaveState::NotSaved;
         r.run(AppAction::Navigate{Route::Trending{}});
       }},
      {"trending", [](Rooted& r) { r.run(AppAction::Navigate{Route::Trending{}}); }},
      {"subs", [](Rooted& r) { r.run(AppAction::Navigate{Route::Subscriptions{}}); }},
      {"queue", [](Rooted& r) { r.run(AppAction::Navigate{Route::Queue{}}); }},
      {"history", [](Rooted& r) { r.run(AppAction::Navigate{Route::History{}}); }},
      {"settings", [](Rooted& r) { r.run(AppAction::Navigate{Route::Settings{}}); }},
      {"watch", [&](Rooted& r) { r.run(AppAction::OpenVideo{video}); }},
      {"channel", [&](Rooted& r) { r.run(AppAction::OpenChannel{sample.channels.at(0).id}); }},
      {"search", [](Rooted& r) {
         r.app->search_text()->publish("o");
         r.run(AppAction::Search{});
       }},
      {"drawer", [](Rooted& r) { r.run(AppAction::ToggleSidebar{}); }},
      {"palette", [](Rooted& r) {
         r.run(AppAction::OpenPalette{});
         r.app->palette_text()->publish("o");
         r.loop.run_frame();
         ASSERT_NE(vesk_ui::find_by_id(*r.app, "palette_row_7"), nullptr) << "eight results";
       }},
  };
  TempDir stills;
  for (const float scale : {1.0f, 1.5f}) {
    for (const auto& v : views) {
      SCOPED_TRACE(v.name + " at scale " + std::to_string(scale));
      World world;
      orba::AppModel model = sample;
      if (v.name == "connecting" || v.name == "problems") model.status = {"connecting\u2026", false};
      if (v.name == "problems") model.history_problem = std::string(orba::kHistoryUnsaved);
      Rooted r(world, world.offline_with(std::move(model)), w, h, scale);
      if (v.setup) v.setup(r);
      r.loop.run_frame();
      EXPECT_EQ(cut_parts(r, w, h), std::vector<std::string>{});
      const std::string file = "minimum_" + v.name + (scale > 1 ? "_large" : "") + ".png";
      EXPECT_FALSE(is_one_colour(write_still(r.loop.scene(), static_cast<std::uint32_t>(w),
                                             static_cast<std::uint32_t>(h), stills.path(), file)));
    }
  }
  // Below the minimum the widest top bar no longer fits: the check sees it.
  World world;
  orba::AppModel model = sample;
  model.status = {"connecting\u2026", false};
  Rooted r(world, world.offline_with(std::move(model)), 440, h);
  r.run(AppAction::Navigate{Route::Trending{}});
  EXPECT_NE(cut_parts(r, 440, h), std::vector<std::string>{});
}

}  // namespace
}  // namespace orba_test
