// The palette overlay and the Search page: which rows and notices show for a query, the chips
// and their colours, the results' layouts, and what clicks on rows, card and scrim queue.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/screens/palette.h"
#include "src/screens/search.h"
#include "src/widgets/contrast.h"
#include "tests/src/screens/pages_support.h"
#include "tests/support/paths.h"
#include "tests/support/screens/still_writer.h"
#include "vesk/core/published_text.h"
#include "vesk/ui/toolkit.h"

namespace orba_test {
namespace {

using namespace orba;

// ---- Palette -------------------------------------------------------------------------------

AppModel palette_model(std::size_t videos) {
  // Starts from the two-channel model but swaps its videos for N clips with ids v0, v1, … and
  // titles "Clip 0", "Clip 1", …, all on UCa "Alpha". Each keeps test_video's 245-second length,
  // which is the "4:05" the cases expect (4 × 60 + 5). The palette flag is set so that
  // command_palette_view has something to build.
  AppModel m = two_channel_model();
  m.videos.clear();
  for (std::size_t i = 0; i < videos; ++i) {
    m.videos.push_back(test_video("v" + std::to_string(i), "Clip " + std::to_string(i), "UCa", "Alpha"));
  }
  m.palette_open = true;
  return m;
}

// Only controls whose identifier starts with palette_row_ count as rows, so the scrim and card,
// which carry actions too, are left out. The order is tree order, so row 0 comes first.
std::vector<std::string> row_ids(Flex& scrim) {
  std::vector<std::string> ids;
  for (const Control& c : controls(scrim)) {
    if (c.id.starts_with("palette_row_")) ids.push_back(c.id);
  }
  return ids;
}

// A closed palette builds nothing even when the query would match all three clips.
TEST(PaletteView, ClosedGivesNothing) {
  AppModel m = palette_model(3);
  m.palette_open = false;
  m.palette_query = "clip";
  ActionQueue queue;
  EXPECT_FALSE(command_palette_view(m, vesk_ui::Theme::dark(), queue, vesk::PublishedText::create()).has_value());
}

// Each case builds a fresh model, sets the query, then runs its prepare hook, so no case sees
// another's changes. A case expects either a number of rows or a message box, never both.
TEST(PaletteView, EdgeTable) {
  struct Case {
    std::string name;
    std::size_t videos;
    std::string query;
    void (*prepare)(AppModel&);
    std::size_t rows;
    std::optional<std::string> message;  // the box in place of the list
    std::vector<std::string> first_texts;  // title and detail of the first row
  };
  // Twelve clips all match "clip" but only eight rows are expected. A blank or spaces-only query
  // gives the hint, not the list. With no videos, "alp" matches the channel Alpha alone, and its
  // detail reads "Channel · @alpha".
  const std::vector<Case> cases = {
      {"more than eight matches", 12, "clip", [](AppModel&) {}, 8, std::nullopt,
       {"Clip 0", "Alpha \u00b7 4:05"}},
      {"spaces show the hint", 12, "   ", [](AppModel&) {}, 0, "Type to search across Orba", {}},
      {"empty shows the hint", 12, "", [](AppModel&) {}, 0, "Type to search across Orba", {}},
      {"no match", 12, "zebra", [](AppModel&) {}, 0, "No matches", {}},
      {"a live video still shows a clock", 1, "clip",
       [](AppModel& m) {
         // A live video with no length still gets a clock in its detail, "0:00", and is not left
         // without one.
         m.videos[0].duration = 0;
         m.videos[0].live = true;
       },
       1, std::nullopt, {"Clip 0", "Alpha \u00b7 0:00"}},
      {"creators after videos", 0, "alp", [](AppModel&) {}, 1, std::nullopt, {"Alpha", "Channel \u00b7 @alpha"}},
      {"DeArrow titles", 1, "clip",
       [](AppModel& m) { m.videos[0].dearrow_title = "Calm title"; },
       1, std::nullopt, {"Calm title", "Alpha \u00b7 4:05"}},
      {"DeArrow titles while DeArrow is off", 1, "clip",
       [](AppModel& m) {
         // The DeArrow title is only used while the setting is on; here it is off, so the clip's
         // own title shows.
         m.videos[0].dearrow_title = "Calm title";
         m.settings.dearrow = false;
       },
       1, std::nullopt, {"Clip 0", "Alpha \u00b7 4:05"}},
  };
  // The theme and queue are shared by every case. Nothing is clicked in this test, so nothing is
  // queued.
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model = palette_model(c.videos);
    model.palette_query = c.query;
    c.prepare(model);
    // The query goes in twice: once in the model, once as the published text the input starts
    // from.
    std::optional<Flex> scrim = command_palette_view(model, theme, queue, vesk::PublishedText::create(c.query));
    ASSERT_TRUE(scrim.has_value());
    std::vector<std::string> expected_ids;
    // Row identifiers are numbered from zero without gaps, e.g. rows = 3 gives palette_row_0,
    // palette_row_1, palette_row_2.
    for (std::size_t i = 0; i < c.rows; ++i) expected_ids.push_back("palette_row_" + std::to_string(i));
    EXPECT_EQ(row_ids(*scrim), expected_ids);
    Flex* card = find_flex(*scrim, "palette_card");
    ASSERT_NE(card, nullptr);
    // The third child is either the list or the message box. So its texts are either the message
    // alone or start with the first row's title and detail.
    ASSERT_EQ(card->child_count(), 3u);  // field row, divider, list or box
    const std::vector<std::string> body = texts(card->child(2));
    if (c.message) {
      EXPECT_EQ(body, std::vector<std::string>{*c.message});
    } else {
      ASSERT_GE(body.size(), 2u);
      // Only the first row's two texts are compared; the other rows are covered by the identifier
      // check above.
      EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 2), c.first_texts);
      // control() fails the test itself when the row is missing, so first is never used unchecked.
      const Control first = control(*scrim, "palette_row_0");
      EXPECT_EQ(first.label, "Open search result: " + c.first_texts[0]);
      EXPECT_EQ(first.tooltip, "Open search result");
    }
    // Every case, message or list, must still show the text field for typing.
    auto* input = find_widget(*scrim, "palette_input");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->type_name(), "TextInput");
  }
}

