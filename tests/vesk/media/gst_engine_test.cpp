// The GStreamer engine on clips made at test time and served by the loopback server with Range
// (one behind a 302): pictures decode, the duration is known, the position moves, seeks are
// accurate and done once the stream is ready, the end is reported; junk and local files fail,
// also where a playlist or manifest names them.
// No sound device is used: audio goes to a discarding sink.

#include <gtest/gtest.h>
#include <link.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/closed_port.h"
#include "tests/support/loopback_server.h"
#include "tests/support/paths.h"
#include "tests/support/place_fixed.h"
#include "tests/vesk/media/test_clips.h"
#include "vesk/layout/tree.h"
#include "vesk/media/engine.h"
#include "vesk/media/video_player.h"
#include "vesk/ui/instant.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace vesk::media {
namespace {

using namespace std::chrono_literals;
using orba_test::ClipKind;
using orba_test::LoopbackServer;
using orba_test::ScriptedReply;

// Runs the engine's poll every few milliseconds, keeping what it reported, until `done` or the
// limit (a bound for a test that fails, never reached by one that passes, however loaded the
// machine).
struct Watcher {
  explicit Watcher(MediaEngine& e) : engine(e) {}
  MediaEngine& engine;
  std::vector<EngineEvent> events;
  std::uint64_t pictures = 0;
  std::uint64_t seen_serial = 0;

  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (auto& e : engine.poll()) events.push_back(std::move(e));
      if (engine.picture_serial() != seen_serial) {
        seen_serial = engine.picture_serial();
        ++pictures;
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  template <class T>
  const T* find() const {
    for (const auto& e : events)
      if (const auto* v = std::get_if<T>(&e)) return v;
    return nullptr;
  }
  std::string errors() const {
    std::string s;
    for (const auto& e : events)
      if (const auto* v = std::get_if<event::Error>(&e)) s += v->message + "; ";
    return s;
  }
};

std::string as_text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Whether a shared object whose file name contains `name` is mapped in this process.
bool mapped(const char* name) {
  auto visit = [](dl_phdr_info* info, size_t, void* wanted) {
    return info->dlpi_name && std::strstr(info->dlpi_name, static_cast<const char*>(wanted)) ? 1 : 0;
  };
  return dl_iterate_phdr(visit, const_cast<char*>(name)) != 0;
}

class GstEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // No sound device: the engine must notice and discard the audio.
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    setenv("ALSA_CONFIG_PATH", "/nonexistent/alsa.conf", 1);
    if (engine.kind() != EngineKind::GStreamer) GTEST_FAIL() << "GStreamer does not run here";
  }
  LoopbackServer server;
  MediaEngine engine;
};

TEST_F(GstEngine, WebmVideoOnlyPlaysSeeksAndEnds) {
  auto clip = orba_test::make_clip({ClipKind::WebmVp8, 4, 320, 180, 25, 50});
  ASSERT_TRUE(clip) << clip.error();
  server.route("/clip.webm", ScriptedReply::text(as_text(*clip)));
  Watcher w(engine);

  engine.open(server.url("/clip.webm"));
  engine.play();
  ASSERT_TRUE(w.until([&] { return engine.current_picture() && engine.duration_ms(); })) << w.errors();
  EXPECT_EQ(engine.current_picture()->width, 320u);
  EXPECT_EQ(engine.current_picture()->height, 180u);
  EXPECT_EQ(engine.current_picture()->bytes().size(), 320u * 180 * 4);
  EXPECT_NEAR(static_cast<double>(*engine.duration_ms()), 4000, 50);
  ASSERT_TRUE(w.find<event::DurationKnown>());
  ASSERT_TRUE(w.until([&] { return engine.position_ms() >= 400; })) << w.errors();
  EXPECT_GT(w.pictures, 3u);

  // The end of a skip segment lies between key pictures (every 2 s): an accurate seek lands on
  // it, not on the key picture before it.
  engine.seek_ms(3000);
  EXPECT_EQ(engine.position_ms(), 3000u);
  const std::uint64_t before = engine.picture_serial();
  ASSERT_TRUE(w.until([&] { return engine.picture_serial() != before; })) << w.errors();
  EXPECT_GE(engine.current_picture()->pts_ms, 2999u);
  EXPECT_GE(engine.position_ms(), 3000u);

  ASSERT_TRUE(w.until([&] { return w.find<event::EndOfStream>() != nullptr; })) << w.errors();
  EXPECT_EQ(engine.position_ms(), *engine.duration_ms());
  EXPECT_FALSE(engine.is_playing());
  EXPECT_EQ(w.errors(), "");
  // The stream was read in ranges.
  bool ranged = false;
  for (const auto& r : server.requests_to("/clip.webm")) ranged |= r.header("Range").has_value();
  EXPECT_TRUE(ranged);
}

