// The screen kit's builders: what each shows, how it is labelled and what activating it does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/screens/kit.h"
#include "src/widgets/contrast.h"
#include "tests/src/screens/screen_fixtures.h"
#include "tests/support/screens/offscreen_driver.h"
#include "tests/support/screens/tree_inspector.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/icon_widget.h"

namespace orba_test {
namespace {

using namespace orba;

// Returns one entry per Thumbnail widget in tree order, with -1 for a thumbnail that has no
// progress, so a card with one unmarked thumbnail yields {-1}; the static_cast relies on
// widgets_of_type matching only widgets of that type name.
std::vector<float> thumbnail_progress(vesk_ui::Widget& root) {
  std::vector<float> out;
  for (vesk_ui::Widget* w : widgets_of_type(root, "Thumbnail")) {
    out.push_back(static_cast<Thumbnail*>(w)->progress().value_or(-1.0f));
  }
  return out;
}

// True as soon as any IconWidget anywhere in the tree shows the given glyph; the icon's position
// and count are not checked.
bool has_icon(vesk_ui::Widget& root, std::uint32_t glyph) {
  for (vesk_ui::Widget* w : widgets_of_type(root, "IconWidget")) {
    if (static_cast<vesk_ui::IconWidget*>(w)->glyph() == glyph) return true;
  }
  return false;
}

// ---- Cards and rows ----------------------------------------------------------------------

struct CardCase {
  std::string name;
  // Runs after the test has set the defaults (title "Better title", 1234 views, "2 days ago") and
  // before the card and row are built, so it can override either the model's settings or the video
  // itself.
  void (*prepare)(AppModel&, Video&);
  std::string shown_title;
  std::string card_meta;                 // the card's third text
  std::optional<std::string> row_meta;   // the row's meta line, none when left out
  float card_progress;                   // -1: no mark
};

// Each case builds a card and a row from the same model and video. Worked example of the defaults:
// 1234 views becomes "1.2K views", joined to "2 days ago" by a bullet. The card's meta always
// keeps the view count, even at zero, while the row's meta drops a zero count and is left out
// altogether when only a blank date remains.
TEST(KitCards, TitleMetaAndProgressOfCardAndRow) {
  const std::vector<CardCase> cases = {
      {"dearrow on", [](AppModel&, Video&) {}, "Better title", "1.2K views \u2022 2 days ago",
       "1.2K views \u2022 2 days ago", -1},
      {"dearrow titles off", [](AppModel& m, Video&) { m.settings.dearrow_titles = false; }, "Original title",
       "1.2K views \u2022 2 days ago", "1.2K views \u2022 2 days ago", -1},
      {"dearrow off", [](AppModel& m, Video&) { m.settings.dearrow = false; }, "Original title",
       "1.2K views \u2022 2 days ago", "1.2K views \u2022 2 days ago", -1},
      {"empty dearrow title", [](AppModel&, Video& v) { v.dearrow_title = ""; }, "",
       "1.2K views \u2022 2 days ago", "1.2K views \u2022 2 days ago", -1},
      {"zero views, blank date", [](AppModel&, Video& v) { v.views = 0; v.published = "  "; }, "Better title",
       "0 views \u2022   ", std::nullopt, -1},
      {"zero views", [](AppModel&, Video& v) { v.views = 0; }, "Better title", "0 views \u2022 2 days ago",
       "2 days ago", -1},
      {"first history entry, opened but never played", [](AppModel& m, Video& v) { m.history = {v.id, "other"}; },
       "Better title", "1.2K views \u2022 2 days ago", "1.2K views \u2022 2 days ago", -1},
      {"first history entry, played a quarter",
       [](AppModel& m, Video& v) {
         // The progress mark needs all three: the video is history's first entry, it is the played
         // video, and a fraction is set; the 0.25 fraction then comes back as the card's mark.
         m.history = {v.id, "other"};
         m.played_video = v.id;
         m.played_fraction = 0.25;
       },
       "Better title", "1.2K views \u2022 2 days ago", "1.2K views \u2022 2 days ago", 0.25f},
      {"first history entry, another video played",
       [](AppModel& m, Video& v) {
         m.history = {v.id, "other"};
         // Same history as the case above, but the played video is the other one, so the 0.5
         // fraction must not reach this card.
         m.played_video = "other";
         m.played_fraction = 0.5;
       },
       "Better title", "1.2K views \u2022 2 days ago", "1.2K views \u2022 2 days ago", -1},
      {"second history entry", [](AppModel& m, Video& v) { m.history = {"other", v.id}; }, "Better title",
       "1.2K views \u2022 2 days ago", "1.2K views \u2022 2 days ago", -1},
  };
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model and video for every case, so one case's prepare step cannot leak into the
    // next.
    AppModel model = screen_model();
    Video video = model.videos.front();
    video.dearrow_title = "Better title";
    video.views = 1234;
    video.published = "2 days ago";
    c.prepare(model, video);
    ActionQueue queue;

    Flex card = video_card(model, theme, queue, nullptr, video);
    FlexFacts f = facts(card);
    EXPECT_EQ(f.id, "video_card_" + video.id);
    EXPECT_EQ(f.label, "Open video: " + c.shown_title);
    EXPECT_EQ(f.tooltip, "Open video");
    EXPECT_EQ(f.action, AppAction(AppAction::OpenVideo{video.id}));
    EXPECT_EQ(texts(card), (std::vector<std::string>{c.shown_title, video.channel_name, c.card_meta}));
    // A card has exactly one thumbnail, and it carries the progress mark only in the
    // played-a-quarter case.
    EXPECT_EQ(thumbnail_progress(card), std::vector<float>{c.card_progress});

    Flex row = video_row(model, theme, queue, nullptr, video);
    f = facts(row);
    EXPECT_EQ(f.label, "Open video: " + c.shown_title);
    EXPECT_EQ(f.tooltip, "Open video");
    std::vector<std::string> row_texts{c.shown_title, video.channel_name};
    if (c.row_meta) row_texts.push_back(*c.row_meta);
    EXPECT_EQ(texts(row), row_texts);
    EXPECT_EQ(thumbnail_progress(row), std::vector<float>{-1.0f}) << "a row never shows the progress mark";
  }
}

// The badge depends on the channel found through the video's channel_id, which here is assumed to
// be the model's first channel; once the id matches no channel, no badge shows even though that
// channel is still marked verified.
TEST(KitCards, VerifiedBadgeOnlyForAVerifiedKnownChannel) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  AppModel model = screen_model();
  ActionQueue queue;
  Video video = model.videos.front();
  model.channels.front().verified = false;
  Flex plain = video_card(model, theme, queue, nullptr, video);
  EXPECT_FALSE(has_icon(plain, kIconVerified));
  model.channels.front().verified = true;
  Flex verified = video_card(model, theme, queue, nullptr, video);
  EXPECT_TRUE(has_icon(verified, kIconVerified));
  // Changing the copy's channel_id leaves the model's channels untouched, so the lookup simply
  // finds nothing.
  video.channel_id = "unknown-channel";
  Flex unknown = video_card(model, theme, queue, nullptr, video);
  EXPECT_FALSE(has_icon(unknown, kIconVerified));
}

