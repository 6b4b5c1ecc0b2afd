// The modes that start from yt-dlp, in process, on the fake yt-dlp and the loopback server: the
// yt-dlp probe's report and statuses, and the engine probe's stream resolution (yt-dlp, then
// the Invidious probe) before it plays.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "src/modes/modes.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/loopback_server.h"
#include "tests/vesk/media/test_clips.h"
#include "vesk/core/clock.h"
#include "vesk/net/runtime.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::FakeReply;
using orba_test::FakeYtDlp;
using orba_test::LoopbackServer;
using orba_test::ScriptedReply;

// The engine probe's clock: it stands still until the engine has shown what the test waits for,
// then jumps past the probe's limit, so a loaded machine's slow decoding cannot run the limit out
// first. Each pause between the probe's polls is real, so the engine's threads get on meanwhile.
// (After two minutes of real time it jumps anyway, and the test fails on what it expected.)
class HeldClock final : public vesk::Sleeper {
 public:
  // Each poll pauses for real time, then jumps the manual clock a day ahead once shown() holds or
  // the two real minutes are up.
  bool sleep_for(std::chrono::milliseconds d, std::stop_token) const override {
    std::this_thread::sleep_for(d);
    // shown is checked before it is called, because calling an empty std::function throws.
    if ((shown && shown()) || std::chrono::steady_clock::now() > give_up) clock.advance(24h);
    return true;
  }
  // The clock is mutable because sleep_for is const and advances it.
  mutable vesk::ManualClock clock;
  std::function<bool()> shown;
  // The deadline is fixed when the fixture is constructed, so the two real minutes count from the
  // start of each test.
  std::chrono::steady_clock::time_point give_up = std::chrono::steady_clock::now() + 2min;
};

class YtDlpModes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both sound variables name paths that do not exist. The final 1 overwrites any value the
    // caller had, and the change lasts for the rest of the process.
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    setenv("ALSA_CONFIG_PATH", "/nonexistent/alsa.conf", 1);
    ctx.out = &out;
    ctx.err = &err;
    ctx.ytdlp_program = fake.program();
    // Every origin is the loopback server, which is why derived thumbnail and search addresses
    // below start with server.origin().
    ctx.origins = orba::Origins::all_at(server.origin());
    // By default the environment answers nothing; individual tests replace this function.
    ctx.env = [](std::string_view) { return std::nullopt; };
    // The probe's clock and sleeper both come from held, so each sleep can move that same clock.
    ctx.clock = &held.clock;
    ctx.sleeper = &held;
  }
  FakeYtDlp fake;
  LoopbackServer server;
  std::ostringstream out, err;
  HeldClock held;
  ModeContext ctx;
};

// Only vid1 carries its own thumbnail. Its query is dropped in the report, and vid2's thumbnail is
// derived as <origin>/vi/vid2/hqdefault.jpg.
const char* const kSearch = R"({"entries": [
  {"id": "vid1", "title": "First", "channel": "Blender", "channel_id": "UCblender", "view_count": 1234,
   "thumbnails": [{"url": "https://img.test/vid1.jpg?sqp=abc", "width": 320, "height": 180}]},
  {"id": "vid2", "title": "Second", "channel": "Other", "channel_id": "UCother", "view_count": 7}
]})";
// The tab-separated fields use NA for absent values. The description "abcdé" is 4 + 2 = 6 bytes,
// which is where the report's desc_len=6 comes from.
const char* const kDetails = "\"vid1\"\t\"First \\\"cut\\\"\"\t\"Blender\"\t\"UCblender\"\tNA\t1234\t56\t60\tNA\t\"abcdé\"\tfalse\n";
const char* const kChannel = R"({"channel_id": "UCblender", "channel": "Blender", "channel_follower_count": 900,
  "channel_is_verified": true,
  "thumbnails": [{"id": "avatar_uncropped", "url": "https://img.test/avatar.jpg"}],
  "entries": [{"id": "u1", "title": "Up one"}, {"id": "u2", "title": "Up two"}, {"id": "u3", "title": "Up three"},
              {"id": "u4", "title": "Up four"}]})";

