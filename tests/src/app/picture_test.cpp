// The real root in the real frame loop, scrolled and hovered frame by frame, each frame painted
// onto a picture that keeps the last one (only what changed, a scrolled page's pixels moved) as
// the window paints: every such picture must equal a whole paint of the same frame, byte for
// byte. Steps the page cannot take (past its end, or on a page that does not scroll) paint and
// show nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/app/app.h"
#include "src/backend/sample.h"
#include "src/modes/bench_scroll.h"
#include "vesk/core/clock.h"
#include "vesk/ui/event.h"
#include "vesk/ui/frame_loop.h"
#include "vesk/ui/toolkit.h"

namespace orba {
namespace {

// One frame's input: a wheel step (lines, towards the end), or the pointer moved to a point.
struct Step {
  double wheel = 0;
  std::optional<vesk_ui::Point> pointer;
};

std::vector<Step> wheel_steps(double lines, int count) { return std::vector<Step>(count, Step{lines, {}}); }

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Wheel steps of -2 to 4 lines with the pointer moved now and then, the same for every run.
std::vector<Step> mixed_steps(int count, std::uint32_t seed) {
  std::vector<Step> steps;
  const auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  for (int i = 0; i < count; ++i) {
    if (next(4) == 0) {
      steps.push_back({0, vesk_ui::Point{static_cast<double>(next(1000)), static_cast<double>(next(700))}});
    } else {
      steps.push_back({static_cast<double>(next(7) - 2), {}});
    }
  }
  return steps;
}

AppModel on(AppModel model, Route route) {
  model.route = std::move(route);
  return model;
}

struct PictureCase {
  const char* name;
  AppModel model;
  float width, height;
  double scale;
  std::vector<Step> steps;
};

struct Ran {
  std::vector<vesk_ui::PresentReport> reports;  // one per step
  std::optional<std::size_t> first_unlike;      // the first step whose picture is not a whole paint's
};

vesk_ui::Event event_of(const Step& step, const PictureCase& c) {
  vesk_ui::Event e;
  if (step.pointer) {
    e.data = vesk_ui::ev::PointerMove{step.pointer->x * c.scale, step.pointer->y * c.scale};
  } else {
    e.data = vesk_ui::ev::Wheel{0, step.wheel, c.width / 2.0 * c.scale, c.height / 2.0 * c.scale};
  }
  return e;
}

// The picture's colours (the byte beside them is not shown).
bool same_colours(const vesk_ui::RgbaImage& a, const vesk_ui::RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return false;
  for (std::size_t k = 0; k < a.pixels.size(); k += 4) {
    if (a.pixels[k] != b.pixels[k] || a.pixels[k + 1] != b.pixels[k + 1] || a.pixels[k + 2] != b.pixels[k + 2]) {
      return false;
    }
  }
  return true;
}

class Picture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& toolkit = vesk_ui::window_toolkit();
    if (!toolkit) GTEST_SKIP() << "no window module: " << toolkit.error();
  }

  static Ran run(const PictureCase& c) {
    vesk::ManualClock clock;
    auto app = std::make_unique<OrbaApp>(with_model(with_window_size(OrbaApp::create(), c.width, c.height), c.model));
    vesk_ui::FrameLoop loop(std::move(app), clock);
    loop.set_viewport(c.width, c.height, c.scale);
    const auto w = static_cast<std::uint32_t>(c.width * c.scale), h = static_cast<std::uint32_t>(c.height * c.scale);
    vesk_ui::WindowToolkit& toolkit = **vesk_ui::window_toolkit();
    const auto kept = toolkit.frame_picture(w, h);
    loop.run_frame();
    kept->paint(loop.scene(), loop.theme().background, c.scale);
    Ran ran;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      loop.dispatch(event_of(c.steps[i], c));
      clock.advance(vesk_ui::FrameLoop::kAnimationInterval);
      loop.run_frame();
      ran.reports.push_back(kept->paint(loop.scene(), loop.theme().background, c.scale));
      const auto whole = toolkit.frame_picture(w, h);
      whole->paint(loop.scene(), loop.theme().background, c.scale);
      if (!ran.first_unlike && !same_colours(kept->pixels(), whole->pixels())) ran.first_unlike = i;
    }
    return ran;
  }
};

TEST_F(Picture, ScrolledAndHoveredFramesEqualWholePaints) {
  const AppModel home = bench_home_model(sample_catalogue());
  const AppModel settings = on(sample_catalogue(), Route::Settings{});
  const AppModel watch = bench_watch_model(sample_catalogue());
  // `moves`: the scale lets the page's pixels be moved (a power of two).
  struct Case {
    PictureCase c;
    bool moves;
  };
  const std::vector<Case> cases = {
      {{"home", home, 1280, 800, 1.0, wheel_steps(3, 8) + wheel_steps(-1, 3) + wheel_steps(3, 60) + wheel_steps(-3, 4)},
       true},
      {{"home, hovered between steps", home, 1280, 800, 1.0,
        wheel_steps(3, 2) + std::vector<Step>{{0, vesk_ui::Point{300, 300}}} + wheel_steps(3, 2) +
            std::vector<Step>{{0, vesk_ui::Point{700, 500}}, {0, vesk_ui::Point{1000, 200}}} + wheel_steps(-2, 3)},
       true},
      {{"home, narrow", home, 700, 700, 1.0, mixed_steps(60, 7)}, true},
      {{"settings", settings, 1100, 700, 1.0, mixed_steps(60, 11)}, true},
      {{"watch with comments", watch, 1100, 700, 1.0, mixed_steps(60, 13)}, true},
      {{"home at scale 2", home, 900, 600, 2.0, mixed_steps(20, 17)}, true},
      // Thumbnails the view's edge cuts while they move: their circles and corners come out a
      // shade different from the same shapes uncut.
      {{"home at scale 2, cut thumbnails", home, 800, 700, 2.0, mixed_steps(12, 26)}, true},
      // Moved by a scale that rounds, a stroked icon can come out a shade different: no move.
      {{"watch at scale 1.25", watch, 700, 700, 1.25, mixed_steps(40, 31)}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c.name);
    const Ran ran = run(k.c);
    EXPECT_FALSE(ran.first_unlike) << "step " << ran.first_unlike.value_or(0) << " differs from a whole paint";
    std::int64_t moved = 0;
    for (const auto& r : ran.reports) {
      EXPECT_FALSE(r.whole);
      moved += r.moved_pixels;
    }
    EXPECT_EQ(moved > 0, k.moves);
  }
}

TEST_F(Picture, AStepThatChangesNothingPaintsAndShowsNothing) {
  const std::vector<PictureCase> cases = {
      {"a page that cannot scroll", on(sample_catalogue(), Route::Queue{}), 1280, 800, 1.0, wheel_steps(3, 4)},
      {"past the end of the page", bench_home_model(sample_catalogue()), 1280, 800, 1.0,
       wheel_steps(-3, 3) + wheel_steps(30, 20)},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran ran = run(c);
    ASSERT_GE(ran.reports.size(), 3u);
    EXPECT_FALSE(ran.first_unlike);
    // The last steps of each go nowhere.
    for (std::size_t i = ran.reports.size() - 3; i < ran.reports.size(); ++i) {
      EXPECT_EQ(ran.reports[i].painted_pixels, 0) << "step " << i;
      EXPECT_EQ(ran.reports[i].moved_pixels, 0) << "step " << i;
      EXPECT_EQ(ran.reports[i].shown_pixels, 0) << "step " << i;
    }
  }
}

}  // namespace
}  // namespace orba