// Three clips give five controls in tree order: the scrim, then the card, then one row per clip.
// The middle row, c[3], is checked by the click below.
TEST(PaletteView, ScrimCardAndRowsCarryTheirActions) {
  AppModel model = palette_model(3);
  model.palette_query = "clip";
  ActionQueue queue;
  std::optional<Flex> scrim = command_palette_view(model, vesk_ui::Theme::dark(), queue, vesk::PublishedText::create());
  ASSERT_TRUE(scrim);
  const std::vector<Control> c = controls(*scrim);
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0], (Control{"palette_scrim", "Close action search", "Close action search", AppAction::ClosePalette{}}));
  EXPECT_EQ(c[1], (Control{"palette_card", "Action search dialog", "Search Orba actions", AppAction::OpenPalette{}}));
  EXPECT_EQ(c[2].action, AppAction(AppAction::OpenSearchResult{"orba://watch/v0"}));
  EXPECT_EQ(c[4].action, AppAction(AppAction::OpenSearchResult{"orba://watch/v2"}));

  // Clicks: a row queues only its result; the card keeps the palette open; outside closes it.
  TreeDriver driver(1280, 800);
  // The tree must be laid out before clicking, since clicks are aimed at bounds the layout gives.
  driver.lay_out(*scrim);
  ASSERT_TRUE(driver.click_center(*scrim, "palette_row_1"));
  EXPECT_EQ(take_app_actions(queue), std::vector<AppAction>{AppAction::OpenSearchResult{"orba://watch/v1"}});
  const vesk_ui::Rect card = find_widget(*scrim, "palette_card")->bounds();
  // The card is 94 % of the width with a 560 cap. At 1280 that is 1203.2, so the cap wins; the
  // narrow case below gets the uncapped share.
  EXPECT_NEAR(card.width(), 560, 0.5) << "94 % of 1280 is capped at 560";
  EXPECT_NEAR(card.y0, 96, 0.5);
  // This point is 4 px inside the card's lower-left corner. It lands on the card rather than on
  // any row, so the card's own action is the only one queued.
  driver.click(*scrim, card.x0 + 4, card.y1 - 4);
  EXPECT_EQ(take_app_actions(queue), std::vector<AppAction>{AppAction::OpenPalette{}});
  // This click lands on the scrim outside the card, so only ClosePalette is queued.
  driver.click(*scrim, 20, 600);
  EXPECT_EQ(take_app_actions(queue), std::vector<AppAction>{AppAction::ClosePalette{}});
  // A narrow window: 94 % of its width.
  TreeDriver narrow(400, 800);
  // Laying out the same tree again with a narrower driver recomputes its bounds: 0.94 × 400 = 376,
  // under the 560 cap.
  narrow.lay_out(*scrim);
  EXPECT_NEAR(find_widget(*scrim, "palette_card")->bounds().width(), 376, 0.5);
}

