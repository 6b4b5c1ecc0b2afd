/*
 * Runs run_fetch_worker against scripted catalogues and checks the exact sequence of WorkerEvents
 * it sends back. Harness builds FetchWorkerDeps whose factories hand out FakeCatalogue objects,
 * each driven by a Script of per-operation lambdas and all appending to one shared call log. It
 * queues requests, closes the queue, runs the worker to completion on the calling thread and then
 * drains the event channel. Table-driven cases cover the home feed, search merging, video pages,
 * channels and stream failures, and the test that streams jump ahead of queued requests.
 * StoppableWorker runs the worker on its own thread so the stop token can be tested against a
 * hanging fake yt-dlp and a stalled loopback server.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/fetch/worker.h"
#include "src/backend/live.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/loopback_server.h"
#include "tests/support/worker_events.h"

namespace {

using namespace std::chrono_literals;
using orba::BackendError;
using orba::BackendResult;
using orba::CatalogueAnswer;
using orba::CatalogueResult;
using orba::FetchRequest;
using orba::PlaybackSource;
using orba::PlaylistPage;
using orba::SearchItems;
using orba::Video;
using orba::WorkerEvent;
using Ev = WorkerEvent;

// ---- A scripted backend ------------------------------------------------------------------------

// Every operation answers from its script; an operation without one fails with "unscripted
// {op}". Calls are logged as "op(arg)".
struct Script {
  // Every log entry is prefixed with this name, and the ready note uses it as well, which is why
  // kPrimaryReady reads "live backend ready: fake" for an unnamed Script.
  std::string name = "fake";
  // Each function is empty unless a case sets it, and FakeCatalogue::call treats an empty function
  // as unscripted, so a Script only needs the operations a case expects.
  std::function<CatalogueAnswer(std::string_view)> search{}, video{}, channel{}, related{};
  std::function<CatalogueAnswer()> trending{};
  std::function<CatalogueAnswer(std::string_view)> popular{};
  // playlist answers FakeCatalogue::playlist and live_playlist answers
  // FakeCatalogue::live_playlist, so a case can tell which backend served a playlist.
  std::function<BackendResult<PlaylistPage>(std::string_view)> playlist{}, live_playlist{};
  std::function<BackendResult<std::vector<orba::Comment>>(std::string_view)> comments{};
  std::function<BackendResult<PlaybackSource>(std::string_view)> playback{};
  std::function<BackendResult<SearchItems>(std::string_view)> search_items{};
};

// Both Harness factories return this same type, so the primary and the live backend differ only in
// their Script and the name that tags their log lines.
class FakeCatalogue final : public orba::LiveCatalogue {
 public:
  // The log is shared with Harness, so calls from the primary and the live backend interleave in
  // one list in the order the worker made them.
  FakeCatalogue(Script script, std::shared_ptr<std::vector<std::string>> log)
      : s_(std::move(script)), log_(std::move(log)) {}

  std::string name() const override { return s_.name; }
  CatalogueAnswer search(std::string_view q) override { return call("search", q, s_.search); }
  CatalogueAnswer video(std::string_view id) override { return call("video", id, s_.video); }
  CatalogueAnswer channel(std::string_view id) override { return call("channel", id, s_.channel); }
  CatalogueAnswer related(std::string_view id) override { return call("related", id, s_.related); }
  // trending takes no argument and so cannot go through call, but it logs and fails the same way;
  // its entry always ends in "()".
  CatalogueAnswer trending() override {
    log_->push_back(s_.name + ".trending()");
    if (!s_.trending) return std::unexpected(BackendError{"unscripted trending"});
    return s_.trending();
  }
  // This is logged as "popular(topic)", not under the method's own name, and answered by
  // Script::popular.
  CatalogueAnswer popular_search(std::string_view t) override { return call("popular", t, s_.popular); }
  BackendResult<PlaylistPage> playlist(std::string_view id) override { return call("playlist", id, s_.playlist); }
  BackendResult<std::vector<orba::Comment>> comments(std::string_view id) override {
    return call("comments", id, s_.comments);
  }
  BackendResult<PlaybackSource> resolve_playback(std::string_view id) override {
    return call("playback", id, s_.playback);
  }
  BackendResult<SearchItems> search_items(std::string_view q) override { return call("search_items", q, s_.search_items); }
  BackendResult<PlaylistPage> live_playlist(std::string_view id) override {
    return call("live_playlist", id, s_.live_playlist);
  }

 private:
  // Returning decltype(f(arg)) gives each operation the result type of its script, so the
  // std::unexpected below converts to CatalogueAnswer or BackendResult<T> as needed. The call is
  // logged before the empty check, so unscripted calls still appear, for example
  // "live.channel(UCx)".
  template <class F>
  auto call(std::string_view op, std::string_view arg, const F& f) -> decltype(f(arg)) {
    log_->push_back(s_.name + "." + std::string(op) + "(" + std::string(arg) + ")");
    if (!f) return std::unexpected(BackendError{"unscripted " + std::string(op)});
    return f(arg);
  }
  Script s_;
  std::shared_ptr<std::vector<std::string>> log_;
};

// The returned lambda ignores any arguments, so it fits both the string_view operations and
// trending. For example, fails<CatalogueResult>("gone") makes every call to that operation fail
// with message "gone" and kind Other.
template <class T>
auto fails(std::string message, orba::BackendFailure kind = orba::BackendFailure::Other) {
  return [message, kind](auto&&...) -> BackendResult<T> { return std::unexpected(BackendError{message, kind}); };
}
// Like fails, the lambda accepts any arguments. It holds its own copy of the list and answers with
// it on every call.
auto videos(std::vector<Video> v) {
  return [v](auto&&...) -> CatalogueAnswer { return CatalogueResult::Videos{v}; };
}

// Builds a video whose title is derived from its id, so vid("a1") has the title "title of a1".
// Channel fields default to empty, and only the search-merging case fills them to test avatar
// matching.
Video vid(std::string id, std::string channel_id = "", std::string channel_name = "", std::string avatar = "") {
  Video v;
  v.id = std::move(id);
  v.title = "title of " + v.id;
  v.channel_id = std::move(channel_id);
  v.channel_name = std::move(channel_name);
  v.channel_avatar_url = std::move(avatar);
  return v;
}

// ---- Reading events ------------------------------------------------------------------------------

std::string describe(const std::vector<WorkerEvent>& events) {
  // Each event is printed on its own indented line, so an EXPECT_EQ failure shows the received and
  // expected sequences side by side.
  std::string out;
  for (const auto& e : events) out += "  " + orba_test::describe(e) + "\n";
  return out;
}

// ---- Running a worker on this thread ----------------------------------------------------------

struct Harness {
  // Each FakeCatalogue holds a copy of this pointer, so every backend built during one run writes
  // to the same list.
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  std::optional<Script> primary;  // the yt-dlp stand-in; absent: "yt-dlp missing"
  std::optional<Script> live;     // every built live backend; absent: the build fails "no network"
  // Counts calls to make_live, failed ones included. Tests assert 0, 1 or 2 to prove when the
  // worker builds the live backend.
  int live_builds = 0;
  // By default every stream probe misses, so stream resolution depends on the primary's playback
  // script unless a case replaces this.
  std::function<orba::ProbeResult(std::string_view)> probe = [](std::string_view) -> orba::ProbeResult {
    return std::unexpected(orba::ProbeMiss{});
  };
  // The EndToEnd test notes that nothing listens at this origin, so any real service request the
  // worker makes fails rather than reaching the network.
  orba::Origins origins = orba::Origins::all_at("http://127.0.0.1:9");

  // The factories capture this, so the Harness must outlive the worker. That holds because run
  // calls the worker synchronously.
  orba::FetchWorkerDeps deps() {
    orba::FetchWorkerDeps d;
    d.origins = origins;
    // Each build copies the current primary Script into a new FakeCatalogue; the stop token is
    // unused by the fake.
    d.make_ytdlp = [this](const orba::Origins&, std::stop_token) -> BackendResult<std::unique_ptr<orba::Backend>> {
      if (!primary) return std::unexpected(BackendError{"yt-dlp missing"});
      return std::make_unique<FakeCatalogue>(*primary, log);
    };
    d.make_live = [this](const orba::Origins&) -> BackendResult<std::unique_ptr<orba::LiveCatalogue>> {
      ++live_builds;
      if (!live) return std::unexpected(BackendError{"no network"});
      return std::make_unique<FakeCatalogue>(*live, log);
    };
    d.probe = probe;
    return d;
  }

  // Queues every request, closes the queue, runs the worker to its end and returns what it sent.
  std::vector<WorkerEvent> run(std::vector<FetchRequest> requests, bool drop_receiver = false) {
    // Every request is sent with try_send before the worker starts, so a case may queue at most
    // kFetchRequestCapacity requests.
    auto [req_tx, req_rx] = vesk::bounded<FetchRequest>(orba::kFetchRequestCapacity);
    auto [ev_tx, ev_rx] = vesk::bounded<WorkerEvent>(orba::kWorkerEventCapacity);
    for (auto& r : requests) EXPECT_TRUE(req_tx.try_send(std::move(r)));
    { auto closing = std::move(req_tx); }
    // Closing the event receiver first makes every send from the worker fail;
    // DroppedReceiverDoesNotStopTheWorker relies on this.
    if (drop_receiver) ev_rx.close();
    // Events are read only after this returns, so all events of a case have to fit in the event
    // channel's capacity.
    orba::run_fetch_worker(std::move(ev_tx), std::move(req_rx), deps());
    std::vector<WorkerEvent> out;
    while (auto e = ev_rx.try_recv()) out.push_back(std::move(*e));
    return out;
  }
};

// Compares whole sequences with WorkerEvent equality and prints both sequences on a mismatch.
void expect_events(const std::vector<WorkerEvent>& got, const std::vector<WorkerEvent>& want) {
  EXPECT_EQ(got, want) << "got:\n" << describe(got) << "want:\n" << describe(want);
}

Ev::Note note(std::string text) { return {std::move(text)}; }
Ev::Status status(std::string_view label, bool live) { return {std::string(label), live}; }
// The labels come from the worker's own constants, so these tests check which status is sent, not
// its wording.
const Ev::Status kConnecting = status(orba::kConnectingLabel, false);
const Ev::Status kLive = status(orba::kLiveLabel, true);
const Ev::Status kNoLiveData = status(orba::kNoLiveDataLabel, false);
// The note the worker sends when make_ytdlp succeeds with an unnamed Script.
const Ev::Note kPrimaryReady = note("live backend ready: fake");
const Ev::Status kUnavailable = status(orba::kUnavailableLabel, false);
const Ev::Status kUnreachable = status(orba::kUnreachableLabel, false);
// A failed search carries the query as its key; home_failed below carries an empty key because the
// home feed has none.
Ev::Failed search_failed(std::string query, BackendError e) {
  return {Ev::Failed::Request::Search, std::move(query), std::move(e)};
}
Ev::Failed home_failed(BackendError e) { return {Ev::Failed::Request::HomeFeed, {}, std::move(e)}; }
Ev::Failed channel_failed(std::string id, BackendError e) {
  return {Ev::Failed::Request::Channel, std::move(id), std::move(e)};
}
// The failure kind decides the status that follows a failure: in the tables below, Network leads
// to kUnreachable or kNoLiveData, while ProxyRefused, YtDlp and Other lead to kUnavailable.
constexpr auto kNetwork = orba::BackendFailure::Network;
constexpr auto kYtDlp = orba::BackendFailure::YtDlp;
constexpr auto kProxyRefused = orba::BackendFailure::ProxyRefused;

// ---- Cases ---------------------------------------------------------------------------------------

TEST(FetchWorker, WithoutAnyCatalogue) {
  // Neither factory has a script, so both builds fail, and each failure takes the live build's "no
  // network". Search and home feed failures are each followed by kUnavailable, the playlist gets
  // only a note, and the channel failure changes no status.
  Harness h;
  auto got = h.run({FetchRequest::Search{"q"}, FetchRequest::HomeFeed{}, FetchRequest::Search{"r"},
                    FetchRequest::Playlist{"PLx"}, FetchRequest::ChannelDetails{"UCx"}});
  expect_events(got, {
                         note("yt-dlp unavailable (yt-dlp missing); falling back to quarnet"),
                         note("live backend unavailable (no network); no live catalogue available"),
                         status(orba::kOfflineLabel, false),
                         note("quarnet enrichment unavailable (no network)"),
                         search_failed("q", BackendError{"no network"}),
                         kUnavailable,
                         home_failed(BackendError{"no network"}),
                         kUnavailable,
                         search_failed("r", BackendError{"no network"}),
                         kUnavailable,
                         note("playlist PLx: unavailable"),
                         channel_failed("UCx", BackendError{"no network"}),
                     });
  EXPECT_EQ(h.live_builds, 2);  // the fallback, then the lazy one, never again
}

// Without yt-dlp the live backend is the primary one and also serves comments, search extras
// and playlists: one backend, built once.
TEST(FetchWorker, LiveFallbackIsThePrimaryAndTheLazyBackend) {
  // The live Script answers only video, failing with "gone". Every other operation is unscripted,
  // so each step of the two requests fails with its own message.
  Harness h;
  h.live = Script{.name = "live", .video = fails<CatalogueResult>("gone")};
  // The notes show the video page asks related before video and then asks for comments even though
  // the video failed.
  auto got = h.run({FetchRequest::ChannelDetails{"UCx"}, FetchRequest::VideoPage{"v1"}});
  expect_events(got, {
                         note("yt-dlp unavailable (yt-dlp missing); falling back to quarnet"),
                         note("live backend ready (fallback): live"),
                         kConnecting,
                         note("live Channel(\"UCx\"): unscripted channel"),
                         channel_failed("UCx", BackendError{"unscripted channel"}),
                         note("live Related(\"v1\"): unscripted related"),
                         note("live Video(\"v1\"): gone"),
                         note("comments: unscripted comments"),
                     });
  // The one fallback build also serves comments, so the worker never calls make_live a second
  // time.
  EXPECT_EQ(h.live_builds, 1);
}

TEST(FetchWorker, HomeFeed) {
  const Video a1 = vid("a1"), a2 = vid("a2"), a3 = vid("a3"), b1 = vid("b1");
  // events holds only what follows the kPrimaryReady and kConnecting pair that the loop below
  // prepends to every row.
  struct Row {
    std::string name;
    Script primary;
    std::optional<Script> live;
    std::vector<WorkerEvent> events;  // after the start-up events
  };
  // Answers by topic: news has three videos, music fails, gaming repeats b1 and a2, sports answers
  // a single Video, and any other topic answers an empty list. The composed feed holds four
  // distinct videos, a1, b1, a2 and a3, so the repeats are merged.
  Script popular{.name = "live", .popular = [&](std::string_view topic) -> CatalogueAnswer {
    if (topic == "news") return CatalogueResult::Videos{{a1, a2, a3}};
    // A site error on one topic is noted as "popular seed" and the feed goes on with the remaining
    // topics.
    if (topic == "music") return std::unexpected(BackendError{"rate limited"});
    if (topic == "gaming") return CatalogueResult::Videos{{b1, a2}};
    if (topic == "sports") return CatalogueResult::Video{b1};
    return CatalogueResult::Videos{};
  }};
  // The note counts the merged videos and the topics asked, here 4 and 6.
  const Ev::Note composed{"dedicated trending endpoint retired — composed real popular feed (4 videos, "
                          "view-sorted across 6 topics)"};
  // Rows with no live Script expect the "quarnet enrichment unavailable" note and can only use the
  // primary. A non-empty trending list is used as is; otherwise the popular topics are composed.
  // When everything fails, the trending failure is reported unless a topic's failure ended the
  // feed, in which case that failure and its status are reported.
  const std::vector<Row> rows = {
      {"trending", Script{.trending = videos({a1, b1})}, std::nullopt,
       {note("quarnet enrichment unavailable (no network)"), Ev::HomeFeed{{a1, b1}},
        status(orba::kTrendingLabel, true)}},
      {"empty trending composes the popular feed without a note",
       Script{.trending = videos({})},
       popular,
       {note("popular seed \"music\": rate limited"), composed, Ev::HomeFeed{{a1, b1, a2, a3}},
        status(orba::kPopularLabel, true)}},
      {"failed trending is noted, then the popular feed", Script{.trending = fails<CatalogueResult>("blocked")},
       popular,
       {note("live Trending: blocked"), note("popular seed \"music\": rate limited"), composed,
        Ev::HomeFeed{{a1, b1, a2, a3}}, status(orba::kPopularLabel, true)}},
      {"popular feed from the primary when the live backend failed", Script{.trending = videos({}), .popular = popular.popular},
       std::nullopt,
       {note("quarnet enrichment unavailable (no network)"), note("popular seed \"music\": rate limited"), composed,
        Ev::HomeFeed{{a1, b1, a2, a3}}, status(orba::kPopularLabel, true)}},
      {"empty answers everywhere: an empty feed", Script{.trending = videos({}), .popular = videos({})}, std::nullopt,
       {note("quarnet enrichment unavailable (no network)"), Ev::HomeFeed{{}}, status(orba::kPopularLabel, true)}},
      {"trending and popular failed: the trending failure",
       Script{.trending = fails<CatalogueResult>("yt-dlp died", kYtDlp)},
       Script{.name = "live", .popular = fails<CatalogueResult>("403")},
       {note("live Trending: yt-dlp died"), note("popular seed \"news\": 403"), note("popular seed \"music\": 403"),
        note("popular seed \"gaming\": 403"), note("popular seed \"technology\": 403"),
        note("popular seed \"sports\": 403"), note("popular seed \"science\": 403"),
        home_failed(BackendError{"yt-dlp died", kYtDlp}), kUnavailable}},
      // A topic refused by the site keeps the feed going; the network's refusal ends it: the
      // next topic would meet the same.
      {"an unreachable network ends the feed, explains the rest and reads as offline",
       Script{.trending = fails<CatalogueResult>("yt-dlp died", kYtDlp)},
       Script{.name = "live", .popular = [](std::string_view topic) -> CatalogueAnswer {
                // A refusal by the site on the first topic is noted, and the worker moves on to
                // the next topic.
                if (topic == "news") return std::unexpected(BackendError{"403"});
                // A Network failure on the second topic stops the loop, so none of the later four
                // topics is asked. It becomes the home feed failure, followed by kNoLiveData.
                return std::unexpected(BackendError{"no route", kNetwork});
              }},
       {note("live Trending: yt-dlp died"), note("popular seed \"news\": 403"),
        note("popular seed \"music\": no route"), home_failed(BackendError{"no route", kNetwork}), kNoLiveData}},
      {"a refusing proxy ends the feed at its first topic",
       Script{.trending = fails<CatalogueResult>("yt-dlp died", kYtDlp)},
       Script{.name = "live", .popular = fails<CatalogueResult>("refused", kProxyRefused)},
       {note("live Trending: yt-dlp died"), note("popular seed \"news\": refused"),
        home_failed(BackendError{"refused", kProxyRefused}), kUnavailable}},
      {"a trending the proxy refused: no topic is asked",
       Script{.trending = fails<CatalogueResult>("refused", kProxyRefused)}, popular,
       {note("live Trending: refused"), home_failed(BackendError{"refused", kProxyRefused}), kUnavailable}},
      {"the topics answered before the network's refusal are the feed", Script{.trending = videos({})},
       Script{.name = "live", .popular = [&](std::string_view topic) -> CatalogueAnswer {
                // Only news answers, with two videos, before the network fails on music.
                if (topic == "news") return CatalogueResult::Videos{{a1, a2}};
                // This network failure ends the loop too, but because videos were already
                // gathered, the feed is those two and it is labelled as popular rather than
                // failed.
                return std::unexpected(BackendError{"no route", kNetwork});
              }},
       {note("popular seed \"music\": no route"),
        note("dedicated trending endpoint retired — composed real popular feed (2 videos, view-sorted across 6 "
             "topics)"),
        Ev::HomeFeed{{a1, a2}}, status(orba::kPopularLabel, true)}},
  };
  // Each row gets a fresh Harness, so call logs, build counts and scripts do not leak between
  // rows; SCOPED_TRACE names the failing row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.primary = row.primary;
    h.live = row.live;
    auto got = h.run({FetchRequest::HomeFeed{}});
    std::vector<WorkerEvent> want = {kPrimaryReady, kConnecting};
    want.insert(want.end(), row.events.begin(), row.events.end());
    expect_events(got, want);
  }
}

TEST(FetchWorker, SearchMergesTheLiveResults) {
  // Only the avatar and name matter here: the live channel's name lets the avatar reach primary
  // videos of another channel id.
  const orba::Channel live_channel{.id = "UCsome", .name = "some name", .handle = "", .subscribers = 0,
                                   .verified = false, .description = "", .seed = "", .avatar_url = "https://av/2",
                                   .banner_url = ""};
  orba::PlaylistRecord playlist;
  playlist.id = "PL1";
  // The first live video of channel UC1 supplies that channel's avatar. live_second's different
  // avatar never appears in the expected events, so a later video does not replace it.
  const Video live_video = vid("L1", "UC1", "One", "https://av/1");
  const Video live_second = vid("L2", "UC1", "One", "https://av/ignored");
  Script live{.name = "live", .search_items = [&](std::string_view) -> BackendResult<SearchItems> {
    return SearchItems{{live_video, live_second}, {playlist}, {live_channel}};
  }};
  Video by_id = vid("v1", "UC1", "Other name");
  Video by_name = vid("v2", "UC2", "  Some NAME ");
  // The video already has an avatar, and it stays unchanged.
  Video own = vid("v3", "UC1", "One", "https://av/own");
  // With no channel id and an unmatched name, the video stays without an avatar.
  Video unknown = vid("v4", "", "nobody");
  // Expected copies: identical to the inputs except for the avatar the merge should fill in.
  Video filled_by_id = by_id;
  filled_by_id.channel_avatar_url = "https://av/1";
  Video filled_by_name = by_name;
  filled_by_name.channel_avatar_url = "https://av/2";

  struct Row {
    std::string name;
    Script primary;
    Script live;
    std::vector<WorkerEvent> events;
  };
  // kLive comes before the results only when the primary search succeeded. Live videos are shown
  // only when the primary list is empty or failed, while live playlists and channels come whenever
  // the live search succeeded. A failure is reported only when nothing was found, and a network or
  // proxy failure on the live side takes precedence over the primary's error.
  const std::vector<Row> rows = {
      {"primary videos take avatars, live videos are not added", Script{.search = videos({by_id, by_name, own, unknown})},
       live, {kLive, Ev::SearchResults{"q", {filled_by_id, filled_by_name, own, unknown}, {playlist}, {live_channel}}}},
      {"empty primary list still counts as live and shows the live videos", Script{.search = videos({})}, live,
       {kLive, Ev::SearchResults{"q", {live_video, live_second}, {playlist}, {live_channel}}}},
      {"failed primary search shows the live results", Script{.search = fails<CatalogueResult>("x")}, live,
       {note("live Search(\"q\"): x"), Ev::SearchResults{"q", {live_video, live_second}, {playlist}, {live_channel}}}},
      {"failed live search keeps the primary videos", Script{.search = videos({by_id})},
       Script{.name = "live", .search_items = fails<SearchItems>("down")},
       {kLive, note("search enrich: down"), Ev::SearchResults{"q", {by_id}, {}, {}}}},
      {"the primary answered nothing: no results, whatever the live search did", Script{.search = videos({})},
       Script{.name = "live", .search_items = fails<SearchItems>("down", kNetwork)},
       {kLive, note("search enrich: down"), Ev::SearchResults{"q", {}, {}, {}}}},
      {"the primary failed and the live search found nothing: the primary's failure",
       Script{.search = fails<CatalogueResult>("yt-dlp died", kYtDlp)},
       Script{.name = "live", .search_items = [](std::string_view) -> BackendResult<SearchItems> { return SearchItems{}; }},
       {note("live Search(\"q\"): yt-dlp died"), search_failed("q", BackendError{"yt-dlp died", kYtDlp}),
        kUnavailable}},
      {"both failed: the primary's failure", Script{.search = fails<CatalogueResult>("yt-dlp died", kYtDlp)},
       Script{.name = "live", .search_items = fails<SearchItems>("500")},
       {note("live Search(\"q\"): yt-dlp died"), note("search enrich: 500"),
        search_failed("q", BackendError{"yt-dlp died", kYtDlp}), kUnavailable}},
      // After its failure the source status says what was met: the network, not the site.
      {"both failed, one on the network: the network", Script{.search = fails<CatalogueResult>("yt-dlp died", kYtDlp)},
       Script{.name = "live", .search_items = fails<SearchItems>("no route", kNetwork)},
       {note("live Search(\"q\"): yt-dlp died"), note("search enrich: no route"),
        search_failed("q", BackendError{"no route", kNetwork}), kUnreachable}},
      {"both failed, one refused by the proxy: the proxy",
       Script{.search = fails<CatalogueResult>("yt-dlp died", kYtDlp)},
       Script{.name = "live", .search_items = fails<SearchItems>("refused", kProxyRefused)},
       {note("live Search(\"q\"): yt-dlp died"), note("search enrich: refused"),
        search_failed("q", BackendError{"refused", kProxyRefused}), kUnavailable}},
  };
  // Same per-row setup as the home feed table: a fresh Harness and the two start-up events
  // prepended.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    h.primary = row.primary;
    h.live = row.live;
    auto got = h.run({FetchRequest::Search{"q"}});
    std::vector<WorkerEvent> want = {kPrimaryReady, kConnecting};
    want.insert(want.end(), row.events.begin(), row.events.end());
    expect_events(got, want);
  }
}

TEST(FetchWorker, VideoPageChannelAndPlaylist) {
  const Video related = vid("r1");
  const Video page = vid("v1");
  orba::Comment comment;
  comment.author = "someone";
  orba::Channel ch;
  ch.id = "UCx";
  orba::PlaylistRecord record;
  record.id = "PLx";
  const PlaylistPage playlist_page{record, {vid("p1")}};

  Harness h;
  // The primary answers video only for v1, answers every channel with ch and its one upload,
  // answers related with one video, and serves only the PLprimary playlist.
  h.primary = Script{
      .video = [&](std::string_view id) -> CatalogueAnswer {
        if (id == "v1") return CatalogueResult::Video{page};
        return std::unexpected(BackendError{"private video"});
      },
      .channel = [&](std::string_view) -> CatalogueAnswer { return CatalogueResult::Channel{ch, {page}}; },
      .related = videos({related}),
      .playlist = [&](std::string_view id) -> BackendResult<PlaylistPage> {
        if (id == "PLprimary") return playlist_page;
        return std::unexpected(BackendError{"ignored"});
      },
  };
  // The live backend serves the PLlive playlist and comments: one comment for v1, an empty list
  // for v2, and a failure for any other id.
  h.live = Script{.name = "live",
                  .live_playlist = [&](std::string_view id) -> BackendResult<PlaylistPage> {
                    if (id == "PLlive") return playlist_page;
                    return std::unexpected(BackendError{"ignored too"});
                  },
                  .comments = [&](std::string_view id) -> BackendResult<std::vector<orba::Comment>> {
                    if (id == "v1") return std::vector<orba::Comment>{comment};
                    if (id == "v2") return std::vector<orba::Comment>{};
                    return std::unexpected(BackendError{"comments off"});
                  }};
  // Three video pages, a channel and three playlists, processed in this order.
  auto got = h.run({FetchRequest::VideoPage{"v1"}, FetchRequest::VideoPage{"v2"}, FetchRequest::VideoPage{"v3"},
                    FetchRequest::ChannelDetails{"UCx"}, FetchRequest::Playlist{"PLprimary"},
                    FetchRequest::Playlist{"PLlive"}, FetchRequest::Playlist{"PLnone"}});
  // v2's empty comment list produces no event, while v3's failed comments produce one note.
  // PLprimary comes from the primary, PLlive from the live backend, and PLnone from neither, which
  // yields only a note.
  expect_events(got, {
                         kPrimaryReady,
                         kConnecting,
                         kLive,
                         Ev::VideoPage{{related}, page},
                         Ev::Comments{"v1", {comment}},
                         note("live Video(\"v2\"): private video"),
                         note("live Video(\"v3\"): private video"),
                         note("comments: comments off"),
                         kLive,
                         Ev::Channel{{page}, ch},
                         Ev::Playlist{playlist_page.videos, record},
                         Ev::Playlist{playlist_page.videos, record},
                         note("playlist PLnone: unavailable"),
                     });
  // Related before the video itself; comments even when the video failed; the live backend
  // built once.
  const std::vector<std::string> first_page(h.log->begin(), h.log->begin() + 3);
  // The first three log entries are the first video page's calls, which shows related is fetched
  // before the video and comments follow from the live backend.
  EXPECT_EQ(first_page, (std::vector<std::string>{"fake.related(v1)", "fake.video(v1)", "live.comments(v1)"}));
  // Comments and the live playlist were asked several times, yet the live backend was built only
  // once.
  EXPECT_EQ(h.live_builds, 1);
}

TEST(FetchWorker, StreamAndEnrichmentNeverBuildTheLiveBackend) {
  orba_test::LoopbackServer server;
  // A 404 from the segments service yields an empty Segments event rather than a failure, while
  // the branding service's 500 becomes a DeArrow note and no Branding event.
  server.route("/api/skipSegments", orba_test::ScriptedReply::json("", 404));
  server.route("/api/branding", orba_test::ScriptedReply::json("{}", 500));
  server.route("/votes", orba_test::ScriptedReply::json(R"({"dislikes": 3})"));

  PlaybackSource direct;
  // The query holds its own "://", so the host in the note must be read from before the query:
  // cdn.example:8443.
  direct.url = "https://cdn.example:8443/v.mp4?sig=a://b/c";
  direct.quality = "720p";
  // has_audio false is what makes the note read "video only".
  direct.has_audio = false;
  Harness h;
  h.origins = orba::Origins::all_at(server.origin());
  // "direct" returns a usable source, while "empty" returns a source with no address, so the
  // worker falls back to the probe. Any other id fails.
  h.primary = Script{.playback = [&](std::string_view id) -> BackendResult<PlaybackSource> {
    if (id == "direct") return direct;
    if (id == "empty") return PlaybackSource{};
    return std::unexpected(BackendError{"not playable"});
  }};
  // Only "none" misses. Every other id gets a proxied stream, so "empty" is answered with a 360p
  // stream that has audio.
  h.probe = [](std::string_view id) -> orba::ProbeResult {
    if (id == "none") return std::unexpected(orba::ProbeMiss{12, 12, 403, ""});
    return orba::ProxyStream{std::string(id), "http://127.0.0.1:9/latest_version?id=x", "video/mp4", "360p", 18, true};
  };
  // Enrich is asked before the streams, but the expected events put both stream results first,
  // then the enrichment events, then the channel.
  auto got = h.run({FetchRequest::Enrich{"abc"}, FetchRequest::Stream{"direct"}, FetchRequest::Stream{"empty"},
                    FetchRequest::Stream{"none"}, FetchRequest::ChannelDetails{"UCx"}});
  // The streams go ahead of what was asked before them.
  expect_events(got, {
                         kPrimaryReady,
                         kConnecting,
                         note("stream: 720p video only [cdn.example:8443]"),
                         Ev::Stream{"direct", direct.url, "720p", false},
                         note("stream: 360p video+audio [127.0.0.1:9]"),
                         Ev::Stream{"empty", "http://127.0.0.1:9/latest_version?id=x", "360p", true},
                         note("could not resolve a playable stream (no Invidious instance served bytes, and no "
                              "direct URL was available)"),
                         Ev::Failed{Ev::Failed::Request::Stream, "none",
                                    BackendError{"the Invidious instances refused it (HTTP 403 Forbidden); not playable"}},
                         Ev::Segments{"abc", {}},
                         note("DeArrow: HTTP status 500"),
                         Ev::Dislikes{"abc", 3},
                         note("live Channel(\"UCx\"): unscripted channel"),
                         channel_failed("UCx", BackendError{"unscripted channel"}),
                     });
  // The channel failure comes from the primary's empty channel script, so nothing in this run
  // needed make_live.
  EXPECT_EQ(h.live_builds, 0);
}

// The player waits for a video's stream: its lookup goes ahead of the page's other requests
// (and any other) still waiting, whenever they were asked; the rest keep their order.
TEST(FetchWorker, AStreamGoesAheadOfTheRequestsWaitingBeforeIt) {
  Harness h;
  // Every operation the queued requests need is scripted, so the log records each primary call in
  // the order the worker made it.
  h.primary = Script{.search = videos({}),
                     .channel = fails<CatalogueResult>("no channel"),
                     .related = videos({}),
                     .playback = fails<PlaybackSource>("no stream")};
  h.run({FetchRequest::ChannelDetails{"UCx"}, FetchRequest::VideoPage{"v1"}, FetchRequest::Search{"q"},
         FetchRequest::Stream{"v1"}, FetchRequest::Stream{"v2"}});
  // Keeps only the primary's log entries.
  const std::vector<std::string> primary_calls = [&] {
    std::vector<std::string> out;
    for (const std::string& call : *h.log)
      if (call.starts_with("fake.")) out.push_back(call);
    return out;
  }();
  // Both streams come first in the order asked. The remaining requests follow in their own order,
  // with the video page's related call before its video call.
  EXPECT_EQ(primary_calls, (std::vector<std::string>{"fake.playback(v1)", "fake.playback(v2)", "fake.channel(UCx)",
                                                     "fake.related(v1)", "fake.video(v1)", "fake.search(q)"}));
}

// A channel's details come for that channel only: an answer about another channel, or one that
// holds no channel, fails as unreadable, and a refusal fails with its own cause, so the channel's
// page can say why it has no videos. Channels are also asked for the avatars of a list, so only a
// network that could not be reached changes the source status.
TEST(FetchWorker, AChannelAnswersForItselfOrFails) {
  orba::Channel ch;
  ch.id = "UCx";
  const Video upload = vid("u1", "UCx");
  Harness h;
  // UCx and UCother both get ch, whose id is UCx. UCvideos gets a plain video list, UCoffline a
  // Network failure, and any other id a CatalogueError 403.
  h.primary = Script{.channel = [&](std::string_view id) -> CatalogueAnswer {
    if (id == "UCx" || id == "UCother") return CatalogueResult::Channel{ch, {upload}};
    if (id == "UCvideos") return CatalogueResult::Videos{{upload}};
    if (id == "UCoffline") return std::unexpected(BackendError{"no route", kNetwork});
    return std::unexpected(BackendError{"HTTP status 403", orba::BackendFailure::CatalogueError});
  }};
  auto got = h.run({FetchRequest::ChannelDetails{"UCx"}, FetchRequest::ChannelDetails{"UCother"},
                    FetchRequest::ChannelDetails{"UCvideos"}, FetchRequest::ChannelDetails{"UCrefused"},
                    FetchRequest::ChannelDetails{"UCoffline"}});
  // The two Unreadable failures are found after a successful fetch, so no "live Channel" note
  // precedes them. A backend failure is noted first, and only the Network one is followed by
  // kUnreachable.
  expect_events(got, {
                         kPrimaryReady,
                         kConnecting,
                         kLive,
                         Ev::Channel{{upload}, ch},
                         channel_failed("UCother", BackendError{"the answer was for another channel: UCx",
                                                                orba::BackendFailure::Unreadable}),
                         channel_failed("UCvideos", BackendError{"the answer held no channel",
                                                                 orba::BackendFailure::Unreadable}),
                         note("live Channel(\"UCrefused\"): HTTP status 403"),
                         channel_failed("UCrefused", BackendError{"HTTP status 403",
                                                                  orba::BackendFailure::CatalogueError}),
                         note("live Channel(\"UCoffline\"): no route"),
                         channel_failed("UCoffline", BackendError{"no route", kNetwork}),
                         kUnreachable,
                     });
}

// A video without a stream: the failure names what yt-dlp and the Invidious instances met, and
// is of the network only when no instance could be reached at all.
TEST(FetchWorker, AStreamNotFoundSaysWhy) {
  const BackendError ytdlp_failed{"yt-dlp failed: ERROR: private video", kYtDlp};
  const BackendError ytdlp_timed_out{"yt-dlp timed out after 45 s", orba::BackendFailure::YtDlpTimeLimit};
  const orba::ProbeMiss unreached{12, 0, 0, "could not connect"};
  const orba::ProbeMiss proxy_refused{12, 0, 0, "refused by the proxy", true};
  const orba::ProbeMiss refused{12, 12, 403, ""};
  const orba::ProbeMiss empty{12, 12, 0, ""};
  // Each case pairs yt-dlp's playback answer with the probe's miss and expects one Failed event
  // whose message names both and whose kind says what ended the attempt.
  const struct Case {
    std::string name;
    std::optional<BackendResult<PlaybackSource>> ytdlp;  // none: yt-dlp missing
    orba::ProbeMiss miss;
    BackendError failure;
  } cases[] = {
      {"no network", std::unexpected(ytdlp_failed), unreached,
       {"no Invidious instance could be reached (could not connect); yt-dlp failed: ERROR: private video", kNetwork}},
      {"yt-dlp failed, instances refused", std::unexpected(ytdlp_failed), refused,
       {"the Invidious instances refused it (HTTP 403 Forbidden); yt-dlp failed: ERROR: private video", kYtDlp}},
      {"yt-dlp missing, instances refused", std::nullopt, refused,
       {"the Invidious instances refused it (HTTP 403 Forbidden); yt-dlp missing", orba::BackendFailure::Other}},
      {"no address, empty bodies", PlaybackSource{}, empty,
       {"no Invidious instance served any of it; yt-dlp gave no stream address", kYtDlp}},
      // The wait the user sat through was yt-dlp's: its limit is named, whatever the instances met.
      {"yt-dlp ran out of its time limit, no network", std::unexpected(ytdlp_timed_out), unreached,
       {"no Invidious instance could be reached (could not connect); yt-dlp timed out after 45 s",
        orba::BackendFailure::YtDlpTimeLimit}},
      {"yt-dlp ran out of its time limit, instances refused", std::unexpected(ytdlp_timed_out), refused,
       {"the Invidious instances refused it (HTTP 403 Forbidden); yt-dlp timed out after 45 s",
        orba::BackendFailure::YtDlpTimeLimit}},
      {"a proxy refused every instance", std::unexpected(ytdlp_failed), proxy_refused,
       {"no Invidious instance could be reached (refused by the proxy); yt-dlp failed: ERROR: private video",
        kProxyRefused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // The lambda captures c by reference, which holds because the Harness and its run end within
    // this iteration. When ytdlp is empty the primary stays unset, so the failure names "yt-dlp
    // missing".
    if (c.ytdlp) h.primary = Script{.playback = [&](std::string_view) { return *c.ytdlp; }};
    // Every probe misses the same way, so the instances' part of the message depends only on
    // c.miss.
    h.probe = [&](std::string_view) -> orba::ProbeResult { return std::unexpected(c.miss); };
    std::vector<WorkerEvent> failures;
    // Notes and start-up events differ between cases, so only Failed events are compared.
    for (WorkerEvent& e : h.run({FetchRequest::Stream{"v1"}})) {
      if (std::holds_alternative<Ev::Failed>(e.value)) failures.push_back(std::move(e));
    }
    expect_events(failures, {Ev::Failed{Ev::Failed::Request::Stream, "v1", c.failure}});
  }
}

TEST(FetchWorker, StreamHost) {
  // A URL with a scheme gives host[:port] with the path and query dropped, even when the query
  // holds another URL. No scheme, "://" only inside the query, or an empty string gives "stream".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://cdn.example:8443/path/v.mp4?x=1", "cdn.example:8443"},
      {"http://127.0.0.1:5000", "127.0.0.1:5000"},
      {"https://host?next=https://other/x", "host"},
      {"cdn.example/v.mp4", "stream"},
      {"file?u=http://x/y", "stream"},
      {"", "stream"},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(orba::stream_host(url), host) << url;
}

TEST(FetchWorker, DroppedReceiverDoesNotStopTheWorker) {
  Harness h;
  // The live search_items fails, but the primary still returns results, so there is something to
  // send.
  h.primary = Script{.search = videos({vid("v")})};
  h.live = Script{.name = "live", .search_items = fails<SearchItems>("x")};
  // got is empty because the receiver was closed before the worker ran, yet the log shows both
  // searches and their live calls still happened.
  auto got = h.run({FetchRequest::Search{"a"}, FetchRequest::Search{"b"}}, /*drop_receiver=*/true);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(*h.log, (std::vector<std::string>{"fake.search(a)", "live.search_items(a)", "fake.search(b)",
                                              "live.search_items(b)"}));
}

