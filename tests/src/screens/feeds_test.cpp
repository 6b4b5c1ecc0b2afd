// The Home, Trending and Subscriptions pages: which body each state shows, the order of the
// cards and the subscriptions strip.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/screens/feeds.h"
#include "src/screens/kit.h"
#include "tests/src/screens/screen_fixtures.h"
#include "tests/support/screens/tree_inspector.h"
#include "vesk/ui/theme.h"

namespace orba_test {
namespace {

using namespace orba;

// The ids of the cards in the page's video grid, in order.
std::vector<std::string> card_ids(vesk_ui::Widget& page) {
  std::vector<std::string> ids;
  Flex* grid = find_flex(page, "video_grid");
  if (!grid) return ids;
  for (std::size_t i = 0; i < grid->child_count(); ++i) {
    // Children without an id are skipped, so only identified grid children are listed.
    if (auto id = grid->child(i).widget_id()) ids.emplace_back(*id);
  }
  return ids;
}

// Each case sets the videos, the loading flag, the error and the status label, then names the
// notice expected or the grid size. The first state that holds wins, in this order: videos,
// loading, error, an offline label, and lastly nothing to show.
TEST(HomeScreen, FirstMatchingStateWins) {
  struct Case {
    std::string name;
    bool videos;
    bool loading;
    std::optional<std::string> error;
    std::string status;
    std::optional<std::string> notice_title;  // none: the video grid
    std::size_t grid_children;
  };
  // "offline" is matched in any letter case and anywhere in the label, as in "Catalogue OFFLINE".
  // Loading without videos shows a grid of 12 skeleton children.
  const std::vector<Case> cases = {
      {"videos beat loading and error", true, true, "boom", "offline", std::nullopt, 3},
      {"loading shows skeletons", false, true, "boom", "offline", std::nullopt, 12},
      {"error beats offline", false, false, "The feed timed out.", "offline", "Home refresh delayed", 0},
      {"offline in any case", false, false, std::nullopt, "Catalogue OFFLINE", "You're offline", 0},
      {"offline after other letters", false, false, std::nullopt, "\u00dcbersicht \u00b7 Offline", "You're offline", 0},
      {"connecting is not offline", false, false, std::nullopt, "connecting\u2026", "Nothing to show yet", 0},
      {"live label", false, false, std::nullopt, "live \u00b7 popular", "Nothing to show yet", 0},
  };
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model = screen_model();
    // Cases with videos keep screen_model's three videos.
    if (!c.videos) model.videos.clear();
    model.home_loading = c.loading;
    model.home_error = c.error;
    model.status.label = c.status;
    vesk_ui::Scrollable screen = home_screen(model, theme, queue, nullptr);
    Flex& page = page_of(screen);
    EXPECT_EQ(page.layout_style().align_items, std::optional<layout::Align>(layout::Align::Stretch)) << "children take the page's width";
    EXPECT_FLOAT_EQ(page.layout_style().gap.height.value, 18.0f);
    // The page is always two children, the header and one body.
    ASSERT_EQ(page.child_count(), 2u);
    const std::vector<std::string> t = texts(page);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0], "Home");
    EXPECT_EQ(t[1], "Recent and popular");
    if (c.notice_title) {
      EXPECT_EQ(find_flex(page, "video_grid"), nullptr);
      // Only the error notice adds the error text and a "Try again" button, which gives five texts
      // instead of four.
      const bool failed = c.error && *c.notice_title == "Home refresh delayed";
      ASSERT_EQ(t.size(), failed ? 5u : 4u);
      EXPECT_EQ(t[2], *c.notice_title);
      // A failure offers to try again; no other notice does.
      EXPECT_EQ(find_flex(page, "try_again") != nullptr, failed);
      if (failed) {
        EXPECT_EQ(t[3], *c.error);
        EXPECT_EQ(t[4], "Try again");
        EXPECT_EQ(facts(*find_flex(page, "try_again")).action, AppAction(AppAction::TryAgain{}));
      }
      if (*c.notice_title == "You're offline") {
        EXPECT_EQ(t[3], "Reconnect, then search or return Home to load videos. Your subscriptions and watch history "
                        "remain available.");
      }
      if (*c.notice_title == "Nothing to show yet") {
        EXPECT_EQ(t[3], "Search for something, or check back when the trending feed loads.");
      }
    } else {
      Flex* grid = find_flex(page, "video_grid");
      ASSERT_NE(grid, nullptr);
      EXPECT_EQ(grid->child_count(), c.grid_children);
      if (c.videos) {
        // Home keeps the model's own order.
        EXPECT_EQ(card_ids(page),
                  (std::vector<std::string>{"video_card_vid_a1", "video_card_vid_b1", "video_card_vid_a2"}));
      }
    }
  }
}