// A channel name from outside that opens a right-to-left override (U+202E) and never closes it
// keeps to its own part of the row's detail line. Laid out by the real shaper, the separator and
// the duration after the name read as written: each character to the right of the one before.
// The palette is drawn as a still (palette_hostile_name.png) to look at.
TEST(PaletteView, AHostileChannelNameLeavesTheDurationAsWritten) {
  // Without a window module there is no shaper, so the x positions checked below would mean
  // nothing.
  if (!vesk_ui::window_toolkit()) GTEST_SKIP() << "no window module: nothing is shaped";
  AppModel model = palette_model(2);
  // The name opens the override and adds combining marks but never closes the override.
  model.videos[0].channel_name = "\u202Ea \u0302\u0303\u03C4";
  model.videos[0].duration = 60;
  model.videos[1].channel_name = "\u05E2\u05E8\u05D5\u05E5 \u0661\u0662";  // Hebrew, then Arabic digits
  model.videos[1].duration = 60;
  model.palette_query = "clip";
  ActionQueue queue;
  std::optional<Flex> scrim = command_palette_view(model, vesk_ui::Theme::dark(), queue, vesk::PublishedText::create());
  ASSERT_TRUE(scrim);
  // One driver is used both to shape the detail lines and to draw the still, at 720 by 420.
  TreeDriver driver(720, 420);
  for (const char* id : {"palette_row_0", "palette_row_1"}) {
    SCOPED_TRACE(id);
    // Each row's texts are its title, then its detail line.
    const std::vector<std::string> row = texts(*find_flex(*scrim, id));
    ASSERT_EQ(row.size(), 2u);
    const std::string& detail = row[1];
    // rfind takes the last separator, the one the row puts before the duration, even if a name
    // holds one of its own.
    const std::size_t separator = detail.rfind("\u00b7");
    ASSERT_NE(separator, std::string::npos);
    // A 60-second duration is written " 1:00", so the last four bytes are the ASCII characters 1,
    // :, 0, 0.
    ASSERT_TRUE(detail.ends_with(" 1:00"));
    const auto laid = driver.text().layout(detail, 12, 0, std::nullopt);
    double x = laid->x_of(separator);
    // Starting from the separator's x, each of the last four bytes must lie further right than the
    // one before. An override leaking out of the name would flip them and fail here.
    for (std::size_t at = detail.size() - 4; at < detail.size(); ++at) {
      const double next = laid->x_of(at);
      EXPECT_GT(next, x) << "the character at byte " << at << " of " << detail;
      x = next;
    }
  }
  // The still goes to a temporary folder and is laid out first, since drawing uses laid-out
  // bounds.
  TempDir dir;
  driver.lay_out(*scrim);
  write_still(driver.draw(*scrim), 720, 420, dir.path(), "palette_hostile_name.png");
}

// ---- Search page ---------------------------------------------------------------------------

