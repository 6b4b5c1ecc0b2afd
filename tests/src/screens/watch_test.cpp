// The Watch page over a real player (synthesized engine): the marks and the quality entry it
// hands the player, the skip button, the layout switch, the counts and the lists.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/screens/kit.h"
#include "src/screens/watch.h"
#include "tests/src/screens/screen_fixtures.h"
#include "tests/support/paths.h"
#include "tests/support/screens/offscreen_driver.h"
#include "tests/support/screens/still_writer.h"
#include "tests/support/screens/tree_inspector.h"
#include "vesk/core/clock.h"
#include "vesk/media/engine.h"
#include "vesk/ui/theme.h"

namespace orba_test {
namespace {

using namespace orba;
using vesk::media::SponsorMark;

// Tests watch_screen against a real player on a synthesized engine. Each build writes sponsor
// marks and one resolution entry into the shared player, and the tests read those back through
// short borrows. WatchScreenTest holds the clock, the player, the theme, the queue and the
// screen_model() model. A case edits the model and then calls build(); the player keeps whatever
// the last build gave it. Page checks go through the tree inspector helpers, keyed by widget ids
// such as "sb_skip_btn", and the last test draws the page and writes a still.
vesk::media::SharedPlayer synthesized_player(const vesk::Clock& clock) {
  return vesk::media::PlayerCell::make(
      vesk::media::VideoPlayer().with_engine(vesk::media::MediaEngine::new_synthesized(clock)));
}

// Sets only the category and the bounds in seconds; every other field keeps its default.
Segment segment(SegmentCategory category, double start, double end) {
  Segment s;
  s.category = category;
  s.start = start;
  s.end = end;
  return s;
}

// The expected mark: start and end as given, usually as fractions of the duration. The colour
// comes from sponsor_category_color, with each 8-bit channel divided by 255 (so 255 becomes 1.0),
// and alpha 1.
SponsorMark mark(double start, double end, SegmentCategory category) {
  const vesk::Color c = sponsor_category_color(category);
  return {static_cast<float>(start), static_cast<float>(end), c.r8() / 255.0f, c.g8() / 255.0f, c.b8() / 255.0f, 1.0f};
}

class WatchScreenTest : public ::testing::Test {
 protected:
  vesk::ManualClock clock;
  vesk::media::SharedPlayer player = synthesized_player(clock);
  vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  AppModel model = screen_model();