TEST(KitCards, ClickingACardQueuesOpenVideo) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  AppModel model = screen_model();
  ActionQueue queue;
  // Two cards in a laid-out grid; clicking the second one's centre must queue exactly one action,
  // for its own video and not the first.
  Flex grid = video_grid(theme, flex_list(video_card(model, theme, queue, nullptr, model.videos[0]),
                                          video_card(model, theme, queue, nullptr, model.videos[1])));
  TreeDriver driver(1000, 700);
  driver.lay_out(grid);
  ASSERT_TRUE(driver.click_center(grid, "video_card_" + model.videos[1].id));
  EXPECT_EQ(take_app_actions(queue), std::vector<AppAction>{AppAction::OpenVideo{model.videos[1].id}});
}

// ---- Compact mode ------------------------------------------------------------------------

TEST(KitCompact, FromScaleOnePointFive) {
  AppModel model = screen_model();
  ActionQueue queue;
  // 1.49 lies just under the compact threshold, 1.5 sits on it and 2.0 is well above it.
  for (const float scale : {1.49f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    const vesk_ui::Theme theme = vesk_ui::Theme::dark().with_scale(scale);
    const bool compact = scale >= 1.5f;
    EXPECT_EQ(is_compact(theme), compact);

    Flex grid = video_grid(theme, flex_list(video_card(model, theme, queue, nullptr, model.videos[0])));
    const FlexFacts g = facts(grid);
    EXPECT_EQ(g.id, "video_grid");
    // In compact mode the grid becomes a flex column with a larger gap, its card uses
    // LargeVideoMeta instead of a channel avatar, and the page header drops its subtitle.
    EXPECT_EQ(g.style.display, compact ? layout::Display::Flex : layout::Display::Grid);
    EXPECT_FLOAT_EQ(g.style.gap.height.value, compact ? 24.0f : 18.0f);
    EXPECT_EQ(widgets_of_type(grid, "LargeVideoMeta").size(), compact ? 1u : 0u);
    EXPECT_EQ(widgets_of_type(grid, "ChannelAvatar").size(), compact ? 0u : 1u);

    Flex header = page_header(theme, kIconHome, "Home", "Recent and popular");
    const std::vector<std::string> expected =
        compact ? std::vector<std::string>{"Home"} : std::vector<std::string>{"Home", "Recent and popular"};
    EXPECT_EQ(texts(header), expected);
  }
}

// ---- Queue button ------------------------------------------------------------------------

TEST(KitQueueButton, TextLabelAndBindingFollowTheModel) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  AppModel model = screen_model();
  const std::string id = model.videos[0].id;
  struct Case {
    std::string name;
    bool queued;
    std::string video_id;
    std::string text;
    bool bound;
  };
  const std::vector<Case> cases = {
      {"not queued", false, id, "Add to queue", true},
      {"queued", true, id, "In queue", true},
      {"unknown video", false, "missing", "Add to queue", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Queued means the first video's id is in the model's queue; the unknown id is never in it.
    model.queue = c.queued ? std::vector<std::string>{id} : std::vector<std::string>{};
    Flex button = queue_button(model, theme, c.video_id);
    const FlexFacts f = facts(button);
    EXPECT_EQ(f.id, "queue_btn_" + c.video_id);
    EXPECT_EQ(texts(button), std::vector<std::string>{c.text});
    EXPECT_EQ(f.label, c.text + ": shared watch queue");
    EXPECT_FALSE(f.action.has_value()) << "the queue button never carries an AppAction";
    if (c.bound) {
      // The button works through a control binding on the "orba.video:" resource with the "queue"
      // action, not through an AppAction.
      EXPECT_EQ(f.control_resource, "orba.video:" + c.video_id);
      EXPECT_EQ(f.control_action, "queue");
      EXPECT_EQ(f.tooltip, c.text + ": shared watch queue");
    } else {
      EXPECT_FALSE(f.control_resource.has_value());
      EXPECT_FALSE(f.tooltip.has_value()) << "a button that does nothing offers no tooltip";
    }
    ASSERT_TRUE(f.paint.has_value());
    // Queued: active fill, no border, and text in the contrast colour of that fill. Not queued:
    // control fill with a border and the ordinary text colour.
    EXPECT_EQ(f.paint->fill, c.queued ? theme.active_fill : theme.control_fill);
    EXPECT_EQ(f.paint->border.has_value(), !c.queued);
    auto* text = find_text(button, c.text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->color(), c.queued ? contrast_pair(theme.active_fill).second : theme.text_color);
  }
}

// ---- Chips, notices, buttons -------------------------------------------------------------

TEST(KitChips, ActiveTextIsTheContrastColourInEveryTheme) {
  ActionQueue queue;
  // The same checks run in the dark, light and high-contrast themes, because the active chip's
  // text colour is derived from each theme's active fill.
  for (const vesk_ui::Theme& theme : {vesk_ui::Theme::dark(), vesk_ui::Theme::light(), vesk_ui::Theme::high_contrast()}) {
    // The kind is cast to int only so the trace can print it.
    SCOPED_TRACE(static_cast<int>(theme.kind));
    Flex active = chip_button(theme, queue, "Subscribe", std::nullopt, AppAction::ToggleSubscription{"c"}, true);
    auto* text = find_text(active, "Subscribe");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->color(), contrast_pair(theme.active_fill).second);
    EXPECT_EQ(facts(active).paint->fill, theme.active_fill);
    EXPECT_FALSE(facts(active).paint->border.has_value());

    Flex inactive = chip_button(theme, queue, "Share", kIconShare, AppAction::Share{"v"}, false);
    EXPECT_EQ(find_text(inactive, "Share")->color(), theme.text_color);
    EXPECT_TRUE(has_icon(inactive, kIconShare));
    EXPECT_EQ(facts(inactive).paint->border->color, theme.border_color);
  }
}

