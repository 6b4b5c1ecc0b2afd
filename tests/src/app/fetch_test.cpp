// The fetch worker's queues from the interface thread: starting the worker, refusals by kind,
// the live-only gate, channel details asked for once, and applying the worker's events.

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "src/app/app.h"
#include "src/fetch/apply.h"
#include "src/fetch/channel.h"
#include "src/fetch/worker.h"
#include "src/model/lookup.h"
#include "src/model/display.h"
#include "tests/src/app/app_fixture.h"
#include "tests/support/log_capture.h"
#include "vesk/core/log.h"
#include "vesk/core/worker_thread.h"

namespace orba {
namespace {

using orba_test::World;

// Builds n Enrich requests with distinct ids ("filler0", "filler1", …). With n =
// kFetchRequestCapacity they fill the worker's request queue, and the tests check that no notice
// appears while they go in, so the next submission is the first one refused.
std::vector<FetchRequest> enrich_filler(std::size_t n) {
  std::vector<FetchRequest> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(FetchRequest::Enrich{"filler" + std::to_string(i)});
  return out;
}

// ---- Submission ------------------------------------------------------------------------------

enum class QueueState { Full, Closed };

// One row of the refusal table: the request submitted into a full or closed queue, and what the
// model must show afterwards. Every row starts from a model that waits on the search for "cats"
// and on the home feed, with no notices.
struct RefusalCase {
  const char* name;
  FetchRequest request;
  QueueState queue;
  // Expected effect.
  bool search_error;
  // Starts true in every row and turns false only where the refused request is the search the page
  // waits on.
  bool search_loading_after;
  // Set only for the home feed; then home_loading must also be false.
  bool home_error;
  // Whether kTooManyRequests becomes the only notice. The rows set it for enrich, video page,
  // channel and playlist, whose refusals reach neither the search, the home feed nor the player.
  bool notice;
};

TEST(FetchSubmission, ARefusedRequestIsReportedWhereItWasAskedFor) {
  // "search, another query" shows that refusing a search for a query other than search_query
  // leaves every page field as it was. The closed-queue rows repeat three kinds to show that a
  // closed queue reads the same as a full one.
  const RefusalCase cases[] = {
      {"search, current query", FetchRequest::Search{"cats"}, QueueState::Full, true, false, false, false},
      {"search, another query", FetchRequest::Search{"dogs"}, QueueState::Full, false, true, false, false},
      {"home feed", FetchRequest::HomeFeed{}, QueueState::Full, false, true, true, false},
      {"enrich", FetchRequest::Enrich{"v1"}, QueueState::Full, false, true, false, true},
      {"video page", FetchRequest::VideoPage{"v1"}, QueueState::Full, false, true, false, true},
      {"channel", FetchRequest::ChannelDetails{"c"}, QueueState::Full, false, true, false, true},
      {"playlist", FetchRequest::Playlist{"p"}, QueueState::Full, false, true, false, true},
      // The player says it, where the stream was asked for.
      {"stream", FetchRequest::Stream{"v1"}, QueueState::Full, false, true, false, false},
      {"search, closed queue", FetchRequest::Search{"cats"}, QueueState::Closed, true, false, false, false},
      {"home feed, closed queue", FetchRequest::HomeFeed{}, QueueState::Closed, false, true, true, false},
      {"stream, closed queue", FetchRequest::Stream{"v1"}, QueueState::Closed, false, true, false, false},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh World and live application for each row, so one row's notices and flags never carry
    // into the next.
    World world;
    OrbaApp app = world.live();
    // Seeds the state the expectations compare against. Each flag starts on, so a row shows which
    // one the refusal turns off.
    app.model_mut().search_query = "cats";
    app.model_mut().search_loading = true;
    app.model_mut().home_loading = true;
    app.model_mut().notices.clear();
    // Exactly capacity fillers: the empty-notices check proves the queue took them all, so only
    // the row's request meets a full queue.
    if (c.queue == QueueState::Full) {
      for (FetchRequest& r : enrich_filler(kFetchRequestCapacity)) app.submit_request(std::move(r));
      EXPECT_TRUE(app.model().notices.empty()) << "32 requests fit";
    } else {
      // One request first, because the first submission is what starts the worker (as the offline
      // test shows). Only then does the probe close the request side.
      app.submit_request(FetchRequest::Enrich{"first"});
      world.probe.close_requests();
    }
    (void)app.take_structure_dirty();

    // The refusal must show in the model at once: no frame runs and no worker event is handled
    // before the checks.
    app.submit_request(c.request);
    const AppModel& m = app.model();
    EXPECT_EQ(m.search_error.has_value(), c.search_error);
    if (c.search_error) {
      EXPECT_EQ(*m.search_error, kTooManyRequests);
    }
    EXPECT_EQ(m.search_loading, c.search_loading_after);
    EXPECT_EQ(m.home_error.has_value(), c.home_error);
    if (c.home_error) {
      EXPECT_EQ(*m.home_error, kTooManyRequests);
      EXPECT_FALSE(m.home_loading);
    }
    EXPECT_EQ(m.notices, c.notice ? std::vector<std::string>{std::string(kTooManyRequests)} : std::vector<std::string>{});
    // A refused stream is reported to the player: stream_failure holds the video id and the same
    // words, and the notices stay empty.
    if (std::holds_alternative<FetchRequest::Stream>(c.request.value)) {
      EXPECT_EQ(app.playback().stream_failure(), (StreamFailure{"v1", std::string(kTooManyRequests)}));
    }
    // The take_structure_dirty call before the submission cleared the flag, so this true comes
    // from the refusal alone.
    EXPECT_TRUE(app.take_structure_dirty());
  }
}

// submit_live_request drops all five live-only kinds in an offline app, without starting a worker
// or adding a notice. Search and Enrich still go through.
TEST(FetchSubmission, AnOfflineAppSubmitsOnlySearchAndEnrichment) {
  World world;
  OrbaApp app = world.offline();
  for (FetchRequest r : {FetchRequest(FetchRequest::HomeFeed{}), FetchRequest(FetchRequest::VideoPage{"v"}),
                         FetchRequest(FetchRequest::ChannelDetails{"c"}), FetchRequest(FetchRequest::Playlist{"p"}),
                         FetchRequest(FetchRequest::Stream{"v"})}) {
    app.submit_live_request(std::move(r));
  }
  // Nothing was started, so needs_idle_sync also stays false until a request actually reaches a
  // worker.
  EXPECT_FALSE(app.has_fetch_worker());
  EXPECT_TRUE(app.model().notices.empty());
  EXPECT_FALSE(app.needs_idle_sync());

  // The first accepted request starts the worker and turns needs_idle_sync on.
  app.submit_request(FetchRequest::Search{"q"});
  EXPECT_TRUE(app.has_fetch_worker());
  EXPECT_TRUE(app.needs_idle_sync());
  app.submit_request(FetchRequest::Enrich{"v"});
  EXPECT_EQ(world.probe.take_requests(),
            (std::vector<FetchRequest>{FetchRequest::Search{"q"}, FetchRequest::Enrich{"v"}}));
  // One body started: the Enrich went to the worker the Search had started, and both arrived in
  // submission order.
  EXPECT_EQ(world.probe.bodies_started(), 1);
}

TEST(FetchSubmission, ChannelDetailsAreAskedForOncePerRun) {
  World world;
  OrbaApp app = orba::launch_live_app(world.offline());
  AppModel& m = app.model_mut();
  m.channels = orba_test::small_model().channels;  // ch_a: avatar and subscribers; ch_b: neither
  // This channel has an avatar but no subscriber count. It shows that a missing count alone is
  // enough to ask for details.
  Channel avatar_only;
  avatar_only.id = "ch_avatar_only";
  avatar_only.avatar_url = "https://img.example/x.jpg";
  m.channels.push_back(avatar_only);

  // An empty id asks for nothing; the expected requests below do not include it.
  app.request_channel_details("");
  app.request_channel_details("ch_a");            // complete: nothing to ask
  app.request_channel_details("ch_b");            // asked
  app.request_channel_details("ch_avatar_only");  // no subscriber count: asked
  app.request_channel_details("ch_unknown");      // asked
  app.request_channel_details("ch_b");            // already asked
  // Only the three incomplete or unknown channels are sent, in call order. The second ch_b call
  // sends nothing because its id is already pending.
  EXPECT_EQ(world.probe.take_requests(),
            (std::vector<FetchRequest>{FetchRequest::ChannelDetails{"ch_b"}, FetchRequest::ChannelDetails{"ch_avatar_only"},
                                       FetchRequest::ChannelDetails{"ch_unknown"}}));

  // A refused request keeps the id: it is not asked for again once the queue has room.
  for (FetchRequest& r : enrich_filler(kFetchRequestCapacity)) app.submit_request(std::move(r));
  // The queue now holds capacity fillers, so this request is refused with the notice. Its id stays
  // in pending_channel_fetches all the same.
  app.request_channel_details("ch_refused");
  EXPECT_EQ(app.model().notices.front(), kTooManyRequests);
  // Taking the requests returns only the fillers and empties the probe's queue, so the next call
  // would fit. It still sends nothing, because the id is pending.
  EXPECT_EQ(world.probe.take_requests().size(), kFetchRequestCapacity);
  app.request_channel_details("ch_refused");
  EXPECT_TRUE(world.probe.take_requests().empty());
  EXPECT_TRUE(app.pending_channel_fetches().contains("ch_refused"));

  // A request the worker stopped (its page was left) forgets the id: the next page that shows
  // the channel asks for it again.
  ASSERT_TRUE(world.probe.send(WorkerEvent::Stopped{FetchRequest::ChannelDetails{"ch_b"}}));
  app.handle_worker_result();
  app.request_channel_details("ch_b");
  EXPECT_EQ(world.probe.take_requests(), (std::vector<FetchRequest>{FetchRequest::ChannelDetails{"ch_b"}}));

  // An offline application remembers the id too but sends nothing.
  OrbaApp offline = world.offline();
  // The offline application records the id but never starts a worker to carry it.
  offline.request_channel_details("ch_x");
  EXPECT_TRUE(offline.pending_channel_fetches().contains("ch_x"));
  EXPECT_FALSE(offline.has_fetch_worker());
}

// Stopped requests wait for their page; when more are kept than fit, the oldest goes, but never
// the home feed's: Home, shown again, would otherwise wait for it for ever.
TEST(FetchSession, TheHomeFeedStaysAmongTheStoppedRequestsItKeeps) {
  // A session with nothing kept gives follow_page no requests to resend.
  FetchSession session;
  EXPECT_TRUE(session.follow_page(Route{Route::Search{"q"}}).empty());
  EXPECT_FALSE(session.keep_stopped(FetchRequest::HomeFeed{}));
  // The loop runs kStoppedKept + 1 times (i from 0 to kStoppedKept). With the home feed kept
  // first, that is kStoppedKept + 2 requests, two more than are kept. The oldest videos, v0 and
  // v1, go; the home feed stays, and the newest videos stay too.
  for (std::size_t i = 0; i <= kStoppedKept; ++i) {
    EXPECT_FALSE(session.keep_stopped(FetchRequest::VideoPage{"v" + std::to_string(i)}));
  }
  // Following Home hands back the kept home-feed request, for Home to send again.
  EXPECT_EQ(session.follow_page(Route{Route::Home{}}), (std::vector<FetchRequest>{FetchRequest::HomeFeed{}}));
  // The first two videos made room; the last ones are still kept.
  EXPECT_TRUE(session.follow_page(Route{Route::Watch{"v0"}}).empty());
  EXPECT_TRUE(session.follow_page(Route{Route::Watch{"v1"}}).empty());
  // v2, the oldest video still kept, comes back for its own watch page.
  EXPECT_EQ(session.follow_page(Route{Route::Watch{"v2"}}), (std::vector<FetchRequest>{FetchRequest::VideoPage{"v2"}}));
}

TEST(FetchSubmission, AThreadThatCannotStartLeavesAClosedQueue) {
  World world;
  AppServices services = world.services();
  // Every attempt to start a thread fails with this message.
  services.spawn_thread = [](std::string, std::function<void()>) -> std::expected<vesk::WorkerThread, std::string> {
    return std::unexpected("Resource temporarily unavailable");
  };
  orba_test::LogCapture log("orba::api");
  OrbaApp app = OrbaApp::create(std::move(services));
  app.model_mut().search_query = "q";
  // The first submission tries to start the worker, logs the failure once, and is refused. Because
  // its query equals search_query, the refusal lands on search_error.
  app.submit_request(FetchRequest::Search{"q"});
  EXPECT_EQ(log.count(spdlog::level::err,
                      "failed to spawn the orba-fetch worker thread: Resource temporarily unavailable"),
            1u);
  EXPECT_EQ(app.model().search_error, std::string(kTooManyRequests));
  // The next request is refused with a notice, without a second attempt to start the thread.
  app.submit_request(FetchRequest::Enrich{"v"});
  EXPECT_EQ(app.model().notices.front(), kTooManyRequests);
  EXPECT_EQ(log.count(spdlog::level::err, "failed to spawn"), 1u) << "no second attempt";
  // has_fetch_worker stays true with no thread running: the application keeps the queue nothing
  // reads. That is why later requests are refused rather than starting another thread.
  EXPECT_TRUE(app.has_fetch_worker());
}

// ---- Applying results ------------------------------------------------------------------------

// An application with the small model and a started worker whose event queue the test feeds.
struct Applied {
  // Declared before app because app's initializer builds the application from this World.
  World world;
  OrbaApp app;
  // A live fixture launches over the small model, then sets the model to the small model again, so
  // live and offline fixtures start from the same model.
  explicit Applied(bool live = false)
      : app(live ? orba::launch_live_app(world.offline_with(orba_test::small_model()))
                 : world.offline_with(orba_test::small_model())) {
    if (live) app.model_mut() = orba_test::small_model();
    // This Enrich starts the worker so the probe has a queue to feed. Its request is discarded, so
    // tests see only the requests they cause.
    app.submit_request(FetchRequest::Enrich{"start"});
    (void)world.probe.take_requests();
  }
  // Queues every event, expecting the probe to accept each one, then drains once. It returns
  // handle_worker_result's value, which the tests read as whether the model changed.
  bool apply(std::vector<WorkerEvent> events) {
    for (WorkerEvent& e : events) EXPECT_TRUE(world.probe.send(std::move(e)));
    return app.handle_worker_result();
  }
};

// Before any submission there is no queue to drain: false, and the structure stays clean.
TEST(WorkerResults, NothingBeforeTheWorkerExists) {
  World world;
  OrbaApp app = world.offline();
  EXPECT_FALSE(app.handle_worker_result());
  EXPECT_FALSE(app.take_structure_dirty());
}

// 40 events in the queue: the first drain applies 32, the second the remaining 8, and a third
// finds nothing and returns false.
TEST(WorkerResults, AtMost32EventsPerDrain) {
  Applied a;
  std::vector<WorkerEvent> events;
  for (int i = 0; i < 40; ++i) events.push_back(WorkerEvent::Dislikes{"d" + std::to_string(i), 1});
  EXPECT_TRUE(a.apply(std::move(events)));
  EXPECT_EQ(a.app.model().dislikes.size(), 32u);
  EXPECT_TRUE(a.app.handle_worker_result());
  EXPECT_EQ(a.app.model().dislikes.size(), 40u);
  EXPECT_FALSE(a.app.handle_worker_result());
}

TEST(WorkerResults, SmallEventsAndUnknownIds) {
  struct Case {
    const char* name;
    WorkerEvent event;
    bool changed;
  };
  Segment s{SegmentCategory::Intro, 1, 2, 3};
  Comment c;
  c.author = "A";
  // Unknown ids split two ways. Segments and comments for a missing video change nothing. Dislikes
  // and branding are stored by id even without a video. A note, or a status equal to the initial
  // label, changes nothing.
  const Case cases[] = {
      {"segments", WorkerEvent::Segments{"v1", {s}}, true},
      {"segments of an unknown video", WorkerEvent::Segments{"nope", {s}}, false},
      {"comments", WorkerEvent::Comments{"v2", {c}}, true},
      {"comments of an unknown video", WorkerEvent::Comments{"nope", {c}}, false},
      {"dislikes of an unknown video", WorkerEvent::Dislikes{"nope", 7}, true},
      {"branding of an unknown video", WorkerEvent::Branding{"nope", "T", "https://t/x.jpg"}, true},
      {"note", WorkerEvent::Note{"hello"}, false},
      {"status unchanged", WorkerEvent::Status{std::string(kInitialStatusLabel), false}, false},
      {"status", WorkerEvent::Status{"live · popular", true}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Applied a;
    // A full copy of the model, so an unchanged case can be checked by equality.
    const AppModel before = a.app.model();
    EXPECT_EQ(a.apply({k.event}), k.changed);
    if (!k.changed) {
      EXPECT_EQ(a.app.model(), before);
    }
  }
  Applied a;
  // All five events in one drain. The last is branding with no title and an empty address for a
  // known video.
  a.apply({WorkerEvent::Segments{"v1", {s}}, WorkerEvent::Comments{"v2", {c}},
           WorkerEvent::Dislikes{"nope", 7}, WorkerEvent::Branding{"nope", "T", "https://t/x.jpg"},
           WorkerEvent::Branding{"v3", std::nullopt, ""}});
  const AppModel& m = a.app.model();
  EXPECT_EQ(find_video(m, "v1")->sponsor, std::vector<Segment>{s});
  EXPECT_EQ(find_video(m, "v2")->comments.size(), 1u);
  // Dislikes and thumbnails are kept in maps by id, so they are there for the unknown "nope" as
  // well.
  EXPECT_EQ(m.dislikes.at("nope"), 7u);
  EXPECT_EQ(m.dearrow_thumbnails.at("nope"), "https://t/x.jpg");
  EXPECT_FALSE(m.dearrow_thumbnails.contains("v3")) << "an empty address is not recorded";
  EXPECT_TRUE(find_video(m, "v3")->dearrow_thumb) << "an address came, even an empty one";
}

// A note carries ids and the services' own messages: a line end in one must not make a second
// log line.
TEST(WorkerResults, NotesAreLoggedQuotedOnOneLine) {
  // The logger's level is raised to debug only for this test and set back after the apply.
  const auto logger = vesk::log("orba::app");
  const auto level = logger->level();
  logger->set_level(spdlog::level::debug);
  orba_test::LogCapture logs("orba::app");
  Applied a;
  // The note's text holds a line end followed by what looks like a second log line. The apply
  // returns false because a note changes nothing in the model.
  EXPECT_FALSE(a.apply({WorkerEvent::Note{"no segments for abc\norba::app forged=1"}}));
  logger->set_level(level);
  // The note is logged on a single line: quoted, with its line end escaped as \n.
  EXPECT_EQ(logs.at(spdlog::level::debug),
            std::vector<std::string>{R"(orba worker note note="no segments for abc\norba::app forged=1")"});
}

TEST(WorkerResults, BrandingWithATitleOnly) {
  Applied a;
  Video& v = *find_video(a.app.model_mut(), "v1");
  v.dearrow_title = "old";
  v.dearrow_thumb = true;
  // A title with no address replaces the title and clears dearrow_thumb.
  a.apply({WorkerEvent::Branding{"v1", "new", std::nullopt}});
  EXPECT_EQ(find_video(a.app.model(), "v1")->dearrow_title, "new");
  EXPECT_FALSE(find_video(a.app.model(), "v1")->dearrow_thumb);
  // An address with no title sets dearrow_thumb back on and keeps the earlier title.
  a.apply({WorkerEvent::Branding{"v1", std::nullopt, "https://t/1.jpg"}});
  EXPECT_EQ(find_video(a.app.model(), "v1")->dearrow_title, "new") << "an absent title leaves the old one";
  EXPECT_TRUE(find_video(a.app.model(), "v1")->dearrow_thumb);
}

// A failure ends the waiting page's loading state with the failure's words; a failed search
// other than the one waited for changes nothing, and an answer clears an earlier failure.
TEST(WorkerResults, FailuresReachThePageThatWaits) {
  using Failed = WorkerEvent::Failed;
  const BackendError network{"HTTP request failed: could not resolve host", BackendFailure::Network};
  Applied a;
  AppModel& m = a.app.model_mut();
  m.search_query = "cats";
  m.search_loading = true;
  m.home_loading = true;

  // A failure for "dogs" while the page waits on "cats" is ignored: the apply reports no change
  // and the search keeps loading.
  EXPECT_FALSE(a.apply({Failed{Failed::Request::Search, "dogs", network}}));
  EXPECT_TRUE(m.search_loading);
  EXPECT_FALSE(m.search_error);

  EXPECT_TRUE(a.apply({Failed{Failed::Request::Search, "cats", network}}));
  EXPECT_FALSE(m.search_loading);
  // The text stored is failure_text of the error, not the raw message.
  EXPECT_EQ(m.search_error, failure_text(network));
  EXPECT_TRUE(m.home_loading) << "the home feed still waits";

  // Worked example: a CatalogueError with message "403" becomes "The video site answered with an
  // error. Details: 403".
  EXPECT_TRUE(a.apply({Failed{Failed::Request::HomeFeed, {}, BackendError{"403", BackendFailure::CatalogueError}}}));
  EXPECT_FALSE(m.home_loading);
  EXPECT_EQ(m.home_error, "The video site answered with an error. Details: 403");

  // Answers for the waited search and for the home feed clear both earlier failures, even when
  // they carry no items.
  EXPECT_TRUE(a.apply({WorkerEvent::SearchResults{"cats", {}, {}, {}}, WorkerEvent::HomeFeed{{}}}));
  EXPECT_FALSE(m.search_error);
  EXPECT_FALSE(m.home_error);
}

// The home feed's offline status is not a search's answer: a search waits for its own.
TEST(WorkerResults, OfflineStatusEndsTheHomeFeedsLoadingStateEvenWhenUnchanged) {
  Applied a;
  a.app.model_mut().status = SourceStatus{"offline", false};
  a.app.model_mut().home_loading = true;
  a.app.model_mut().search_loading = true;
  // The status equals the one already stored, so the apply reports no change. It still ends Home's
  // wait, though not the search's.
  EXPECT_FALSE(a.apply({WorkerEvent::Status{"offline", false}}));
  EXPECT_FALSE(a.app.model().home_loading);
  EXPECT_TRUE(a.app.model().search_loading);
  // A live label that mentions offline ends nothing.
  a.app.model_mut().home_loading = true;
  // This label differs from the stored one, so the apply reports a change. Its live flag is true,
  // and Home keeps waiting.
  EXPECT_TRUE(a.apply({WorkerEvent::Status{"Offline mirror", true}}));
  EXPECT_TRUE(a.app.model().home_loading);
}

TEST(WorkerResults, SearchResultsFillTheRowsAndAskForTheirChannels) {
  Applied a(/*live=*/true);
  // The route names "old" while search_query is "new"; the results for "new" must rename the page.
  a.app.navigate(Route::Search{"old"});
  a.app.model_mut().search_query = "new";  // the search the page waits for
  a.app.model_mut().search_loading = true;
  a.app.model_mut().search_error = "x";
  WorkerEvent::SearchResults r;
  r.query = "new";
  // Ten videos share ch_same and eight have channels ch_0 to ch_7. Their channel requests are
  // checked below.
  for (int i = 0; i < 10; ++i) r.videos.push_back(orba_test::make_video("s" + std::to_string(i), "ch_same"));
  for (int i = 0; i < 8; ++i) r.videos.push_back(orba_test::make_video("t" + std::to_string(i), "ch_" + std::to_string(i)));
  PlaylistRecord p;
  p.id = "pl1";
  p.channel_id = "ch_pl";
  p.channel_name = "Playlister";
  r.playlists.push_back(p);
  // Carries a handle that differs from the stored one, together with the fields ch_b lacks.
  Channel merged;  // fills ch_b's gaps
  merged.id = "ch_b";
  merged.handle = "@beta-real";
  merged.subscribers = 99;
  merged.avatar_url = "https://img.example/b.jpg";
  merged.verified = true;
  Channel fresh;
  fresh.id = "ch_new";
  fresh.name = "New";
  r.channels = {merged, fresh};
  EXPECT_TRUE(a.apply({WorkerEvent(std::move(r))}));

  const AppModel& m = a.app.model();
  EXPECT_FALSE(m.search_loading);
  EXPECT_FALSE(m.search_error);
  EXPECT_EQ(m.results_query, "new");
  EXPECT_EQ(m.route, Route(Route::Search{"new"}));
  // All 18 videos are listed, including the ten from one channel.
  EXPECT_EQ(m.result_video_ids.size(), 18u);
  EXPECT_EQ(m.result_playlist_ids, std::vector<std::string>{"pl1"});
  EXPECT_EQ(m.result_channel_ids, (std::vector<std::string>{"ch_b", "ch_new"}));
  EXPECT_TRUE(find_channel(m, "ch_pl"));
  const Channel& b = *find_channel(m, "ch_b");
  EXPECT_EQ(b.subscribers, 99u);
  EXPECT_EQ(b.avatar_url, "https://img.example/b.jpg");
  EXPECT_EQ(b.handle, "@beta") << "a real handle is kept";
  EXPECT_TRUE(b.verified);
  EXPECT_TRUE(find_channel(m, "ch_new"));
  // ch_same once, then five more: six in all.
  EXPECT_EQ(a.world.probe.take_requests(),
            (std::vector<FetchRequest>{FetchRequest::ChannelDetails{"ch_same"}, FetchRequest::ChannelDetails{"ch_0"},
                                       FetchRequest::ChannelDetails{"ch_1"}, FetchRequest::ChannelDetails{"ch_2"},
                                       FetchRequest::ChannelDetails{"ch_3"}, FetchRequest::ChannelDetails{"ch_4"}}));

  // The answer of a search the user has since moved on from (sent just before) is kept as that
  // search's results, but neither ends the wait of the search asked now nor renames its page.
  a.app.model_mut().search_loading = true;
  // Arrives while the page waits on "new" again.
  WorkerEvent::SearchResults earlier;
  earlier.query = "earlier";
  earlier.videos.push_back(orba_test::make_video("e1", "ch_a"));
  // The apply still reports a change: results_query becomes "earlier", but search_loading and the
  // route stay on "new".
  EXPECT_TRUE(a.apply({WorkerEvent(std::move(earlier))}));
  EXPECT_TRUE(a.app.model().search_loading);
  EXPECT_EQ(a.app.model().results_query, "earlier");
  EXPECT_EQ(a.app.model().route, Route(Route::Search{"new"}));
}

TEST(WorkerResults, HomeFeedVideoPageChannelAndPlaylist) {
  Applied a(/*live=*/true);
  a.app.model_mut().home_loading = true;
  a.app.model_mut().home_error = "old";
  Video home = orba_test::make_video("h1", "ch_home");
  home.channel_avatar_url = "https://img.example/home.jpg";
  // A home feed marks the source live with kLiveLabel, ends loading, clears the old error, and
  // copies the video's avatar onto its channel.
  EXPECT_TRUE(a.apply({WorkerEvent::HomeFeed{{home}}}));
  AppModel m = a.app.model();
  EXPECT_EQ(m.status, (SourceStatus{std::string(kLiveLabel), true}));
  EXPECT_FALSE(m.home_loading);
  EXPECT_FALSE(m.home_error);
  ASSERT_EQ(m.videos.size(), 1u);
  EXPECT_EQ(find_channel(m, "ch_home")->avatar_url, "https://img.example/home.jpg");

  Video page = orba_test::make_video("h1", "ch_home");
  page.description = "details";
  // A VideoPage event merges the page's description into the stored h1 and records r1 as h1's
  // related list.
  EXPECT_TRUE(a.apply({WorkerEvent::VideoPage{{orba_test::make_video("r1", "ch_r")}, page}}));
  m = a.app.model();
  EXPECT_EQ(find_video(m, "h1")->description, "details");
  EXPECT_EQ(m.related_for, "h1");
  EXPECT_EQ(m.related_ids, std::vector<std::string>{"r1"});
  // Of the channels seen so far, only ch_home's details have been asked for, not ch_r's.
  EXPECT_EQ(a.world.probe.take_requests(), std::vector<FetchRequest>{FetchRequest::ChannelDetails{"ch_home"}});
  // An empty related list leaves the stored one.
  EXPECT_TRUE(a.apply({WorkerEvent::VideoPage{{}, orba_test::make_video("h2", "ch_home")}}));
  EXPECT_EQ(a.app.model().related_for, "h1");

  Channel channel;
  channel.id = "ch_home";
  channel.name = "Home channel";
  channel.subscribers = 5;
  // The event's channel has no avatar, yet the stored avatar from the home feed survives the
  // merge.
  EXPECT_TRUE(a.apply({WorkerEvent::Channel{{orba_test::make_video("u1", "ch_home")}, channel}}));
  EXPECT_EQ(find_channel(a.app.model(), "ch_home")->subscribers, 5u);
  EXPECT_EQ(find_channel(a.app.model(), "ch_home")->avatar_url, "https://img.example/home.jpg");
  EXPECT_TRUE(find_video(a.app.model(), "u1"));

  PlaylistRecord pl;
  pl.id = "pl";
  pl.channel_id = "ch_pl";
  pl.channel_name = "PL";
  pl.video_ids = {"p1"};
  Video p1 = orba_test::make_video("p1", "ch_p1");
  p1.channel_avatar_url = "https://img.example/p1.jpg";
  // A playlist stores its record, the owner channel ch_pl, and each video's channel with that
  // video's avatar.
  EXPECT_TRUE(a.apply({WorkerEvent::Playlist{{p1}, pl}}));
  EXPECT_TRUE(find_playlist(a.app.model(), "pl"));
  EXPECT_EQ(find_channel(a.app.model(), "ch_p1")->avatar_url, "https://img.example/p1.jpg");
  EXPECT_TRUE(find_channel(a.app.model(), "ch_pl"));
}

TEST(WorkerResults, AStreamOpensOnlyForTheVideoOnScreen) {
  Applied a(/*live=*/true);
  a.app.navigate(Route::Watch{"v1"});
  // The stream is for the video on screen: it loads and starts playing, and the small model's
  // title and channel name go to the player.
  EXPECT_TRUE(a.apply({WorkerEvent::Stream{"v1", "http://127.0.0.1:9/v1.mp4", "720p", true}}));
  EXPECT_EQ(a.app.playback().loaded_stream(), "v1");
  EXPECT_TRUE(a.app.model().playing);
  EXPECT_TRUE(a.app.playback().player()->borrow()->is_playing());
  ASSERT_TRUE(a.app.playback().player()->borrow()->now_playing());
  EXPECT_EQ(a.app.playback().player()->borrow()->now_playing()->title, "Title of v1");
  EXPECT_EQ(a.app.playback().player()->borrow()->now_playing()->channel, "Name of ch_a");
  EXPECT_TRUE(a.app.playback().media_keys_enabled());

  // The user left: a late stream changes nothing.
  a.app.navigate(Route::Home{});
  // Paused, so a late stream that started playback would show.
  a.app.playback().player()->borrow_mut()->pause();
  // v2 is not on screen: the apply reports no change, v1 stays loaded, and playback stays paused.
  EXPECT_FALSE(a.apply({WorkerEvent::Stream{"v2", "http://127.0.0.1:9/v2.mp4", "720p", true}}));
  EXPECT_EQ(a.app.playback().loaded_stream(), "v1");
  EXPECT_FALSE(a.app.playback().player()->borrow()->is_playing());
}

TEST(WorkerResults, MediaKeysStayOffInAPresetStart) {
  Applied a;
  a.app.navigate(Route::Watch{"v1"});
  // The event's last field is false: the stream plays with media keys and MPRIS both left off.
  EXPECT_TRUE(a.apply({WorkerEvent::Stream{"v1", "http://127.0.0.1:9/v1.mp4", "720p", false}}));
  EXPECT_EQ(a.app.playback().loaded_stream(), "v1");
  EXPECT_FALSE(a.app.playback().media_keys_enabled());
  EXPECT_FALSE(a.app.playback().player()->borrow()->mpris_enabled());
}

}  // namespace
}  // namespace orba