// The real worker on its own thread with a stop source of its own.
struct StoppableWorker {
  // Its token becomes deps.stop, so request_stop here is the only way this worker ends: the
  // request sender stays open for its whole life.
  std::stop_source stop;
  // Set on the worker thread after run_fetch_worker returns and polled by stops_within on the test
  // thread, hence atomic.
  std::atomic<bool> done = false;
  // Filled in the constructor from the channel pairs; the tests send requests and read events
  // through them.
  std::optional<vesk::Sender<FetchRequest>> requests;
  std::optional<vesk::Receiver<WorkerEvent>> events;
  std::thread thread;

  explicit StoppableWorker(orba::FetchWorkerDeps deps) {
    auto [req_tx, req_rx] = vesk::bounded<FetchRequest>(orba::kFetchRequestCapacity);
    auto [ev_tx, ev_rx] = vesk::bounded<WorkerEvent>(orba::kWorkerEventCapacity);
    requests.emplace(std::move(req_tx));
    events.emplace(std::move(ev_rx));
    deps.stop = stop.get_token();
    // The lambda captures this to set done, and it is mutable so the captured channel ends and
    // deps can be moved into the worker.
    thread = std::thread([this, tx = std::move(ev_tx), rx = std::move(req_rx), d = std::move(deps)]() mutable {
      orba::run_fetch_worker(std::move(tx), std::move(rx), std::move(d));
      done = true;
    });
  }
  // Requests a stop even when a test already did, then joins. If the worker ignores its token, the
  // join blocks the test.
  ~StoppableWorker() {
    stop.request_stop();
    thread.join();
  }
  // Sets the token; true when the worker returned within `bound`.
  bool stops_within(std::chrono::milliseconds bound) {
    // Polls every 10 ms until the worker has returned or the bound has passed, then reports done
    // as last seen.
    stop.request_stop();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return done;
  }
};