TEST(KitChips, NamedLabelReplacesOnlyTheAccessibleLabel) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  // The visible text "12" becomes the accessible label, while the tooltip still describes the
  // action; the click below shows the action is kept as well.
  Flex chip = chip_button(theme, queue, "12", kIconLike, AppAction::ToggleLike{"v"}, false);
  EXPECT_EQ(facts(chip).label, "12");
  EXPECT_EQ(facts(chip).tooltip, "Like or unlike video");
  // With no text of its own, both the label and the tooltip come from the action.
  Flex button = icon_action_button(theme, queue, kIconSettings, AppAction::Navigate{Route::Settings{}});
  EXPECT_EQ(facts(button).label, "Open settings");
  EXPECT_EQ(facts(button).tooltip, "Open settings");
  // The trailing true gives the button's text the theme's emphasis colour.
  Flex settings = settings_button(theme, queue, "pair", "Pair", AppAction::PairDevice{}, true);
  EXPECT_EQ(facts(settings).label, "Pair");
  EXPECT_EQ(facts(settings).tooltip, "Pair Grayjay device");
  EXPECT_EQ(find_text(settings, "Pair")->color(), theme.emphasis_color);

  TreeDriver driver(400, 200);
  driver.lay_out(chip);
  // Clicking the chip's centre after layout queues its ToggleLike exactly once.
  driver.click(chip, center_of(chip).x, center_of(chip).y);
  EXPECT_EQ(take_app_actions(queue), std::vector<AppAction>{AppAction::ToggleLike{"v"}});
}

