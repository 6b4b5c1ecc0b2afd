// Offscreen stills of the sample application (size, themes, a write that fails) and the scroll
// bench's phase lists. ORBA_STILLS_DIR=folder keeps the stills (sample/) to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "src/app/app.h"
#include "src/modes/bench_scroll.h"
#include "src/modes/shots.h"
#include "tests/src/modes/private_home.h"
#include "tests/support/png_file.h"

namespace orba {
namespace {

namespace fs = std::filesystem;

// The variable only makes the registration run during static initialisation, before any test.
// gtest owns the PrivateHome it is given.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new orba_test::PrivateHome);

// A Shot bundles a ModeContext that writes into its own stream and whose environment answers only
// VESK_SHOTS_THEME.
struct Shot {
  ModeContext ctx;
  std::ostringstream out;
  explicit Shot(std::optional<std::string> theme) {
    // ctx.out points into this same object, so a Shot must stay where it was built.
    ctx.out = &out;
    // The theme is captured by value, so the environment function does not depend on the
    // constructor's argument staying alive.
    ctx.env = [theme](std::string_view name) -> std::optional<std::string> {
      if (name == "VESK_SHOTS_THEME") return theme;
      return std::nullopt;
    };
  }
};

vesk_ui::RgbaImage take(const std::optional<std::string>& theme, const fs::path& path) {
  Shot shot(theme);
  // The window is set to the shot size before writing, which is where the 1280×860 checked below
  // comes from.
  OrbaApp app = with_window_size(OrbaApp::create(), kShotWidth, kShotHeight);
  const auto written = write_shot_png(app, path, shot.ctx);
  // gtest builds the streamed error() text only when the expectation fails, so a successful write
  // never touches error().
  EXPECT_TRUE(written) << written.error();
  EXPECT_EQ(shot.out.str(), "orba: wrote shot to " + path.string() + "\n");
  // The still is read back from disk, so the test checks what was actually written.
  return orba_test::read_png_file(path);
}

TEST(Stills, SampleAppInEveryTheme) {
  orba_test::TempDir temp;
  const char* keep = std::getenv("ORBA_STILLS_DIR");
  // With ORBA_STILLS_DIR set, the stills go under its sample/ folder and are kept; otherwise they
  // go in the temporary folder.
  const fs::path dir = keep ? fs::path(keep) / "sample" : temp.path();
  // Folders that do not exist yet are made.
  const auto dark = take(std::nullopt, dir / "a" / "b" / "dark.png");
  ASSERT_EQ(dark.width, 1280u);
  ASSERT_EQ(dark.height, 860u);
  // The image has four bytes per pixel: 1280 × 860 × 4 = 4 403 200.
  ASSERT_EQ(dark.pixels.size(), 1280u * 860u * 4u);
  const auto light = take("light", dir / "light.png");
  const auto contrast = take("high-contrast", dir / "contrast.png");
  // "LIGHT" is not the exact theme name, so it falls back to the same picture as no theme.
  const auto upper = take("LIGHT", dir / "upper.png");
  EXPECT_EQ(upper.pixels, dark.pixels);  // only the exact name counts
  EXPECT_NE(light.pixels, dark.pixels);
  EXPECT_NE(contrast.pixels, dark.pixels);
  EXPECT_NE(contrast.pixels, light.pixels);
  const auto bg = vesk_ui::Theme::dark().background;
  // The bottom-right corner is plain background: the theme colour with full alpha.
  EXPECT_EQ(dark.at(1279, 859), (std::array<std::uint8_t, 4>{bg.r8(), bg.g8(), bg.b8(), 255}));
  const auto lbg = vesk_ui::Theme::light().background;
  EXPECT_EQ(light.at(1279, 859), (std::array<std::uint8_t, 4>{lbg.r8(), lbg.g8(), lbg.b8(), 255}));
}

TEST(Stills, AWriteThatFailsIsAnError) {
  orba_test::TempDir dir;
  { std::ofstream(dir / "file") << "x"; }
  Shot shot(std::nullopt);
  OrbaApp app = OrbaApp::create();
  // A path through a regular file cannot be created, so the write must fail, and no success line
  // may be printed.
  const auto written = write_shot_png(app, dir / "file" / "still.png", shot.ctx);
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_EQ(shot.out.str(), "");
}

TEST(ScrollBench, OneEntryPerFrameInEveryPhase) {
  // Each of the three watch/loaded combinations runs five frames, and every phase list must hold
  // exactly one entry per frame.
  for (const auto& [watch, loaded] : {std::pair{false, false}, {true, false}, {true, true}}) {
    auto phases = run_scroll_bench({watch, loaded, 1280, 900, 5}, true);
    ASSERT_TRUE(phases) << phases.error();
    for (const auto* list : {&phases->event, &phases->sync, &phases->compute, &phases->apply, &phases->draw,
                             &phases->present, &phases->cpu}) {
      EXPECT_EQ(list->size(), 5u);
    }
  }
  // A zero-frame run still succeeds, with empty lists and no fast path seen.
  auto none = run_scroll_bench({false, false, 1280, 900, 0}, false);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->sync.empty());
  EXPECT_FALSE(none->fast_path_seen);
}

// Every frame paints and shows the page's new place: past its end the steps turn back.
TEST(ScrollBench, EveryFramePresentsAScrolledPage) {
  // Ninety frames scroll far enough that the steps pass the page's end and turn back.
  auto phases = run_scroll_bench({false, false, 1280, 900, 90}, false);
  ASSERT_TRUE(phases) << phases.error();
  EXPECT_TRUE(phases->fast_path_seen);
  EXPECT_EQ(phases->showed_nothing, 0u);
  EXPECT_GT(phases->moved_pixels, 0u);
  EXPECT_GT(phases->painted_pixels, 0u);
  // What is shown covers at least what was painted.
  EXPECT_GE(phases->shown_pixels, phases->painted_pixels);
}

// The re-solve run's layout computation works the whole tree out again: every measure is asked
// anew, where a computation over kept answers asks none.
TEST(ScrollBench, DroppedCachesAreSolvedAgain) {
  // The tree is a root over one row of three measured leaves, and measured counts every call to
  // the measure function.
  layout::Tree tree;
  int measured = 0;
  const auto measure = [&measured](layout::KnownSize, layout::Size<layout::AvailableSpace>) {
    ++measured;
    // Each leaf always measures 40×20, whatever space it is offered.
    return layout::Size<float>{40, 20};
  };
  std::vector<layout::NodeId> leaves;
  for (int i = 0; i < 3; ++i) leaves.push_back(tree.new_leaf_with_measure(layout::Style{}, measure));
  const auto row = tree.new_with_children(layout::Style{}, leaves);
  ASSERT_TRUE(row);
  // The span wraps the single row id as the root's only child.
  const auto root = tree.new_with_children(layout::Style{}, std::span<const layout::NodeId>(&*row, 1));
  ASSERT_TRUE(root);
  const layout::Size<layout::AvailableSpace> space{layout::AvailableSpace::definite(400),
                                                    layout::AvailableSpace::definite(300)};
  ASSERT_TRUE(tree.compute_layout(*root, space));
  const int first = measured;
  ASSERT_GT(first, 0);
  ASSERT_TRUE(tree.compute_layout(*root, space));
  // A second layout in the same space reuses its cached answers and calls no measure.
  EXPECT_EQ(measured, first);  // kept answers
  drop_layout_caches(tree, *root);
  ASSERT_TRUE(tree.compute_layout(*root, space));
  // After the caches are dropped, the layout measures at least as many times as the first run did.
  EXPECT_GE(measured, 2 * first);
}

}  // namespace
}  // namespace orba
