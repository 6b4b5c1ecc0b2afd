// The Queue and History pages: resolved and unknown ids, the subtitle's plural, the missing-
// metadata line, the compact heading and empty state and their clamped width, the "Clear
// history" chip, History's line for entries it cannot show yet, and its notices.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/history/problems.h"
#include "src/screens/history.h"
#include "src/screens/queue.h"
#include "tests/src/screens/pages_support.h"

namespace orba_test {
namespace {

using namespace orba;

// Each case replaces the queue of the two-channel model and checks the whole page: the subtitle's
// count, which ids become rows, the empty state and the trailing missing-metadata line. Ids the
// model does not know still count in the subtitle but get no row: {"gone", "va1"} reads "2 saved
// videos", shows one row for va1 and ends with a count of 1.
TEST(QueueScreen, EdgeTable) {
  struct Case {
    std::string name;
    std::vector<std::string> queue;
    std::string subtitle;
    bool empty_state;
    std::vector<std::string> rows;  // video ids of the entries
    // When set, it must be the last text of the rows column; when unset, no text there may mention
    // "queued item".
    std::optional<std::string> missing_line;
    bool library_unsaved = false;  // the library's changes are not reaching the disk
  };
  // Rows are expected in queue order, not sorted: {"va2", "va1"} shows va2 first.
  const std::vector<Case> cases = {
      {"empty", {}, "0 saved videos", true, {}, std::nullopt},
      {"one", {"vb1"}, "1 saved video", false, {"vb1"}, std::nullopt},
      {"two", {"va2", "va1"}, "2 saved videos", false, {"va2", "va1"}, std::nullopt},
      {"two, one unknown", {"gone", "va1"}, "2 saved videos", false, {"va1"},
       "1 queued item(s) need metadata before they can be shown."},
      {"all unknown", {"gone1", "gone2", "gone3"}, "3 saved videos", false, {},
       "3 queued item(s) need metadata before they can be shown."},
      // Not called saved while they are not.
      {"one, not saved", {"vb1"}, "1 video, not saved yet", false, {"vb1"}, std::nullopt, true},
      {"two, not saved", {"va2", "va1"}, "2 videos, not saved yet", false, {"va2", "va1"}, std::nullopt, true},
  };
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model per case, so a queue or library problem set by one case cannot carry into the
    // next.
    AppModel model = two_channel_model();
    model.queue = c.queue;
    // Any library problem switches the subtitle from "N saved videos" to "N videos, not saved
    // yet"; the problem's own text is not shown in the heading checked here.
    if (c.library_unsaved) model.library_problem = "the disk is full";
    // At the dark theme's own scale the regular forms are built, whose heading has three texts;
    // the compact forms are covered by the next test.
    vesk_ui::Scrollable screen = queue_screen(model, theme, queue, nullptr, 1000);
    Flex& page = page_of(screen);
    EXPECT_EQ(page.widget_id(), std::optional<std::string_view>("queue_page"));
    EXPECT_EQ(page.layout_style().max_size.width, layout::Dimension::points(920));
    // Exactly two children, heading then rows; the casts below rely on this order.
    ASSERT_EQ(page.child_count(), 2u);
    Flex& heading = dynamic_cast<Flex&>(page.child(0));
    EXPECT_EQ(heading.widget_id(), std::optional<std::string_view>("queue_heading"));
    EXPECT_EQ(texts(heading), (std::vector<std::string>{"Shared queue", c.subtitle,
                                                         "Shared membership; each person controls local playback order."}));

    Flex& rows = dynamic_cast<Flex&>(page.child(1));
    const std::vector<std::string> row_texts = texts(rows);
    // find_flex returns null when no flex has the id, so its presence alone says whether the empty
    // state was built.
    Flex* empty = find_flex(rows, "queue_empty_state");
    EXPECT_EQ(empty != nullptr, c.empty_state);
    if (empty) {
      EXPECT_EQ(texts(*empty), (std::vector<std::string>{"Your shared queue is empty",
                                                          "Add a video from its watch page. Queue membership syncs with "
                                                          "collaborators when a collaboration host is available."}));
    }
    // Rows are identified by the video ids in their OpenVideo actions, in tree order; controls
    // with other actions in the column are ignored.
    std::vector<std::string> shown;
    for (const Control& ctl : controls(rows)) {
      if (const auto* open = ctl.action.get_if<AppAction::OpenVideo>()) shown.push_back(open->video_id);
    }
    EXPECT_EQ(shown, c.rows);
    // Each shown entry also has its queue button, found by the id "queue_btn_" plus the video id.
    for (const std::string& id : c.rows) EXPECT_NE(find_flex(rows, "queue_btn_" + id), nullptr) << id;
    // The missing-metadata line comes after all rows; without unknown ids it must not appear
    // anywhere in the column.
    if (c.missing_line) {
      EXPECT_EQ(row_texts.back(), *c.missing_line);
    } else {
      EXPECT_EQ(std::ranges::count_if(row_texts, [](const std::string& t) { return t.find("queued item") != t.npos; }),
                0);
    }
  }
}

// Compact forms are chosen by theme scale, from 1.5 up: at 1.49 the regular heading is built even
// at width 50. In compact form the heading and the empty state share one width, and the expected
// values fit the content width minus 64 clamped to 1..920: 2000 gives 920, 500 gives 436, 984
// gives 920, 983 gives 919, and 64 or 50 fall to 1.
TEST(QueueScreen, CompactFormsAndTheirClampedWidth) {
  struct Case {
    std::string name;
    float scale;
    double content_width;
    std::optional<float> width;  // none: the regular forms
  };
  const std::vector<Case> cases = {
      {"scale 1.5 exactly, width 50", 1.5f, 50, 1.0f},
      {"width 2000", 2.0f, 2000, 920.0f},
      {"width 500", 1.5f, 500, 436.0f},
      {"width 64", 1.5f, 64, 1.0f},
      {"just below compact", 1.49f, 50, std::nullopt},
  };
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const vesk_ui::Theme theme = vesk_ui::Theme::dark().with_scale(c.scale);
    AppModel model = two_channel_model();
    // An empty queue, so every case builds both the heading and the empty state.
    model.queue = {};
    vesk_ui::Scrollable screen = queue_screen(model, theme, queue, nullptr, c.content_width);
    Flex& page = page_of(screen);
    Flex* heading = find_flex(page, "queue_heading");
    Flex* empty = find_flex(page, "queue_empty_state");
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(empty, nullptr);
    // The regular heading spans the full width and has no separate title widget; nothing more is
    // checked for it.
    if (!c.width) {
      EXPECT_EQ(heading->layout_style().size.width, layout::Dimension::percent(1));
      EXPECT_EQ(find_widget(page, "queue_heading_title"), nullptr);
      continue;
    }
    EXPECT_EQ(heading->layout_style().size.width, layout::Dimension::points(*c.width));
    EXPECT_EQ(empty->layout_style().size.width, layout::Dimension::points(*c.width));
    // The compact heading splits the count and the regular line into short texts, such as "0
    // saved" and two one-line sentences.
    EXPECT_EQ(texts(*heading), (std::vector<std::string>{"Shared queue", "0 saved", "Membership is shared.",
                                                          "Playback order stays local."}));
    // A second build with a library problem checks only the unsaved wording of the count; the
    // empty-state texts checked next still come from the first screen.
    model.library_problem = "the disk is full";
    vesk_ui::Scrollable unsaved = queue_screen(model, theme, queue, nullptr, c.content_width);
    EXPECT_TRUE(has_text(page_of(unsaved), "0 videos, not saved yet"));
    EXPECT_EQ(texts(*empty), (std::vector<std::string>{"Queue empty", "Add from a video's watch page.",
                                                        "Sync needs a collaboration host."}));
    // In compact form each short text has its own widget id.
    for (const char* id : {"queue_heading_title", "queue_heading_count", "queue_heading_membership",
                           "queue_heading_order", "queue_empty_title", "queue_empty_add", "queue_empty_sync"}) {
      EXPECT_NE(find_widget(page, id), nullptr) << id;
    }
  }
  // A NaN content width falls to the floor of 1 as well.
  EXPECT_EQ(compact_queue_width(std::numeric_limits<double>::quiet_NaN()), 1.0f);
  EXPECT_EQ(compact_queue_width(984), 920.0f);
  EXPECT_EQ(compact_queue_width(983), 919.0f);
}

