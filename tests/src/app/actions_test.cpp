// The 35 interface actions on a real offline application in a frame loop, with a real shared
// document and the action executor behind the typed dispatch: what each does to the model, the
// document, the notices and the worker's requests (offline: only searches and enrichment go out).

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/automerge/document.h"
#include "src/app/texts.h"
#include "src/history/document.h"
#include "src/library/read.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/log_capture.h"

namespace orba_test {
namespace {

using orba::AppAction;
using orba::FetchRequest;
using orba::Route;
using orba::SegmentAction;
using orba::SegmentCategory;

// The time the cases expect from the world's clock, in milliseconds: history and clear ids end
// with it, and subscription times carry it in seconds (1'700'000'000).
constexpr std::uint64_t kNow = 1'700'000'000'000;

// The model as the shared document alone would make it.
orba::AppModel read_back(Rooted& r) {
  // Starting from the initial model means only what the load sets comes from the document, so any
  // difference a check finds was written there.
  orba::AppModel m = orba::initial_model();
  // Reads the rooted shared document, not the app's model: a check that passes here shows that the
  // action reached the document and did not only change memory.
  orba::load_shared_library_state(m, *r.document.doc());
  return m;
}

// The owner-history entry of a video, from the store's document.
std::optional<orba::HistoryEntryRecord> history_entry(orba::OrbaApp& app, std::string_view id) {
  // Reads the history store's document, not the rooted shared document that read_back uses.
  const automerge::AutoCommit& doc = app.history_store().document;
  auto owner = doc.get(automerge::ROOT, orba::kOwnerHistoryKey);
  // Each level can be missing, null or not a map; any of these means the video has no entry, so
  // the helper returns nullopt and the caller's ASSERT fails with a clear message.
  if (!owner || !*owner || !(*owner)->as_map()) return std::nullopt;
  auto entries = doc.get(*(*owner)->as_map(), orba::kEntriesKey);
  if (!entries || !*entries || !(*entries)->as_map()) return std::nullopt;
  // The entry is read through resolve_entry_conflicts rather than a plain get, so a case compares
  // the one resolved record for the id.
  return orba::resolve_entry_conflicts(doc, *(*entries)->as_map(), id);
}

// The time of one clear in the owner-history document.
std::optional<std::uint64_t> clear_time(orba::OrbaApp& app, std::string_view clear_id) {
  // The same walk as history_entry, but under the clears map instead of the entries map.
  const automerge::AutoCommit& doc = app.history_store().document;
  auto owner = doc.get(automerge::ROOT, orba::kOwnerHistoryKey);
  if (!owner || !*owner || !(*owner)->as_map()) return std::nullopt;
  auto clears = doc.get(*(*owner)->as_map(), orba::kClearsKey);
  if (!clears || !*clears || !(*clears)->as_map()) return std::nullopt;
  // The clear id names the clear, for example "user:test-owner:clear:all:1700000000000" for
  // clearing everything at kNow.
  return orba::read_clear_time(doc, *(*clears)->as_map(), clear_id);
}

// One row of the table: setup runs before the actions and check after them; requests are the
// worker's expected requests in order, and notices are the video notices followed by the general
// notices.
struct ActionCase {
  std::string name;
  // May be null; the case then starts from the offline app exactly as built.
  std::function<void(Rooted&)> setup;
  std::vector<AppAction> actions;
  // May be null for cases judged only by their requests and notices.
  std::function<void(Rooted&)> check;
  std::vector<FetchRequest> requests;
  // Empty when the action must post nothing, on any route.
  std::vector<std::string> notices;
};

// Each row runs in a fresh World and app, so no state passes from one case to the next.
TEST(RootActions, Table) {
  // Opening v1 makes the worker ask to enrich it, which is why every row that starts from on_watch
  // expects Enrich{"v1"} first.
  const auto on_watch = [](Rooted& r) { r.run(AppAction::OpenVideo{"v1"}); };
  // Toggles SponsorBlock once from the test model's setting, which the row's name reads as turning
  // it off.
  const auto sponsorblock_off = [](Rooted& r) { r.run(AppAction::ToggleSetting{orba::FeatureToggle::SponsorBlock}); };
  // The link that Share copies for v1; the share's notice also quotes it.
  const std::string shared_link = "https://youtu.be/v1";

  const std::vector<ActionCase> cases = {
      {"open video",
       nullptr,
       {AppAction::OpenVideo{"v2"}},
       [](Rooted& r) {
         // The route moves to the watch page of the opened video.
         EXPECT_EQ(r.app->model().route, Route::Watch{"v2"});
         // The history list is newest-first, so the opened video sits at its front.
         EXPECT_EQ(r.app->model().history.front(), "v2");
         EXPECT_TRUE(r.app->model().playing);
         const auto entry = history_entry(*r.app, "v2");
         // ASSERT so that the dereference below never runs on a missing entry.
         ASSERT_TRUE(entry);
         // The record's id joins owner, kind, video and time in milliseconds: at kNow this gives
         // user:test-owner:watch:v2:1700000000000.
         EXPECT_EQ(*entry, (orba::HistoryEntryRecord{true, kNow, "user:test-owner:watch:v2:1700000000000"}));
       },
       {FetchRequest::Enrich{"v2"}},
       {}},
      {"clear watch history",
       on_watch,
       {AppAction::ClearHistory{}},
       [](Rooted& r) {
         // The model's list is emptied as well as the store's.
         EXPECT_TRUE(r.app->model().history.empty());
         // Checks the visible history that is derived from the store's document, not only the
         // model's list.
         const auto visible = orba::owner_visible_history(r.app->history_store().document);
         ASSERT_TRUE(visible);
         EXPECT_TRUE(visible->empty());
         // The clear keeps a record of its own, with an id that ends in kNow and a time equal to
         // it.
         EXPECT_EQ(clear_time(*r.app, "user:test-owner:clear:all:1700000000000"), kNow);
       },
       {FetchRequest::Enrich{"v1"}},
       {std::string(orba::kHistoryClearedNotice)}},
      {"open creator (offline: no request)",
       nullptr,
       {AppAction::OpenChannel{"ch_b"}},
       [](Rooted& r) { EXPECT_EQ(r.app->model().route, Route::Channel{"ch_b"}); },
       {},
       {}},
      {"open playlist",
       nullptr,
       {AppAction::OpenPlaylist{"pl1"}},
       [](Rooted& r) { EXPECT_EQ(r.app->model().route, Route::Playlist{"pl1"}); },
       {},
       {}},
      {"result types: one, then two, then all again",
       nullptr,
       {AppAction::ToggleResultType{orba::SearchResultKind::Playlist}},
       [](Rooted& r) {
         // The filter starts empty, which the row's name reads as all types; one toggle picks
         // Playlist alone, the second field.
         EXPECT_EQ(r.app->model().result_filter, (orba::ResultFilter{false, true, false, false}));
         r.run(AppAction::ToggleResultType{orba::SearchResultKind::Creator});
         // Creator, the third field, joins Playlist.
         EXPECT_EQ(r.app->model().result_filter, (orba::ResultFilter{false, true, true, false}));
         r.run(AppAction::ToggleResultType{orba::SearchResultKind::Creator});
         // Turning both off again leaves no type picked.
         r.run(AppAction::ToggleResultType{orba::SearchResultKind::Playlist});
         // That is the empty default filter, read as all types again, not a filter that hides
         // everything.
         EXPECT_EQ(r.app->model().result_filter, orba::ResultFilter{});
       },
       {},
       {}},
      {"go back",
       [](Rooted& r) { r.run(AppAction::Navigate{Route::Queue{}}); },
       {AppAction::GoBack{}},
       [](Rooted& r) {
         // GoBack pops the route that Navigate pushed and returns to Home, where the app starts.
         EXPECT_EQ(r.app->model().route, Route::Home{});
         // The back stack ends up empty: going back does not push the page it leaves.
         EXPECT_TRUE(r.app->navigation().back.empty());
       },
       {},
       {}},
      // Each change carries its time (the world's clock, in seconds): a paired device weighs it
      // against its own changes of the channel.
      {"subscribe",
       nullptr,
       {AppAction::ToggleSubscription{"ch_a"}},
       [](Rooted& r) {
         // The model holds the new subscription by the channel id.
         EXPECT_EQ(r.app->model().subscriptions, std::vector<std::string>{"ch_a"});
         // read_back builds a fresh model from the document alone, so this proves the subscription
         // was written there.
         EXPECT_EQ(read_back(r).subscriptions, std::vector<std::string>{"ch_a"});
         // kNow is in milliseconds, while subscription times are in seconds: 1'700'000'000.
         EXPECT_EQ(read_back(r).subscription_times, (std::map<std::string, std::int64_t>{{"ch_a", 1'700'000'000}}));
       },
       {},
       {}},
      {"unsubscribe an entry kept by handle",
       [](Rooted& r) { r.app->model_mut().subscriptions = {"@alpha"}; },
       {AppAction::ToggleSubscription{"ch_a"}},
       [](Rooted& r) {
         // The model held the channel by its handle, @alpha; toggling by the id ch_a still finds
         // that entry and removes it.
         EXPECT_TRUE(r.app->model().subscriptions.empty());
         EXPECT_TRUE(read_back(r).subscriptions.empty());
         // The unsubscribe keeps a time under the key as it was stored, @alpha, which a paired
         // device can weigh against its own changes.
         EXPECT_EQ(read_back(r).subscription_times, (std::map<std::string, std::int64_t>{{"@alpha", 1'700'000'000}}));
       },
       {},
       {}},
      {"seek past the end stops at the end",
       [](Rooted& r) {
         // Autoplay is toggled off first, so reaching the end cannot move on to a related video.
         r.run(AppAction::ToggleSetting{orba::FeatureToggle::Autoplay});
         r.run(AppAction::OpenVideo{"v1"});
       },
       {AppAction::Seek{1.5}},
       [](Rooted& r) {
         // The route stays on v1 because autoplay is off.
         EXPECT_EQ(r.app->model().route, Route::Watch{"v1"});
         // The seek is a fraction of the duration; 1.5 is held at 1.0, the end, which is 600
         // seconds for v1 in this model.
         EXPECT_DOUBLE_EQ(r.app->model().playback_position, 600);
       },
       {FetchRequest::Enrich{"v1"}},
       {}},
      {"seeking to the end with autoplay plays the next related video",
       on_watch,
       {AppAction::Seek{1.0}},
       [](Rooted& r) { EXPECT_EQ(r.app->model().route, Route::Watch{"v2"}); },
       {FetchRequest::Enrich{"v1"}, FetchRequest::Enrich{"v2"}},
       {}},
      {"seek without a known duration does nothing",
       nullptr,
       {AppAction::Seek{0.5}},
       [](Rooted& r) { EXPECT_DOUBLE_EQ(r.app->model().playback_position, 0); },
       {},
       {}},
      {"play or pause away from Watch binds nothing",
       nullptr,
       {AppAction::TogglePlayback{}},
       [](Rooted& r) { EXPECT_FALSE(r.app->controls().play_pause_control()); },
       {},
       {}},
      {"segment handling cycles from what is stored",
       nullptr,
       {AppAction::CycleSegmentAction{SegmentCategory::Sponsor}},
       [](Rooted& r) {
         // Cycling steps from the action that the settings hold for sponsor; one step from the
         // test model's value gives Show.
         EXPECT_EQ(r.app->model().settings.sponsor_categories.at("sponsor"), SegmentAction::Show);
         // The step is written to the document, not only to the model.
         EXPECT_EQ(read_back(r).settings.sponsor_categories.at("sponsor"), SegmentAction::Show);
       },
       {},
       {}},
      {"segment handling with SponsorBlock off still cycles",
       sponsorblock_off,
       {AppAction::CycleSegmentAction{SegmentCategory::Sponsor}, AppAction::CycleSegmentAction{SegmentCategory::Sponsor}},
       [](Rooted& r) {
         // Two steps give Disabled even with SponsorBlock toggled: the switch does not stop the
         // cycle.
         EXPECT_EQ(r.app->model().settings.sponsor_categories.at("sponsor"), SegmentAction::Disabled);
         // The document holds the same step as the model.
         EXPECT_EQ(read_back(r).settings.sponsor_categories.at("sponsor"), SegmentAction::Disabled);
         // The next frame reads the document and keeps the step.
         r.loop.run_frame();
         // The frame's read of the document leaves the step as it was.
         EXPECT_EQ(r.app->model().settings.sponsor_categories.at("sponsor"), SegmentAction::Disabled);
         r.run(AppAction::CycleSegmentAction{SegmentCategory::Sponsor});
         // A third step from Disabled gives Skip, so the order from the starting value runs Show,
         // Disabled, Skip.
         EXPECT_EQ(r.app->model().settings.sponsor_categories.at("sponsor"), SegmentAction::Skip);
       },
       {},
       {}},
      {"skip to a segment's end",
       on_watch,
       {AppAction::SkipSegment{90}},
       [](Rooted& r) {
         // SkipSegment's argument is the segment's end in seconds, and the position moves straight
         // there.
         EXPECT_DOUBLE_EQ(r.app->model().playback_position, 90);
         // The notice is filed under v1; its expected text, "Skipped to 1:30", is 90 seconds
         // written as minutes and seconds.
         EXPECT_EQ(r.app->model().video_notices_for, "v1");
       },
       {FetchRequest::Enrich{"v1"}},
       {"Skipped to 1:30"}},
      {"change a setting",
       nullptr,
       {AppAction::ToggleSetting{orba::FeatureToggle::Autoplay}},
       [](Rooted& r) {
         // Autoplay starts on, so one toggle turns it off.
         EXPECT_FALSE(r.app->model().settings.autoplay);
         // The toggle reaches the document too.
         EXPECT_FALSE(read_back(r).settings.autoplay);
       },
       {},
       {}},
      {"search reads the field",
       [](Rooted& r) { r.app->search_text()->publish("lo-fi"); },
       {AppAction::Search{}},
       [](Rooted& r) {
         // Search takes its query from the published search field, since the action carries none.
         EXPECT_EQ(r.app->model().route, Route::Search{"lo-fi"});
         EXPECT_EQ(r.app->model().search_query, "lo-fi");
         EXPECT_FALSE(r.app->model().search_loading);  // offline: no loading state
       },
       {FetchRequest::Search{"lo-fi"}},
       {}},
      {"an empty search submits nothing",
       [](Rooted& r) { r.app->model_mut().search_error = "old"; },
       {AppAction::Search{}},
       [](Rooted& r) {
         // An empty field still shows the search page, with an empty query.
         EXPECT_EQ(r.app->model().route, Route::Search{""});
         // The stale error from setup is cleared although nothing is asked for; the row expects no
         // requests.
         EXPECT_FALSE(r.app->model().search_error);
       },
       {},
       {}},
      {"a known quality",
       nullptr,
       {AppAction::SetQuality{"720p"}},
       [](Rooted& r) {
         // 720p is a quality the app knows, so it is stored in the model.
         EXPECT_EQ(r.app->model().settings.preferred_quality, "720p");
         // It is written to the document as well.
         EXPECT_EQ(read_back(r).settings.preferred_quality, "720p");
       },
       {},
       {}},
      {"an unknown quality changes nothing",
       nullptr,
       {AppAction::SetQuality{"4k"}},
       [](Rooted& r) {
         // An unknown name leaves the preferred quality at 1080p.
         EXPECT_EQ(r.app->model().settings.preferred_quality, "1080p");
         // Nothing at all was written: the document's root has no orba key.
         EXPECT_FALSE(r.document.document.get(automerge::ROOT, "orba").value_or(std::nullopt));
       },
       {},
       {}},
      {"like",
       nullptr,
       {AppAction::ToggleLike{"v3"}},
       [](Rooted& r) {
         // The model's list holds the liked video.
         EXPECT_EQ(r.app->model().liked_videos, std::vector<std::string>{"v3"});
         // liked_in reads the like straight from the shared document.
         EXPECT_TRUE(liked_in(r.document.document, "v3"));
       },
       {},
       {}},
      {"share the watched video",
       on_watch,
       {AppAction::Share{"v1"}},
       [shared_link](Rooted& r) { EXPECT_EQ(r.clipboard.text(), shared_link); },
       {FetchRequest::Enrich{"v1"}},
       {"Link copied: " + shared_link}},
      {"share another video does nothing",
       on_watch,
       {AppAction::Share{"v2"}},
       [](Rooted& r) { EXPECT_FALSE(r.clipboard.text()); },
       {FetchRequest::Enrich{"v1"}},
       {}},
      {"hide navigation",
       nullptr,
       {AppAction::ToggleSidebar{}},
       [](Rooted& r) { EXPECT_FALSE(r.app->window_form().sidebar_is_open()); },
       {},
       {}},
      {"open and close the action search",
       nullptr,
       {AppAction::OpenPalette{}},
       [](Rooted& r) {
         // The action opened the palette; the check then closes it, so one row covers both
         // directions.
         EXPECT_TRUE(r.app->model().palette_open);
         r.run(AppAction::ClosePalette{});
         EXPECT_FALSE(r.app->model().palette_open);
       },
       {},
       {}},
      {"a watch result opens the video and closes the palette",
       [](Rooted& r) { r.run(AppAction::OpenPalette{}); },
       {AppAction::OpenSearchResult{"orba://watch/v3"}},
       [](Rooted& r) {
         EXPECT_EQ(r.app->model().route, Route::Watch{"v3"});
         // Opening a result also closes the palette.
         EXPECT_FALSE(r.app->model().palette_open);
       },
       {FetchRequest::Enrich{"v3"}},
       {}},
      {"a channel result shows the channel",
       [](Rooted& r) { r.run(AppAction::OpenPalette{}); },
       {AppAction::OpenSearchResult{"orba://channel/ch_b"}},
       [](Rooted& r) {
         EXPECT_EQ(r.app->model().route, Route::Channel{"ch_b"});
         EXPECT_FALSE(r.app->model().palette_open);
       },
       {},
       {}},
      {"any other result only closes the palette",
       [](Rooted& r) { r.run(AppAction::OpenPalette{}); },
       {AppAction::OpenSearchResult{"https://example.com/"}},
       [](Rooted& r) {
         // A link of any other form leaves the route on Home.
         EXPECT_EQ(r.app->model().route, Route::Home{});
         // It still closes the palette.
         EXPECT_FALSE(r.app->model().palette_open);
       },
       {},
       {}},
      {"pairing without an invite", nullptr, {AppAction::PairDevice{}}, nullptr, {}, {std::string(orba::kPairInviteMissingNotice)}},
      {"pairing while sync is unavailable keeps the invite",
       [](Rooted& r) { r.app->device_sync().pairing_invite->assign("grayjay://pair/abc"); },
       {AppAction::PairDevice{}},
       [](Rooted& r) { EXPECT_EQ(r.app->device_sync().pairing_invite->read(), "grayjay://pair/abc"); },
       {},
       {std::string(orba::kPairInviteMissingNotice)}},
      {"sync while unavailable", nullptr, {AppAction::SyncDevices{}}, nullptr, {}, {std::string(orba::kSyncUnavailableNotice)}},
      {"approve an unknown device",
       nullptr,
       {AppAction::ApproveDevice{"nobody"}},
       nullptr,
       {},
       {std::string(orba::kApprovalUnavailableNotice)}},
      {"try again on a search page asks for its query",
       [](Rooted& r) {
         // The route's query is cats.
         r.run(AppAction::Navigate{Route::Search{"cats"}});
         r.app->model_mut().search_error = "The video site answered with an error.";
         // The field holds different text from the route's query, so the check can tell which one
         // TryAgain uses.
         r.app->search_text()->publish("dogs, not yet searched");
       },
       {AppAction::TryAgain{}},
       [](Rooted& r) {
         // TryAgain clears the error it retries.
         EXPECT_FALSE(r.app->model().search_error);
         // It uses the route's query, cats, and not the field's text.
         EXPECT_EQ(r.app->model().search_query, "cats");
         EXPECT_EQ(r.app->model().route, Route::Search{"cats"});
       },
       {FetchRequest::Search{"cats"}},
       {}},
      {"try again on Home offline: no feed to ask for",
       nullptr,
       {AppAction::TryAgain{}},
       [](Rooted& r) { EXPECT_FALSE(r.app->model().home_loading); },
       {},
       {}},
      {"revoke an unknown device",
       nullptr,
       {AppAction::RevokeDevice{"nobody"}},
       nullptr,
       {},
       {std::string(orba::kRevocationUnavailableNotice)}},
      {"approve a pending demo device (no worker to take it)",
       [](Rooted& r) { r.app->set_device_sync(orba::demo_device_sync_state()); },
       {AppAction::ApproveDevice{"B5:73:0D:11:9A:CE"}},
       nullptr,
       {},
       {std::string(orba::kApprovalNotQueuedNotice)}},
      {"revoke an approved demo device (no worker to take it)",
       [](Rooted& r) { r.app->set_device_sync(orba::demo_device_sync_state()); },
       {AppAction::RevokeDevice{"6A:1C:92:7E:4B:80"}},
       nullptr,
       {},
       {std::string(orba::kRevocationNotQueuedNotice)}},
  };

  // Cases run one after another in the same test, each named by SCOPED_TRACE in any failure.
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    // A fresh world and an offline app over model_with_playlist for every case.
    Rooted r(world, world.offline_with(model_with_playlist()));
    if (c.setup) c.setup(r);
    // Actions run in order, each through r.run.
    for (const AppAction& a : c.actions) r.run(a);
    if (c.check) c.check(r);
    std::vector<FetchRequest> requests;
    // Requests are taken only when the app has a fetch worker; without one, the empty list is
    // compared.
    if (r.app->has_fetch_worker()) requests = world.probe.take_requests();
    EXPECT_EQ(requests, c.requests);
    // A skip's notice is about the video it was made in; the rest are of every route.
    std::vector<std::string> posted = r.app->model().video_notices;
    // Video notices first, then the general ones, matching the order each row lists.
    posted.insert(posted.end(), r.app->model().notices.begin(), r.app->model().notices.end());
    EXPECT_EQ(posted, c.notices);
  }
}

// Kinds 0 to 9: every route, from Home; a search route's query becomes the model's and the field's.
TEST(RootActions, EveryRouteIsShown) {
  // The order matters: each route's position must equal the number of its Navigate action, as
  // checked below.
  const std::vector<Route> routes = {Route::Home{},        Route::Trending{},      Route::Subscriptions{},
                                     Route::Queue{},       Route::Watch{"v1"},     Route::Channel{"ch_a"},
                                     Route::Playlist{"pl1"}, Route::Search{"jazz"}, Route::History{},
                                     Route::Settings{}};
  for (std::size_t i = 0; i < routes.size(); ++i) {
    SCOPED_TRACE(routes[i].debug());
    World world;
    Rooted r(world, world.offline_with(model_with_playlist()));
    const AppAction action = AppAction::Navigate{routes[i]};
    // ASSERT stops the case if this list and the action numbering drift apart.
    ASSERT_EQ(action.number(), i);
    r.run(action);
    EXPECT_EQ(r.app->model().route, routes[i]);
    // Home is where the app starts, so navigating there pushes nothing; every other route pushes
    // one entry.
    EXPECT_EQ(r.app->navigation().back.size(), i == 0 ? 0u : 1u);
    // Index 7 is Route::Search{"jazz"}.
    if (i == 7) {
      EXPECT_EQ(r.app->model().search_query, "jazz");
      EXPECT_EQ(r.app->search_text()->read(), "jazz");
    }
    EXPECT_EQ(world.probe.bodies_started(), 0);  // navigating asks the worker nothing
  }
}

// Opening a channel page asks for the channel each time, whichever way it is opened, even when
// the model already knows its avatar and subscriber count: the answer brings the uploads the
// page lists (asking once per run is only for the channels behind videos and results).
TEST(RootActions, EveryOpenOfAChannelAsksForIt) {
  World world;
  Rooted r(world, orba::with_model(world.live(), small_model()));  // ch_a: avatar and subscribers
  (void)world.probe.take_requests();                                  // the home feed
  // The direct action, then the same again after leaving for Home.
  r.run(AppAction::OpenChannel{"ch_a"});
  r.run(AppAction::Navigate{Route::Home{}});
  r.run(AppAction::OpenChannel{"ch_a"});
  // A palette result for the channel is a third way in.
  r.run(AppAction::OpenSearchResult{"orba://channel/ch_a"});
  // A fourth way: an encoded operation of the orba kind, run through execute_operation.
  const vesk_ui::EncodedAction open(std::string(orba::kOrbaOperationKind),
                                    orba::OrbaOperation(orba::OrbaOperation::OpenChannel{"ch_a"}).to_json());
  ASSERT_TRUE(r.app->execute_operation(2, open).handled);
  EXPECT_EQ(r.app->model().route, Route::Channel{"ch_a"});
  // Four opens give four identical ChannelDetails requests; none is dropped because the model
  // already knows ch_a.
  EXPECT_EQ(world.probe.take_requests(), std::vector<FetchRequest>(4, FetchRequest::ChannelDetails{"ch_a"}));
}

TEST(RootActions, TryAgainAsksForTheHomeFeedAgain) {
  World world;
  Rooted r(world, world.live());
  EXPECT_EQ(world.probe.take_requests(), std::vector<FetchRequest>{FetchRequest::HomeFeed{}});  // the first frame's
  // The test puts Home into a failed state by hand, with no loading under way.
  r.app->model_mut().home_loading = false;
  r.app->model_mut().home_error = "Couldn't reach the video site.";
  // Both Home and Trending retry the same home feed.
  for (const Route& route : {Route{Route::Home{}}, Route{Route::Trending{}}}) {
    r.run(AppAction::Navigate{route});
    r.run(AppAction::TryAgain{});
    // Each TryAgain sets loading at once.
    EXPECT_TRUE(r.app->model().home_loading);
    EXPECT_FALSE(r.app->model().home_error);
    // Each asks for the feed exactly once.
    EXPECT_EQ(world.probe.take_requests(), std::vector<FetchRequest>{FetchRequest::HomeFeed{}});
  }
}

TEST(RootActions, ARefusedDispatchIsLoggedOnceAndTheModelKeepsTheChange) {
  World world;
  Rooted r(world, world.offline_with(small_model()));
  LogCapture log("orba::app");
  // A key the document cannot hold (not UTF-8).
  r.run(AppAction::ToggleLike{"v\xff"});
  // The refused write gives exactly one warning.
  EXPECT_EQ(log.count(spdlog::level::warn, "action dispatch failed"), 1u);
  // The model keeps the like although the document refused it, so the two differ after this.
  EXPECT_EQ(r.app->model().liked_videos, std::vector<std::string>{"v\xff"});
}

TEST(RootActions, ActionsWithoutADocumentChangeOnlyTheModel) {
  World world;
  // No Rooted here: the app is built bare, without a frame loop.
  orba::OrbaApp app = world.offline_with(small_model());
  // push_app_action only queues the action; nothing changes until an event is handled.
  orba::push_app_action(app.actions(), AppAction::ToggleSetting{orba::FeatureToggle::DeArrow});
  vesk_ui::Event e{vesk_ui::ev::FocusLost{}, {}};
  // Handling a focus-loss event runs the queued action.
  app.handle_event(e, vesk_ui::EventCtx{});
  // DeArrow starts on in this model, so the toggle turns it off.
  EXPECT_FALSE(app.model().settings.dearrow);
  // The app reports its structure dirty after a change that touched only the model.
  EXPECT_TRUE(app.structure_dirty());
}

}  // namespace
}  // namespace orba_test
