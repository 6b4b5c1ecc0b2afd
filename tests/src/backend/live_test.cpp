// The live backend against a loopback server: what each operation sends and what it makes of
// the reply, its failure texts, and the comments' two requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "lib/json/read.h"
#include "quarnet/src/client/search_filter.h"
#include "src/backend/live.h"
#include "src/model/display.h"
#include "vesk/net/http.h"
#include "tests/quarnet/client/client_fixture.h"
#include "tests/src/backend/replies.h"
#include "tests/support/closed_port.h"
#include "tests/support/scoped_env.h"

namespace {

using orba_test::ScriptedReply;
using namespace orba;
using namespace live_replies;

// The visitor data handed to the loopback server's basics at set-up; the comments test expects the
// continuation request to carry exactly this value in a header.
constexpr std::string_view kCacheVisitor = "CgtWSVNJVE9SMDAx";

// ---- Fixture

struct LiveFixture {
  quarnet_test::ClientFixture client;  // the loopback server, basics, storage
  // Built once per fixture against the loopback origin; tests call its operations directly on
  // their own thread.
  std::unique_ptr<LiveBackend> backend;

  // The stop token goes to the backend so a test can cut short a query in progress; a failed build
  // throws with the builder's message, so no test runs on without a backend.
  explicit LiveFixture(std::stop_token stop = {}) {
    client.serve_basics(std::string(kCacheVisitor));
    // Static, so one provider lives for the whole run and outlives every backend built from it;
    // with it the backend names itself metadata-only.
    static const NullBotguard null_provider;
    auto built = live_backend_new(null_provider, orba::Origins::all_at(client.server.origin()), client.storage,
                                  std::move(stop));
    if (!built) throw std::runtime_error(built.error().message);
    backend = std::move(*built);
  }
  orba_test::LoopbackServer& server() { return client.server; }

  // The members of the body of the only request to `path`, "context" left out.
  std::string body_member(std::string_view path, std::string_view key, std::size_t index = 0) {
    const auto sent = server().requests_to(path);
    // index picks among several requests to the same path, such as 1 for the comments' second
    // request; a missing request or member gives a marker text, so a failing expectation shows
    // what was wrong.
    if (sent.size() <= index) return "<no request>";
    auto doc = json::parse(sent[index].body);
    if (!doc) return "<bad body>";
    // Only top-level members are read; one that is not a string yields a marker text.
    auto m = json::member(json::Object(doc->root()), key);
    if (!m) return "<absent>";
    return std::string(json::as_string(*m).value_or("<not a string>"));
  }
};

// ---- Construction

TEST(LiveBackend, NameAndDefaults) {
  LiveFixture f;
  EXPECT_EQ(f.backend->name(), "no_botguard (metadata only)");
  auto playlist = f.backend->playlist("PL1");
  ASSERT_FALSE(playlist);
  EXPECT_EQ(playlist.error().message, "this backend cannot resolve playlists");
  // The provider's own name differs from the name of the backend that wraps it.
  EXPECT_EQ(NullBotguard().name(), "null (metadata-only)");
  EXPECT_FALSE(NullBotguard().enabled());
}

// ---- Operations

TEST(LiveBackend, SearchKeepsVideosAndSearchItemsKeepsEveryKind) {
  LiveFixture f;
  f.server().route("/youtubei/v1/search", ScriptedReply::json(search_reply()));

  auto r = f.backend->search("cats");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(f.body_member("/youtubei/v1/search", "query"), "cats");
  // Plain search sends this fixed params value, while popular_search sends the popular filter's
  // encoding instead.
  EXPECT_EQ(f.body_member("/youtubei/v1/search", "params"), "8AEB");
  const auto& videos = std::get<CatalogueResult::Videos>(r->value).videos;
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(videos[0].id, "v1");
  EXPECT_EQ(videos[0].channel_id, "UC1");
  EXPECT_EQ(videos[0].views, 1234u);
  EXPECT_EQ(videos[0].duration, 62u);
  // Results of a search are expected to carry the category "Search".
  EXPECT_EQ(videos[0].category, "Search");
  EXPECT_EQ(videos[1].id, "v2");

  // The same reply read by search_items also keeps the channel and the playlist, which search
  // leaves out, answering only the two videos.
  auto items = f.backend->search_items("cats");
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->videos.size(), 2u);
  ASSERT_EQ(items->channels.size(), 1u);
  const Channel& c = items->channels[0];
  EXPECT_EQ(c.id, "UC2");
  EXPECT_EQ(c.handle, "@other");
  EXPECT_EQ(c.subscribers, 234000u);
  EXPECT_TRUE(c.verified);
  EXPECT_EQ(c.avatar_url, "https://yt3/a.jpg");
  ASSERT_EQ(items->playlists.size(), 1u);
  const PlaylistRecord& p = items->playlists[0];
  EXPECT_EQ(p.id, "PL1");
  EXPECT_EQ(p.channel_id, "UC3");
  EXPECT_EQ(p.channel_name, "Owner");
  EXPECT_EQ(p.video_count, 12u);
  EXPECT_EQ(p.thumbnail_url, "https://i/p.jpg");
}