TEST_F(GstEngine, Mp4WithAudioBehindARedirectAndASeekBeforeItIsReady) {
  auto clip = orba_test::make_clip({ClipKind::Mp4H264Aac, 4, 320, 180, 25, 50});
  ASSERT_TRUE(clip) << clip.error();
  server.route("/clip.mp4", ScriptedReply::text(as_text(*clip)));
  server.route("/latest_version", ScriptedReply::redirect(302, server.url("/clip.mp4")));
  Watcher w(engine);

  engine.open(server.url("/latest_version?id=x&itag=18"));
  engine.seek_ms(2500);  // kept until the stream is ready
  EXPECT_EQ(engine.position_ms(), 2500u);
  engine.play();
  ASSERT_TRUE(w.until([&] { return engine.current_picture() != nullptr; })) << w.errors();
  EXPECT_GE(engine.current_picture()->pts_ms, 2499u);
  ASSERT_TRUE(w.until([&] { return w.find<event::EndOfStream>() != nullptr; })) << w.errors();
  EXPECT_EQ(engine.position_ms(), *engine.duration_ms());
  EXPECT_GE(server.count("/latest_version"), 1u);
  EXPECT_EQ(w.errors(), "");
}

// Paused, the picture is the one the stream stopped on: the first one after opening, the one at
// the target after a seek (a click on the timeline while paused shows where it went). While
// playing, pictures only go forward.
TEST_F(GstEngine, PausedOpenAndSeeksShowTheirPictures) {
  auto clip = orba_test::make_clip({ClipKind::WebmVp8, 4, 320, 180, 25, 50});
  ASSERT_TRUE(clip) << clip.error();
  server.route("/clip.webm", ScriptedReply::text(as_text(*clip)));
  Watcher w(engine);
  engine.open(server.url("/clip.webm"));
  ASSERT_TRUE(w.until([&] { return engine.current_picture() != nullptr; })) << "no picture while paused";
  EXPECT_EQ(engine.current_picture()->pts_ms, 0u);
  EXPECT_FALSE(engine.is_playing());

  for (std::uint64_t target : {1500u, 3000u, 200u}) {
    const std::uint64_t before = engine.picture_serial();
    engine.seek_ms(target);
    ASSERT_TRUE(w.until([&] { return engine.picture_serial() != before; })) << "no picture after a seek to " << target;
    EXPECT_GE(engine.current_picture()->pts_ms + 1, target);
    EXPECT_LT(engine.current_picture()->pts_ms, target + 80);
  }

  engine.play();
  std::uint64_t last = engine.current_picture()->pts_ms;
  std::uint64_t seen = engine.picture_serial();
  bool forward = true;
  ASSERT_TRUE(w.until([&] {
    if (engine.picture_serial() != seen) {
      seen = engine.picture_serial();
      forward = forward && engine.current_picture()->pts_ms >= last;
      last = engine.current_picture()->pts_ms;
    }
    return last >= 800;
  })) << w.errors();
  EXPECT_TRUE(forward);
  EXPECT_EQ(w.errors(), "");
}

