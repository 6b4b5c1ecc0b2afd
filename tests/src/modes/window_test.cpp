// The launch description on a real window under a private X server: "--route home" through the
// launcher's launch factory, one frame written out by the test hook.

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "src/modes/launch.h"
#include "tests/src/modes/private_home.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/offscreen.h"

namespace orba {
namespace {

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new orba_test::PrivateHome);

vesk_ui::RgbaImage read_png(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  vesk_ui::RgbaImage out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) out.pixels.clear();
  return out;
}

TEST(OrbaWindow, RouteHomeDrawsAFrame) {
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();
  orba_test::TempDir dir;
  auto d = launch_description();
  vesk_ui::launch::TestHook hook;
  hook.frames = 1;
  hook.png = dir / "home.png";
  d.test_hook = hook;
  const auto ran = vesk_ui::launch::run_with(std::move(d), {"orba", "--route", "home"});
  ASSERT_TRUE(ran) << ran.error().debug();
  const auto image = read_png(dir / "home.png");
  EXPECT_EQ(image.width, 1280u);
  EXPECT_EQ(image.height, 800u);
  ASSERT_FALSE(image.pixels.empty());
}

}  // namespace
}  // namespace orba