TEST(LiveBackend, PopularSearchSendsTheFilter) {
  LiveFixture f;
  f.server().route("/youtubei/v1/search", ScriptedReply::json(search_reply()));
  auto r = f.backend->popular_search("news");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(f.body_member("/youtubei/v1/search", "query"), "news");
  EXPECT_EQ(f.body_member("/youtubei/v1/search", "params"), quarnet::SearchFilter::popular().encode());
  EXPECT_EQ(std::get<CatalogueResult::Videos>(r->value).videos.size(), 2u);
}

TEST(LiveBackend, VideoAndRelated) {
  LiveFixture f;
  // watch_reply(true) is the form with a comments continuation token; both the details and related
  // read the reply of /next, the only route served here.
  f.server().route("/youtubei/v1/next", ScriptedReply::json(watch_reply(true)));

  auto r = f.backend->video("vid1");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(f.body_member("/youtubei/v1/next", "video_id"), "vid1");
  const Video& v = std::get<CatalogueResult::Video>(r->value).video;
  EXPECT_EQ(v.id, "vid1");
  EXPECT_EQ(v.seed, "vid1");
  EXPECT_EQ(v.title, "Title");
  EXPECT_EQ(v.views, 4821905u);
  EXPECT_EQ(v.likes, 31009u);
  EXPECT_EQ(v.published, "25 Oct 2025");
  EXPECT_EQ(v.channel_id, "UC1");
  EXPECT_EQ(v.channel_name, "Chan");
  EXPECT_EQ(v.channel_avatar_url, "https://yt3/c.jpg");
  EXPECT_EQ(v.description, "Hello");
  EXPECT_EQ(v.duration, 0u);
  EXPECT_EQ(v.category, "Video");
  // The thumbnail address is expected on the configured origin with the video's id, so it points
  // at the loopback server.
  EXPECT_EQ(v.thumbnail_url, f.server().origin() + "/vi/vid1/hqdefault.jpg");

  auto related = f.backend->related("vid1");
  ASSERT_TRUE(related) << related.error().message;
  const auto& videos = std::get<CatalogueResult::Videos>(related->value).videos;
  ASSERT_EQ(videos.size(), 1u);
  EXPECT_EQ(videos[0].id, "r1");
}

