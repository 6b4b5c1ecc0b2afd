// A sound output whose opening never comes back (the stuck sink, which the automatic sink tries
// first): the stream is set up all the same, without sound and saying so, and its pictures keep
// coming while the look for the output still waits; a later stream waits for nothing, and no
// second look is stuck beside the first. The test lets the sink go after a minute at most, so
// that a program that waits for it ends (and fails).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/support/loopback_server.h"
#include "tests/vesk/media/stuck_sound_sink.h"
#include "tests/vesk/media/test_clips.h"
#include "vesk/media/engine.h"
#include "vesk/media/video_player.h"

namespace vesk::media {
namespace {

using namespace std::chrono_literals;

// Lets the stuck sink go when the test ends, or after a minute.
class Releaser {
 public:
  Releaser()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          done_.wait_for(lock, 60s, [this] { return finished_; });
          orba_test::release_stuck_sound_sinks();
        }) {}
  ~Releaser() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

TEST(StuckSoundOutput, TheStreamPlaysWithoutSoundWhileTheLookForItWaits) {
  MediaEngine first;
  ASSERT_EQ(first.kind(), EngineKind::GStreamer);  // GStreamer has started
  orba_test::register_stuck_sound_sink();
  const Releaser releaser;
  auto clip = orba_test::make_clip({orba_test::ClipKind::Mp4H264Aac, 4, 320, 180, 25, 50});
  ASSERT_TRUE(clip) << clip.error();
  orba_test::LoopbackServer server;
  server.route("/clip.mp4", orba_test::ScriptedReply::text(std::string(clip->begin(), clip->end())));

  for (const char* round : {"first stream", "later stream"}) {
    SCOPED_TRACE(round);
    VideoPlayer player = VideoPlayer().with_engine(round == std::string("first stream") ? std::move(first)
                                                                                        : MediaEngine());
    vesk_ui::State state;
    vesk_ui::SyncCtx ctx;
    player.open(server.url("/clip.mp4"));
    player.play();
    // Pictures come, one after another, while the sink still waits in its opening.
    int pictures = 0, while_stuck = 0;
    std::uint64_t seen = 0;
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (pictures < 5 && player.playback_status() != PlaybackStatus::Failed &&
           std::chrono::steady_clock::now() < give_up) {
      player.sync(state, ctx);
      if (player.host_counter() != seen) {
        seen = player.host_counter();
        ++pictures;
        if (orba_test::stuck_sound_sink_openings() == 1) ++while_stuck;
      }
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(pictures, 5) << player.error_message() << " " << player.error_detail();
    EXPECT_EQ(while_stuck, pictures) << "pictures came only once the sound output's opening had given up";
    EXPECT_EQ(player.sound_note(), kSoundOutputSilent);
    EXPECT_TRUE(player.is_playing());
  }
}

}  // namespace
}  // namespace vesk::media
