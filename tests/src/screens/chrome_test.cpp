// The window chrome: the top bar's parts by state, and the sidebar's items, labels and
// highlight.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/fetch/source_labels.h"
#include "src/screens/kit.h"
#include "src/screens/top_bar.h"
#include "src/widgets/contrast.h"
#include "src/screens/nav.h"
#include "tests/src/screens/screen_fixtures.h"
#include "tests/support/screens/tree_inspector.h"
#include "vesk/core/published_text.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/text_input.h"

namespace orba_test {
namespace {

using namespace orba;

// The identifiers of the bar's direct children, "-" for those without one.
std::vector<std::string> child_ids(Flex& flex) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < flex.child_count(); ++i) {
    auto id = flex.child(i).widget_id();
    // A child without an id still takes a "-" slot, so the expected lists also check the position
    // of each child.
    ids.emplace_back(id ? *id : std::string_view("-"));
  }
  return ids;
}

// Each case sets the back button, the compact layout and the live flag, plus the status label. It
// then gives the bar's child ids and which chip label, if any, appears.
TEST(TopBar, PartsByState) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  const auto search = vesk::PublishedText::create("cats");
  struct Case {
    std::string name;
    bool back, compact, live;
    std::string label;
    std::vector<std::string> ids;        // the bar's children
    std::optional<std::string> chip;     // the chip's label
  };
  // The chip depends on the status label. "connecting…" gives "Connecting…", but "Connecting" with
  // a capital does not. kUnavailableLabel gives "Site unavailable", and any other label that is
  // not live gives "Offline". A live status hides the chip. The compact layout swaps the search
  // field for a palette button and also hides the chip.
  const std::vector<Case> cases = {
      {"offline", false, false, false, "offline \u2014 sample data", {"nav_toggle", "-", "-", "-", "-"}, "Offline"},
      {"with back", true, false, false, "offline", {"nav_toggle", "back_btn", "-", "-", "-", "-"}, "Offline"},
      {"connecting", false, false, false, "connecting\u2026", {"nav_toggle", "-", "-", "-", "-"}, "Connecting\u2026"},
      {"the connect test is case-sensitive", false, false, false, "Connecting", {"nav_toggle", "-", "-", "-", "-"},
       "Offline"},
      // Once a request failed, what the worker met.
      {"the site or the proxy refused", false, false, false, std::string(kUnavailableLabel),
       {"nav_toggle", "-", "-", "-", "-"}, "Site unavailable"},
      {"the network could not be reached", false, false, false, std::string(kUnreachableLabel),
       {"nav_toggle", "-", "-", "-", "-"}, "Offline"},
      {"the home feed found no network", false, false, false, std::string(kNoLiveDataLabel),
       {"nav_toggle", "-", "-", "-", "-"}, "Offline"},
      {"live: no chip", false, false, true, "connecting", {"nav_toggle", "-", "-", "-", "-"}, std::nullopt},
      {"compact: palette button, no chip", true, true, false, "offline",
       {"nav_toggle", "back_btn", "compact_search", "-", "-", "-"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model = screen_model();
    model.status = {c.label, c.live};
    Flex bar = top_bar(model, theme, queue, c.back, search, c.compact);
    EXPECT_EQ(child_ids(bar), c.ids);
    // The bar is 66 points tall in every state.
    EXPECT_EQ(bar.layout_style().size.height, layout::Dimension::points(66));
    // Together these three checks allow at most one chip label, and none when c.chip is empty.
    EXPECT_EQ(has_text(bar, "Offline"), c.chip == "Offline");
    EXPECT_EQ(has_text(bar, "Connecting\u2026"), c.chip == "Connecting\u2026");
    EXPECT_EQ(has_text(bar, "Site unavailable"), c.chip == "Site unavailable");
    auto* input = dynamic_cast<vesk_ui::TextInput*>(find_widget(bar, "search_input"));
    EXPECT_EQ(input != nullptr, !c.compact);
    if (input) {
      EXPECT_EQ(input->kind(), 2);
      // The input shows the text of the PublishedText handed to top_bar.
      EXPECT_EQ(input->text(), "cats") << "the field shows the shared search text";
    }
    if (c.compact) {
      EXPECT_EQ(facts(*find_flex(bar, "compact_search")).action, AppAction(AppAction::OpenPalette{}));
    }
    if (c.back) {
      const FlexFacts back = facts(*find_flex(bar, "back_btn"));
      EXPECT_EQ(back.action, AppAction(AppAction::GoBack{}));
      EXPECT_EQ(back.label, "Go back");
    }
    const FlexFacts toggle = facts(*find_flex(bar, "nav_toggle"));
    EXPECT_EQ(toggle.label, "Show or hide navigation");
    // The toggle queues no AppAction. It is bound through the "orba.navigation" resource and the
    // "toggle-sidebar" action instead.
    EXPECT_FALSE(toggle.action.has_value());
    EXPECT_EQ(toggle.control_resource, "orba.navigation");
    EXPECT_EQ(toggle.control_action, "toggle-sidebar");
    EXPECT_EQ(toggle.tooltip, "Show or hide navigation");
    auto avatars = widgets_of_type(bar, "ChannelAvatar");
    // Every state shows exactly one avatar.
    ASSERT_EQ(avatars.size(), 1u);
    EXPECT_EQ(static_cast<ChannelAvatar*>(avatars.front())->initials(), "Y");
  }
}

TEST(TopBar, ChipDotColours) {
  const vesk_ui::Theme theme = vesk_ui::Theme::light();
  ActionQueue queue;
  AppModel model = screen_model();
  // The status dot is found as a painted Flex 8 points wide. It is warning-coloured while
  // connecting and muted when offline.
  for (const auto& [label, colour] : {std::pair{"connecting", theme.warning_color}, std::pair{"offline", theme.muted_text_color}}) {
    model.status = {label, false};
    Flex bar = top_bar(model, theme, queue, false, vesk::PublishedText::create(), false);
    bool found = false;
    for (vesk_ui::Widget* w : widgets_of_type(bar, "Flex")) {
      const FlexFacts f = facts(static_cast<Flex&>(*w));
      if (f.style.size.width == layout::Dimension::points(8) && f.paint) {
        EXPECT_EQ(f.paint->fill, colour) << label;
        // A corner radius of 4 is half the dot's 8-point width.
        EXPECT_EQ(f.paint->corner_radius, 4);
        found = true;
      }
    }
    EXPECT_TRUE(found) << label;
  }
}

TEST(Sidebar, ItemsHighlightAndLabels) {
  struct Case {
    orba::Route route;
    std::string active;  // empty: none
  };
  // Each of the six top-level routes highlights its own item. Watch, Channel, Playlist and Search
  // highlight none.
  const std::vector<Case> cases = {
      {Route::Home{}, "nav_home"},         {Route::Trending{}, "nav_trending"},
      {Route::Subscriptions{}, "nav_subs"}, {Route::Queue{}, "nav_queue"},
      {Route::History{}, "nav_history"},   {Route::Settings{}, "nav_settings"},
      {Route::Watch{"v"}, ""},             {Route::Channel{"c"}, ""},
      {Route::Playlist{"p"}, ""},          {Route::Search{"q"}, ""},
  };
  const std::vector<std::pair<std::string, std::string>> items = {
      {"nav_home", "home"},   {"nav_trending", "trending"}, {"nav_subs", "subscriptions"},
      {"nav_queue", "queue"}, {"nav_history", "history"},   {"nav_settings", "settings"}};
  // All three themes are checked because the active item's text colour is derived from each
  // theme's active_fill through contrast_pair.
  for (const vesk_ui::Theme& theme : {vesk_ui::Theme::dark(), vesk_ui::Theme::light(), vesk_ui::Theme::high_contrast()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.route.debug());
      Flex sidebar = navigation_sidebar(theme, c.route, 264);
      for (const auto& [id, binding] : items) {
        Flex* item = find_flex(sidebar, id);
        ASSERT_NE(item, nullptr) << id;
        const FlexFacts f = facts(*item);
        const bool active = id == c.active;
        // Only the active item is painted; every other item has no paint at all.
        EXPECT_EQ(f.paint.has_value(), active) << id;
        EXPECT_EQ(f.control_resource, "orba.navigation") << id;
        EXPECT_EQ(f.control_action, binding) << id;
        EXPECT_EQ(f.label, f.tooltip);
        auto* text = dynamic_cast<vesk_ui::Text*>(widgets_of_type(*item, "Text").at(0));
        // Active text takes the second colour of contrast_pair(active_fill); inactive text uses
        // muted_text_color.
        EXPECT_EQ(text->color(), active ? contrast_pair(theme.active_fill).second : theme.muted_text_color) << id;
      }
    }
  }
  Flex sidebar = navigation_sidebar(vesk_ui::Theme::dark(), Route::Home{}, 264);
  // The Subscriptions item is labelled "Subs" even at the full width of 264.
  EXPECT_EQ(facts(*find_flex(sidebar, "nav_subs")).label, "Subs");
}

TEST(Sidebar, FullLabelsOnlyAboveEightySix) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  // 86 is the boundary: exactly 86 gives the narrow layout, while 86.5 already gives full labels
  // and the "Orba" title.
  for (const double width : {86.0, 86.5, 264.0}) {
    SCOPED_TRACE(width);
    const bool full = width > 86;
    Flex sidebar = navigation_sidebar(theme, Route::Home{}, width);
    EXPECT_EQ(sidebar.layout_style().size.width, layout::Dimension::points(static_cast<float>(width)));
    EXPECT_EQ(has_text(sidebar, "Orba"), full);
    Flex* home = find_flex(sidebar, "nav_home");
    // Full width lays each item out as a row with a 14-point label; narrow width uses a column
    // with an 11-point label.
    EXPECT_EQ(home->layout_style().flex_direction, full ? layout::FlexDirection::Row : layout::FlexDirection::Column);
    EXPECT_FLOAT_EQ(find_text(*home, "Home")->size(), full ? 14.0f : 11.0f);
  }
}

}  // namespace
}  // namespace orba_test