// A single queued entry yields exactly one control, the row that opens it; the queue button beside
// it is not counted because it carries no action of its own.
TEST(QueueScreen, EntryOpensItsVideo) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  AppModel model = two_channel_model();
  model.queue = {"vb1"};
  vesk_ui::Scrollable screen = queue_screen(model, theme, queue, nullptr, 1000);
  const std::vector<Control> c = controls(screen);
  ASSERT_EQ(c.size(), 1u);
  // The fields are id, accessible label, tooltip and action: an empty id, a label naming the
  // video's title "Second", and the tooltip "Open video".
  EXPECT_EQ(c[0], (Control{"", "Open video: Second", "Open video", AppAction::OpenVideo{"vb1"}}));
  // The queue button carries the registry's binding, not an action.
  Flex* button = find_flex(screen, "queue_btn_vb1");
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->action().has_value());
  // vb1 is queued, so the button's accessible label reports membership.
  EXPECT_EQ(facts(*button).label, "In queue: shared watch queue");
}

// History shows known entries in history order as title, channel and a stats line, then one line
// counting unknown ids; a history problem adds a titled notice after all of it. The "Clear
// history" chip appears exactly when history is non-empty, unknown ids included, so {"gone1",
// "gone2"} has a chip but no "Nothing watched yet".
TEST(HistoryScreen, EdgeTable) {
  struct Case {
    std::string name;
    std::vector<std::string> history;
    std::optional<std::string> problem;
    std::vector<std::string> row_texts;  // texts of the rows column
    // Whether the header must end with the "Clear history" chip.
    bool chip;
  };
  const std::string nothing = "Nothing watched yet", nothing_body = "Videos you watch show up here.";
  // n is the count of unknown ids; the text keeps the "(s)" form for any n.
  const auto missing = [](int n) { return std::to_string(n) + " watched item(s) need metadata before they can be shown."; };
  const std::string unsaved(kHistoryUnsaved), owner_unsaved(kHistoryOwnerUnsaved);
  // The expected titles per problem text: kHistoryUnsaved gives "History not saved yet",
  // kHistoryOwnerUnsaved "History owner file not saved", kHistorySaveProblem "History not saved",
  // and the other texts here "History recovery needed", each followed by the text itself.
  const std::vector<Case> cases = {
      {"empty", {}, std::nullopt, {nothing, nothing_body}, false},
      {"entries in history order, then the unknown ones counted", {"vb1", "gone", "va1"}, std::nullopt,
       {"Second", "Beta", "1.5K views \u2022 3 days ago", "First", "Alpha", "1.5K views \u2022 3 days ago", missing(1)},
       true},
      {"only unknown ids: counted, never \"nothing watched\"", {"gone1", "gone2"}, std::nullopt, {missing(2)}, true},
      {"recovery after empty rows", {}, "The history file could not be read.",
       {nothing, nothing_body, "History recovery needed", "The history file could not be read."}, false},
      {"recovery after the rows", {"va2"}, "Saved a fresh history.",
       {"Third", "Alpha", "1.5K views \u2022 3 days ago", "History recovery needed", "Saved a fresh history."}, true},
      {"not saved yet, after the unknown ones", {"gone"}, unsaved, {missing(1), "History not saved yet", unsaved}, true},
      {"owner file not saved", {"va2"}, owner_unsaved,
       {"Third", "Alpha", "1.5K views \u2022 3 days ago", "History owner file not saved", owner_unsaved}, true},
      {"a change not taken", {}, std::string(kHistorySaveProblem),
       {nothing, nothing_body, "History not saved", std::string(kHistorySaveProblem)}, false},
  };
  const vesk_ui::Theme theme = vesk_ui::Theme::light();
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model = two_channel_model();
    model.history = c.history;
    // Set for every case, nullopt included, so no notice is carried from an earlier case.
    model.history_problem = c.problem;
    vesk_ui::Scrollable screen = history_screen(model, theme, queue, nullptr);
    Flex& page = page_of(screen);
    // History's page is capped at 820 points, narrower than Queue's 920.
    EXPECT_EQ(page.layout_style().max_size.width, layout::Dimension::points(820));
    ASSERT_EQ(page.child_count(), 2u);
    Flex& header = dynamic_cast<Flex&>(page.child(0));
    std::vector<std::string> header_texts = {"Watch history", "Private to this profile \u2014 syncs across your devices"};
    // The chip's text follows the title and privacy line in the header.
    if (c.chip) header_texts.push_back("Clear history");
    EXPECT_EQ(texts(header), header_texts);
    EXPECT_EQ(texts(page.child(1)), c.row_texts);
    const std::vector<Control> chips = controls(header);
    if (c.chip) {
      ASSERT_EQ(chips.size(), 1u);
      EXPECT_EQ(chips[0], (Control{"", "Clear history", "Clear watch history", AppAction::ClearHistory{}}));
      // With the chip shown, the header holds exactly one glyph numbered 78.
      EXPECT_EQ(std::ranges::count(glyphs(header), 78u), 1);
    } else {
      EXPECT_TRUE(chips.empty());
    }
  }
}

}  // namespace
}  // namespace orba_test
