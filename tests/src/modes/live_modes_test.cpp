// The modes on the live catalogue backend, in process: the backend asks a loopback server that
// answers with recorded replies of the video site (and hand-made failures); yt-dlp is the fake.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "src/modes/modes.h"
#include "tests/src/modes/private_home.h"
#include "tests/support/png_file.h"
#include "tests/quarnet/client/client_fixture.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/manual_sleeper.h"
#include "tests/support/paths.h"
#include "tests/vesk/media/test_pictures.h"

namespace orba {
namespace {

using orba_test::FakeReply;
using orba_test::FakeYtDlp;
using orba_test::ScriptedReply;

// Registers the private home with gtest while static objects are set up, so its SetUp runs before
// any test in this program and before the fixture starts server threads. gtest takes ownership of
// the environment, and the returned pointer is not used again.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new orba_test::PrivateHome);

// Reads a recorded reply from the shared fixtures under fixtures/innertube. For example,
// "search/x.json" reads fixtures/innertube/search/x.json.
std::string recorded(const std::filesystem::path& shared, std::string_view file) {
  return orba_test::read_file(shared / "fixtures" / "innertube" / file);
}

// Wires one ModeContext to the loopback client, the fake yt-dlp and two in-memory streams. Each
// test can then check what a mode printed to out and err, and which status it handed to
// end_process.
class LiveModes : public ::testing::Test {
 protected:
  void SetUp() override {
    client.serve_basics();
    ctx.out = &out;
    ctx.err = &err;
    // Every origin is set to the loopback server's origin, so the backend's requests land on the
    // routes each test scripts by path.
    ctx.origins = orba::Origins::all_at(client.server.origin());
    ctx.live_cache = client.storage;
    ctx.ytdlp_program = fake.program();
    // The environment lookup answers nothing for every name, so no variable from the real
    // environment reaches the mode.
    ctx.env = [](std::string_view) { return std::nullopt; };
    // Records the status instead of ending the test program. The value -1 means the mode never
    // asked to end: failures with status 1 leave it untouched, while empty results pass 2.
    ctx.end_process = [this](int status) { ended = status; };
  }
  quarnet_test::ClientFixture client;
  FakeYtDlp fake;
  std::ostringstream out, err;
  ModeContext ctx;
  int ended = -1;
};

// The dedicated endpoint answers 400, so the probe falls back to composing a feed from search. The
// same recorded search reply serves all six topics, so every topic shows the same top video, and
// the total is 6 × 20 = 120.
TEST_F(LiveModes, TrendingRetiredThenComposed) {
  ORBA_REQUIRE_SHARED(shared);
  client.server.route("/youtubei/v1/browse", ScriptedReply::json(R"({"error":{"code":400}})", 400));
  client.server.route("/youtubei/v1/search",
                      ScriptedReply::json(recorded(shared, "search/search_youtubesearchextractor_videos_2.json")));
  // The outcome is still success because the composed feed found videos. err is streamed on
  // failure only to show why.
  EXPECT_EQ(run_probe_trending(ctx), ModeOutcome::success()) << err.str();
  const std::string report = out.str();
  EXPECT_TRUE(report.starts_with("probe-trending: calling the dedicated trending endpoint (FEtrending)…\n"
                                 "  dedicated endpoint FAILED (as expected, it is retired): "))
      << report;
  // Each topic label is right-aligned so that 12 characters come before the colon. For example, "
  // technology" is 2 spaces plus 10 letters.
  const std::string top = " 20 popular videos; top: [Z8KYabgkMbw] Blind Test TOUT GENRE | 140 extraits (390201 views)\n";
  EXPECT_NE(report.find("\n\nprobe-trending: composing a REAL popular feed via view-count-sorted, last-week search…\n"
                        "        news:" + top + "       music:" + top + "      gaming:" + top + "  technology:" + top +
                        "      sports:" + top + "     science:" + top +
                        "probe-trending: composed feed draws on 120 real popular videos across 6 topics.\n"),
            std::string::npos)
      << report;
  // The expected failure of the retired endpoint goes to out, so err holds only the construction
  // notice.
  EXPECT_EQ(err.str(), "probe-trending: constructing the live quarnet backend…\n");
}

// Browse answers with a recorded channel page, which the probe takes as a trending reply. It
// reports 30 videos, lists 15, and never composes a feed.
TEST_F(LiveModes, TrendingEndpointAnswering) {
  ORBA_REQUIRE_SHARED(shared);
  client.server.route("/youtubei/v1/browse",
                      ScriptedReply::json(recorded(shared, "browse_channel_tab/youtubechannelextractor_kurzgesagt_2.json")));
  EXPECT_EQ(run_probe_trending(ctx), ModeOutcome::success()) << err.str();
  const std::string report = out.str();
  EXPECT_NE(report.find("\n  REAL trending returned 30 videos:\n   1. ["), std::string::npos) << report;
  // Item 15 is present and item 16 is absent, so the listing stops at 15 even though 30 came back.
  EXPECT_NE(report.find("\n  15. ["), std::string::npos);
  EXPECT_EQ(report.find("\n  16. ["), std::string::npos);
  EXPECT_EQ(report.find("composing"), std::string::npos);
  // No search request proves the composing fallback never ran.
  EXPECT_EQ(client.server.count("/youtubei/v1/search"), 0u);
}

// A site that accepts and never answers: the probe gives up once its time limit (on a clock
// the test moves) has passed, says so, and fails; it asks nothing after the limit.
TEST_F(LiveModes, TrendingGivesUpAtItsTimeLimit) {
  using namespace std::chrono_literals;
  // A stalled reply accepts the request and never answers, so the probe can end only through its
  // time limit.
  ScriptedReply stall;
  stall.stall = true;
  client.server.route("/youtubei/v1/browse", stall);
  client.server.route("/youtubei/v1/search", stall);
  // The probe's time limit runs on this manual clock instead of real time, and the test moves the
  // clock by hand.
  orba_test::ManualSleeper clock;
  ctx.sleeper = &clock;
  // The probe blocks until the clock moves, so it runs on its own thread. std::launch::async
  // guarantees a new thread.
  auto probe = std::async(std::launch::async, [this] { return run_probe_trending(ctx); });
  // Bounds the real-time wait for the stalled browse request to 20 s, so a probe that never calls
  // fails the assertion instead of looping forever.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (client.server.count("/youtubei/v1/browse") == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  // Exactly one browse request has arrived: the stalled trending call.
  ASSERT_EQ(client.server.count("/youtubei/v1/browse"), 1u);  // the trending, stalled
  // The clock is advanced only after this check on the probe's waiting has passed.
  ASSERT_TRUE(clock.waiting(1, 20s));
  // Moves the clock by exactly the configured trending limit. The messages checked below expect
  // that limit to read 60 s.
  clock.advance(ctx.limits.trending_probe);
  // A future from std::async blocks in its destructor until the task ends. Stopping the server
  // ends the blocked request, so the test can fail without hanging.
  if (probe.wait_for(20s) != std::future_status::ready) {
    client.server.stop();  // the probe then ends on its own
    FAIL() << "the probe did not end at its time limit";
  }
  // get is reached only once the future is ready.
  const ModeOutcome outcome = probe.get();
  EXPECT_EQ(outcome.status, 1) << outcome.error;
  EXPECT_NE(outcome.error.find("time limit of 60 s reached"), std::string::npos) << outcome.error;
  EXPECT_TRUE(err.str().ends_with("probe-trending: gave up at its time limit of 60 s: the video site did not answer.\n"))
      << err.str();
  // Search was never asked, so giving up at the limit skips the composing fallback entirely.
  EXPECT_EQ(client.server.count("/youtubei/v1/search"), 0u);
}

// Nothing answered (or nothing that could be read) is an error, status 1; found nothing (2) is
// only the site answering every topic with an empty list.
TEST_F(LiveModes, TrendingWithEveryTopicFailingFails) {
  // With both endpoints failing, every topic fails. Status 1 marks a site that could not be
  // reached or read, and end_process is not called.
  client.server.route("/youtubei/v1/browse", ScriptedReply::json(R"({"error":{"code":400}})", 400));
  client.server.route("/youtubei/v1/search", ScriptedReply::json(R"({"error":{"code":400}})", 400));
  EXPECT_EQ(run_probe_trending(ctx).status, 1);
  EXPECT_EQ(ended, -1);
  const std::string e = err.str();
  // Labels here are padded to 10 characters. With the two-space indent, they end at the same
  // column as in the success report.
  for (std::string_view topic : {"      news: FAILED: ", "technology: FAILED: ", "   science: FAILED: "}) {
    EXPECT_NE(e.find("\n  " + std::string(topic)), std::string::npos) << topic << " in " << e;
  }
  EXPECT_TRUE(e.ends_with("probe-trending: no popular results at all — network/parse failure.\n")) << e;

  // No network at all.
  err.str("");
  // With the server stopped, requests cannot connect. That still gives status 1 and the same
  // closing line as error replies.
  client.server.stop();
  EXPECT_EQ(run_probe_trending(ctx).status, 1);
  EXPECT_EQ(ended, -1);
  EXPECT_TRUE(err.str().ends_with("probe-trending: no popular results at all — network/parse failure.\n")) << err.str();
}

// The search reply is well formed but its contents list is empty. Every topic answered with
// nothing, which gives status 2 and passes 2 to end_process.
TEST_F(LiveModes, TrendingWithEveryTopicAnsweredEmptyGivesTwo) {
  client.server.route("/youtubei/v1/browse", ScriptedReply::json(R"({"error":{"code":400}})", 400));
  client.server.route("/youtubei/v1/search",
                      ScriptedReply::json(R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":)"
                                          R"({"sectionListRenderer":{"contents":[]}}}},"responseContext":{}})"));
  EXPECT_EQ(run_probe_trending(ctx).status, 2);
  EXPECT_EQ(ended, 2);
  EXPECT_NE(out.str().find("\n  technology: empty\n"), std::string::npos) << out.str();
  EXPECT_TRUE(err.str().ends_with("probe-trending: no topic that answered listed a video.\n")) << err.str();
}

// Routes match by path only, so the query text does not change which recorded reply is served.
// next answers both video_details and related, and browse answers both channel_videos and
// trending.
TEST_F(LiveModes, ProbeOnRecordedReplies) {
  ORBA_REQUIRE_SHARED(shared);
  client.server.route("/youtubei/v1/search",
                      ScriptedReply::json(recorded(shared, "search/search_youtubesearchextractor_videos_2.json")));
  client.server.route("/youtubei/v1/next",
                      ScriptedReply::json(recorded(shared, "watch/stream_youtubestreamextractordefault_cclicensed_8.json")));
  client.server.route("/youtubei/v1/browse",
                      ScriptedReply::json(recorded(shared, "browse_channel_tab/youtubechannelextractor_kurzgesagt_2.json")));
  EXPECT_EQ(run_probe_live(ctx, "rust programming"), ModeOutcome::success()) << err.str();
  const std::string report = out.str();
  // The backend name and the echoed query come first. Result numbers are right-aligned to four
  // characters, as in "   1." and "  15.".
  EXPECT_TRUE(report.starts_with(
      "probe: backend = no_botguard (metadata only)\n"
      "probe: searching YouTube for \"rust programming\" …\n"
      "probe: 20 REAL results from YouTube:\n"
      "   1. [Z8KYabgkMbw] Blind Test TOUT GENRE | 140 extraits  — Blind Test & Chill (390201 views)\n"))
      << report;
  EXPECT_NE(report.find("\n  15. ["), std::string::npos);
  EXPECT_EQ(report.find("\n  16. ["), std::string::npos);
  // The details step uses the first search result's id, but its title comes from the one recorded
  // next reply, not from the search result.
  EXPECT_NE(report.find("\n\nprobe: video_details [Z8KYabgkMbw] …\n  title=\"William Fisher, CopyrightX: Lecture 3.2"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("probe: related [Z8KYabgkMbw] …\n  20 recommendations; first: William Fisher"),
            std::string::npos);
  EXPECT_NE(report.find("probe: channel_videos [UCuEBTg6pcG7s3PpPGRtFKQA] …\n"
                        "  \"Kurzgesagt – In a Nutshell\" (25000000 subs, verified=true); 30 uploads; first: "),
            std::string::npos)
      << report;
  // Trending runs last and reuses the browse reply, so it shows 30 videos.
  EXPECT_TRUE(report.ends_with("probe: trending …\n  30 videos; first: We Made A New Channel!\n")) << report;
  EXPECT_EQ(err.str(), "probe: constructing the live quarnet backend…\n");
}

// Only search answers, yet the outcome is success. Each later step prints its header to out and
// its failure to err, then the probe moves on.
TEST_F(LiveModes, ProbeStepFailuresAreReportedAndTheProbeGoesOn) {
  ORBA_REQUIRE_SHARED(shared);
  client.server.route("/youtubei/v1/search",
                      ScriptedReply::json(recorded(shared, "search/search_youtubesearchextractor_videos_2.json")));
  // Nothing answers /next or /browse: every later step fails on its own.
  EXPECT_EQ(run_probe_live(ctx, "q"), ModeOutcome::success());
  // The report ends at the trending header because that step's failure went to err.
  EXPECT_TRUE(out.str().ends_with("probe: trending …\n")) << out.str();
  const std::string e = err.str();
  for (std::string_view line : {"\n  video_details failed: ", "\n  related failed: ", "\n  channel_videos failed: ",
                                "\n  trending failed: "}) {
    EXPECT_NE(e.find(line), std::string::npos) << line << " in " << e;
  }
}

// A 400 on search fails the probe with status 1 and no end_process call. The second half shows an
// empty reply giving status 2 instead.
TEST_F(LiveModes, ProbeSearchFailingFailsAndEmptyGivesTwo) {
  client.server.route("/youtubei/v1/search", ScriptedReply::json(R"({"error":{"code":400,"message":"bad"}})", 400));
  EXPECT_EQ(run_probe_live(ctx, "q").status, 1);
  EXPECT_EQ(ended, -1);
  EXPECT_TRUE(err.str().starts_with("probe: constructing the live quarnet backend…\n"
                                    "probe: LIVE SEARCH FAILED (network/parse): "))
      << err.str();

  // Streams and the ended mark are reset so the second run is judged alone. Routing the same path
  // again serves the new reply, as the different expected status shows.
  out.str("");
  err.str("");
  ended = -1;
  client.server.route("/youtubei/v1/search",
                      ScriptedReply::json(R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":)"
                                          R"({"sectionListRenderer":{"contents":[]}}}},"responseContext":{}})"));
  EXPECT_EQ(run_probe_live(ctx, "q").status, 2);
  EXPECT_EQ(ended, 2);
  // The "0 REAL results" header is still printed before the empty-result message goes to err.
  EXPECT_TRUE(out.str().ends_with("probe: 0 REAL results from YouTube:\n")) << out.str();
  EXPECT_TRUE(err.str().ends_with("probe: EMPTY result set — network reached YouTube but no videos parsed.\n"))
      << err.str();
}

// A search reply with one video whose owner has an avatar, and one creator row.
std::string avatar_search_reply(const std::string& video_avatar, const std::string& row_avatar) {
  // Builds one video item whose owner name keeps a trailing space, plus one creator row. The two
  // avatar URLs are spliced into the JSON unescaped, so they must not contain quotes or
  // backslashes.
  return R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[)"
         R"({"itemSectionRenderer":{"contents":[{"videoRenderer":{"videoId":"v1","thumbnail":{"thumbnails":[]},)"
         R"("title":{"simpleText":"Sprite Fright"},"shortBylineText":{"runs":[{"text":"Blender ",)"
         R"("navigationEndpoint":{"browseEndpoint":{"browseId":"UCblender"}}}]},)"
         R"("channelThumbnailSupportedRenderers":{"channelThumbnailWithLinkRenderer":{"thumbnail":{"thumbnails":[)"
         R"({"url":")" + video_avatar + R"(","width":68,"height":68}]}}}}},)"
         R"({"channelRenderer":{"channelId":"UCother","title":{"simpleText":"OTHER"},)"
         R"("thumbnail":{"thumbnails":[{"url":")" + row_avatar + R"(","width":88,"height":88}]}}}]}}]}}}},)"
         R"("responseContext":{}})";
}

// av1 and av3 serve a real 68×68 PNG, while av2 serves 13 bytes of text. The video thumbnail
// checked at the end has no route, so its fetch fails.
TEST_F(LiveModes, AvatarProbe) {
  ORBA_REQUIRE_SHARED(shared);
  auto& server = client.server;
  const auto png = orba_test::encode_png(68, 68, {200, 30, 30, 255});
  server.route("/av1.png", ScriptedReply::text(std::string(png.begin(), png.end())));
  server.route("/av2.jpg", ScriptedReply::text("not a picture"));
  server.route("/av3.png", ScriptedReply::text(std::string(png.begin(), png.end())));
  server.route("/youtubei/v1/search", ScriptedReply::json(avatar_search_reply(server.url("/av1.png"),
                                                                              server.url("/av2.jpg"))));
  server.route("/youtubei/v1/browse",
               ScriptedReply::json(recorded(shared, "browse_channel_tab/youtubechannelextractor_kurzgesagt_2.json")));
  // yt-dlp: four videos, two of them Blender's; then Blender's channel page.
  fake.set_reply_for_run(1, {.out = R"({"entries": [
      {"id": "y1", "title": "A", "channel": "Other", "channel_id": "UCother"},
      {"id": "y2", "title": "B", "channel": "Blender", "channel_id": "UCblender"},
      {"id": "y3", "title": "C", "channel": "Blender", "channel_id": "UCblender"},
      {"id": "y4", "title": "D", "channel": "Nobody", "channel_id": "UCnobody"}]})"});
  fake.set_reply_for_run(2, {.out = R"({"channel_id": "UCblender", "channel": "Blender", "channel_follower_count": 900,
      "thumbnails": [{"id": "avatar_uncropped", "url": ")" + server.url("/av3.png") + R"("}], "entries": []})"});

  EXPECT_EQ(run_probe_avatars(ctx, "open movie short"), ModeOutcome::success()) << err.str();
  const std::string av1 = server.url("/av1.png"), av2 = server.url("/av2.jpg"), av3 = server.url("/av3.png");
  const std::string bytes = std::to_string(png.size());
  const std::string report = out.str();
  // yt-dlp entries carry no avatar, so all four show <EMPTY>. By channel id, y2 and y3 match the
  // video item and y1 matches the creator row, giving 3/4. By name the result is also 3/4, because
  // names differing only in case or a trailing space still match. y4 matches nothing. The channel
  // lookup gets the recorded browse page, so it reports that page's channel.
  const std::string head =
      "\n== yt-dlp search \"open movie short\" ==\n"
      "  [y1] chan_id=\"UCother\" name=\"Other\" avatar=<EMPTY>\n"
      "  [y2] chan_id=\"UCblender\" name=\"Blender\" avatar=<EMPTY>\n"
      "  [y3] chan_id=\"UCblender\" name=\"Blender\" avatar=<EMPTY>\n"
      "  [y4] chan_id=\"UCnobody\" name=\"Nobody\" avatar=<EMPTY>\n"
      "\n== quarnet search_items \"open movie short\" ==\n"
      "  1 videos, 0 playlists, 1 creators\n"
      "  vid [v1] chan_id=\"UCblender\" name=\"Blender \" avatar=" + av1 + "\n"
      "  creator id=\"UCother\" name=\"OTHER\" avatar=" + av2 + "\n"
      "\n== fetch-test quarnet avatar URLs through the real ImageStore ==\n"
      "  DECODED id=\"UCblender\"\n     " + av1 + "\n"
      "  FAILED  id=\"UCother\"\n     " + av2 + "\n"
      "\n== by-CHANNEL-ID fold match: 3/4 yt-dlp videos would get an avatar ==\n"
      "== by-NORMALIZED-NAME fold match: 3/4 yt-dlp videos would get an avatar ==\n"
      "\n== dominant yt-dlp channel: \"Blender\" id=\"UCblender\" (2 videos) ==\n"
      "  yt-dlp channel(\"UCblender\") → id=UCblender name=\"Blender\" subs=900 avatar=" + av3 + "\n"
      "  quarnet channel(\"UCblender\") → id=UCsXVk37bltHxD1rDPwtNM8Q name=\"Kurzgesagt – In a Nutshell\" "
      "subs=25000000 avatar=https://";
  EXPECT_TRUE(report.starts_with(head)) << report;
  const std::string tail =
      "\n== fetch + decode avatar URLs (real transport + ImageStore decoder) ==\n"
      "  quarnet video-item avatar: " + bytes + " bytes, format=PNG, ImageStore.decode=OK — " + av1 + "\n"
      "  quarnet creator-row avatar: 13 bytes, format=OTHER, ImageStore.decode=FAILED — " + av2 + "\n"
      "  yt-dlp channel-page avatar: " + bytes + " bytes, format=PNG, ImageStore.decode=OK — " + av3 + "\n"
      "  video thumbnail (control): FETCH FAILED (store.decode=false) — " + server.url("/vi/v1/hqdefault.jpg") + "\n";
  // av1 and av3 report the PNG's byte count, and av2 reports 13 bytes. The thumbnail URL points at
  // the loopback server because all origins do, and it has no route there.
  EXPECT_TRUE(report.ends_with(tail)) << report;
  EXPECT_EQ(err.str(), "probe-avatars: constructing yt-dlp + quarnet backends…\n");
}

// Three failures in order. First, a yt-dlp that cannot be run. Second, yt-dlp exiting with status
// 1, whose stderr text ends up in the BackendError. Third, yt-dlp succeeding with no entries while
// the live search answers 400.
TEST_F(LiveModes, AvatarProbeFailures) {
  // Points at a path inside a folder that does not exist, so the program cannot be run.
  ctx.ytdlp_program = (fake.dir() / "missing" / "yt-dlp").string();
  EXPECT_TRUE(run_probe_avatars(ctx, "q").error.starts_with("\"yt-dlp backend: yt-dlp not runnable: "));
  ctx.ytdlp_program = fake.program();
  fake.set_reply({.err = "ERROR: nope\n", .status = 1});
  EXPECT_EQ(run_probe_avatars(ctx, "q"), ModeOutcome::failure("BackendError(\"yt-dlp failed: ERROR: nope\")"));
  fake.set_reply({.out = R"({"entries": []})"});
  client.server.route("/youtubei/v1/search", ScriptedReply::json(R"({"error":{"code":400}})", 400));
  const ModeOutcome live_failed = run_probe_avatars(ctx, "q");
  EXPECT_EQ(live_failed.status, 1);
  EXPECT_TRUE(live_failed.error.starts_with("BackendError(\"search_items: ")) << live_failed.error;
}

// Without a resolvable stream the watch still is skipped, and with no playlist the playlist still
// is too. Only the search and home stills are written, each at 1280×860.
TEST_F(LiveModes, LiveShotsWithoutAStream) {
  auto& server = client.server;
  const auto png = orba_test::encode_png(68, 68, {200, 30, 30, 255});
  server.route("/av1.png", ScriptedReply::text(std::string(png.begin(), png.end())));
  server.route("/youtubei/v1/search", ScriptedReply::json(avatar_search_reply(server.url("/av1.png"),
                                                                              server.url("/av2.png"))));
  // yt-dlp describes the video but resolves no stream; the Invidious instances (loopback) have
  // nothing either; every later yt-dlp run fails.
  fake.set_reply_for_run(1, {.out = "\"demo\"\t\"Demo\"\t\"Chan\"\t\"UCchan\"\tNA\t1\t2\t60\tNA\t\"\"\tfalse\n"});
  // Without a run number, this reply serves every run that has no reply of its own. Only run 1 has
  // its own here.
  fake.set_reply({.err = "ERROR: no\n", .status = 1});
  // Matches the id in run 1's scripted metadata line.
  ctx.demo_video_id = "demo";
  orba_test::TempDir dir;
  const std::string folder = (dir / "shots").string();

  EXPECT_EQ(run_live_shots(ctx, folder, "sprite"), ModeOutcome::success()) << err.str();
  const std::string report = out.str();
  EXPECT_TRUE(report.starts_with("live-shots[watch]: metadata + rangeable stream for [demo]…\n"
                                 "live-shots[search]: quarnet search for \"sprite\"…\n"
                                 "  1 videos, 0 playlists, 1 creators\n"))
      << report;
  EXPECT_NE(report.find("  prewarming "), std::string::npos) << report;
  // The creator row's avatar points at /av2.png, which has no route in this test.
  EXPECT_NE(report.find("     id=\"UCother\" name=\"OTHER\" avatar=set store=miss\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  wrote " + folder + "/search.png\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  wrote " + folder + "/home.png\n"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("live-shots: done (" + folder + ")\n")) << report;
  EXPECT_EQ(err.str(),
            "live-shots[watch]: no Invidious proxy served bytes and no direct URL resolved — skipped the watch still "
            "(reported honestly, not faked).\n"
            "live-shots[playlist]: no listed playlist resolved — skipping playlist still.\n");
  // Reads each written still back as a PNG and checks its size.
  for (const char* name : {"search.png", "home.png"}) {
    const auto image = orba_test::read_png_file(dir / "shots" / name);
    EXPECT_EQ(image.width, 1280u) << name;
    EXPECT_EQ(image.height, 860u) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "shots" / "watch.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "shots" / "playlist.png"));

  // With the program missing, the whole run fails at its start.
  ctx.ytdlp_program = (fake.dir() / "missing" / "yt-dlp").string();
  EXPECT_TRUE(run_live_shots(ctx, folder, "q").error.starts_with("\"yt-dlp backend: yt-dlp not runnable: "));
}

}  // namespace
}  // namespace orba
