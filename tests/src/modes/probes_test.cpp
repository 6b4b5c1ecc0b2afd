// The probes' pieces on real parts: the media engine probe on a clip made at test time and on
// junk, both served by the loopback server; the image probe through a real image store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "src/fetch/image_fetch.h"
#include "src/modes/images.h"
#include "src/modes/modes.h"
#include "tests/support/loopback_server.h"
#include "tests/vesk/media/test_clips.h"
#include "tests/vesk/media/test_pictures.h"
#include "vesk/media/engine.h"

namespace orba {
namespace {

using namespace std::chrono_literals;
using orba_test::LoopbackServer;
using orba_test::ScriptedReply;

// ctx points at this object's own streams, so a moved Captured would leave ctx pointing at the old
// streams. Each test keeps its Captured in place.
struct Captured {
  std::ostringstream out, err;
  ModeContext ctx;
  explicit Captured(std::chrono::milliseconds limit) {
    ctx.out = &out;
    ctx.err = &err;
    // Only the engine probe's limit is set. The tests pass 5 s, 2 s or 100 ms according to how
    // long each case may run.
    ctx.limits.engine_probe = limit;
  }
};

class EngineProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // PULSE_SERVER and ALSA_CONFIG_PATH are read by the PulseAudio and ALSA libraries. Pointing
    // them at paths that do not exist keeps the engine away from the host's sound setup; setenv's
    // last argument overwrites any existing value.
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    setenv("ALSA_CONFIG_PATH", "/nonexistent/alsa.conf", 1);
  }
  LoopbackServer server;
};

// The expectations check frames 1 and 3 at 320x180 and no line for a fourth frame.
TEST_F(EngineProbe, ClipGivesDistinctPictures) {
  auto clip = orba_test::make_clip({orba_test::ClipKind::WebmVp8, 4, 320, 180, 25, 25});
  ASSERT_TRUE(clip) << clip.error();
  server.route("/clip.webm", ScriptedReply::text(std::string(clip->begin(), clip->end())));
  Captured c(5s);
  vesk::media::MediaEngine engine;
  const ModeOutcome outcome = probe_engine_playback(c.ctx, engine, server.url("/clip.webm"));
  EXPECT_EQ(outcome, ModeOutcome::success()) << c.err.str();
  const std::string out = c.out.str();
  EXPECT_TRUE(out.starts_with("probe-engine: engine real_decode=true (decode compiled=true)\n")) << out;
  EXPECT_NE(out.find("probe-engine: duration known = "), std::string::npos) << out;
  EXPECT_NE(out.find("\n  frame 1: 320x180 pts="), std::string::npos) << out;
  EXPECT_NE(out.find("\n  frame 3: 320x180 pts="), std::string::npos) << out;
  EXPECT_EQ(out.find("\n  frame 4:"), std::string::npos) << out;
  EXPECT_NE(out.find(" DISTINCT frames; final pos="), std::string::npos) << out;
  EXPECT_NE(out.find("ms dur=Some("), std::string::npos) << out;
  EXPECT_NE(out.find("probe-engine: REAL playback through the media engine — "), std::string::npos) << out;
  EXPECT_EQ(c.err.str(), "");
}

TEST_F(EngineProbe, JunkEndsWithStatusThree) {
  // 4096 bytes of the letter j are not media. The engine errors without a single frame, so the
  // outcome and end_process both get status 3, and the duration prints as "None".
  server.route("/junk", ScriptedReply::text(std::string(4096, 'j')));
  Captured c(2s);
  int ended = -1;
  c.ctx.end_process = [&ended](int status) { ended = status; };
  vesk::media::MediaEngine engine;
  const ModeOutcome outcome = probe_engine_playback(c.ctx, engine, server.url("/junk"));
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(ended, 3);
  const std::string err = c.err.str();
  EXPECT_TRUE(err.starts_with("probe-engine: ENGINE ERROR: ")) << err;
  EXPECT_TRUE(err.ends_with(
      "probe-engine: the media engine produced NO frame (errored=true) — reported honestly, not faked.\n"))
      << err;
  EXPECT_NE(c.out.str().find("probe-engine: 0 DISTINCT frames; final pos=0ms dur=Nonems buffering="),
            std::string::npos)
      << c.out.str();
}