TEST(TrendingScreen, MostViewedFirstAndStableForEqualCounts) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  AppModel model = screen_model();  // views 500, 9000, 500
  vesk_ui::Scrollable screen = trending_screen(model, theme, queue, nullptr);
  Flex& page = page_of(screen);
  EXPECT_EQ(texts(page).at(0), "Trending");
  EXPECT_EQ(texts(page).at(1), "Most-watched right now");
  // vid_b1, with 9000 views, comes first. The two videos tied at 500 keep their model order, a1
  // before a2.
  EXPECT_EQ(card_ids(page), (std::vector<std::string>{"video_card_vid_b1", "video_card_vid_a1", "video_card_vid_a2"}));

  // Without videos, what the feed both pages show is doing, as on Home; a failure names Trending.
  model.videos.clear();
  const struct {
    bool loading;
    std::optional<std::string> error;
    std::string status;
    std::vector<std::string> texts;  // after the header
  } empty_cases[] = {
      {true, std::nullopt, "connecting…", {}},
      {false, "The video site answered with an error.", "catalogue unavailable",
       {"Trending refresh delayed", "The video site answered with an error.", "Try again"}},
      {false, std::nullopt, "offline", {"You're offline", std::string(kOfflineBody)}},
      {false, std::nullopt, "live · popular", {"Nothing to show yet", std::string(kNothingYetBody)}},
  };
  // The loading case shows nothing after the header but keeps a grid, the skeletons. A failure
  // uses Home's notice with the title naming Trending.
  for (const auto& c : empty_cases) {
    SCOPED_TRACE(c.status);
    model.home_loading = c.loading;
    model.home_error = c.error;
    model.status.label = c.status;
    vesk_ui::Scrollable empty = trending_screen(model, theme, queue, nullptr);
    std::vector<std::string> t = texts(page_of(empty));
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0], "Trending");
    // The header's title and subtitle are dropped, so only the body texts are compared.
    t.erase(t.begin(), t.begin() + 2);
    EXPECT_EQ(t, c.texts);
    EXPECT_EQ(find_flex(page_of(empty), "video_grid") == nullptr, !c.loading) << "skeletons only while loading";
  }
}