TEST_F(YtDlpModes, YtdlpProbeReportsSearchDetailsAndChannel) {
  // Runs 1 to 3 get the search, details and channel replies in that order.
  fake.set_reply_for_run(1, {.out = kSearch});
  fake.set_reply_for_run(2, {.out = kDetails});
  fake.set_reply_for_run(3, {.out = kChannel});
  // Streaming err.str() shows the probe's diagnostics if it fails.
  EXPECT_EQ(run_probe_ytdlp(ctx, "open movie short"), ModeOutcome::success()) << err.str();
  const std::string thumb = server.origin() + "/vi/vid2/hqdefault.jpg";
  EXPECT_EQ(out.str(),
            "probe-ytdlp: backend = yt-dlp 2024.08.06\n"
            "probe-ytdlp: searching YouTube for \"open movie short\" …\n"
            "  2 REAL results from YouTube:\n"
            "   1. [vid1] First — Blender (1234 views)\n"
            "        thumb=https://img.test/vid1.jpg\n"
            "   2. [vid2] Second — Other (7 views)\n"
            "        thumb=" + thumb + "\n"
            "\nprobe-ytdlp: video_details [vid1] …\n"
            "  title=\"First \\\"cut\\\"\" channel=\"Blender\" views=1234 likes=56 desc_len=6\n"
            "  thumb=" + server.origin() + "/vi/vid1/hqdefault.jpg\n"
            "\nprobe-ytdlp: channel [UCblender] …\n"
            "  \"Blender\" (900 subscribers, verified=true); 4 uploads\n"
            "  avatar_url = https://img.test/avatar.jpg\n"
            "  banner_url = <none>\n"
            "    upload [u1] Up one — thumb=" + server.origin() + "/vi/u1/hqdefault.jpg\n"
            "    upload [u2] Up two — thumb=" + server.origin() + "/vi/u2/hqdefault.jpg\n"
            "    upload [u3] Up three — thumb=" + server.origin() + "/vi/u3/hqdefault.jpg\n");
  EXPECT_EQ(err.str(),
            "probe-ytdlp: constructing the yt-dlp backend…\n"
            "probe-ytdlp: WARNING — channel avatar/banner url missing.\n");
  const auto calls = fake.calls();
  // The probe starts four yt-dlp runs, one more than the three scripted replies.
  ASSERT_EQ(calls.size(), 4u);
  // The search address is built on the loopback origin, with the query's spaces written as '+'.
  EXPECT_EQ(fake.batch_urls()[1],
            std::vector<std::string>{server.origin() + "/results?search_query=open+movie+short&sp=EgIQAQ%253D%253D"});
}

TEST_F(YtDlpModes, YtdlpProbeStatuses) {
  // Empty search: found nothing.
  fake.set_reply({.out = R"({"entries": []})"});
  // ended starts at -1, so the check below proves that end_process was called with 2.
  int ended = -1;
  // The hook records the status instead of ending the test process.
  ctx.end_process = [&ended](int s) { ended = s; };
  EXPECT_EQ(run_probe_ytdlp(ctx, "q").status, 2);
  EXPECT_EQ(ended, 2);
  EXPECT_TRUE(out.str().ends_with("  0 REAL results from YouTube:\n")) << out.str();
  EXPECT_TRUE(err.str().ends_with("probe-ytdlp: EMPTY result set — reached yt-dlp but nothing parsed.\n"));

  // A failing search ends the mode with the backend's error.
  fake.set_reply({.err = "WARNING: x\nERROR: blocked\n", .status = 1});
  // The message quotes the ERROR line, not the WARNING before it.
  EXPECT_EQ(run_probe_ytdlp(ctx, "q"), ModeOutcome::failure("BackendError(\"yt-dlp failed: ERROR: blocked\")"));

  // No yt-dlp at all.
  ctx.ytdlp_program = (fake.dir() / "missing" / "yt-dlp").string();
  const ModeOutcome missing = run_probe_ytdlp(ctx, "q");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.error.starts_with("\"yt-dlp backend: yt-dlp not runnable: ")) << missing.error;
}