TEST(KitNotice, EmptyBodyStillAddsItsText) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  // Three children, the notice icon, the title and the body, with the body's Text added even when
  // it is empty.
  Flex notice = notice_card(theme, "Video unavailable", "");
  EXPECT_EQ(notice.child_count(), 3u);
  EXPECT_EQ(texts(notice), (std::vector<std::string>{"Video unavailable", ""}));
  EXPECT_TRUE(has_icon(notice, kIconNotice));
}

TEST(KitTexts, MetaLineAndSubscriberLabel) {
  // Whitespace around the date is trimmed and a zero count leaves out the views part, so zero
  // views with a blank date give an empty line; 1500 views become "1.5K views".
  EXPECT_EQ(video_meta_line(0, ""), "");
  EXPECT_EQ(video_meta_line(0, " \t"), "");
  EXPECT_EQ(video_meta_line(0, " today "), "today");
  EXPECT_EQ(video_meta_line(1500, ""), "1.5K views");
  EXPECT_EQ(video_meta_line(1500, " 3 weeks ago\n"), "1.5K views \u2022 3 weeks ago");
  // A zero count gives no label at all rather than "0 subscribers".
  EXPECT_EQ(subscriber_count_label(0), std::nullopt);
  EXPECT_EQ(subscriber_count_label(2'300'000), "2.3M subscribers");
}

// ---- Playlist card and settings ----------------------------------------------------------

TEST(KitPlaylist, CardTextsBadgeAndAction) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  PlaylistRecord p;
  p.id = "PL1";
  p.title = "Mixes";
  p.channel_name = "Owner";
  // 1200 videos are shown as "1.2K videos" twice, once as the first text and again as the last,
  // after the "Owner • Playlist" line.
  p.video_count = 1200;
  Flex card = playlist_card(theme, queue, nullptr, p);
  const FlexFacts f = facts(card);
  EXPECT_EQ(f.id, "playlist_card_PL1");
  EXPECT_EQ(f.label, "Open playlist: Mixes");
  EXPECT_EQ(f.tooltip, "Open playlist");
  EXPECT_EQ(f.action, AppAction(AppAction::OpenPlaylist{"PL1"}));
  EXPECT_EQ(texts(card),
            (std::vector<std::string>{"1.2K videos", "Mixes", "Owner \u2022 Playlist", "1.2K videos"}));
}

TEST(KitSettings, SectionPutsDividersBetweenRows) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  std::vector<Flex> rows;
  // The last argument is true for rows 0 and 1 and false for row 2, which makes row 2 the
  // disabled, muted one.
  for (int i = 0; i < 3; ++i) {
    rows.push_back(settings_row(theme, "Row " + std::to_string(i), "Description",
                                Switch(queue, AppAction::ToggleSetting{FeatureToggle::Autoplay}, true), i != 2));
  }
  Flex section = settings_section(theme, "Playback", std::move(rows));
  // Title, the 8-pixel gap, then row, divider, row, divider, row.
  EXPECT_EQ(section.child_count(), 7u);
  EXPECT_EQ(find_text(section, "Row 0")->color(), theme.text_color);
  EXPECT_EQ(find_text(section, "Row 2")->color(), theme.muted_text_color) << "a disabled row is muted";
}

}  // namespace
}  // namespace orba_test