AppModel search_model() {
  // Two more creators test the subtitle rules: Gamma's handle equals its id, and Delta has neither
  // handle nor subscribers. The results are 2 videos, 1 playlist and 3 creators, six in all. The
  // videos are listed as vb1 then va1, the reverse of the model's order.
  AppModel m = two_channel_model();
  m.channels.push_back(test_channel("UCc", "Gamma", "UCc", 3'400));  // handle equals the id
  m.channels.push_back(test_channel("UCd", "Delta", "", 0));
  // The playlist has a count of 7 but no video ids of its own.
  PlaylistRecord p;
  p.id = "PL1";
  p.title = "Mix";
  p.channel_name = "Alpha";
  p.seed = "PL1";
  p.video_count = 7;
  m.playlists = {p};
  m.results_query = "q";
  m.result_video_ids = {"vb1", "va1"};
  m.result_playlist_ids = {"PL1"};
  m.result_channel_ids = {"UCa", "UCc", "UCd"};
  return m;
}

// A case names the blocks after the chips by identifier, with "" for a block that has none.
struct SearchCase {
  std::string name;
  std::string query;
  void (*prepare)(AppModel&);
  std::vector<std::string> main_texts;  // leading texts after the chips
  std::vector<std::string> blocks;      // identifiers of the page's children after the chips
};

TEST(SearchScreen, EdgeTable) {
  const std::vector<SearchCase> cases = {
      {"results", "q", [](AppModel&) {}, {"Search results", "6 results shown"},
       {"search_results_summary", ""}},
      {"loading with old results", "q", [](AppModel& m) { m.search_loading = true; }, {}, {"video_grid"}},
      {"error", "q", [](AppModel& m) { m.search_error = "Too many requests are pending. Please try again."; },
       {"Search delayed", "Too many requests are pending. Please try again.", "Try again"}, {""}},
      {"error beats a blank query", " ", [](AppModel& m) { m.search_error = "boom"; },
       {"Search delayed", "boom", "Try again"}, {""}},
      {"spaces", "   ", [](AppModel&) {},
       {"Search Orba", "Type a query above to find videos, playlists and creators."}, {""}},
      {"all flags off", "q",
       [](AppModel& m) {
         m.result_filter.videos = false;
         m.result_filter.playlists = false;
         m.result_filter.channels = false;
       },
       {"No results", "Nothing matched that search \u2014 try different words or filters."}, {""}},
      {"a lone video", "q",
       [](AppModel& m) {
         m.result_filter.playlists = false;
         m.result_filter.channels = false;
         m.result_video_ids = {"vb1"};
       },
       {"Search results", "1 result shown"}, {"search_results_summary", ""}},
      {"a lone playlist", "q",
       [](AppModel& m) {
         m.result_filter.videos = false;
         m.result_filter.channels = false;
       },
       {"Search results", "1 result shown"}, {"search_results_summary", ""}},
  };
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model = search_model();
    c.prepare(model);
    // The query is passed apart from results_query, so a blank or spaces-only query can be tried
    // against results made for "q".
    vesk_ui::Scrollable screen = search_screen(model, theme, queue, nullptr, c.query);
    Flex& page = page_of(screen);
    // Every state keeps the type chips first, followed by at least one block.
    ASSERT_GE(page.child_count(), 2u);
    EXPECT_EQ(page.child(0).widget_id(), std::optional<std::string_view>("search_type_chips"));
    EXPECT_EQ(texts(page.child(0)), (std::vector<std::string>{"Video", "Playlist", "Creator"}));
    std::vector<std::string> blocks;
    std::vector<std::string> main_texts;
    // From index 1 on, each child adds its identifier (or "") to blocks and all its texts, in
    // order, to main_texts.
    for (std::size_t i = 1; i < page.child_count(); ++i) {
      blocks.emplace_back(page.child(i).widget_id().value_or(""));
      for (std::string& t : texts(page.child(i))) main_texts.push_back(std::move(t));
    }
    EXPECT_EQ(blocks, c.blocks);
    // main_texts is cut to the expected length, so only leading texts are compared. If fewer were
    // found, the sizes differ and the check fails.
    main_texts.resize(std::min(main_texts.size(), c.main_texts.size()));
    EXPECT_EQ(main_texts, c.main_texts);
    // These extra checks are chosen by case name, so they follow the names in the table above.
    if (c.name == "loading with old results") {
      // While loading, the grid has eight children though only two video ids are in the results,
      // and no summary is shown.
      EXPECT_EQ(find_flex(page, "video_grid")->child_count(), 8u);
      EXPECT_EQ(find_flex(page, "search_results_summary"), nullptr);
    }
    if (c.name == "a lone video") {
      Flex* sparse = find_flex(page, "sparse_video_result");
      ASSERT_NE(sparse, nullptr);
      EXPECT_NE(find_flex(*sparse, "video_card_vb1"), nullptr);
      // The lone video sits in a sparse block whose first child is fixed at 440 points wide,
      // instead of going in the grid.
      EXPECT_EQ(dynamic_cast<Flex&>(sparse->child(0)).layout_style().size.width, layout::Dimension::points(440));
      EXPECT_EQ(find_flex(page, "video_grid"), nullptr);
    }
    if (c.name == "a lone playlist") {
      EXPECT_EQ(find_flex(page, "sparse_video_result"), nullptr);
      Flex* grid = find_flex(page, "playlist_grid");
      ASSERT_NE(grid, nullptr);
      EXPECT_EQ(child_ids(*grid), std::vector<std::string>{"playlist_card_PL1"});
      // The card's badge counts the videos; the picture shows no length.
      TreeDriver driver(1280, 2000);
      driver.lay_out(screen);
      const std::vector<std::string> drawn = drawn_texts(driver.draw(screen));
      // Drawn texts are counted, not located: "7 videos" must be drawn exactly twice and "0:00"
      // never.
      EXPECT_EQ(std::ranges::count(drawn, "7 videos"), 2);
      EXPECT_EQ(std::ranges::count(drawn, "0:00"), 0);
    }
    if (c.name == "results") {
      Flex* creators = find_flex(page, "creator_results");
      ASSERT_NE(creators, nullptr);
      // Creator and video cards follow the order of the result ids, not the model's order.
      EXPECT_EQ(child_ids(*creators),
                (std::vector<std::string>{"creator_card_UCa", "creator_card_UCc", "creator_card_UCd"}));
      EXPECT_EQ(child_ids(*find_flex(page, "video_grid")),
                (std::vector<std::string>{"video_card_vb1", "video_card_va1"}));
      EXPECT_NE(find_flex(page, "playlist_grid"), nullptr);
    }
  }
}

// Subtitles join the handle and the rounded count, e.g. 12,000 gives "12K" and 3,400 gives "3.4K".
// A handle equal to the id is dropped, and with neither left the subtitle line is gone.
TEST(SearchScreen, CreatorCards) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  AppModel model = search_model();
  vesk_ui::Scrollable screen = search_screen(model, theme, queue, nullptr, "q");
  struct Case {
    std::string id;
    std::vector<std::string> texts;
    bool verified;
  };
  const std::vector<Case> cases = {
      {"UCa", {"Alpha", "@alpha \u2022 12K subscribers", "View"}, true},
      {"UCc", {"Gamma", "3.4K subscribers", "View"}, false},  // the handle is the id
      {"UCd", {"Delta", "View"}, false},                      // neither: no subtitle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Flex* card = find_flex(screen, "creator_card_" + c.id);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(texts(*card), c.texts);
    // Glyph 57 appears once on the verified card and not at all on the others.
    EXPECT_EQ(std::ranges::count(glyphs(*card), 57u), c.verified ? 1 : 0);
    // Each card has two controls, the card and its View button. The button has no identifier, but
    // both open the same channel.
    const std::vector<Control> ctl = controls(*card);
    ASSERT_EQ(ctl.size(), 2u);
    EXPECT_EQ(ctl[0], (Control{"creator_card_" + c.id, "Open creator: " + c.texts[0], "Open creator",
                               AppAction::OpenChannel{c.id}}));
    EXPECT_EQ(ctl[1], (Control{"", "View", "Open creator", AppAction::OpenChannel{c.id}}));
    EXPECT_EQ(facts(*card).hover_paint->fill, theme.hover_fill);
    // Clicking the card's centre queues a single OpenChannel, not one from the card and one from
    // the button.
    EXPECT_EQ(activate(screen, queue, "creator_card_" + c.id), std::vector<AppAction>{AppAction::OpenChannel{c.id}});
  }
}