TEST(LiveBackend, ChannelTrendingAndPlaylist) {
  LiveFixture f;
  f.server().route("/youtubei/v1/browse", ScriptedReply::json(channel_reply()));
  auto ch = f.backend->channel("UC1");
  ASSERT_TRUE(ch) << ch.error().message;
  EXPECT_EQ(f.body_member("/youtubei/v1/browse", "browseId"), "UC1");
  // The channel request carries a fixed params value alongside the channel id.
  EXPECT_EQ(f.body_member("/youtubei/v1/browse", "params"), "EgZ2aWRlb3PyBgQKAjoA");
  const auto& page = std::get<CatalogueResult::Channel>(ch->value);
  EXPECT_EQ(page.channel.id, "UC1");
  EXPECT_EQ(page.channel.handle, "@chan");
  EXPECT_EQ(page.channel.subscribers, 25000000u);
  EXPECT_TRUE(page.channel.verified);
  ASSERT_EQ(page.uploads.size(), 1u);
  EXPECT_EQ(page.uploads[0].channel_id, "UC1");  // the page's channel
  EXPECT_EQ(page.uploads[0].channel_name, "Chan");

  // Requests are cleared before each new route, because body_member reads the first request to a
  // path by default and would otherwise read the previous operation's body.
  f.server().clear_requests();
  f.server().route("/youtubei/v1/browse", ScriptedReply::json(trending_reply()));
  auto t = f.backend->trending();
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_EQ(f.body_member("/youtubei/v1/browse", "browseId"), "FEtrending");
  EXPECT_EQ(std::get<CatalogueResult::Videos>(t->value).videos.size(), 2u);

  f.server().clear_requests();
  f.server().route("/youtubei/v1/browse", ScriptedReply::json(playlist_reply()));
  auto p = f.backend->live_playlist("VLx");
  ASSERT_TRUE(p) << p.error().message;
  // The browse id is the playlist id with "VL" put in front even though it already begins with it:
  // "VLx" is sent as "VLVLx", while the playlist comes back with id "x".
  EXPECT_EQ(f.body_member("/youtubei/v1/browse", "browseId"), "VLVLx");
  EXPECT_EQ(p->playlist.id, "x");
  EXPECT_EQ(p->playlist.title, "P");
  EXPECT_EQ(p->playlist.channel_id, "UC9");
  EXPECT_EQ(p->playlist.video_count, 2u);
  // The stated count (2) and the listed ids (one) are kept apart.
  EXPECT_EQ(p->playlist.video_ids, std::vector<std::string>{"e1"});
  // No cover of its own: the first video's.
  EXPECT_EQ(p->playlist.thumbnail_url, f.server().origin() + "/vi/e1/hqdefault.jpg");
  ASSERT_EQ(p->videos.size(), 1u);
  EXPECT_EQ(p->videos[0].duration, 61u);
}

// ---- Comments

TEST(LiveBackend, CommentsWithoutTokenMakeOneRequest) {
  LiveFixture f;
  f.server().route("/youtubei/v1/next", ScriptedReply::json(watch_reply(false)));
  // With no continuation token in the details, comments answers an empty list after the details
  // request alone.
  auto r = f.backend->comments("vid1");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(f.server().count("/youtubei/v1/next"), 1u);
}

TEST(LiveBackend, CommentsPageIsCappedAndSentWithTheCachedVisitorData) {
  LiveFixture f;
  // Answered in order: the details first, whose token leads to the second request, then a page of
  // 70 comments.
  f.server().route_sequence("/youtubei/v1/next",
                            {ScriptedReply::json(watch_reply(true)), ScriptedReply::json(comments_reply(70))});
  auto r = f.backend->comments("vid1");
  ASSERT_TRUE(r) << r.error().message;
  // 70 comments come back, but the list is capped at 60.
  ASSERT_EQ(r->size(), 60u);

  const auto sent = f.server().requests_to("/youtubei/v1/next");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(f.body_member("/youtubei/v1/next", "continuation", 1), "CTOKEN");
  // Not the details' visitor data ("VDdetails"): the request loop's own.
  EXPECT_EQ(sent[1].header("X-Goog-EOM-Visitor-Id"), kCacheVisitor);

  const Comment& first = r->front();
  EXPECT_EQ(first.author, "ann lee kim");
  // "ann lee kim" is expected to give "AL": the capitals of the first two of its three words.
  EXPECT_EQ(first.initials, "AL");
  EXPECT_EQ(first.text, "hi 0");
  EXPECT_EQ(first.likes, 2900u);
  EXPECT_EQ(first.time_ago, "1 day ago");
  EXPECT_TRUE(first.pinned);
  EXPECT_TRUE(first.hearted);
  EXPECT_EQ(first.replies, 3u);
  EXPECT_FALSE((*r)[1].pinned);
}

// ---- Logging

