// Interface actions: numbers, titles and the shared queue; deep links.

#include <gtest/gtest.h>

#include "src/actions/app_action.h"
#include "src/actions/deep_link.h"

namespace orba {
namespace {

using AA = AppAction;

// number() counts Navigate as 0 to 9 by its route, and the other actions continue from 10. Queue,
// Watch, Channel, Playlist and Search share the title "Open view".
TEST(AppActions, NumbersAndTitles) {
  const std::vector<std::tuple<AppAction, int, std::string_view>> cases = {
      {AA::Navigate{Route::Home{}}, 0, "Open Home"},
      {AA::Navigate{Route::Trending{}}, 1, "Open Trending"},
      {AA::Navigate{Route::Subscriptions{}}, 2, "Open subscriptions"},
      {AA::Navigate{Route::Queue{}}, 3, "Open view"},
      {AA::Navigate{Route::Watch{"v"}}, 4, "Open view"},
      {AA::Navigate{Route::Channel{"c"}}, 5, "Open view"},
      {AA::Navigate{Route::Playlist{"p"}}, 6, "Open view"},
      {AA::Navigate{Route::Search{"any query"}}, 7, "Open view"},
      {AA::Navigate{Route::History{}}, 8, "Open watch history"},
      {AA::Navigate{Route::Settings{}}, 9, "Open settings"},
      {AA::OpenVideo{"v"}, 10, "Open video"},
      {AA::ClearHistory{}, 11, "Clear watch history"},
      {AA::OpenChannel{"c"}, 12, "Open creator"},
      {AA::OpenPlaylist{"p"}, 13, "Open playlist"},
      {AA::ToggleResultType{SearchResultKind::Creator}, 14, "Toggle result type"},
      {AA::GoBack{}, 15, "Go back"},
      {AA::ToggleSubscription{"c"}, 16, "Subscribe or unsubscribe"},
      {AA::Seek{0.5}, 17, "Seek video"},
      {AA::TogglePlayback{}, 18, "Play or pause"},
      {AA::CycleSegmentAction{SegmentCategory::Intro}, 19, "Change segment handling"},
      {AA::SkipSegment{12.5}, 20, "Skip segment"},
      {AA::ToggleSetting{FeatureToggle::Autoplay}, 21, "Change setting"},
      {AA::Search{}, 22, "Search"},
      {AA::SetQuality{"720p"}, 23, "Change playback quality"},
      {AA::ToggleLike{"v"}, 24, "Like or unlike video"},
      {AA::Share{"v"}, 25, "Copy share link"},
      {AA::ToggleSidebar{}, 26, "Show or hide navigation"},
      {AA::OpenPalette{}, 27, "Search Orba actions"},
      {AA::ClosePalette{}, 28, "Close action search"},
      {AA::OpenSearchResult{"orba://watch/v"}, 29, "Open search result"},
      {AA::PairDevice{}, 30, "Pair Grayjay device"},
      {AA::SyncDevices{}, 31, "Sync approved devices now"},
      {AA::ApproveDevice{"p"}, 32, "Approve device access"},
      {AA::RevokeDevice{"p"}, 33, "Revoke device access"},
      {AA::TryAgain{}, 34, "Try again"},
      {AA::DismissNotice{"n"}, 35, "Dismiss notice"},
      {AA::CancelPairing{}, 36, "Cancel pairing"},
  };
  // The number is streamed so a title mismatch names its case.
  for (const auto& [action, number, title] : cases) {
    EXPECT_EQ(action.number(), number);
    EXPECT_EQ(action_title(action), title) << number;
  }
}

TEST(AppActions, QueueTakesEverythingInOrder) {
  ActionQueue queue;
  // A copy of the queue shares the same list, so pushes through either handle land together.
  const ActionQueue control = queue;  // another control's handle of the same list
  push_app_action(queue, AA::GoBack{});
  push_app_action(control, AA::OpenVideo{"v"});
  push_app_action(queue, AA::Search{});
  // Taking through one handle drains the shared list in push order, including the actions pushed
  // through the other handle.
  const auto taken = take_app_actions(control);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0], AppAction(AA::GoBack{}));
  EXPECT_EQ(taken[1], AppAction(AA::OpenVideo{"v"}));
  EXPECT_EQ(taken[2], AppAction(AA::Search{}));
  // After the take, the other handle sees an empty list.
  EXPECT_TRUE(take_app_actions(queue).empty());
}

// Stripping needs the exact lowercase prefix at the very start. An empty id after the prefix gives
// "" rather than nullopt. A channel id is kept as written, including its slash and query.
TEST(DeepLinks, FormAndStrip) {
  EXPECT_EQ(watch_link("abc"), "orba://watch/abc");
  EXPECT_EQ(strip_watch_link(watch_link("abc")), "abc");
  EXPECT_EQ(strip_watch_link("orba://watch/"), "");
  EXPECT_EQ(strip_watch_link(channel_link("c")), std::nullopt);
  EXPECT_EQ(strip_channel_link(channel_link("c")), "c");
  EXPECT_EQ(strip_channel_link(channel_link("a/b?x=1")), "a/b?x=1");
  EXPECT_EQ(strip_watch_link(" orba://watch/abc"), std::nullopt);
  EXPECT_EQ(strip_watch_link("ORBA://watch/abc"), std::nullopt);
  EXPECT_EQ(strip_channel_link("orba://CHANNEL/x"), std::nullopt);
}

}  // namespace
}  // namespace orba