TEST_F(YtDlpModes, EngineProbeResolvesThroughYtdlp) {
  // A three-second 160×90 VP8 clip is served from /clip.webm.
  auto clip = orba_test::make_clip({orba_test::ClipKind::WebmVp8, 3, 160, 90, 25, 25});
  ASSERT_TRUE(clip) << clip.error();
  server.route("/clip.webm", ScriptedReply::text(std::string(clip->begin(), clip->end())));
  // The "?expire=1" query is cut from the url the probe prints.
  fake.set_reply({.out = "\"" + server.url("/clip.webm?expire=1") + "\"\t160\t90\t25\t\"240p\"\tNA\t\"webm\"\t\"vp8\"\t\"none\"\n"});
  // The clock jumps once the first frame has been reported, ending the probe's wait.
  held.shown = [this] { return out.str().find("  frame 1: ") != std::string::npos; };
  EXPECT_EQ(run_probe_engine(ctx, "vid1"), ModeOutcome::success()) << err.str();
  EXPECT_TRUE(out.str().starts_with("probe-engine: resolved 240p; url(host)=" + server.url("/clip.webm") + "\n"))
      << out.str();
  EXPECT_EQ(err.str(), "probe-engine: constructing the yt-dlp backend…\n");
}

TEST_F(YtDlpModes, EngineProbeFallsBackToInvidiousThenStatusThree) {
  // Every yt-dlp run fails, so resolution has to turn to the Invidious probe.
  fake.set_reply({.err = "ERROR: no formats\n", .status = 1});
  // The first instance has nothing; the environment's instance serves junk for itag 22.
  ScriptedReply junk = ScriptedReply::text(std::string(8192, 'j'));
  // Only the environment's instance has this route, and its 8192 bytes of 'j' resolve as a 720p
  // stream but cannot be played.
  server.route("/latest_version?id=vid1&itag=22&local=true", junk);
  ctx.env = [this](std::string_view name) -> std::optional<std::string> {
    if (name == "VESK_ORBA_INVIDIOUS") return server.origin();
    return std::nullopt;
  };
  // Here the jump waits for the engine error, which makes the outcome status 3.
  held.shown = [this] { return err.str().find("probe-engine: ENGINE ERROR: ") != std::string::npos; };
  const ModeOutcome outcome = run_probe_engine(ctx, "vid1");
  EXPECT_EQ(outcome.status, 3);
  EXPECT_TRUE(out.str().starts_with("probe-engine: resolved 720p; url(host)=" + server.url("/latest_version") + "\n"))
      << out.str();
  EXPECT_NE(err.str().find("probe-engine: ENGINE ERROR: "), std::string::npos) << err.str();
}

TEST_F(YtDlpModes, EngineProbeWithoutAnyStream) {
  fake.set_reply({.err = "ERROR: no formats\n", .status = 1});
  // With no Invidious instance in the environment and yt-dlp failing, nothing is resolved and
  // nothing is printed to out.
  EXPECT_EQ(run_probe_engine(ctx, "vid1"), ModeOutcome::message("no directly-playable stream resolved"));
  EXPECT_EQ(out.str(), "");
  ctx.ytdlp_program = (fake.dir() / "missing" / "yt-dlp").string();
  // A yt-dlp that cannot run ends the engine probe with the backend's quoted error.
  EXPECT_TRUE(run_probe_engine(ctx, "vid1").error.starts_with("\"yt-dlp backend: yt-dlp not runnable: "));
}

}  // namespace
}  // namespace orba