TEST(LiveBackend, QueriesLogInTheirSpansAndNoTextForgesALine) {
  LiveFixture f;
  f.server().route("/youtubei/v1/search", ScriptedReply::json(search_reply()));
  f.server().route("/youtubei/v1/browse", ScriptedReply::json(trending_reply()));
  // The query holds a quote and a newline; both must appear escaped in the span's field and in the
  // message, so no query text can begin a log line of its own.
  ASSERT_TRUE(f.backend->search("a\"b\nc"));
  ASSERT_TRUE(f.backend->trending());
  const auto debug = f.client.logs.at("debug");
  auto has = [&](const std::string& line) { return std::find(debug.begin(), debug.end(), line) != debug.end(); };
  EXPECT_TRUE(has(R"(search{query="a\"b\nc"}: getting search("a\"b\nc"))")) << ::testing::PrintToString(debug);
  EXPECT_TRUE(has("trending: getting trends()"));
  // Every captured line, at any level, is checked for a raw newline.
  for (const auto& line : f.client.logs.lines()) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// ---- Failures

TEST(LiveBackend, EveryOperationPrefixesItsFailure) {
  struct Case {
    std::string name;
    int status;
    std::function<std::optional<std::string>(LiveBackend&)> call;
    std::string prefix;
  };
  // Turns any result into an optional message, so cases over different result types share one
  // function type.
  auto err = [](const auto& r) -> std::optional<std::string> {
    if (r) return std::nullopt;
    return r.error().message;
  };
  // Prefixes name the operation and for some its argument; the 404 texts end with the argument in
  // parentheses (empty for trending), and popular_search's query is quoted with its quote escaped.
  const std::vector<Case> cases = {
      {"search", 404, [&](LiveBackend& b) { return err(b.search("q")); }, "search: not found (q)"},
      {"video", 404, [&](LiveBackend& b) { return err(b.video("v")); }, "video: not found (v)"},
      {"channel", 400, [&](LiveBackend& b) { return err(b.channel("c")); }, "channel: bad request"},
      {"related", 400, [&](LiveBackend& b) { return err(b.related("v")); }, "related: bad request"},
      {"trending", 404, [&](LiveBackend& b) { return err(b.trending()); }, "trending: not found ()"},
      {"popular", 400, [&](LiveBackend& b) { return err(b.popular_search("a\"b")); }, "popular_search \"a\\\"b\": bad request"},
      {"comments", 404, [&](LiveBackend& b) { return err(b.comments("v")); }, "comments details v: not found (v)"},
      {"search_items", 404, [&](LiveBackend& b) { return err(b.search_items("q")); }, "search_items: not found (q)"},
      {"playlist", 404, [&](LiveBackend& b) { return err(b.live_playlist("p")); }, "playlist p: not found (p)"},
  };
  LiveFixture f;
  // One fixture serves all cases; each case routes all three paths to its error status, so
  // whichever path an operation uses answers with it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* path : {"/youtubei/v1/search", "/youtubei/v1/next", "/youtubei/v1/browse"})
      f.server().route(path, ScriptedReply::json(R"({"error":{"message":"nope"}})", c.status));
    auto message = c.call(*f.backend);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with(c.prefix)) << *message;
  }
}