// However the interface's polls fall around the arrival of a paused stream's picture, the
// picture is shown: here the polls come back to back (a window loop busy with something else
// polls at any moment), over several opens and seeks, so that some poll is under way whenever a
// picture arrives.
TEST_F(GstEngine, APictureIsNeverLostToAPollUnderWay) {
  auto clip = orba_test::make_clip({ClipKind::WebmVp8, 2, 160, 90, 25, 10});
  ASSERT_TRUE(clip) << clip.error();
  server.route("/clip.webm", ScriptedReply::text(as_text(*clip)));
  auto poll_until_new_picture = [&](std::uint64_t before) {
    const auto end = std::chrono::steady_clock::now() + 120s;
    std::string errors;
    while (engine.picture_serial() == before && std::chrono::steady_clock::now() < end) {
      for (const auto& e : engine.poll())
        if (const auto* err = std::get_if<event::Error>(&e)) errors += err->message + "; ";
    }
    return engine.picture_serial() != before ? "" : "no picture; errors: " + errors;
  };
  for (int round = 0; round < 8; ++round) {
    engine.open(server.url("/clip.webm"));
    ASSERT_EQ(poll_until_new_picture(engine.picture_serial()), "") << "open " << round;
    EXPECT_EQ(engine.current_picture()->pts_ms, 0u);
    for (std::uint64_t target : {1000u, 400u}) {
      engine.seek_ms(target);
      ASSERT_EQ(poll_until_new_picture(engine.picture_serial()), "") << "open " << round << ", seek to " << target;
      EXPECT_EQ(engine.current_picture()->pts_ms, target);
    }
  }
}

// A closed stream lets go of what it held (its HTTP connection and thread, its pipeline): after
// the first stream (which also starts GStreamer), closing each later one brings the process back
// to the files it had open. The server closes its side on its own threads, so each count is
// awaited rather than read once.
TEST_F(GstEngine, AClosedStreamLeavesNothingOpen) {
  auto clip = orba_test::make_clip({ClipKind::WebmVp8, 1, 160, 90, 25, 25});
  ASSERT_TRUE(clip) << clip.error();
  server.route("/clip.webm", ScriptedReply::text(as_text(*clip)));
  auto open_files = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  Watcher w(engine);
  std::size_t after_first = 0;
  for (int round = 0; round < 4; ++round) {
    engine.open(server.url("/clip.webm"));
    ASSERT_TRUE(w.until([&] { return engine.current_picture() != nullptr; })) << "round " << round << ": " << w.errors();
    engine.open("file:///closes/the/stream");  // refused: nothing new is opened
    if (round == 0) {
      after_first = open_files();
      continue;
    }
    std::size_t now = 0;
    EXPECT_TRUE(w.until([&] { return (now = open_files()) <= after_first; }))
        << "round " << round << ": " << now << " files open, " << after_first << " after the first stream";
  }
}

TEST_F(GstEngine, JunkAndLocalFilesFail) {
  server.route("/junk", ScriptedReply::text(std::string(64 * 1024, 'j')));
  Watcher w(engine);
  engine.open(server.url("/junk"));
  engine.play();
  ASSERT_TRUE(w.until([&] { return w.find<event::Error>() != nullptr; })) << "no error for a junk body";
  EXPECT_FALSE(engine.current_picture());
  EXPECT_FALSE(engine.is_playing());
  EXPECT_EQ(engine.position_ms(), 0u);

  w.events.clear();
  engine.open("file:///etc/passwd");
  engine.play();
  w.until([] { return true; });
  ASSERT_NE(w.find<event::Error>(), nullptr);
  EXPECT_EQ(w.find<event::Error>()->message, "only http and https addresses can be played, not file:");
  EXPECT_TRUE(engine.is_open());
  EXPECT_FALSE(engine.current_picture());
}

// Tells whether a file was opened or read, by anyone in this process, since the watch began.
class OpenWatch {
 public:
  explicit OpenWatch(const std::filesystem::path& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    watching_ = fd_ >= 0 && inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS) >= 0;
  }
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool watching() const { return watching_; }
  // The events are queued as the file is opened: whatever opened it before this call is told.
  bool opened() const {
    alignas(inotify_event) char events[4096];
    bool any = false;
    while (read(fd_, events, sizeof events) > 0) any = true;
    return any;
  }

 private:
  int fd_;
  bool watching_ = false;
};