TEST(FetchWorker, StopTokenEndsAHangingYtDlpRun) {
  orba_test::FakeYtDlp fake;
  // Each call to the fake yt-dlp sleeps 30 s, far longer than the 10 s stop bound below.
  fake.set_reply(orba_test::FakeReply{.sleep_seconds = 30});
  // Prepends the fake's directory to PATH for the test's scope, so the backend built from the
  // unset make_ytdlp runs the fake.
  orba_test::ScopedPath path(orba_test::ScopedPath::prepended(fake.dir()));
  orba::FetchWorkerDeps deps;
  deps.origins = orba::Origins::all_at("http://127.0.0.1:9");
  // The live factory fails, so no live request reaches the network, and the only work in progress
  // is the yt-dlp run.
  deps.make_live = [](const orba::Origins&) -> BackendResult<std::unique_ptr<orba::LiveCatalogue>> {
    return std::unexpected(BackendError{"no network"});
  };
  StoppableWorker w(std::move(deps));
  ASSERT_TRUE(w.requests->try_send(FetchRequest::Search{"q"}));
  // Wait until the search run has started, then stop.
  for (int i = 0; i < 500 && fake.calls().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(fake.calls().size(), 2u);
  // Returning within 10 s while the fake still has about 30 s to sleep shows the token ended the
  // running search.
  EXPECT_TRUE(w.stops_within(10s));
  // The start-up events came; nothing after the stop.
  std::vector<WorkerEvent> got;
  while (auto e = w.events->try_recv()) got.push_back(std::move(*e));
  expect_events(got, {note("live backend ready: yt-dlp 2024.08.06"), kConnecting});
}

// The real live backend (yt-dlp missing, so it is the primary one), its search stalled on the
// server: the stop token ends the query in progress, and with it the worker.
TEST(FetchWorker, StopTokenEndsALiveQueryInProgress) {
  // The live backend keeps its client cache under XDG_CACHE_HOME: a temporary folder here.
  const std::filesystem::path cache = std::filesystem::temp_directory_path() /
                                      ("orba-worker-cache-" + std::to_string(::getpid()));
  // The folder name includes the process id, so concurrent test processes do not share a cache.
  // The old value is saved so it can be restored at the end.
  std::filesystem::create_directories(cache);
  const char* old_cache = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> saved = old_cache ? std::optional<std::string>(old_cache) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);

  orba_test::LoopbackServer server;
  // The start page and sw.js get canned replies so the real live backend can get through its
  // start-up requests to the search.
  orba_test::ScriptedReply start = orba_test::ScriptedReply::text("<html></html>");
  start.headers.push_back({"Set-Cookie", "__Secure-YEC=CgtWSVNJVE9SMDAx; Path=/; Secure"});
  server.route("/", start);
  server.route("/sw.js", orba_test::ScriptedReply::text(R"(var a={"clientVersion":"2.20250101.00.00"};)"));
  // A stalled route holds the request open without replying, so the query hangs until something
  // cancels it.
  orba_test::ScriptedReply stall;
  stall.stall = true;
  server.route("/youtubei/v1/search", stall);

  orba::FetchWorkerDeps deps;
  deps.origins = orba::Origins::all_at(server.origin());
  // With yt-dlp failing, the real live backend built by the unset make_live becomes the primary
  // and runs the search.
  deps.make_ytdlp = [](const orba::Origins&, std::stop_token) -> BackendResult<std::unique_ptr<orba::Backend>> {
    return std::unexpected(BackendError{"not installed"});
  };
  {
    StoppableWorker w(std::move(deps));
    ASSERT_TRUE(w.requests->try_send(FetchRequest::Search{"q"}));
    // Waits up to 10 s for the search request to reach the server, so the stop below lands while
    // that query is in flight.
    for (int i = 0; i < 1000 && server.requests_to("/youtubei/v1/search").empty(); ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.requests_to("/youtubei/v1/search").size(), 1u);
    // Far inside the app's 2 s join bound; without the token the query would wait out its
    // 20 s time-out and two retries.
    EXPECT_TRUE(w.stops_within(1500ms));
  }
  // After the worker has stopped, the server has still seen just one search request, so the stop
  // ended the query rather than starting a retry.
  EXPECT_EQ(server.requests_to("/youtubei/v1/search").size(), 1u);

  // Restores XDG_CACHE_HOME as it was, unsetting it if it had no value, then removes the temporary
  // cache.
  if (saved) {
    ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
  std::filesystem::remove_all(cache);
}

// The real worker on its own thread: fake yt-dlp without a direct stream, enrichment and
// Invidious on loopback.
TEST(FetchWorker, EndToEnd) {
  orba_test::FakeYtDlp fake;
  // The reply gives yt-dlp no direct stream address but reports 720p, so the stream event takes
  // the probe's URL with that quality.
  fake.set_reply(orba_test::FakeReply{.out = "\"\"\t1280\t720\t30\t\"720p\"\n"});
  orba_test::ScopedPath path(orba_test::ScopedPath::prepended(fake.dir()));
  orba_test::LoopbackServer server;
  // One sponsor segment from 3 to 9.5 s with 2 votes, expected back as Segments{Sponsor, 3, 9.5,
  // 2}.
  server.route("/api/skipSegments",
               orba_test::ScriptedReply::json(R"([{"category": "sponsor", "segment": [3, 9.5], "votes": 2}])"));
  // The title becomes the Branding title, and the thumbnail timestamp 12.5 becomes time=12.5 in a
  // getThumbnail URL on the same server origin.
  server.route("/api/branding", orba_test::ScriptedReply::json(R"({"titles": [{"title": "Honest title", "votes": 3}],
                                                                  "thumbnails": [{"timestamp": 12.5, "votes": 1}]})"));
  server.route("/votes", orba_test::ScriptedReply::json(R"({"dislikes": 41})"));
  // The probe request the worker makes for "abc" against the instance below; its 2048-byte body is
  // the bytes that count as served.
  const std::string probe = "/latest_version?id=abc&itag=22&local=true";
  server.route(probe, orba_test::ScriptedReply::text(std::string(2048, 'v')));

  auto [req_tx, req_rx] = vesk::bounded<FetchRequest>(orba::kFetchRequestCapacity);
  auto [ev_tx, ev_rx] = vesk::bounded<WorkerEvent>(orba::kWorkerEventCapacity);
  orba::FetchWorkerDeps deps;
  deps.origins = orba::Origins::all_at("http://127.0.0.1:9");  // nothing listens: built-ins fail
  // Only these three services are moved to the loopback server; every other origin stays at the
  // dead port.
  deps.origins.services.segments = deps.origins.services.dislikes = deps.origins.services.dearrow_thumbnails =
      server.origin();
  const std::string env_instances = server.origin();
  // The Invidious instance list is read through deps.env, so only kInvidiousEnv resolves, and it
  // resolves to the loopback server.
  deps.env = [env_instances](std::string_view name) -> std::optional<std::string> {
    if (name == orba::kInvidiousEnv) return env_instances;
    return std::nullopt;
  };
  // This thread has no stop token. It ends because the request sender is closed below, which also
  // ends the blocking recv loop.
  std::thread worker([tx = std::move(ev_tx), rx = std::move(req_rx), d = std::move(deps)]() mutable {
    orba::run_fetch_worker(std::move(tx), std::move(rx), std::move(d));
  });
  // As an opened video asks: its stream first.
  ASSERT_TRUE(req_tx.try_send(FetchRequest::Stream{"abc"}));
  ASSERT_TRUE(req_tx.try_send(FetchRequest::Enrich{"abc"}));
  { auto closing = std::move(req_tx); }
  std::vector<WorkerEvent> got;
  while (auto e = ev_rx.recv()) got.push_back(std::move(*e));
  worker.join();

  // The note shows host and port, and the port is the server's own, so the expected text is built
  // at run time.
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  expect_events(got, {
                         note("live backend ready: yt-dlp 2024.08.06"),
                         kConnecting,
                         note("stream: 720p video+audio [" + host + "]"),
                         Ev::Stream{"abc", server.url(probe), "720p", true},
                         Ev::Segments{"abc", {{orba::SegmentCategory::Sponsor, 3, 9.5, 2}}},
                         Ev::Branding{"abc", "Honest title",
                                      server.origin() + "/api/v1/getThumbnail?videoID=abc&time=12.5"},
                         Ev::Dislikes{"abc", 41},
                     });
}

}  // namespace