  // The defaults build the fixture's first video, "vid_a1", at a content width of 1194 and a
  // height of 800.
  vesk_ui::Scrollable build(std::string_view id = "vid_a1", double content_width = 1194, double height = 800) {
    return watch_screen(model, theme, queue, nullptr, id, player, content_width, height);
  }
  Video& video() { return model.videos.front(); }
  // The shared borrow is a temporary that ends with the return statement, so it never outlasts the
  // call.
  std::vector<SponsorMark> marks() const { return player->borrow()->sponsor_marks(); }
};

TEST_F(WatchScreenTest, MarksAndSkipButtonFromSegmentsAndSettings) {
  struct Case {
    std::string name;
    std::uint32_t duration;
    std::vector<Segment> segments;
    // A plain function pointer, so only captureless lambdas such as show fit here.
    void (*settings)(AppSettings&);
    double position;
    std::vector<SponsorMark> marks;
    std::optional<double> skip_to;  // the skip button's target, none: no button
    std::string skip_text;
  };
  const auto show = [](AppSettings& s) {
    s.sponsor_categories["sponsor"] = SegmentAction::Show;
    s.sponsor_categories["selfpromo"] = SegmentAction::Show;
  };
  // Traces: duration 0 is divided as 1, so 10..20 stays 10..20. 0..50 of 200 gives 0..0.25. A
  // position of 10 counts as inside 10..20, but 20 does not. When segments overlap, the first one
  // listed that holds the position wins: SelfPromo 12..30 holds 15, so the skip goes to 30.
  const std::vector<Case> cases = {
      {"duration 0 counts as 1, unclamped", 0, {segment(SegmentCategory::Sponsor, 10, 20)}, [](AppSettings&) {}, 0,
       {mark(10, 20, SegmentCategory::Sponsor)}, std::nullopt, ""},
      {"fractions of the duration", 200, {segment(SegmentCategory::Intro, 0, 50)}, [](AppSettings&) {}, 0,
       {mark(0, 0.25, SegmentCategory::Intro)}, std::nullopt, ""},
      {"filler is disabled by default", 100, {segment(SegmentCategory::Filler, 1, 2)}, [](AppSettings&) {}, 1.5, {},
       std::nullopt, ""},
      {"sponsorblock off hides everything", 100, {segment(SegmentCategory::Sponsor, 10, 20)},
       [](AppSettings& s) {
         s.sponsor_categories["sponsor"] = SegmentAction::Show;
         s.sponsorblock = false;
       },
       15, {}, std::nullopt, ""},
      {"skip segments get no button", 100, {segment(SegmentCategory::Sponsor, 10, 20)}, [](AppSettings&) {}, 15,
       {mark(0.1, 0.2, SegmentCategory::Sponsor)}, std::nullopt, ""},
      {"inside a show segment", 100, {segment(SegmentCategory::Sponsor, 10, 20)}, show, 15,
       {mark(0.1, 0.2, SegmentCategory::Sponsor)}, 20.0, "Skip Sponsor"},
      {"at the start counts", 100, {segment(SegmentCategory::Sponsor, 10, 20)}, show, 10,
       {mark(0.1, 0.2, SegmentCategory::Sponsor)}, 20.0, "Skip Sponsor"},
      {"at the end does not", 100, {segment(SegmentCategory::Sponsor, 10, 20)}, show, 20,
       {mark(0.1, 0.2, SegmentCategory::Sponsor)}, std::nullopt, ""},
      {"overlapping: the earlier in list order", 100,
       {segment(SegmentCategory::SelfPromo, 12, 30), segment(SegmentCategory::Sponsor, 10, 20)}, show, 15,
       {mark(0.12, 0.3, SegmentCategory::SelfPromo), mark(0.1, 0.2, SegmentCategory::Sponsor)}, 30.0,
       "Skip Self-promo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before every case; otherwise show, or sponsorblock = false, would leak into the cases
    // that follow.
    model.settings = default_settings();
    c.settings(model.settings);
    video().duration = c.duration;
    video().sponsor = c.segments;
    model.playback_position = c.position;
    vesk_ui::Scrollable screen = build();
    EXPECT_EQ(marks(), c.marks);
    // The timeline widget exists exactly when there is at least one mark.
    EXPECT_EQ(find_widget(page_of(screen), "sb_timeline") != nullptr, !c.marks.empty());
    Flex* skip = find_flex(page_of(screen), "sb_skip_btn");
    ASSERT_EQ(skip != nullptr, c.skip_to.has_value());
    if (skip) {
      const FlexFacts f = facts(*skip);
      EXPECT_EQ(f.action, AppAction(AppAction::SkipSegment{*c.skip_to}));
      EXPECT_EQ(f.label, c.skip_text);
      EXPECT_EQ(f.tooltip, "Skip segment");
      EXPECT_EQ(texts(*skip), std::vector<std::string>{c.skip_text});
    }
    // Checked after build(): the page must not keep any borrow of the player once it is built.
    EXPECT_FALSE(player->is_borrowed_mut());
    EXPECT_EQ(player->shared_borrows(), 0u) << "no borrow outlives the build";
  }

  // Once the stream's length is known, the marks are placed on its timeline (where the skips
  // happen), not by the catalogue's length; only for the video the route shows.
  model.settings = default_settings();
  // With the route on this video, the stream's 600 s is the divisor: 60/600 = 0.1 and 120/600 =
  // 0.2. With the route on another video, the catalogue's 1104 s is used: 60/1104 ≈ 0.054.
  video().duration = 1104;
  video().sponsor = {segment(SegmentCategory::Sponsor, 60, 120)};
  model.stream_duration = 600;
  model.route = Route::Watch{video().id};
  (void)build();
  EXPECT_EQ(marks(), std::vector<SponsorMark>{mark(0.1, 0.2, SegmentCategory::Sponsor)});
  model.route = Route::Watch{"another"};
  (void)build();
  EXPECT_EQ(marks(), std::vector<SponsorMark>{mark(60.0 / 1104, 120.0 / 1104, SegmentCategory::Sponsor)});
}

TEST_F(WatchScreenTest, QualityEntrySelectsThePreferredQualityWithoutASettingEvent) {
  // The index into the four fixed choices; "4K" is not among them and expects index 0.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"1080p", 0}, {"720p", 1}, {"480p", 2}, {"auto", 3}, {"4K", 0}, {"", 0}};
  for (const auto& [quality, index] : cases) {
    SCOPED_TRACE(quality);
    model.settings.preferred_quality = quality;
    build();
    // Scoped to the loop body, so the borrow is released before the next build.
    auto p = player->borrow();
    ASSERT_EQ(p->settings().size(), 1u) << "one entry, replaced on every build";
    const vesk::media::PlayerSetting& entry = p->settings().front();
    EXPECT_EQ(entry.key, "resolution");
    EXPECT_EQ(entry.label, "Resolution");
    EXPECT_EQ(entry.choices, (std::vector<std::string>{"1080p", "720p", "480p", "auto"}));
    EXPECT_EQ(entry.selected, index);
    EXPECT_EQ(entry.section, 1u);
    EXPECT_EQ(entry.presentation, 9);
  }
  // After every build has set a selection, the player has no setting events to report.
  EXPECT_TRUE(player->borrow_mut()->take_setting_events().empty()) << "a rebuild is not a user's choice";
}

TEST_F(WatchScreenTest, UnknownVideoLeavesThePlayerAlone) {
  video().sponsor = {segment(SegmentCategory::Sponsor, 10, 20)};
  // The first build leaves marks in the player; building an unknown id must not clear or replace
  // them.
  build();
  const std::vector<SponsorMark> earlier = marks();
  ASSERT_FALSE(earlier.empty());
  vesk_ui::Scrollable screen = build("no-such-video");
  EXPECT_EQ(marks(), earlier);
  // Expects just the unavailable text and an empty text, and no player host.
  EXPECT_EQ(texts(page_of(screen)), (std::vector<std::string>{"Video unavailable", ""}));
  EXPECT_EQ(widgets_of_type(page_of(screen), "PlayerHost").size(), 0u);
}

TEST_F(WatchScreenTest, PlayerSizeAndBodyLayout) {
  struct Case {
    double content_width, height;
    double w, h;
    bool side_by_side;
  };
  // 800 * 0.65 = 520 high, and 520 * 16 / 9 ≈ 924.4 wide: at 1194 wide the player is limited by
  // height.
  const double at_800 = 800 * 0.65 * 16 / 9;
  // At height 900 the limit is 585 * 16 / 9 = 1040, so a width of 939 or 940 sets the player's
  // size. The body switches to side by side between those two widths. A width of 0 expects 1 by 1,
  // and NaN expects the height-limited size with a stacked body.
  const std::vector<Case> cases = {
      {1194, 800, at_800, at_800 * 9 / 16, true},
      {939, 900, 939, 939 * 9.0 / 16, false},
      {940, 900, 940, 940 * 9.0 / 16, true},
      {2000, 1, 0.65 * 16 / 9, 1, true},  // a window of height 0 reaches the screen as 1
      {0, 800, 1, 1, false},
      {std::nan(""), 800, at_800, at_800 * 9 / 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content_width << " x " << c.height);
    const PlayerSize size = player_size(c.content_width, c.height);
    EXPECT_NEAR(size.width, c.w, 1e-9);
    EXPECT_NEAR(size.height, c.h, 1e-9);
    vesk_ui::Scrollable screen = build("vid_a1", c.content_width, c.height);
    Flex& page = page_of(screen);
    // Page: the player section, then the padded body column.
    Flex& body = dynamic_cast<Flex&>(dynamic_cast<Flex&>(page.child(1)).child(0));
    EXPECT_EQ(body.layout_style().flex_direction,
              c.side_by_side ? layout::FlexDirection::Row : layout::FlexDirection::Column);
    Flex& up_next = dynamic_cast<Flex&>(body.child(1));
    // The up-next column is 360 points wide beside the main column and percent(1) when stacked.
    EXPECT_EQ(up_next.layout_style().size.width,
              c.side_by_side ? layout::Dimension::points(360) : layout::Dimension::percent(1));
  }
}

TEST_F(WatchScreenTest, CountsChipsAndCreator) {
  // 1499 plus the local like makes 1500, shown as "1.5K". After the like is cleared, 1499 shows as
  // "1.4K", so the count is cut rather than rounded.
  video().likes = 1499;
  model.liked_videos = {"vid_a1"};
  model.dislikes["vid_a1"] = 2500;
  model.subscriptions = {"UCa"};
  vesk_ui::Scrollable screen = build();
  Flex& page = page_of(screen);

  Flex* like = find_flex(page, "like_btn");
  ASSERT_NE(like, nullptr);
  EXPECT_EQ(texts(*like), std::vector<std::string>{"1.5K"}) << "the local like is counted";
  // The fills flip with state: a liked video's button and the Subscribe button use active_fill,
  // and the Subscribed button uses control_fill.
  EXPECT_EQ(facts(*like).paint->fill, theme.active_fill);
  EXPECT_EQ(facts(*like).action, AppAction(AppAction::ToggleLike{"vid_a1"}));
  EXPECT_EQ(texts(*find_flex(page, "dislike_pill")), std::vector<std::string>{"2.5K"});
  EXPECT_FALSE(find_flex(page, "dislike_pill")->is_interactive());
  EXPECT_NE(find_flex(page, "queue_btn_vid_a1"), nullptr);
  EXPECT_EQ(facts(*find_flex(page, "share_btn")).action, AppAction(AppAction::Share{"vid_a1"}));
  EXPECT_EQ(facts(*find_flex(page, "watch_settings")).action,
            AppAction(AppAction::Navigate{Route::Settings{}}));

  Flex* subscribe = find_flex(page, "subscribe_btn");
  EXPECT_EQ(texts(*subscribe), std::vector<std::string>{"Subscribed"});
  EXPECT_EQ(facts(*subscribe).paint->fill, theme.control_fill);
  EXPECT_TRUE(has_text(page, "12K subscribers"));
  EXPECT_TRUE(has_text(page, "500 views \u2022 1 week ago"));

  model.subscriptions.clear();
  model.liked_videos.clear();
  model.dislikes.clear();
  // With 0 subscribers the count line is left out; with no dislike entry the pill shows a dash.
  model.channels.front().subscribers = 0;
  vesk_ui::Scrollable again = build();
  Flex& p2 = page_of(again);
  EXPECT_EQ(texts(*find_flex(p2, "subscribe_btn")), std::vector<std::string>{"Subscribe"});
  EXPECT_EQ(facts(*find_flex(p2, "subscribe_btn")).paint->fill, theme.active_fill);
  EXPECT_EQ(texts(*find_flex(p2, "like_btn")), std::vector<std::string>{"1.4K"});
  EXPECT_EQ(texts(*find_flex(p2, "dislike_pill")), std::vector<std::string>{"\u2014"});
  EXPECT_FALSE(has_text(p2, "0 subscribers"));

  // A like count the catalogue never gave (a page whose details did not come) is not known: a
  // dash, as for dislikes, also while the video is liked here.
  for (const bool liked : {false, true}) {
    video().likes.reset();
    model.liked_videos = liked ? std::vector<std::string>{"vid_a1"} : std::vector<std::string>{};
    vesk_ui::Scrollable unknown = build();
    EXPECT_EQ(texts(*find_flex(page_of(unknown), "like_btn")), std::vector<std::string>{"\u2014"}) << liked;
  }
  model.liked_videos.clear();

  // With return_dislike off, the dislike pill is not built at all.
  model.settings.return_dislike = false;
  vesk_ui::Scrollable without = build();
  EXPECT_EQ(find_flex(page_of(without), "dislike_pill"), nullptr);
}

TEST_F(WatchScreenTest, CommentsNoticesAndUpNext) {
  // Positional aggregates, so the values follow the order of Comment's fields; the test then
  // expects "1.2K", "Pinned" and "3 replies" from pinned and no "0 replies" from plain.
  Comment pinned{"Ann Lee", "AL", "First!", 1200, "2 days ago", true, true, 3};
  Comment plain{"Bo", "B", "Nice", 0, "1 day ago", false, false, 0};
  video().comments = {pinned, plain};
  model.notices = {"n1", "n2", "n3", "n4", "n5"};
  for (int i = 0; i < 8; ++i) {
    model.videos.push_back(test_video("rel" + std::to_string(i), "Related " + std::to_string(i), "UCb", "Beta", 1));
  }
  vesk_ui::Scrollable screen = build();
  Flex& page = page_of(screen);
  EXPECT_TRUE(has_text(page, "2 Comments"));
  EXPECT_TRUE(has_text(page, "Pinned"));
  EXPECT_TRUE(has_text(page, "3 replies"));
  EXPECT_FALSE(has_text(page, "0 replies"));
  EXPECT_TRUE(has_text(page, "1.2K"));

  Flex* notices = find_flex(page, "notices");
  ASSERT_NE(notices, nullptr);
  // Five notices are given and only the first four are shown.
  EXPECT_EQ(texts(*notices), (std::vector<std::string>{"n1", "n2", "n3", "n4"}));

  // This video's own notices first; another video's are not about this one.
  model.video_notices_for = video().id;
  model.video_notices = {"skip"};
  vesk_ui::Scrollable own = build();
  ASSERT_NE(find_flex(page_of(own), "notices"), nullptr);
  // The video's own notice comes first and the general ones fill the rest, four in all.
  EXPECT_EQ(texts(*find_flex(page_of(own), "notices")), (std::vector<std::string>{"skip", "n1", "n2", "n3"}));
  model.video_notices_for = "another";
  vesk_ui::Scrollable other = build();
  EXPECT_EQ(texts(*find_flex(page_of(other), "notices")), (std::vector<std::string>{"n1", "n2", "n3", "n4"}));
  model.video_notices.clear();

  // Rows are found by their label prefix; the two fixture videos come before four of the eight
  // added ones.
  std::vector<std::string> rows;
  for (vesk_ui::Widget* w : widgets_of_type(page, "Flex")) {
    auto& f = static_cast<Flex&>(*w);
    if (f.label() && f.label()->starts_with("Open video: ")) rows.push_back(*f.label());
  }
  // The first six related videos (every test video shares one category), in model order.
  EXPECT_EQ(rows, (std::vector<std::string>{"Open video: Second video", "Open video: Third video",
                                            "Open video: Related 0", "Open video: Related 1",
                                            "Open video: Related 2", "Open video: Related 3"}));
  ASSERT_EQ(widgets_of_type(page, "Switch").size(), 1u);
  auto* autoplay = static_cast<Switch*>(widgets_of_type(page, "Switch").front());
  // Autoplay is on in the fixture model, and the switch carries its toggle action.
  EXPECT_TRUE(autoplay->checked());
  EXPECT_EQ(autoplay->action(), AppAction(AppAction::ToggleSetting{FeatureToggle::Autoplay}));

  model.settings.show_comments = false;
  model.notices.clear();
  vesk_ui::Scrollable hidden = build();
  EXPECT_TRUE(has_text(page_of(hidden), "Comments hidden (enable in settings)."));
  EXPECT_FALSE(has_text(page_of(hidden), "First!"));
  // Without comments and with notices cleared, the placeholder text is shown and no notices column
  // is built.
  EXPECT_EQ(find_flex(page_of(hidden), "notices"), nullptr);
}

TEST_F(WatchScreenTest, TitleAndDescriptionArePlainText) {
  // Markup and an ampersand must reach the page as literal text.
  video().title = "<b>Fish & Chips</b>";
  video().dearrow_title.reset();
  std::string description;
  while (description.size() < 5000) description += "Line & <i>more</i> text. ";
  // Repeated text cut to exactly 5000 characters, so the description ends part-way through a
  // phrase.
  description.resize(5000);
  video().description = description;
  vesk_ui::Scrollable screen = build();
  EXPECT_NE(find_text(page_of(screen), "<b>Fish & Chips</b>"), nullptr);
  EXPECT_NE(find_text(page_of(screen), description), nullptr);

  TreeDriver driver(1194, 4000);  // tall enough that nothing is culled
  driver.lay_out(screen);
  const vesk_ui::Scene& scene = driver.draw(screen);
  bool title_drawn = false, description_drawn = false;
  // Only text commands are checked, comparing each layout's text with the strings as given.
  for (const vesk_ui::Command& command : scene.commands()) {
    const auto* text = std::get_if<vesk_ui::cmd::Text>(&command);
    if (!text) continue;
    title_drawn |= text->layout->text() == "<b>Fish & Chips</b>";
    description_drawn |= text->layout->text() == description;
  }
  EXPECT_TRUE(title_drawn);
  EXPECT_TRUE(description_drawn);
  // And the renderer draws them as they are (no markup, no entity).
  TempDir dir;
  const vesk_ui::RgbaImage image = write_still(scene, 1194, 4000, dir.path(), "watch-plain-text.png");
  EXPECT_FALSE(is_one_colour(image));
}

}  // namespace
}  // namespace orba_test
