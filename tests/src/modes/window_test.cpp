// The launch description on a real window under a private X server: "--route home" through the
// launcher's launch factory, one frame written out by the test hook. ORBA_STILLS_DIR=folder
// keeps the frame (window-home.png) to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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

// A library file the program must not use (here a link) is left as it is, and the window says
// that changes are not being saved.
TEST(OrbaWindow, ALibraryFileThatCannotBeUsedIsSaidOnScreen) {
  if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();
  orba_test::TempDir dir;
  const char* keep = std::getenv("ORBA_STILLS_DIR");
  const auto draw = [&](const std::string& name) {
    auto d = launch_description();
    vesk_ui::launch::TestHook hook;
    hook.frames = 2;
    hook.png = keep ? std::filesystem::path(keep) / ("window-" + name + ".png") : dir / (name + ".png");
    d.test_hook = hook;
    const auto ran = vesk_ui::launch::run_with(std::move(d), {"orba", "--route", "home"});
    EXPECT_TRUE(ran) << ran.error().debug();
    return orba_test::read_png_file(hook.png);
  };
  const auto plain = draw("library-saved");

  // The file of the run below (the launch factory's: the sample's own).
  const std::filesystem::path library = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "vesk" / "orba" /
                                        std::string(kSampleStateFolder) / "library.automerge";
  const std::filesystem::path elsewhere = dir / "elsewhere.automerge";
  std::filesystem::create_directories(library.parent_path());
  { std::ofstream(elsewhere) << "someone else's"; }
  std::filesystem::create_symlink(elsewhere, library);
  const auto told = draw("library-not-saved");
  EXPECT_TRUE(std::filesystem::is_symlink(library));
  EXPECT_EQ(std::filesystem::read_symlink(library), elsewhere);
  EXPECT_EQ(orba_test::read_file(elsewhere), "someone else's");
  std::filesystem::remove(library);

  ASSERT_EQ(told.width, plain.width);
  ASSERT_EQ(told.height, plain.height);
  EXPECT_NE(told.pixels, plain.pixels) << "the notice is drawn";
}

}  // namespace
}  // namespace orba
