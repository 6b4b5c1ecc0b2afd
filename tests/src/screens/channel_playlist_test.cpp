// The Channel and Playlist pages: unknown ids, the channel's subtitle and subscribe chip, the
// grid of its videos, the playlist's rows and what "Play all" opens.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/screens/channel.h"
#include "src/screens/playlist.h"
#include "tests/src/screens/pages_support.h"

namespace orba_test {
namespace {

using namespace orba;

// Each case gives a route id and a tweak to the two-channel model. It also lists the page's texts
// in order (an empty list means they are not checked) and its controls in order. The subscribe
// chip has an empty id; each card has its own id.
TEST(ChannelScreen, EdgeTable) {
  struct Case {
    std::string name;
    std::string route_id;
    void (*prepare)(AppModel&);
    std::vector<std::string> texts;
    std::vector<Control> controls;
  };
  // These are the two card controls the Alpha page lists, in order. Each holds an id, a label, a
  // tooltip and the action that activating it queues.
  const Control open_a1{"video_card_va1", "Open video: First", "Open video", AppAction::OpenVideo{"va1"}};
  const Control open_a2{"video_card_va2", "Open video: Third", "Open video", AppAction::OpenVideo{"va2"}};
  // A subscription stored under the channel's handle counts the same as one stored under its id.
  // Erasing the second video leaves UCb with none, and its subtitle is then the handle alone.
  const std::vector<Case> cases = {
      {"unknown channel", "UCzz", [](AppModel&) {}, {"Channel not found", ""}, {}},
      {"known, subscribed by id",
       "UCa",
       [](AppModel& m) { m.subscriptions = {"UCa"}; },
       {"Alpha", "@alpha  \u2022  12K subscribers", "About Alpha", "Subscribed", "Videos", "First",
        "Alpha", "1.5K views \u2022 3 days ago", "Third", "Alpha", "1.5K views \u2022 3 days ago"},
       {{"", "Subscribed", "Subscribe or unsubscribe", AppAction::ToggleSubscription{"UCa"}}, open_a1, open_a2}},
      {"subscribed by handle",
       "UCa",
       [](AppModel& m) { m.subscriptions = {"@alpha"}; },
       {},
       {{"", "Subscribed", "Subscribe or unsubscribe", AppAction::ToggleSubscription{"UCa"}}, open_a1, open_a2}},
      {"0 subscribers and no videos",
       "UCb",
       [](AppModel& m) { m.videos.erase(m.videos.begin() + 1); },
       {"Beta", "@beta", "About Beta", "Subscribe", "Videos", "This channel has no videos."},
       {{"", "Subscribe", "Subscribe or unsubscribe", AppAction::ToggleSubscription{"UCb"}}}},
  };
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model = two_channel_model();
    c.prepare(model);
    vesk_ui::Scrollable screen = channel_screen(model, theme, queue, nullptr, c.route_id);
    Flex& page = page_of(screen);
    if (!c.texts.empty()) {
      EXPECT_EQ(texts(page), c.texts);
    }
    EXPECT_EQ(controls(page), c.controls);
    // An unknown id yields only the not-found texts and no grid, so the layout checks below are
    // skipped.
    if (c.route_id == "UCzz") {
      EXPECT_EQ(find_flex(page, "video_grid"), nullptr);
      continue;
    }
    // Banner, header, divider, heading and the grid; without videos, a line that says so.
    ASSERT_EQ(page.child_count(), 5u);
    EXPECT_EQ(page.child(0).type_name(), "ImageBox");
    // The chip is always one control, so more than one control means the grid has cards.
    const bool any_videos = c.controls.size() > 1;
    EXPECT_EQ(find_flex(page, "video_grid") != nullptr, any_videos);
    EXPECT_EQ(find_widget(page, "channel_no_videos") != nullptr, !any_videos);
    // The chip has an empty id and is not clicked here. Each card is activated and must queue
    // exactly its own action.
    for (const Control& ctl : c.controls) {
      if (!ctl.id.empty()) {
        EXPECT_EQ(activate(screen, queue, ctl.id), std::vector<AppAction>{ctl.action});
      }
    }
  }
}

TEST(ChannelScreen, VerifiedBadgeOnlyForVerifiedChannelsAndTheChipsColours) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  AppModel model = two_channel_model();
  // This builds the page for an id and counts glyphs equal to 57. The verified channel gives one
  // and the other channel none.
  auto badges = [&](std::string_view id) {
    vesk_ui::Scrollable screen = channel_screen(model, theme, queue, nullptr, id);
    return std::ranges::count(glyphs(screen), 57u);
  };
  // Clearing the videos leaves the pages without cards, so the chip becomes the first Flex
  // carrying an action in the tree walks below.
  model.videos.clear();
  EXPECT_EQ(badges("UCa"), 1);
  EXPECT_EQ(badges("UCb"), 0);