TEST(SearchScreen, TypeChipsShowTheirFlagsAndToggleThem) {
  const vesk_ui::Theme theme = vesk_ui::Theme::light();
  // The text colour of an active chip is the second of the contrast pair for the active fill.
  const vesk::Color on_active = contrast_pair(theme.active_fill).second;
  ActionQueue queue;
  AppModel model = search_model();
  // With playlists off, the Playlist chip shows as inactive while the other two stay active.
  model.result_filter.playlists = false;
  vesk_ui::Scrollable screen = search_screen(model, theme, queue, nullptr, "q");
  struct Case {
    std::string id, label;
    SearchResultKind kind;
    bool active;
  };
  const std::vector<Case> cases = {
      {"type_chip_video", "Video", SearchResultKind::Video, true},
      {"type_chip_playlist", "Playlist", SearchResultKind::Playlist, false},
      {"type_chip_creator", "Creator", SearchResultKind::Creator, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Flex* chip = find_flex(screen, c.id);
    ASSERT_NE(chip, nullptr);
    const FlexFacts f = facts(*chip);
    EXPECT_EQ(f.label, c.label);
    EXPECT_EQ(f.tooltip, "Toggle result type");
    EXPECT_EQ(f.paint->fill, c.active ? theme.active_fill : theme.control_fill);
    EXPECT_EQ(f.hover_paint->fill, c.active ? theme.active_hover_fill : theme.hover_fill);
    // Active or not, chips are told apart by fill alone and have no border.
    EXPECT_FALSE(f.paint->border.has_value());
    EXPECT_EQ(find_text(*chip, c.label)->color(), c.active ? on_active : theme.text_color);
    // A click only queues the toggle; the model is not changed, so each later chip is checked
    // against the same flags.
    EXPECT_EQ(activate(screen, queue, c.id), std::vector<AppAction>{AppAction::ToggleResultType{c.kind}});
  }
  // The playlist list is not shown while its flag is off.
  EXPECT_EQ(find_flex(screen, "playlist_grid"), nullptr);
  // Five is the two videos plus three creators, with the playlist left out while its flag is off.
  EXPECT_TRUE(has_text(screen, "5 results shown"));
}

}  // namespace
}  // namespace orba_test
