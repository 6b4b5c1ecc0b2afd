// The window's own steps around its first frame, driven in this process (the window module's code
// linked in, vesk_ui_native) on a private X server, where what the module keeps to itself can be
// looked at: the picture written ahead on a thread, and the X input method opened late.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/native/prefault.h"
#include "vesk/ui/native/sdl_window.h"
#include "vesk/ui/native/x_input_method.h"
#include "vesk/ui/scene.h"

namespace vesk_ui {
namespace {

bool kernel_maps_ahead() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool ok = probe != MAP_FAILED && ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
  if (probe != MAP_FAILED) ::munmap(probe, page);
  return ok;
}

std::unique_ptr<SdlWindow> open_small(const char* title) {
  WindowOptions options;
  options.title = title;
  options.width = 320;  // a picture of 62 pages: written ahead on a thread
  options.height = 200;
  auto opened = SdlWindow::open(options, process_env());
  EXPECT_TRUE(opened) << opened.error();
  return opened ? std::move(*opened) : nullptr;
}

// The server with shared memory (the picture is a segment) and without (SDL's own heap).
class NativeWindow : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
    server_.emplace(GetParam() ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
    ASSERT_TRUE(server_->running());
    server_->use();
    ::unsetenv("VESK_DISPLAY_SCALE");
    ::unsetenv("GDK_SCALE");
    ::unsetenv("XMODIFIERS");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    // No session bus: only the X input method is in play.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
  void TearDown() override { native::TouchAhead::hold_first_page_for_tests = false; }

  std::optional<orba_test::Xvfb> server_;
};

// The picture handed to the server before the first frame has its pages written on a thread,
// which here reads the first page and writes it back only once the window takes the picture back:
// a frame drawn before that would lose what it drew there.
TEST_P(NativeWindow, TheFirstFrameWaitsForThePicturesWriteAhead) {
  if (!kernel_maps_ahead()) GTEST_SKIP() << "this kernel does not map pages ahead (before Linux 5.14): no thread";
  native::TouchAhead::hold_first_page_for_tests = true;
  auto window = open_small("write-ahead under Xvfb");
  ASSERT_NE(window, nullptr);
  std::vector<Event> events;
  WindowSignals signals;
  window->wait(std::chrono::milliseconds(0), events, signals);  // hands the empty picture over
  const vesk::Color colour{0.2f, 0.4f, 0.8f, 1.0f};              // no byte of it is 0
  window->present(Scene{}, colour);
  const RgbaImage image = window->read_pixels();
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 200u);
  const auto level = [](float v) { return static_cast<unsigned char>(v * 255); };
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    wrong += image.pixels[i] != level(colour.r) || image.pixels[i + 1] != level(colour.g) ||
             image.pixels[i + 2] != level(colour.b);
  }
  EXPECT_EQ(wrong, 0u) << "pixels of the first frame undone by the write-ahead";
}

// SDL opens the X input method while it starts; the window opens it for real (reading the
// locale's compose table) once the first frame is shown, before the first key can need it.
TEST_P(NativeWindow, TheXInputMethodOpensRightAfterTheFirstFrame) {
  auto window = open_small("input method under Xvfb");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(native::input_method_deferred()) << "the X input method opened while SDL started";
  std::vector<Event> events;
  WindowSignals signals;
  window->wait(std::chrono::milliseconds(0), events, signals);
  window->present(Scene{}, vesk::Color{0, 0, 0, 1});
  EXPECT_TRUE(native::input_method_deferred()) << "the X input method opened before the first frame was shown";
  window->wait(std::chrono::milliseconds(0), events, signals);
  EXPECT_FALSE(native::input_method_deferred()) << "the X input method still waits after the first frame";
}

INSTANTIATE_TEST_SUITE_P(Servers, NativeWindow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& shm) {
                           return std::string(shm.param ? "SharedMemory" : "NoSharedMemory");
                         });

}  // namespace
}  // namespace vesk_ui
