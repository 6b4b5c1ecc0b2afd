// What the user sees is what is so, in a real frame loop around the root: a newly opened video
// never plays (or shows) the previous one's stream or notices, a refused action says so on the
// route it was taken on, the sample's watch page says it has no stream, a video opened again
// starts at the top of its page, a card shows progress only for what was played, and skip marks
// are placed on the stream's own timeline.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/backend/sample.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/route_table.h"
#include "src/modes/presets.h"
#include "src/screens/kit.h"
#include "src/screens/settings.h"
#include "src/screens/watch.h"
#include "src/widgets/cards.h"
#include "src/widgets/mod.h"
#include "tests/src/app/root_fixture.h"
#include "vesk/ui/tree_walk.h"
#include "vesk/ui/widgets/text.h"

namespace orba_test {
namespace {

using namespace orba;
using vesk_ui::NamedKey;

constexpr std::string_view kMars = "vid_mars_landing";
constexpr std::string_view kSourdough = "vid_sourdough";

// Every text under the widget with this id, in tree order; empty when there is no such widget.
std::vector<std::string> texts_under(vesk_ui::Widget& root, std::string_view id) {
  std::vector<std::string> out;
  vesk_ui::Widget* w = vesk_ui::find_by_id(root, id);
  if (!w) return out;
  vesk_ui::visit_tree_mut(*w, [&](vesk_ui::Widget& child) {
    if (child.type_name() == "Text") out.push_back(static_cast<vesk_ui::Text&>(child).text());
  });
  return out;
}

bool contains(const std::vector<std::string>& texts, std::string_view text) {
  for (const std::string& t : texts) {
    if (t == text) return true;
  }
  return false;
}

vesk_ui::Point centre_of(vesk_ui::Widget& root, std::string_view id) {
  vesk_ui::Widget* w = vesk_ui::find_by_id(root, id);
  EXPECT_NE(w, nullptr) << id;
  return w ? w->bounds().center() : vesk_ui::Point{};
}

void click(Rooted& r, std::string_view id) {
  const vesk_ui::Point p = centre_of(*r.app, id);
  r.send(move_to(p.x, p.y));
  r.send(press_at(p.x, p.y));
  r.send(release_at(p.x, p.y));
}

// The play-demo start: the sample catalogue, its first video (Mars) playing the generated clip.
OrbaApp play_demo(World& world) { return apply_play_demo_preset(world.offline_with(sample_catalogue())); }

TEST(ShownState, OpeningAnotherVideoDropsTheOldStreamAndItsNotices) {
  World world;
  Rooted r(world, play_demo(world));
  ASSERT_EQ(r.app->model().route, Route(Route::Watch{std::string(kMars)}));
  ASSERT_TRUE(r.app->playback().player()->borrow()->is_playing());

  // Into Mars's sponsor segment (1:02–2:11), paused there so the clip's own clock cannot run
  // past it: the skip and its notice are about Mars. Then it plays on.
  r.app->playback().player()->borrow_mut()->pause();
  r.app->playback().player()->borrow_mut()->seek_to_ms(70'000);
  r.loop.run_frame();
  r.loop.run_frame();
  ASSERT_TRUE(contains(texts_under(*r.app, kNoticesId), "Skipped Sponsor (1:02\u20132:11)"));
  r.app->playback().player()->borrow_mut()->play();
  ASSERT_TRUE(r.app->playback().player()->borrow()->is_playing());

  // As the user does it: the action search, "sour", to the result, Enter.
  r.send(char_key("k", kCtrl));
  ASSERT_TRUE(r.app->model().palette_open);
  for (const char* c : {"s", "o", "u", "r"}) {
    r.send(char_key(c));
    r.send({vesk_ui::ev::TextInput{c}, {}});
  }
  ASSERT_EQ(r.app->model().palette_query, "sour");
  r.send(key(NamedKey::Tab));
  r.send(key(NamedKey::Enter));
  r.loop.run_frame();

  ASSERT_EQ(r.app->model().route, Route(Route::Watch{std::string(kSourdough)}));
  const auto player = r.app->playback().player()->borrow();
  EXPECT_FALSE(player->is_playing()) << "the Mars clip plays on under the Sourdough page";
  EXPECT_FALSE(player->engine() && player->engine()->is_open()) << "the old stream is still held";
  EXPECT_EQ(player->engine() ? player->engine()->current_picture() : nullptr, nullptr)
      << "the old clip's last picture stays on screen";
  EXPECT_EQ(r.app->playback().held_stream(), std::nullopt);
  EXPECT_FALSE(contains(texts_under(*r.app, kNoticesId), "Skipped Sponsor (1:02\u20132:11)"))
      << "Mars's notices stay above the new title";
  // ... and, the clip being Mars's, which video plays it (never to start with "--play-demo").
  const Video& mars = *find_video(r.app->model(), kMars);
  EXPECT_TRUE(contains(texts_under(*r.app, kPlayerNoteId),
                       fmt::format(fmt::runtime(kSampleNoStreamBesideDemo),
                                   display_title(mars, dearrow_titles_on(r.app->model().settings)))))
      << "an empty player says why";
}

TEST(ShownState, ARefusedActionShowsItsNoticeOnTheRouteItWasTakenOn) {
  struct Case {
    std::string name;
    Route route;
    AppAction action;  // refused: device sync is unavailable offline
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"sync now on settings", Route::Settings{}, AppAction::SyncDevices{}, std::string(kSyncUnavailableNotice)},
      {"approve on home", Route::Home{}, AppAction::ApproveDevice{"peer"}, std::string(kApprovalUnavailableNotice)},
      {"revoke on history", Route::History{}, AppAction::RevokeDevice{"peer"},
       std::string(kRevocationUnavailableNotice)},
      {"sync on a channel", Route::Channel{"ch_orbit_lab"}, AppAction::SyncDevices{},
       std::string(kSyncUnavailableNotice)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    Rooted r(world, with_route(world.offline_with(sample_catalogue()), c.route));
    EXPECT_TRUE(texts_under(*r.app, kRouteNoticesId).empty());
    r.run(c.action);
    EXPECT_TRUE(contains(texts_under(*r.app, kRouteNoticesId), c.notice)) << "nothing on screen changed";
    // Dismissed, it is gone.
    r.run(AppAction::DismissNotice{c.notice});
    EXPECT_TRUE(texts_under(*r.app, kRouteNoticesId).empty());
  }
}

TEST(ShownState, PairingWithoutAnInviteOnSettingsSaysSoThere) {
  World world;
  // Settings scrolled to the demo devices, so the pairing block is in view; the invite field is empty.
  Rooted r(world, apply_device_sync_preset(world.offline_with(sample_catalogue())));
  ASSERT_NE(vesk_ui::find_by_id(*r.app, kPairButtonId), nullptr);
  click(r, kPairButtonId);
  EXPECT_TRUE(contains(texts_under(*r.app, kRouteNoticesId), std::string(kPairInviteMissingNotice)));
  EXPECT_EQ(vesk_ui::find_by_id(*r.app, kNoticesId), nullptr) << "the watch page's list is not on Settings";
  click(r, std::string(kDismissNoticeIdPrefix) + "0");
  EXPECT_EQ(vesk_ui::find_by_id(*r.app, kRouteNoticesId), nullptr);
  EXPECT_TRUE(r.app->model().notices.empty());
}

TEST(ShownState, TheWatchPageKeepsItsOwnNoticeList) {
  World world;
  Rooted r(world, with_route(world.offline_with(sample_catalogue()), Route::Watch{std::string(kSourdough)}));
  r.run(AppAction::SyncDevices{});
  EXPECT_TRUE(contains(texts_under(*r.app, kNoticesId), std::string(kSyncUnavailableNotice)));
  EXPECT_EQ(vesk_ui::find_by_id(*r.app, kRouteNoticesId), nullptr) << "shown twice";
}

TEST(ShownState, TheSampleWatchPageSaysItHasNoStream) {
  World world;
  Rooted r(world, with_route(world.offline_with(sample_catalogue()), Route::Watch{std::string(kSourdough)}));
  EXPECT_EQ(texts_under(*r.app, kPlayerNoteId), std::vector<std::string>{std::string(kSampleNoStream)});

  // The play-demo's clip is a stream: no note over it.
  World demo_world;
  Rooted demo(demo_world, play_demo(demo_world));
  EXPECT_EQ(vesk_ui::find_by_id(*demo.app, kPlayerNoteId), nullptr);
}

TEST(ShownState, ANewlyOpenedVideoStartsAtTheTopOfItsPage) {
  World world;
  Rooted r(world, world.offline_with(sample_catalogue()));
  r.run(AppAction::OpenVideo{std::string(kSourdough)});
  const std::string key = route_scroll_key(Route::Watch{std::string(kSourdough)});
  *r.app->scroll_offset(key) = vesk_ui::ScrollOffset{0, 900};  // where the user scrolled to
  r.run(AppAction::Navigate{Route::Queue{}});
  r.run(AppAction::OpenVideo{std::string(kSourdough)});
  EXPECT_EQ(r.app->scroll_offset(key)->y, 0) << "the player is half hidden";

  // Going back is not opening: the page is where it was left.
  *r.app->scroll_offset(key) = vesk_ui::ScrollOffset{0, 500};
  r.run(AppAction::Navigate{Route::Queue{}});
  r.run(AppAction::GoBack{});
  ASSERT_EQ(r.app->model().route, Route(Route::Watch{std::string(kSourdough)}));
  EXPECT_EQ(r.app->scroll_offset(key)->y, 500);
}

TEST(ShownState, ACardShowsProgressOnlyForWhatWasPlayed) {
  const auto mars_card_progress = [](Rooted& r) -> std::optional<float> {
    vesk_ui::Widget* card = vesk_ui::find_by_id(*r.app, std::string(kVideoCardIdPrefix) + std::string(kMars));
    EXPECT_NE(card, nullptr);
    std::optional<float> progress;
    if (card) {
      vesk_ui::visit_tree_mut(*card, [&](vesk_ui::Widget& w) {
        if (w.type_name() == "Thumbnail") progress = static_cast<Thumbnail&>(w).progress();
      });
    }
    return progress;
  };

  // Opened, never played.
  World world;
  Rooted r(world, world.offline_with(sample_catalogue()));
  r.run(AppAction::OpenVideo{std::string(kMars)});
  r.run(AppAction::Navigate{Route::Home{}});
  EXPECT_EQ(mars_card_progress(r), std::nullopt);

  // Played to 2:30 of the 10:00 clip.
  World demo_world;
  Rooted demo(demo_world, play_demo(demo_world));
  demo.run(AppAction::OpenVideo{std::string(kMars)});  // the clip plays on: it is this video's
  demo.app->playback().player()->borrow_mut()->pause();  // the clip's clock must not move the mark
  demo.app->playback().player()->borrow_mut()->seek_to_ms(150'000);
  demo.loop.run_frame();
  demo.run(AppAction::Navigate{Route::Home{}});
  ASSERT_EQ(demo.app->model().history.front(), kMars);
  const std::optional<float> played = mars_card_progress(demo);
  ASSERT_TRUE(played.has_value());
  EXPECT_NEAR(*played, 0.25f, 0.02f);
}

TEST(ShownState, SkipMarksAndTimelineFollowTheStreamsLength) {
  World world;
  Rooted r(world, play_demo(world));  // catalogue 18:24, clip 10:00
  r.loop.run_frame();
  ASSERT_EQ(r.app->model().stream_duration, 600.0);
  const auto marks = r.app->playback().player()->borrow()->sponsor_marks();
  ASSERT_FALSE(marks.empty());
  // The sponsor 1:02–2:11 over the clip's 600 s, where the skip happens.
  const bool found = std::ranges::any_of(marks, [](const vesk::media::SponsorMark& m) {
    return std::abs(m.start - 62.0f / 600.0f) < 1e-4f && std::abs(m.end - 131.5f / 600.0f) < 1e-4f;
  });
  EXPECT_TRUE(found) << "marks are placed by the catalogue's 18:24";

  // A seek on the timeline to 50 % lands at 5:00 of the stream, not at 9:12.
  r.app->playback().player()->borrow_mut()->pause();
  r.run(AppAction::Seek{0.5});
  EXPECT_NEAR(static_cast<double>(r.app->playback().player()->borrow()->position_ms()), 300'000.0, 1'000.0);
}

}  // namespace
}  // namespace orba_test