TEST_F(EngineProbe, NonDecodingEngineErrs) {
  Captured c(100ms);
  // The non-decoding engine reports real_decode=false, and its reason string reaches err. The URL
  // has no route, and the 100 ms limit keeps the case short.
  auto engine = vesk::media::MediaEngine::new_non_decoding("no decoder here");
  const ModeOutcome outcome = probe_engine_playback(c.ctx, engine, server.url("/none"));
  EXPECT_EQ(outcome.status, 3);
  EXPECT_TRUE(c.out.str().starts_with("probe-engine: engine real_decode=false (decode compiled=true)\n"));
  EXPECT_NE(c.err.str().find("no decoder here"), std::string::npos) << c.err.str();
}

TEST(ProbeImageUrl, OneLinePerAddress) {
  orba_test::LoopbackServer server;
  const auto png = orba_test::encode_png(40, 30, {10, 200, 30, 255});
  server.route("/a.png", orba_test::ScriptedReply::text(std::string(png.begin(), png.end())));
  server.route("/junk", orba_test::ScriptedReply::text("not a picture"));
  vesk::ImageStore store(make_image_fetch());
  const vesk::ImageFetch fetch = make_image_fetch();
  std::set<std::string, std::less<>> probed;
  std::ostringstream out;

  // The query string is dropped from the printed address, since the expected line shows the bare
  // /a.png URL.
  const std::string a = server.url("/a.png?size=2");
  probe_image_url(store, probed, "avatar", a, fetch, out);
  // The second call on the same address and the call on an empty address print nothing. The probed
  // set skips repeats, and empty addresses are skipped too. The junk line reports 13 bytes, the
  // length of "not a picture".
  probe_image_url(store, probed, "again", a, fetch, out);
  probe_image_url(store, probed, "empty", "", fetch, out);
  probe_image_url(store, probed, "junk", server.url("/junk"), fetch, out);
  probe_image_url(store, probed, "missing", server.url("/missing"), fetch, out);
  EXPECT_EQ(out.str(), "  avatar: " + std::to_string(png.size()) + " bytes, format=PNG, ImageStore.decode=OK — " +
                           server.url("/a.png") + "\n  junk: 13 bytes, format=OTHER, ImageStore.decode=FAILED — " +
                           server.url("/junk") + "\n  missing: FETCH FAILED (store.decode=false) — " +
                           server.url("/missing") + "\n");
  // The repeated call made no request, so only the two fetches of the first call reached the
  // server.
  EXPECT_EQ(server.count("/a.png"), 2u);  // the store's fetch and the direct one
}

TEST(PrewarmImageUrls, StartsEveryNonEmptyAddress) {
  orba_test::LoopbackServer server;
  const auto png = orba_test::encode_png(8, 8, {0, 0, 0, 255});
  server.route("/p.png", orba_test::ScriptedReply::text(std::string(png.begin(), png.end())));
  vesk::ImageStore store(make_image_fetch());
  // The empty address is skipped, and the duplicate of p.png is fetched once. q.png has no route,
  // so its entry ends failed.
  prewarm_image_urls(store, {server.url("/p.png"), "", server.url("/q.png"), server.url("/p.png")});
  // Waits up to 10 s for every started fetch to finish before the entries are checked.
  ASSERT_TRUE(store.block_until_idle(10s));
  EXPECT_TRUE(store.get(server.url("/p.png")).ready());
  EXPECT_TRUE(store.get(server.url("/q.png")).failed());
  EXPECT_EQ(server.count("/p.png"), 1u);
  EXPECT_EQ(server.count("/q.png"), 1u);
}

}  // namespace
}  // namespace orba