// The header, the strip and the feed tell one story: every entry counted is listed, and an
// empty feed under listed channels says that their videos are missing, not the subscriptions.
TEST(SubscriptionsScreen, HeaderStripAndFeedAgree) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  struct Tile {
    std::string name;
    std::optional<std::string> opens;  // the channel id it opens; none: not a control
    bool operator==(const Tile&) const = default;
  };
  struct Case {
    std::string name;
    std::vector<std::string> subscriptions;
    std::string subtitle;
    std::vector<Tile> tiles;
    std::vector<std::string> cards;
    std::string empty_title;  // the notice when there are no cards
  };
  const std::string none = "No subscriptions yet";
  const std::string unloaded = "No videos from your channels yet";
  // Entries given as an id, a known handle or a channel link (a trailing slash is allowed) resolve
  // to one channel, so duplicates merge into one tile. Five entries can therefore count as "3
  // channels". An unknown channel shows its bare id and still opens. An unknown handle opens
  // nothing. The 24-character id is cut to 10 characters and an ellipsis, while "UCeleven_ab"
  // stays whole.
  const std::vector<Case> cases = {
      {"one unknown entry", {"UCa", "UCgone", "UCb"}, "3 channels",
       {{"Alpha Channel", "UCa"}, {"UCgone", "UCgone"}, {"Beta Channel", "UCb"}},
       {"video_card_vid_a1", "video_card_vid_b1", "video_card_vid_a2"}, ""},
      {"a known channel's handle", {"@beta"}, "1 channel", {{"Beta Channel", "UCb"}}, {"video_card_vid_b1"}, ""},
      {"a link to a known handle", {"https://youtube.com/@beta"}, "1 channel", {{"Beta Channel", "UCb"}},
       {"video_card_vid_b1"}, ""},
      {"channels not loaded yet",
       {"UCgone", "https://youtube.com/channel/UCfar", "https://youtube.com/@nobody", "UCX6OQ3DkcsbYNE6H8uQQuVA",
        "UCeleven_ab"},
       "5 channels",
       {{"UCgone", "UCgone"},
        {"UCfar", "UCfar"},
        {"@nobody", std::nullopt},
        {"UCX6OQ3Dkc\u2026", "UCX6OQ3DkcsbYNE6H8uQQuVA"},
        {"UCeleven_ab", "UCeleven_ab"}},
       {}, unloaded},
      {"channels kept under their id and the link of it",
       {"UCa", "https://youtube.com/channel/UCa", "https://youtube.com/channel/UCgone/", "UCgone",
        "https://youtube.com/channel/UCb/"},
       "3 channels",
       {{"Alpha Channel", "UCa"}, {"UCgone", "UCgone"}, {"Beta Channel", "UCb"}},
       {"video_card_vid_a1", "video_card_vid_b1", "video_card_vid_a2"}, ""},
      {"none", {}, "0 channels", {}, {}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model = screen_model();
    model.subscriptions = c.subscriptions;
    vesk_ui::Scrollable screen = subscriptions_screen(model, theme, queue, nullptr);
    Flex& page = page_of(screen);
    const std::vector<std::string> t = texts(page);
    EXPECT_EQ(t.at(0), "Subscriptions");
    EXPECT_EQ(t.at(1), c.subtitle);
    // Header, strip, divider, heading, feed.
    ASSERT_EQ(page.child_count(), 5u);
    // The strip is the page's second child, right after the header.
    Flex& strip = dynamic_cast<Flex&>(page.child(1));
    std::vector<Tile> tiles;
    for (std::size_t i = 0; i < strip.child_count(); ++i) {
      Flex& tile = dynamic_cast<Flex&>(strip.child(i));
      const FlexFacts f = facts(tile);
      const std::vector<std::string> names = texts(tile);
      // A tile's name is its first text, or "" if it has none.
      Tile seen{names.empty() ? "" : names.front(), std::nullopt};
      if (const auto* open = f.action ? f.action->get_if<AppAction::OpenChannel>() : nullptr) {
        seen.opens = open->channel_id;
        // Named in full (a long id is cut short only under the avatar).
        const bool loaded = seen.name.starts_with("Alpha") || seen.name.starts_with("Beta");
        EXPECT_EQ(f.label, "Open creator: " + (loaded ? seen.name : *seen.opens));
        EXPECT_EQ(f.tooltip, "Open creator");
        EXPECT_TRUE(f.hover_paint.has_value());
      } else {
        EXPECT_FALSE(f.hover_paint.has_value()) << "a tile that opens nothing does not light up";
      }
      tiles.push_back(seen);
    }
    EXPECT_EQ(tiles, c.tiles);
    EXPECT_TRUE(has_text(page, "Latest from your subscriptions"));
    EXPECT_EQ(card_ids(page), c.cards);
    // At most one of the two empty notices appears, as empty_title says.
    EXPECT_EQ(has_text(page, none), c.empty_title == none);
    EXPECT_EQ(has_text(page, unloaded), c.empty_title == unloaded);
    if (c.empty_title == none) {
      EXPECT_TRUE(has_text(page, "Subscribe to channels and their latest uploads land here."));
    }
    if (c.empty_title == unloaded) {
      EXPECT_TRUE(has_text(page, "Their videos show here once Home, a search or a channel's page brings some in."));
    }
  }
}

TEST(SubscriptionsScreen, TileOpensTheChannel) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  AppModel model = screen_model();
  model.subscriptions = {"UCb"};
  vesk_ui::Scrollable screen = subscriptions_screen(model, theme, queue, nullptr);
  // The tile is the first child of the strip, which is the page's second child.
  Flex& tile = dynamic_cast<Flex&>(dynamic_cast<Flex&>(page_of(screen).child(1)).child(0));
  EXPECT_EQ(tile.action(), AppAction(AppAction::OpenChannel{"UCb"}));
  // The tile's only text is the channel's name, shown beside one avatar.
  EXPECT_EQ(texts(tile), std::vector<std::string>{"Beta Channel"});
  EXPECT_EQ(widgets_of_type(tile, "ChannelAvatar").size(), 1u);
}

}  // namespace
}  // namespace orba_test
