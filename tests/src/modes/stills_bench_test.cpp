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

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new orba_test::PrivateHome);

struct Shot {
  ModeContext ctx;
  std::ostringstream out;
  explicit Shot(std::optional<std::string> theme) {
    ctx.out = &out;
    ctx.env = [theme](std::string_view name) -> std::optional<std::string> {
      if (name == "VESK_SHOTS_THEME") return theme;
      return std::nullopt;
    };
  }
};

vesk_ui::RgbaImage take(const std::optional<std::string>& theme, const fs::path& path) {
  Shot shot(theme);
  OrbaApp app = with_window_size(OrbaApp::create(), kShotWidth, kShotHeight);
  const auto written = write_shot_png(app, path, shot.ctx);
  EXPECT_TRUE(written) << written.error();
  EXPECT_EQ(shot.out.str(), "orba: wrote shot to " + path.string() + "\n");
  return orba_test::read_png_file(path);
}

TEST(Stills, SampleAppInEveryTheme) {
  orba_test::TempDir temp;
  const char* keep = std::getenv("ORBA_STILLS_DIR");
  const fs::path dir = keep ? fs::path(keep) / "sample" : temp.path();
  // Folders that do not exist yet are made.
  const auto dark = take(std::nullopt, dir / "a" / "b" / "dark.png");
  ASSERT_EQ(dark.width, 1280u);
  ASSERT_EQ(dark.height, 860u);
  ASSERT_EQ(dark.pixels.size(), 1280u * 860u * 4u);
  const auto light = take("light", dir / "light.png");
  const auto contrast = take("high-contrast", dir / "contrast.png");
  const auto upper = take("LIGHT", dir / "upper.png");
  EXPECT_EQ(upper.pixels, dark.pixels);  // only the exact name counts
  EXPECT_NE(light.pixels, dark.pixels);
  EXPECT_NE(contrast.pixels, dark.pixels);
  EXPECT_NE(contrast.pixels, light.pixels);
  const auto bg = vesk_ui::Theme::dark().background;
  EXPECT_EQ(dark.at(1279, 859), (std::array<std::uint8_t, 4>{bg.r8(), bg.g8(), bg.b8(), 255}));
  const auto lbg = vesk_ui::Theme::light().background;
  EXPECT_EQ(light.at(1279, 859), (std::array<std::uint8_t, 4>{lbg.r8(), lbg.g8(), lbg.b8(), 255}));
}

TEST(Stills, AWriteThatFailsIsAnError) {
  orba_test::TempDir dir;
  { std::ofstream(dir / "file") << "x"; }
  Shot shot(std::nullopt);
  OrbaApp app = OrbaApp::create();
  const auto written = write_shot_png(app, dir / "file" / "still.png", shot.ctx);
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
  EXPECT_EQ(shot.out.str(), "");
}

TEST(ScrollBench, OneEntryPerFrameInEveryPhase) {
  for (const auto& [watch, loaded] : {std::pair{false, false}, {true, false}, {true, true}}) {
    auto phases = run_scroll_bench({watch, loaded, 1280, 900, 5}, true);
    ASSERT_TRUE(phases) << phases.error();
    EXPECT_EQ(phases->sync.size(), 5u);
    EXPECT_EQ(phases->compute.size(), 5u);
    EXPECT_EQ(phases->apply.size(), 5u);
    EXPECT_EQ(phases->draw.size(), 5u);
  }
  auto none = run_scroll_bench({false, false, 1280, 900, 0}, false);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->sync.empty());
  EXPECT_FALSE(none->fast_path_seen);
}

}  // namespace
}  // namespace orba