  // Not subscribed: the chip is active.
  vesk_ui::Scrollable screen = channel_screen(model, theme, queue, nullptr, "UCb");
  Flex* chip = nullptr;
  vesk_ui::visit_tree_mut(screen, [&](vesk_ui::Widget& w) {
    auto* f = dynamic_cast<Flex*>(&w);
    if (f && f->action() && !chip) chip = f;
  });
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(facts(*chip).paint->fill, theme.active_fill);
  // Subscribing moves the chip from active_fill to control_fill.
  model.subscriptions = {"UCb"};
  vesk_ui::Scrollable subscribed = channel_screen(model, theme, queue, nullptr, "UCb");
  chip = nullptr;
  vesk_ui::visit_tree_mut(subscribed, [&](vesk_ui::Widget& w) {
    auto* f = dynamic_cast<Flex*>(&w);
    if (f && f->action() && !chip) chip = f;
  });
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(facts(*chip).paint->fill, theme.control_fill);
}

// Each case gives a playlist record and a route id. It also gives the page's leading texts, the
// video "Play all" should open (or none) and the row labels.
TEST(PlaylistScreen, EdgeTable) {
  struct Case {
    std::string name;
    std::string route_id;
    PlaylistRecord playlist;
    std::vector<std::string> texts;  // leading texts of the page
    std::optional<std::string> play_all;  // the video "Play all" opens; none: no chip
    std::vector<std::string> rows;   // the labels of the rows
  };
  // Unknown video ids are dropped. A playlist whose ids are all unknown shows the loading notice
  // whatever its stored count, and 2'400 is shown as "2.4K". In the mixed case "Play all" opens
  // the first known id, vb1, and the rows follow the stored order.
  const std::vector<Case> cases = {
      {"unknown playlist", "PLzz", test_playlist("PL1", {"va1"}, 1), {"Playlist unavailable", ""}, std::nullopt, {}},
      {"all ids unknown, whatever the stored count",
       "PL1",
       test_playlist("PL1", {"gone1", "gone2"}, 2'400),
       {"Mix PL1", "Alpha  \u2022  2.4K videos", "Videos", "Loading playlist\u2026", "Fetching the playlist's videos."},
       std::nullopt,
       {}},
      {"no ids yet", "PL1", test_playlist("PL1", {}, 12), {"Mix PL1", "Alpha  \u2022  12 videos", "Videos",
                                                             "Loading playlist\u2026"}, std::nullopt, {}},
      {"first unknown, second known",
       "PL1",
       test_playlist("PL1", {"gone", "vb1", "va1"}, 3),
       {"Mix PL1", "Alpha  \u2022  3 videos", "Play all", "Videos", "Second"},
       "vb1",
       {"Open video: Second", "Open video: First"}},
  };
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model = two_channel_model();
    model.playlists = {c.playlist};
    vesk_ui::Scrollable screen = playlist_screen(model, theme, queue, nullptr, c.route_id);
    Flex& page = page_of(screen);
    const std::vector<std::string> t = texts(page);
    ASSERT_GE(t.size(), c.texts.size());
    // Only the first c.texts.size() texts are compared; the row details after them are ignored.
    EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(c.texts.size())), c.texts);
    std::vector<std::string> rows;
    // Rows are the controls without an id. The "Play all" chip carries the id "playlist_play", so
    // it is left out.
    for (const Control& ctl : controls(page)) {
      if (ctl.id.empty()) rows.push_back(ctl.label);
    }
    EXPECT_EQ(rows, c.rows);
    if (c.play_all) {
      const Control play = control(page, "playlist_play");
      EXPECT_EQ(play.label, "Play all");
      EXPECT_EQ(play.tooltip, "Open video");
      EXPECT_EQ(activate(screen, queue, "playlist_play"), std::vector<AppAction>{AppAction::OpenVideo{*c.play_all}});
    } else {
      EXPECT_EQ(find_widget(page, "playlist_play"), nullptr);
    }
    if (c.route_id != "PLzz") {
      EXPECT_EQ(page.widget_id(), std::optional<std::string_view>("playlist_page"));
      // There is one thumbnail for the playlist itself plus one per row.
      EXPECT_EQ(widgets_of_type(page, "Thumbnail").size(), 1 + rows.size());
      // The playlist's picture has no length: no "0:00" badge; the rows keep theirs.
      TreeDriver driver(1280, 2000);
      driver.lay_out(screen);
      const std::vector<std::string> drawn = drawn_texts(driver.draw(screen));
      EXPECT_EQ(std::ranges::count(drawn, "0:00"), 0);
      // Each row's video draws its "4:05" length once, so the count must equal the number of rows.
      EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(drawn, "4:05")), rows.size());
    }
  }
}

}  // namespace
}  // namespace orba_test
