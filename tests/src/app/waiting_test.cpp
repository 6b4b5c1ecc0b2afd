// While the application waits on others (a picture that is slow to come, a stream address the
// worker is still looking for) the frame loop runs no frame; what arrives is still shown without
// any input: a finished picture wakes the loop, and the worker's answer is read at an idle tick.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "tests/src/app/root_fixture.h"
#include "vesk/media/image_store.h"

namespace orba_test {
namespace {

using namespace std::chrono_literals;
using orba::Route;

// Holds every picture fetch until opened; then each fails (a finished picture all the same).
class Gate {
 public:
  vesk::ImageFetch fetch() {
    return [this](const std::string&, std::stop_token stop) -> std::optional<vesk::ImageBytes> {
      std::unique_lock lock(mutex_);
      std::condition_variable_any& cv = cv_;
      cv.wait(lock, stop, [this] { return open_; });
      return std::nullopt;
    };
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool open_ = false;
};

// Steps the loop through `span` of its clock at the animation interval; answers the frames run.
std::uint64_t frames_over(Rooted& r, World& world, std::chrono::milliseconds span) {
  const auto before = r.loop.stats().frames;
  for (auto t = 0ms; t < span; t += vesk_ui::FrameLoop::kAnimationInterval) {
    world.clock.advance(vesk_ui::FrameLoop::kAnimationInterval);
    r.loop.step();
  }
  return r.loop.stats().frames - before;
}

TEST(Waiting, PicturesOnTheWayRunNoFramesAndAreShownWhenTheyCome) {
  World world;
  Gate gate;
  auto store = std::make_shared<vesk::ImageStore>(gate.fetch());
  orba::AppModel model = small_model();
  for (orba::Video& v : model.videos) v.thumbnail_url = "http://127.0.0.1:9/" + v.id + ".jpg";
  Rooted r(world, orba::with_image_store(world.offline_with(std::move(model)), store));
  r.loop.run_frame();
  ASSERT_GT(store->pending(), 0u);

  EXPECT_FALSE(r.app->needs_animation_frame());
  EXPECT_EQ(frames_over(r, world, 2s), 0u) << "frames drawn while the pictures are on their way";

  gate.open();
  ASSERT_TRUE(store->block_until_idle(30s));
  // No input: the finished pictures woke the loop.
  EXPECT_EQ(frames_over(r, world, vesk_ui::FrameLoop::kAnimationInterval), 1u);
  EXPECT_EQ(frames_over(r, world, 2s), 0u);
}

TEST(Waiting, AStreamBeingFoundRunsNoFramesAndPlaysWhenItIsFound) {
  const struct {
    const char* name;
    std::optional<orba::WorkerEvent> answer;
  } cases[] = {
      {"found", orba::WorkerEvent{orba::WorkerEvent::Stream{"v1", "http://127.0.0.1:9/v1", "720p", true}}},
      // The worker found none and said so in a note: nothing more will come for this page.
      {"none found", orba::WorkerEvent{orba::WorkerEvent::Note{"could not resolve a playable stream"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    Rooted r(world, orba::with_model(world.live(), small_model()));
    r.run(orba::AppAction::OpenVideo{"v1"});
    ASSERT_TRUE(world.probe.wait_started());
    r.loop.run_frame();
    ASSERT_EQ(r.app->playback().requested_stream(), "v1");
    frames_over(r, world, 500ms);  // what opening the page set off settles

    EXPECT_FALSE(r.app->needs_animation_frame());
    EXPECT_EQ(frames_over(r, world, 2s), 0u) << "frames drawn while the stream is being found";

    ASSERT_TRUE(world.probe.send(*c.answer));
    const auto frames = frames_over(r, world, vesk_ui::FrameLoop::kIdleSyncInterval);
    if (std::holds_alternative<orba::WorkerEvent::Stream>(c.answer->value)) {
      EXPECT_EQ(r.app->playback().loaded_stream(), "v1");
      EXPECT_TRUE(r.app->playback().player()->borrow()->is_playing());
      EXPECT_GE(frames, 1u) << "the found stream is shown without input";
    } else {
      EXPECT_EQ(frames_over(r, world, 2s), 0u) << "frames drawn after no stream was found";
    }
  }
}

}  // namespace
}  // namespace orba_test
