// The launch description on a real window under a private X server: "--route home" through the
// launcher's launch factory, one frame written out by the test hook. ORBA_STILLS_DIR=folder
// keeps the frame (window-home.png) to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include "src/modes/launch.h"
#include "tests/src/modes/private_home.h"
#include "tests/support/png_file.h"
#include "tests/support/window_xvfb.h"

namespace orba {
namespace {

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new orba_test::PrivateHome);

TEST(OrbaWindow, RouteHomeDrawsAFrame) {
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();
  orba_test::TempDir dir;
  auto d = launch_description();
  vesk_ui::launch::TestHook hook;
  hook.frames = 1;
  const char* keep = std::getenv("ORBA_STILLS_DIR");
  hook.png = keep ? std::filesystem::path(keep) / "window-home.png" : dir / "home.png";
  d.test_hook = hook;
  const auto ran = vesk_ui::launch::run_with(std::move(d), {"orba", "--route", "home"});
  ASSERT_TRUE(ran) << ran.error().debug();
  const auto image = orba_test::read_png_file(hook.png);
  EXPECT_EQ(image.width, 1280u);
  EXPECT_EQ(image.height, 800u);
  ASSERT_FALSE(image.pixels.empty());
  // The root drew something: not one colour all over.
  const auto first = image.at(0, 0);
  bool varied = false;
  for (std::uint32_t y = 0; y < image.height && !varied; y += 4) {
    for (std::uint32_t x = 0; x < image.width && !varied; x += 4) varied = image.at(x, y) != first;
  }
  EXPECT_TRUE(varied);
}

}  // namespace
}  // namespace orba