// A playlist or manifest fetched over http names its segments, keys and base addresses itself:
// one that names a local file is refused wherever it is fetched (a segment in the demuxer's own
// bin, a key by a downloader outside any bin, a DASH base address), the file is never opened, and
// the stream ends with the refusal of an address of another scheme, said of the address named.
// Parts named over http are fetched and play.
TEST_F(GstEngine, APlaylistOpensNothingButHttp) {
  auto segment = orba_test::make_clip({ClipKind::TsH264, 2, 160, 90, 25, 25});
  ASSERT_TRUE(segment) << segment.error();
  orba_test::TempDir dir;
  const std::filesystem::path local_segment = dir / "secret.ts", key = dir / "secret.key", base = dir / "secret.mp4";
  for (const auto& [path, bytes] : {std::pair{local_segment, as_text(*segment)}, std::pair{key, std::string(16, 'k')},
                                    std::pair{base, as_text(*segment)}}) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  const std::string folder = "file://" + dir.path().string();
  const std::string hls_head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
  const std::string hls_tail = "#EXTINF:2.0,\nseg.ts\n#EXT-X-ENDLIST\n";
  server.route("/seg.ts", ScriptedReply::text(as_text(*segment)));
  server.route("/segment.m3u8",
               ScriptedReply::text(hls_head + "#EXTINF:2.0,\n" + folder + "/secret.ts\n#EXT-X-ENDLIST\n"));
  server.route("/key.m3u8", ScriptedReply::text(hls_head + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + folder +
                                                "/secret.key\"\n" + hls_tail));
  server.route("/base.mpd", ScriptedReply::text(R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT2S" minBufferTime="PT1S"
     profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <BaseURL>)" + folder + R"(/</BaseURL>
  <Period>
    <AdaptationSet mimeType="video/mp4" codecs="avc1.42c00d">
      <Representation id="v" bandwidth="100000" width="160" height="90">
        <BaseURL>secret.mp4</BaseURL>
        <SegmentBase indexRange="0-100"><Initialization range="0-100"/></SegmentBase>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
)"));
  server.route("/http.m3u8", ScriptedReply::text(hls_head + hls_tail));

  for (const auto& [target, file] :
       {std::pair{"/segment.m3u8", local_segment}, std::pair{"/key.m3u8", key}, std::pair{"/base.mpd", base}}) {
    SCOPED_TRACE(target);
    OpenWatch watch(file);
    ASSERT_TRUE(watch.watching());
    MediaEngine real;
    Watcher w(real);
    real.open(server.url(target));
    real.play();
    ASSERT_TRUE(w.until([&] { return w.find<event::Error>() || w.find<event::EndOfStream>(); }));
    ASSERT_NE(w.find<event::Error>(), nullptr) << "the stream played";
    EXPECT_EQ(w.errors(), "only http and https addresses can be played, not file:; ");
    EXPECT_NE(w.find<event::Error>()->detail.find(file.string()), std::string::npos) << w.find<event::Error>()->detail;
    EXPECT_FALSE(real.is_playing());
    EXPECT_GE(server.count(target), 1u);
    EXPECT_FALSE(watch.opened());
    std::ifstream(file).get();  // the watch sees an open
    EXPECT_TRUE(watch.opened());
  }

  Watcher w(engine);
  engine.open(server.url("/http.m3u8"));
  engine.play();
  ASSERT_TRUE(w.until([&] { return w.find<event::EndOfStream>() || w.find<event::Error>(); }));
  EXPECT_EQ(w.errors(), "");
  EXPECT_GT(w.pictures, 0u);
  EXPECT_GE(server.count("/seg.ts"), 1u);
}

// A failure says what failed in plain words, and what else is known of it as the detail
// (GStreamer's own text, the HTTP status the server sent): a bare "Found" does not say that the
// server's redirect could not be followed. The cause named is the one met: a redirect loop, a
// server that never answers, one that resets the connection and a closed port each read as
// themselves, not as a stream that could not be decoded, and a code of the HTTP source that
// stands in for an answer is never shown as an HTTP status.
TEST_F(GstEngine, FailuresSayWhatFailedInPlainWords) {
  server.route("/moved", ScriptedReply::text("", 302));  // a redirect that names no address
  server.route("/forbidden", ScriptedReply::text("", 403));
  server.route("/junk", ScriptedReply::text(std::string(64 * 1024, 'j')));
  // Each answer sends the request on to the next address, for ever.
  server.route_handler("/loop", [](const orba_test::RecordedRequest& r) {
    const auto n = r.target.find('=') == std::string::npos ? 0 : std::stoi(r.target.substr(r.target.find('=') + 1));
    return ScriptedReply::redirect(302, "/loop?hop=" + std::to_string(n + 1));
  });
  ScriptedReply silent;
  silent.stall = true;
  server.route("/silent", silent);
  ScriptedReply reset;
  reset.reset = true;
  server.route("/reset", reset);
  const std::string closed = "http://127.0.0.1:" + std::to_string(orba_test::closed_port()) + "/clip.webm";
  const struct {
    std::string url;
    std::string_view words;
    std::string_view detail;  // in the detail
    bool http_status;         // whether the detail names an HTTP status
  } cases[] = {
      {server.url("/moved"), kRedirectNotFollowed, "Found, HTTP 302", true},
      {server.url("/forbidden"), kStreamRefused, "Forbidden, HTTP 403", true},
      {server.url("/junk"), kStreamUndecodable, "", false},
      {server.url("/loop"), kTooManyRedirects, "", false},
      {server.url("/silent"), kNoAnswerInTime, "no answer within 1 s", false},
      {server.url("/reset"), kConnectionClosed, "", false},
      {closed, kConnectionRefused, "Connection refused", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    MediaEngine real;
    real.set_answer_limit(1s);
    VideoPlayer player = VideoPlayer().with_engine(std::move(real));
    vesk_ui::State state;
    vesk_ui::SyncCtx ctx;
    player.open(c.url);
    player.play();
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (player.playback_status() != PlaybackStatus::Failed && std::chrono::steady_clock::now() < end) {
      player.sync(state, ctx);
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(player.playback_status(), PlaybackStatus::Failed);
    EXPECT_EQ(player.error_message(), c.words);
    EXPECT_NE(player.error_detail().find(c.detail), std::string::npos) << player.error_detail();
    EXPECT_EQ(player.error_detail().find("HTTP") != std::string::npos, c.http_status) << player.error_detail();
    EXPECT_EQ(player.error_detail().find("Internal data stream error"), std::string::npos) << player.error_detail();
    const std::string said = player.accessibility()->description.value_or("");
    EXPECT_TRUE(said.starts_with("Playback failed: " + std::string(c.words))) << said;
  }
  EXPECT_GT(server.count("/loop"), 10u);
}

// Unless told otherwise, the engine gives a stream's server 15 s to answer (the test above, like
// every other, sets its own limit). The stall limit is moved out of the way, so that on a slow
// machine only the answer limit can end the wait.
TEST_F(GstEngine, AServerIsGivenFifteenSecondsToAnswer) {
  ScriptedReply silent;
  silent.stall = true;
  server.route("/silent", silent);
  engine.set_stall_limit(std::chrono::minutes(10));
  VideoPlayer player = VideoPlayer().with_engine(std::move(engine));
  vesk_ui::State state;
  vesk_ui::SyncCtx ctx;
  player.open(server.url("/silent"));
  player.play();
  const auto end = std::chrono::steady_clock::now() + 300s;
  while (player.playback_status() != PlaybackStatus::Failed && std::chrono::steady_clock::now() < end) {
    player.sync(state, ctx);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(player.playback_status(), PlaybackStatus::Failed);
  EXPECT_EQ(player.error_message(), kNoAnswerInTime);
  EXPECT_NE(player.error_detail().find("no answer within 15 s"), std::string::npos) << player.error_detail();
}

TEST_F(GstEngine, PlayerStatusFollowsTheRealEngine) {
  auto clip = orba_test::make_clip({ClipKind::WebmVp8, 2, 160, 90, 25, 25});
  ASSERT_TRUE(clip) << clip.error();
  server.route("/short.webm", ScriptedReply::text(as_text(*clip)));
  VideoPlayer player = VideoPlayer().with_engine(std::move(engine));
  vesk_ui::State state;
  vesk_ui::SyncCtx ctx;
  player.open(server.url("/short.webm"));
  player.play();
  EXPECT_TRUE(player.needs_animation_frame());
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (!player.playback_status() && std::chrono::steady_clock::now() < end) {
    player.sync(state, ctx);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(player.playback_status(), PlaybackStatus::Playing);
  player.pause();
  EXPECT_EQ(player.playback_status(), PlaybackStatus::Paused);
  player.mark_drawn();
  EXPECT_FALSE(player.needs_animation_frame());
}

// A stream that breaks after its first picture (here the server goes away before a seek needs
// more of it) keeps the picture, dimmed, and offers nothing that plays or seeks any more: what
// failed is the host's to write over it.
TEST_F(GstEngine, AFailureAfterAPictureKeepsItDimmedWithoutControls) {
  auto clip = orba_test::make_clip({ClipKind::WebmVp8, 4, 320, 180, 25, 50});
  ASSERT_TRUE(clip) << clip.error();
  ScriptedReply reply = ScriptedReply::text(as_text(*clip));
  reply.cut_after = clip->size() / 4;
  server.route("/clip.webm", reply);
  VideoPlayer player = VideoPlayer().with_engine(std::move(engine));
  layout::Tree tree;
  orba_test::place_fixed(player, tree, 640, 360);
  vesk_ui::State state;
  vesk_ui::SyncCtx ctx;
  auto sync_until = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      player.sync(state, ctx);
      std::this_thread::sleep_for(5ms);
    }
    return done();
  };
  player.open(server.url("/clip.webm"));
  ASSERT_TRUE(sync_until([&] { return player.engine()->current_picture() != nullptr; }));
  EXPECT_TRUE(player.can_play());
  server.stop();
  player.seek_to_ms(3500);
  ASSERT_TRUE(sync_until([&] { return player.playback_status() == PlaybackStatus::Failed; }));
  ASSERT_TRUE(player.engine()->current_picture());
  EXPECT_FALSE(player.can_play());

  vesk_ui::Scene scene;
  vesk_ui::TextRenderer text;
  player.draw(scene, vesk_ui::Theme::dark(), text, state, {});
  bool picture = false, dimmed = false, any_text = false;
  for (const auto& c : scene.commands()) {
    picture = picture || std::holds_alternative<vesk_ui::cmd::DrawImage>(c);
    any_text = any_text || std::holds_alternative<vesk_ui::cmd::Text>(c);
    if (const auto* fill = std::get_if<vesk_ui::cmd::Fill>(&c); fill && picture) {
      const auto* colour = std::get_if<vesk::Color>(&fill->brush);
      const auto* rect = std::get_if<vesk_ui::Rect>(&fill->shape);
      dimmed = dimmed || (colour && rect && *rect == player.bounds() && colour->a > 0 && colour->a < 1);
    }
  }
  EXPECT_TRUE(picture);
  EXPECT_TRUE(dimmed);
  EXPECT_FALSE(any_text) << "neither the time nor a line of its own";

  // Play, the play button's place and the timeline do nothing; the click is the player's.
  const auto g = player.geometry();
  for (const vesk_ui::Point p : {g.play_button.center(), g.timeline.center(), g.video.center()}) {
    vesk_ui::Event down{vesk_ui::ev::PointerDown{p.x, p.y}, {}, false};
    player.handle_event(down, {});
    EXPECT_TRUE(down.handled);
  }
  player.toggle_play();
  EXPECT_FALSE(player.is_playing());
  EXPECT_EQ(player.playback_status(), PlaybackStatus::Failed);
  EXPECT_FALSE(player.perform_action(vesk_ui::AccessAction::Click, {}, {}));
}

// A stream that trickles one byte every half second never brings a picture. The player does not
// poll for it: it asks for no frames while it waits, the engine wakes the window when it has
// news, and the stall deadline (on a clock the test moves) ends the wait with an error. A seek
// starts the wait again.
TEST_F(GstEngine, AStalledStreamEndsAtItsLimitWithoutBeingPolled) {
  auto clip = orba_test::make_clip({ClipKind::WebmVp8, 2, 160, 90, 25, 25});
  ASSERT_TRUE(clip) << clip.error();
  ScriptedReply trickle = ScriptedReply::text(as_text(*clip));
  trickle.trickle_bytes = 1;
  trickle.trickle_interval = 500ms;
  server.route("/trickle.webm", trickle);
  vesk::ManualClock clock;
  engine.set_stall_limit(20s, clock);
  VideoPlayer player = VideoPlayer().with_engine(std::move(engine));
  vesk_ui::State state;
  vesk_ui::SyncCtx ctx;
  player.open(server.url("/trickle.webm"));
  player.play();
  const auto opened = clock.now();
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  while (server.requests().empty() && std::chrono::steady_clock::now() < give_up) {
    player.sync(state, ctx);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(server.requests().empty());
  // The request is out and nothing can come of it for a long while: the player waits without
  // asking for frames, until the stall deadline.
  player.sync(state, ctx);
  player.mark_drawn();
  EXPECT_FALSE(player.playback_status());
  EXPECT_FALSE(player.needs_animation_frame());
  EXPECT_EQ(player.next_wake_deadline(), vesk_ui::to_instant(opened + 20s));

  clock.advance(15s);
  player.seek_to_ms(500);  // the wait starts again from here
  clock.advance(10s);
  player.sync(state, ctx);
  EXPECT_FALSE(player.playback_status());
  EXPECT_EQ(player.next_wake_deadline(), vesk_ui::to_instant(opened + 35s));

  clock.advance(10s);
  player.sync(state, ctx);
  EXPECT_EQ(player.playback_status(), PlaybackStatus::Failed);
  EXPECT_EQ(player.error_message(), kStreamStalled);
  EXPECT_EQ(player.error_detail(), "no picture within 20 s");
  EXPECT_FALSE(player.is_playing());
  EXPECT_FALSE(player.next_wake_deadline());
  player.mark_drawn();
  EXPECT_FALSE(player.needs_animation_frame());

  // Stopping a stream whose read waits crashed the process now and then when the HTTP source ran
  // on libsoup 3; it runs on libsoup 2.
  EXPECT_TRUE(mapped("libsoup-2.4"));
  EXPECT_FALSE(mapped("libsoup-3.0"));
}

// A stream that brings its picture settles the wait, and the engine woke the window for it.
TEST_F(GstEngine, APictureSettlesTheWaitAndWakesTheWindow) {
  auto clip = orba_test::make_clip({ClipKind::WebmVp8, 2, 160, 90, 25, 25});
  ASSERT_TRUE(clip) << clip.error();
  server.route("/clip.webm", ScriptedReply::text(as_text(*clip)));
  vesk::ManualClock clock;
  engine.set_stall_limit(20s, clock);
  engine.open(server.url("/clip.webm"));
  ASSERT_TRUE(engine.stall_deadline());
  // Nothing polls until the engine says there is something to read.
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (engine.wake_handle().wakes() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  EXPECT_GT(engine.wake_handle().wakes(), 0u);
  Watcher w(engine);
  ASSERT_TRUE(w.until([&] { return engine.current_picture() != nullptr; })) << w.errors();
  EXPECT_FALSE(engine.stall_deadline());
  clock.advance(1h);
  w.until([] { return true; });
  EXPECT_EQ(w.find<event::Error>(), nullptr) << w.errors();
}

}  // namespace
}  // namespace vesk::media