// What the waiting page tells: an error answer, an answer that does not decode, no network, a
// proxy that refuses; and as the cause, the client's text without the operation's prefix.
TEST(LiveBackend, FailuresSayWhatKindTheyAre) {
  // An address on a port where nothing listens, so a proxy named there refuses every connection.
  const std::string refusing_proxy = "http://127.0.0.1:" + std::to_string(orba_test::closed_port());
  const struct {
    const char* name;
    std::optional<ScriptedReply> reply;  // none: nobody listens any more
    BackendFailure kind;
    const char* proxy_variable = nullptr;  // names a proxy that nothing answers
  } cases[] = {
      {"not found", ScriptedReply::json(R"({"error":{"message":"nope"}})", 404), BackendFailure::CatalogueError},
      {"forbidden", ScriptedReply::json(R"({"error":{"message":"nope"}})", 403), BackendFailure::CatalogueError},
      {"not JSON", ScriptedReply::text("<html>surprise</html>"), BackendFailure::Unreadable},
      {"no network", std::nullopt, BackendFailure::Network},
      {"a proxy that refuses", ScriptedReply::json("{}"), BackendFailure::ProxyRefused, "http_proxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the last case names a proxy variable, pointing it at the closed port for this case's
    // scope.
    const orba_test::ScopedProxy proxy(c.proxy_variable, refusing_proxy);
    LiveFixture f;
    if (c.reply) {
      f.server().route("/youtubei/v1/search", *c.reply);
    } else {
      // With the server stopped, the connection cannot be made, which must count as no network.
      f.server().stop();
    }
    auto r = f.backend->search("q");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
    ASSERT_TRUE(r.error().message.starts_with("search: ")) << r.error().message;
    // The cause is the message with the operation's "search: " prefix taken off.
    EXPECT_EQ(r.error().cause(), r.error().message.substr(std::string_view("search: ").size()));
  }
}

// The machine without a network: the site's name does not resolve ("Couldn't resolve host"),
// and the person is told that the network could not be reached. The name has a label of 64
// characters, one more than a name may have, so the resolver refuses it before it builds a
// query: nothing leaves the machine, not even a DNS packet. The test guard, which refuses such
// a name itself, steps aside for it so that the real resolver answers. With the guard aside,
// a proxy named in the environment would be handed the request (off this machine): the proxy
// variables are cleared for as long.
TEST(LiveBackend, AHostThatDoesNotResolveIsNoNetwork) {
  struct GuardAside {
    bool was = false;
    // Every proxy variable is cleared and no_proxy is set to "*", so the request cannot be handed
    // to a proxy while the guard is aside.
    orba_test::ScopedEnv proxies[8] = {{"http_proxy", std::nullopt},  {"https_proxy", std::nullopt},
                                       {"HTTP_PROXY", std::nullopt},  {"HTTPS_PROXY", std::nullopt},
                                       {"ALL_PROXY", std::nullopt},   {"all_proxy", std::nullopt},
                                       {"no_proxy", std::string("*")}, {"NO_PROXY", std::string("*")}};
    GuardAside() {
      vesk::http::global_init();  // reads the environment's setting first, so that it stays aside
      was = vesk::http::loopback_only();
      // Lets requests leave loopback, so that the real resolver answers for the unresolvable name.
      vesk::http::set_loopback_only(false);
    }
    // Puts back whatever setting was in force before.
    ~GuardAside() { vesk::http::set_loopback_only(was); }
  };
  // Held in an optional so the aside can end right after the one query, before anything else in
  // the test runs.
  std::optional<GuardAside> aside(std::in_place);
  const std::string unresolvable = "http://" + std::string(64, 'a') + ".invalid:9";
  static const NullBotguard null_provider;
  auto built = live_backend_new(null_provider, orba::Origins::all_at(unresolvable),
                                std::make_shared<quarnet_test::MemoryStorage>());
  ASSERT_TRUE(built) << built.error().message;
  const auto r = (*built)->search("q");
  // The guard is back before any expectation is checked.
  aside.reset();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, BackendFailure::Network) << r.error().message;
  // The failure must come from the resolver, not from the guard's own refusal.
  EXPECT_EQ(r.error().message.find("test guard"), std::string::npos) << r.error().message;
  // The text shown for a Network failure begins with the no-network text.
  EXPECT_TRUE(failure_text(r.error()).starts_with(kNetworkFailureText)) << failure_text(r.error());
}

TEST(LiveBackend, TheOwnersStopEndsAQueryInProgress) {
  // The fetch worker's stop token: a query stalled on the server ends at once instead of
  // after its 20 s time-out and retries, so the worker's thread can be joined in time.
  std::stop_source stop;
  LiveFixture f(stop.get_token());
  ScriptedReply stall;
  stall.stall = true;
  f.server().route("/youtubei/v1/search", stall);
  // Run on another thread, because the search blocks on the stalled server until it is stopped.
  auto pending = std::async(std::launch::async, [&] { return f.backend->search("cats"); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the request has reached the server, so the stop lands while the query is in
  // progress.
  while (f.server().requests_to("/youtubei/v1/search").empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(f.server().requests_to("/youtubei/v1/search").size(), 1u);
  stop.request_stop();
  // Five seconds is far below the query's own time-out, so a ready result here means the stop
  // ended it.
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto r = pending.get();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("search: ")) << r.error().message;
  EXPECT_EQ(f.server().requests_to("/youtubei/v1/search").size(), 1u);  // no retry after the stop
  // Later queries fail at once, sending nothing.
  EXPECT_FALSE(f.backend->trending());
  EXPECT_TRUE(f.server().requests_to("/youtubei/v1/browse").empty());
}

TEST(LiveBackend, CommentsPageFailureNamesTheVideo) {
  LiveFixture f;
  f.server().route_sequence("/youtubei/v1/next", {ScriptedReply::json(watch_reply(true)),
                                                  ScriptedReply::json(R"({"error":{"message":"gone"}})", 404)});
  auto r = f.backend->comments("vid1");
  ASSERT_FALSE(r);
  // The page's failure names the video and, in parentheses, the continuation token, and ends with
  // the server's message.
  EXPECT_EQ(r.error().message, "comments page vid1: not found (CTOKEN): gone");
}

}  // namespace
