// The new screens inside the real root: each route shows its page, the palette's scrim takes the
// clicks over the page, and stills of every page through the root's own frame, in three themes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "lib/automerge/document.h"
#include "src/actions/typed_action.h"
#include "src/actions/typed_dispatch.h"
#include "src/app/app.h"
#include "src/backend/sample.h"
#include "src/history/actions.h"
#include "src/history/problems.h"
#include "src/library/read.h"
#include "src/model/lookup.h"
#include "src/screens/feeds.h"
#include "src/sync/handle.h"
#include "src/widgets/cards.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/screens/still_writer.h"
#include "tests/support/screens/tree_inspector.h"
#include "vesk/media/image_store.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/tree_walk.h"

namespace orba_test {
namespace {

using namespace orba;

// The sample catalogue with what it lacks: a playlist (two known videos, one unknown id), a
// queue with an unknown id, stored results for the query "a".
AppModel root_model() {
  AppModel m = sample_catalogue();
  PlaylistRecord p;
  p.id = "PLmix";
  p.title = "Weekend builds";
  p.channel_id = m.channels.front().id;
  p.channel_name = m.channels.front().name;
  p.seed = "PLmix";
  p.video_ids = {m.videos.at(2).id, "vid_not_loaded", m.videos.at(4).id};
  p.video_count = 3;
  m.playlists = {p};
  m.queue = {m.videos.at(1).id, "vid_not_loaded"};
  m.results_query = "a";
  m.result_playlist_ids = {"PLmix"};
  m.result_channel_ids = {m.channels.at(0).id, m.channels.at(1).id};
  return m;
}

OrbaApp app_at(World& world, AppModel model, Route route) {
  model.route = route;
  return world.offline_with(std::move(model));
}

void click(Rooted& r, double x, double y) {
  r.send(move_to(x, y));
  r.send(press_at(x, y));
  r.send(release_at(x, y));
}

bool click_id(Rooted& r, std::string_view id) {
  const vesk_ui::Widget* w = vesk_ui::find_by_id(*r.app, id);
  if (!w) return false;
  const vesk_ui::Rect b = w->bounds();
  click(r, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
  return true;
}

TEST(ScreensInTheRoot, EachRouteShowsItsPage) {
  World world;
  const AppModel model = root_model();
  struct Case {
    Route route;
    std::string id;  // a widget only that page has
  };
  const std::vector<Case> cases = {
      {Route::Channel{model.channels.front().id}, "video_grid"},
      {Route::Playlist{"PLmix"}, "playlist_page"},
      {Route::Queue{}, "queue_page"},
      {Route::History{}, ""},
      {Route::Settings{}, "switch_autoplay"},
      {Route::Search{"a"}, "search_type_chips"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route.debug());
    Rooted r(world, app_at(world, model, c.route));
    if (c.id.empty()) {
      EXPECT_TRUE(has_text(*r.app, "Private to this profile \u2014 syncs across your devices"));
    } else {
      EXPECT_NE(vesk_ui::find_by_id(*r.app, c.id), nullptr);
    }
  }
}

// The scrim lies over the page and takes every click: a click on a result row runs only that
// result (the card's own action would reopen the palette); a click over a page button outside
// the card only closes the palette.
TEST(ScreensInTheRoot, PaletteScrimTakesTheClicksOverThePage) {
  World world;
  AppModel model = root_model();
  const std::string creator = model.channels.front().id;
  Rooted r(world, app_at(world, model, Route::Search{"a"}));
  // A point over the first creator card's "View" chip, right of where the palette card lies.
  const vesk_ui::Widget* card = vesk_ui::find_by_id(*r.app, "creator_card_" + creator);
  ASSERT_NE(card, nullptr);
  const double x = card->bounds().x1 - 30, y = (card->bounds().y0 + card->bounds().y1) / 2;
  click(r, x, y);
  ASSERT_EQ(r.app->model().route, Route(Route::Channel{creator})) << "the point is over a page button";
  r.run(AppAction::Navigate{Route::Search{"a"}});
  ASSERT_EQ(r.app->model().route, Route(Route::Search{"a"}));

  ASSERT_TRUE(r.app->palette_text()->publish("a").accepted);
  r.run(AppAction::OpenPalette{});
  ASSERT_TRUE(r.app->model().palette_open);
  const vesk_ui::Widget* palette_card = vesk_ui::find_by_id(*r.app, "palette_card");
  ASSERT_NE(palette_card, nullptr);
  ASSERT_FALSE(palette_card->bounds().contains({x, y})) << "the point lies outside the card";
  // The page under the scrim takes no wheel turn either.
  const auto offset = r.app->scroll_offset("search:a");
  r.send({vesk_ui::ev::Wheel{0, 120, x, y}, {}});
  EXPECT_EQ(offset->y, 0.0f);
  click(r, x, y);
  EXPECT_FALSE(r.app->model().palette_open);
  EXPECT_EQ(r.app->model().route, Route(Route::Search{"a"})) << "the page button did not run";
  r.send({vesk_ui::ev::Wheel{0, 120, x, y}, {}});
  EXPECT_GT(offset->y, 0.0f) << "without the palette the page scrolls";

  r.run(AppAction::OpenPalette{});
  ASSERT_NE(vesk_ui::find_by_id(*r.app, "palette_row_0"), nullptr);
  const std::vector<std::string> row = texts(*find_flex(*r.app, "palette_row_0"));
  ASSERT_FALSE(row.empty());
  const Video* first = nullptr;
  for (const Video& v : model.videos) {
    if (v.title == row[0] || v.dearrow_title == row[0]) first = &v;
  }
  ASSERT_NE(first, nullptr) << row[0];
  ASSERT_TRUE(click_id(r, "palette_row_0"));
  EXPECT_EQ(r.app->model().route, Route(Route::Watch{first->id}));
  EXPECT_FALSE(r.app->model().palette_open) << "the card's own action did not run after the row's";
}

// Ctrl+K opens the palette with its field taking the keys at once: typed text lands in the query
// without a click on the field, also when the top bar's search field had the focus.
TEST(ScreensInTheRoot, ThePaletteTakesTheKeysAsItOpens) {
  World world;
  Rooted r(world, app_at(world, root_model(), Route::Home{}));
  ASSERT_TRUE(click_id(r, "search_input"));
  ASSERT_EQ(r.loop.focused_id(), "search_input");
  const vesk_ui::Modifiers ctrl{false, true, false, false};
  r.send(char_key("k", ctrl));
  ASSERT_TRUE(r.app->model().palette_open);
  EXPECT_EQ(r.loop.focused_id(), "palette_input");
  r.send({vesk_ui::ev::TextInput{"orb"}, {}});
  r.send({vesk_ui::ev::TextInput{"it"}, {}});
  EXPECT_EQ(r.app->model().palette_query, "orbit");
  EXPECT_EQ(r.app->search_text()->read(), "") << "the top bar's field took nothing";
  ASSERT_NE(vesk_ui::find_by_id(*r.app, "palette_row_0"), nullptr);

  r.send(key(vesk_ui::NamedKey::Escape));
  ASSERT_FALSE(r.app->model().palette_open);
  EXPECT_FALSE(r.loop.focused_id().has_value());
}

// ---- Pictures ------------------------------------------------------------------------------

// A page built anew asks the store for its pictures at its next sync, which in a waiting window
// is an idle tick. A picture the store already holds is ready at once and is drawn by the next
// frame, without any input; once drawn, the window goes back to ticks that draw nothing.
TEST(ScreensInTheRoot, APictureTheStoreHoldsIsDrawnWithoutInput) {
  World world;
  AppModel model = root_model();
  const std::string banner = "http://127.0.0.1/banner.png";
  model.channels.front().banner_url = banner;
  const std::string channel_id = model.channels.front().id;
  std::vector<std::uint8_t> rgba(16 * 9 * 4, 255);
  const auto png = vesk_ui::encode_png(16, 9, rgba);
  ASSERT_TRUE(png);
  auto store = std::make_shared<vesk::ImageStore>(
      [png = *png, banner](const std::string& address, std::stop_token) -> std::optional<vesk::ImageBytes> {
        if (address != banner) return std::nullopt;
        return png;
      });
  (void)store->get(banner);
  ASSERT_TRUE(store->block_until_idle(std::chrono::seconds(10)));

  model.route = Route::Settings{};
  OrbaApp app = with_image_store(with_model(world.live(), std::move(model)), store);
  Rooted r(world, std::move(app), 1280, 860);
  r.run(AppAction::Navigate{Route::Channel{channel_id}});

  auto banner_box = [&]() -> const ImageBox* {
    const ImageBox* found = nullptr;
    vesk_ui::visit_tree(*r.app, [&](const vesk_ui::Widget& w) {
      if (const auto* box = dynamic_cast<const ImageBox*>(&w); box && box->address() == banner) found = box;
    });
    return found;
  };
  ASSERT_NE(banner_box(), nullptr);
  ASSERT_FALSE(banner_box()->picture());  // drawn as a placeholder in the frame that built it
  const auto frames = r.loop.stats().frames;
  world.clock.advance(vesk_ui::FrameLoop::kIdleSyncInterval);
  EXPECT_FALSE(r.loop.step());  // the idle tick: the page asks the store, which has the picture
  EXPECT_TRUE(r.loop.step());   // and it is drawn at once
  EXPECT_EQ(r.loop.stats().frames, frames + 1);
  ASSERT_NE(banner_box(), nullptr);
  EXPECT_TRUE(banner_box()->picture());
  for (int i = 0; i < 5; ++i) {
    world.clock.advance(vesk_ui::FrameLoop::kIdleSyncInterval);
    EXPECT_FALSE(r.loop.step());
  }
  EXPECT_EQ(r.loop.stats().frames, frames + 1);
}

// The settings page from the keyboard alone: Tab reaches a switch and Enter or Space flips it
// (without Enter also running the top bar's search), and Enter on the quality chip steps through
// the qualities with the focus staying on the chip.
TEST(ScreensInTheRoot, SettingsFromTheKeyboard) {
  World world;
  Rooted r(world, app_at(world, root_model(), Route::Settings{}));
  auto tab_to = [&](std::string_view id) {
    for (int i = 0; i < 80 && r.loop.focused_id() != id; ++i) r.send(key(vesk_ui::NamedKey::Tab));
    return r.loop.focused_id() == id;
  };
  const bool comments = r.app->model().settings.show_comments;
  ASSERT_TRUE(tab_to("switch_comments"));
  r.send(key(vesk_ui::NamedKey::Enter));
  EXPECT_EQ(r.app->model().settings.show_comments, !comments);
  EXPECT_EQ(r.app->model().route, Route(Route::Settings{})) << "Enter ran the search as well";
  r.send(key(vesk_ui::NamedKey::Space));
  EXPECT_EQ(r.app->model().settings.show_comments, comments);
  EXPECT_EQ(r.loop.focused_id(), "switch_comments");

  ASSERT_TRUE(tab_to("quality_chip"));
  const std::string first = r.app->model().settings.preferred_quality;
  r.send(key(vesk_ui::NamedKey::Enter));
  const std::string second = r.app->model().settings.preferred_quality;
  EXPECT_NE(second, first);
  EXPECT_EQ(r.loop.focused_id(), "quality_chip");
  r.send(key(vesk_ui::NamedKey::Enter));
  EXPECT_NE(r.app->model().settings.preferred_quality, second);
  EXPECT_EQ(r.app->model().route, Route(Route::Settings{}));
}

// The open palette is a dialog: Tab moves among its field and rows and never reaches the page
// beneath the scrim, whose controls get no key while it is open.
TEST(ScreensInTheRoot, TabStaysInTheOpenPalette) {
  World world;
  Rooted r(world, app_at(world, root_model(), Route::Home{}));
  r.send(char_key("k", vesk_ui::Modifiers{false, true, false, false}));
  r.send({vesk_ui::ev::TextInput{"orbit"}, {}});
  ASSERT_NE(vesk_ui::find_by_id(*r.app, "palette_row_0"), nullptr);
  vesk_ui::Widget* scrim = vesk_ui::find_by_id(*r.app, "palette_scrim");
  ASSERT_NE(scrim, nullptr);
  std::vector<vesk_ui::Widget*> inside;
  vesk_ui::visit_tree_mut(*scrim, [&](vesk_ui::Widget& w) { inside.push_back(&w); });
  bool reached_row = false;
  for (int i = 0; i < 12; ++i) {
    r.send(key(vesk_ui::NamedKey::Tab));
    scrim = vesk_ui::find_by_id(*r.app, "palette_scrim");
    ASSERT_NE(scrim, nullptr);
    inside.clear();
    vesk_ui::visit_tree_mut(*scrim, [&](vesk_ui::Widget& w) { inside.push_back(&w); });
    ASSERT_NE(std::ranges::find(inside, r.loop.focused()), inside.end())
        << "Tab " << i + 1 << " left the palette for " << r.loop.focused_id().value_or("a widget without id");
    reached_row = reached_row || r.loop.focused_id() == "palette_row_0";
  }
  EXPECT_TRUE(reached_row);
}

// A history whose videos the model does not know (the live application without network) is
// not "Nothing watched yet": its entries are counted, and removing and clearing still work on
// them.
TEST(ScreensInTheRoot, HistoryOfVideosTheModelDoesNotKnowIsCountedAndCanBeEmptied) {
  World world;
  AppModel model = root_model();
  model.history.clear();
  OrbaApp app = app_at(world, model, Route::History{});
  for (const char* id : {"vid_not_loaded_1", "vid_not_loaded_2", "vid_not_loaded_3"}) {
    ASSERT_TRUE(app.apply_history_action(OwnerHistoryAction{OwnerHistoryAction::SetEntry{id, world.now_ms, true, id}}));
  }
  Rooted r(world, std::move(app));
  ASSERT_EQ(r.app->model().history.size(), 3u);
  EXPECT_TRUE(has_text(*r.app, "3 watched item(s) need metadata before they can be shown."));
  EXPECT_FALSE(has_text(*r.app, "Nothing watched yet"));

  const vesk_ui::EncodedAction remove(std::string(kOrbaOperationKind),
                             OrbaOperation(OrbaOperation::RemoveHistory{"vid_not_loaded_2"}).to_json());
  ASSERT_TRUE(r.app->execute_operation(1, remove).handled);
  r.loop.run_frame();
  EXPECT_EQ(r.app->model().history, (std::vector<std::string>{"vid_not_loaded_1", "vid_not_loaded_3"}));
  EXPECT_TRUE(has_text(*r.app, "2 watched item(s) need metadata before they can be shown."));

  const vesk_ui::Text* chip = find_text(*r.app, "Clear history");
  ASSERT_NE(chip, nullptr);
  click(r, (chip->bounds().x0 + chip->bounds().x1) / 2, (chip->bounds().y0 + chip->bounds().y1) / 2);
  EXPECT_TRUE(r.app->model().history.empty());
  EXPECT_TRUE(has_text(*r.app, "Nothing watched yet"));
  EXPECT_FALSE(has_text(*r.app, "Clear history"));
  EXPECT_FALSE(has_text(*r.app, "1 watched item(s) need metadata before they can be shown."));
}

// ---- Subscriptions kept as links ------------------------------------------------------------

// The ids of the videos of these channels, in model order.
std::vector<std::string> videos_of(const AppModel& m, const std::vector<std::string>& channels) {
  std::vector<std::string> ids;
  for (const Video& v : m.videos) {
    if (std::ranges::find(channels, v.channel_id) != channels.end()) ids.push_back(v.id);
  }
  return ids;
}

std::vector<std::string> ids_of(const VideoRefs& videos) {
  std::vector<std::string> ids;
  for (const Video* v : videos) ids.push_back(v->id);
  return ids;
}

// A saved library document that keeps one channel under its id and under the link of its id
// that another device sent, and a second channel under that link alone (with a trailing slash),
// read by the application's own reader: the Subscriptions page shows each channel once, by name,
// with its videos; the channel page's chip says "Subscribed"; unsubscribing there writes off both
// entries of the first channel, so that it stays unsubscribed when the document is read again.
TEST(ScreensInTheRoot, ChannelsKeptUnderTheLinkOfTheirIdAreSubscribed) {
  TempDir dir;
  World world;
  AppModel model = root_model();
  model.subscriptions.clear();
  automerge::AutoCommit written;
  vesk_actions::ActionHost host;
  for (const char* entry :
       {"ch_orbit", "https://youtube.com/channel/ch_orbit", "https://youtube.com/channel/ch_tempo/"}) {
    ASSERT_TRUE(dispatch_typed_entry(host, written, kOrbaActionKind, OrbaAction(OrbaAction::SetSubscription{entry, true})));
  }
  auto saved = automerge::AutoCommit::load(written.save());
  ASSERT_TRUE(saved);

  Rooted r(world, app_at(world, model, Route::Subscriptions{}), 1280, 860);
  r.document.document = std::move(*saved);
  r.send({vesk_ui::ev::FocusLost{}, {}});  // a frame: the document is read
  const AppModel& m = r.app->model();
  ASSERT_EQ(m.subscriptions.size(), 3u);

  // The page: two channels, each by name and opening it, and the videos of both.
  ActionQueue queue;
  vesk_ui::Scrollable page = subscriptions_screen(m, vesk_ui::Theme::dark(), queue, nullptr);
  Flex& column = dynamic_cast<Flex&>(*page.children_mut().at(0));
  EXPECT_EQ(texts(column).at(1), "2 channels");
  Flex& strip = dynamic_cast<Flex&>(column.child(1));
  std::vector<std::pair<std::string, std::string>> tiles;  // name, the channel it opens
  for (std::size_t i = 0; i < strip.child_count(); ++i) {
    Flex& tile = dynamic_cast<Flex&>(strip.child(i));
    const auto* open = tile.action() ? tile.action()->get_if<AppAction::OpenChannel>() : nullptr;
    tiles.emplace_back(texts(tile).at(0), open ? open->channel_id : "");
  }
  EXPECT_EQ(tiles, (std::vector<std::pair<std::string, std::string>>{{"Orbit Lab", "ch_orbit"},
                                                                     {"Tempo Theory", "ch_tempo"}}));
  EXPECT_EQ(ids_of(subscription_feed_videos(m)), videos_of(m, {"ch_orbit", "ch_tempo"}));
  EXPECT_FALSE(videos_of(m, {"ch_tempo"}).empty());
  EXPECT_EQ(write_still(r.loop.scene(), 1280, 860, dir.path(), "root-subscriptions-links-dark.png").width, 1280u);

  // The channel pages' chips.
  const auto chip_on = [&](const char* channel) {
    r.run(AppAction::OpenChannel{channel});
    return has_text(*r.app, "Subscribed") ? "Subscribed" : has_text(*r.app, "Subscribe") ? "Subscribe" : "none";
  };
  EXPECT_STREQ(chip_on("ch_tempo"), "Subscribed");
  write_still(r.loop.scene(), 1280, 860, dir.path(), "root-channel-linked-dark.png");
  EXPECT_STREQ(chip_on("ch_kiln"), "Subscribe");
  EXPECT_STREQ(chip_on("ch_orbit"), "Subscribed");

  // Unsubscribing by the chip, as a person does.
  const vesk_ui::Widget* chip = find_text(*r.app, "Subscribed");
  ASSERT_NE(chip, nullptr);
  click(r, (chip->bounds().x0 + chip->bounds().x1) / 2, (chip->bounds().y0 + chip->bounds().y1) / 2);
  EXPECT_TRUE(has_text(*r.app, "Subscribe"));
  EXPECT_EQ(m.subscriptions, std::vector<std::string>{"https://youtube.com/channel/ch_tempo/"});
  AppModel reread = initial_model();
  load_shared_library_state(reread, r.document.document);
  EXPECT_EQ(reread.subscriptions, std::vector<std::string>{"https://youtube.com/channel/ch_tempo/"});
  r.send({vesk_ui::ev::FocusLost{}, {}});
  EXPECT_FALSE(is_subscribed(m, "ch_orbit"));
  EXPECT_EQ(ids_of(subscription_feed_videos(m)), videos_of(m, {"ch_tempo"}));
}

// ---- Stills --------------------------------------------------------------------------------

struct RootStill {
  std::string name;
  Route route;
  float width = 1280, height = 860;
  std::function<void(OrbaApp&)> prepare = [](OrbaApp&) {};
};

TEST(ScreensInTheRoot, Stills) {
  TempDir dir;
  World world;
  const std::uint64_t now = world.now_ms / 1000;
  const auto history = [](OrbaApp& app) {
    const AppModel& m = app.model();
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(app.apply_history_action(OwnerHistoryAction{OwnerHistoryAction::SetEntry{
          m.videos.at(i).id, 1'700'000'000'000 - i * 60'000, true, "still-" + std::to_string(i)}}));
    }
  };
  const auto device_sync = [now](float offset) {
    return [now, offset](OrbaApp& app) {
      app.set_device_sync(demo_device_sync_state(now));
      app.scroll_offset("settings")->y = offset;
    };
  };
  const auto pairing = [&device_sync](float offset) {
    return [offset, fill = device_sync(offset)](OrbaApp& app) {
      fill(app);
      app.device_sync_mut().status.kind = SyncStatusKind::Pairing;
      app.device_sync_mut().status.message = "Waiting for approval on the other device\u2026";
    };
  };
  const std::vector<RootStill> stills = {
      {"channel", Route::Channel{root_model().channels.front().id}},
      {"playlist", Route::Playlist{"PLmix"}},
      {"queue", Route::Queue{}},
      {"history", Route::History{}, 1280, 860, history},
      {"history-recovery", Route::History{}, 1280, 860,
       [](OrbaApp& app) { app.model_mut().history_problem = "The history file was damaged; a fresh one was started."; }},
      {"history-unsaved", Route::History{}, 1280, 860,
       [&](OrbaApp& app) {
         history(app);
         app.model_mut().history_problem = std::string(kHistoryUnsaved);
       }},
      {"history-not-loaded", Route::History{}, 1280, 860,
       [](OrbaApp& app) {
         app.model_mut().history.clear();
         for (const char* id : {"vid_not_loaded_1", "vid_not_loaded_2"}) {
           ASSERT_TRUE(app.apply_history_action(
               OwnerHistoryAction{OwnerHistoryAction::SetEntry{id, 1'700'000'000'000, true, id}}));
         }
       }},
      {"history-partly-loaded", Route::History{}, 1280, 860,
       [&](OrbaApp& app) {
         history(app);
         ASSERT_TRUE(app.apply_history_action(
             OwnerHistoryAction{OwnerHistoryAction::SetEntry{"vid_not_loaded", 1'700'000'000'001, true, "n"}}));
       }},
      {"settings", Route::Settings{}, 1280, 860, device_sync(0)},
      {"settings-sync", Route::Settings{}, 1280, 860, device_sync(930)},
      {"settings-sync-narrow", Route::Settings{}, 560, 860, device_sync(1330)},
      // While the other device asks its user, the pairing button cancels the wait.
      {"settings-pairing", Route::Settings{}, 1280, 860, pairing(930)},
      {"settings-pairing-narrow", Route::Settings{}, 480, 860, pairing(1450)},
      {"search", Route::Search{"a"}},
      {"palette", Route::Search{"a"}, 1280, 860,
       [](OrbaApp& app) {
         (void)app.palette_text()->publish("a");
         app.model_mut().palette_query = "a";
         app.model_mut().palette_open = true;
       }},
  };
  const std::vector<std::pair<std::string, vesk_ui::Theme>> themes = {
      {"dark", vesk_ui::Theme::dark()}, {"light", vesk_ui::Theme::light()},
      {"high-contrast", vesk_ui::Theme::high_contrast()}};
  for (const auto& [theme_name, theme] : themes) {
    for (const RootStill& still : stills) {
      SCOPED_TRACE(still.name + " " + theme_name);
      OrbaApp app = app_at(world, root_model(), still.route);
      still.prepare(app);
      Rooted r(world, std::move(app), still.width, still.height);
      r.loop.set_theme(theme);
      r.app->model_mut().route = still.route;  // a rebuild with the theme
      r.run(AppAction::ToggleSidebar{});
      r.run(AppAction::ToggleSidebar{});
      const auto w = static_cast<std::uint32_t>(still.width), h = static_cast<std::uint32_t>(still.height);
      const std::string file = "root-" + still.name + "-" + theme_name + ".png";
      const vesk_ui::RgbaImage image = write_still(r.loop.scene(), w, h, dir.path(), file);
      EXPECT_FALSE(is_one_colour(image));
      const PngSize size = png_size(dir / file);
      EXPECT_EQ(size.width, w);
      EXPECT_EQ(size.height, h);
      if (still.name.starts_with("settings-sync") || still.name.starts_with("settings-pairing")) {
        // The device-sync preset's offsets bring the Device sync block into view.
        const vesk_ui::Widget* pair = vesk_ui::find_by_id(
            *r.app, still.name.starts_with("settings-sync") ? "grayjay_pair" : "grayjay_cancel_pairing");
        ASSERT_NE(pair, nullptr);
        EXPECT_GE(pair->bounds().y0, 0);
        EXPECT_LE(pair->bounds().y1, still.height);
      }
    }
  }
}

}  // namespace
}  // namespace orba_test
