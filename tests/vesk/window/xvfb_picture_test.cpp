// The window's picture across its lifetime on a private X server: handed to the server before the
// first frame (its pages written ahead on a thread meanwhile), replaced on each resize, and the
// window closed at any point of that — even while the pages of a picture just handed over are
// still being written. Each frame must then show its colour over the whole new size.
//
// Xlib is opened here with dlopen, privately (as in the typing test): linked into this program it
// would sit ahead of the window module in the process's symbol search.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/window.h"

// After the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.
#include <X11/Xlib.h>

namespace vesk_ui {
namespace {

// The few Xlib calls the test's own connection needs: find the window, resize it.
struct TestXlib {
  void* x11 = nullptr;
  Display* (*open_display)(const char*) = nullptr;
  int (*close_display)(Display*) = nullptr;
  int (*sync)(Display*, Bool) = nullptr;
  int (*free)(void*) = nullptr;
  Status (*query_tree)(Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
  Status (*fetch_name)(Display*, ::Window, char**) = nullptr;
  int (*resize_window)(Display*, ::Window, unsigned int, unsigned int) = nullptr;

  bool load() {
    x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!x11) return false;
    const auto find = [this](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(x11, name));
      return slot != nullptr;
    };
    return find(open_display, "XOpenDisplay") && find(close_display, "XCloseDisplay") && find(sync, "XSync") &&
           find(free, "XFree") && find(query_tree, "XQueryTree") && find(fetch_name, "XFetchName") &&
           find(resize_window, "XResizeWindow");
  }
};

constexpr const char* kTitle = "picture under Xvfb";

// One step of a case. `Wait`: one pass over the window's events without waiting (the first one
// hands the empty picture over). `Resize`: the server resizes the window, and the window is waited
// on until it reports the new size. `Present`: a frame of one colour. `Read`: the picture is read
// back and checked against the last frame's colour (or only its size, before any frame).
struct Wait {};
struct Resize {
  int w, h;
};
struct Present {
  vesk::Color colour;
};
struct Read {};
using Step = std::variant<Wait, Resize, Present, Read>;

struct PictureCase {
  const char* name;
  std::vector<Step> steps;  // the window is closed after the last
};

constexpr vesk::Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};

const std::vector<PictureCase> kCases = {
    {"closed right after the hand-over", {Wait{}}},
    {"read right after the hand-over, then closed", {Wait{}, Read{}}},
    {"shown right after the hand-over", {Wait{}, Present{kRed}, Read{}}},
    {"resized before the first frame", {Wait{}, Resize{640, 400}, Present{kGreen}, Read{}}},
    {"resized a few times, a frame after each",
     {Wait{}, Present{kRed}, Resize{640, 400}, Present{kGreen}, Read{}, Resize{1280, 800}, Present{kBlue}, Read{},
      Resize{300, 200}, Present{kWhite}, Read{}, Resize{1500, 900}, Present{kRed}, Read{}}},
    {"resized twice between frames", {Wait{}, Present{kRed}, Resize{700, 500}, Resize{900, 600}, Present{kBlue}, Read{}}},
    // A picture of 15 MiB: its pages are still being written when the window closes.
    {"closed right after a resize", {Wait{}, Present{kRed}, Resize{2400, 1600}}},
};


class Picture : public ::testing::TestWithParam<orba_test::XServerKind> {
 protected:
  void SetUp() override {
    if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
    if (!x_.load()) ORBA_MISSING("libX11 cannot be loaded");
    server_.emplace(GetParam().options);
    ASSERT_TRUE(server_->running());
    server_->use();
    // One window pixel per logical pixel, so that sizes compare directly.
    ::unsetenv("VESK_DISPLAY_SCALE");
    ::unsetenv("GDK_SCALE");
    display_ = x_.open_display(server_->display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) x_.close_display(display_);
  }

  // SDL's window, found by its title among the root's children.
  ::Window sdl_window() {
    ::Window root_return = 0, parent = 0, found = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (x_.query_tree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (x_.fetch_name(display_, children[i], &name) && name) {
          if (std::string(name) == kTitle) found = children[i];
          x_.free(name);
        }
      }
      if (children) x_.free(children);
    }
    return found;
  }

  void run(const PictureCase& c) {
    WindowOptions options;
    options.title = kTitle;
    options.width = 1280;  // the size the application opens at: a picture of 4 MiB
    options.height = 800;
    options.resizable = true;
    auto opened = open_window(options);
    ASSERT_TRUE(opened) << opened.error();
    auto& window = **opened;
    std::vector<Event> events;
    std::optional<vesk::Color> shown;
    for (const Step& step : c.steps) {
      if (std::holds_alternative<Wait>(step)) {
        WindowSignals signals;
        window.wait(std::chrono::milliseconds(0), events, signals);
      } else if (const auto* r = std::get_if<Resize>(&step)) {
        ::Window xwindow = sdl_window();
        ASSERT_NE(xwindow, 0u) << "the window is not on the X server";
        x_.resize_window(display_, xwindow, static_cast<unsigned int>(r->w), static_cast<unsigned int>(r->h));
        x_.sync(display_, False);
        // The bound only keeps a broken run from hanging.
        for (int i = 0; i < 3000 && !(window.logical_width() == r->w && window.logical_height() == r->h); ++i) {
          WindowSignals signals;
          window.wait(std::chrono::milliseconds(10), events, signals);
        }
        ASSERT_EQ(window.logical_width(), r->w);
        ASSERT_EQ(window.logical_height(), r->h);
      } else if (const auto* p = std::get_if<Present>(&step)) {
        window.present(Scene{}, p->colour);
        shown = p->colour;
      } else {
        const RgbaImage image = window.read_pixels();
        ASSERT_EQ(image.width, static_cast<std::uint32_t>(window.logical_width()));
        ASSERT_EQ(image.height, static_cast<std::uint32_t>(window.logical_height()));
        if (!shown) continue;
        const auto level = [](float v) { return static_cast<unsigned char>(v * 255); };
        const unsigned char want[3] = {level(shown->r), level(shown->g), level(shown->b)};
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
          wrong += image.pixels[i] != want[0] || image.pixels[i + 1] != want[1] || image.pixels[i + 2] != want[2];
        }
        EXPECT_EQ(wrong, 0u) << "pixels not of the frame's colour in a " << image.width << "x" << image.height
                             << " picture";
      }
    }
    opened->reset();
  }

  TestXlib x_;
  std::optional<orba_test::Xvfb> server_;
  Display* display_ = nullptr;
};

// Each case in a window of its own, with a fresh picture.
TEST_P(Picture, EachFrameFillsThePictureOfItsSizeWhateverTheHandOverLeftRunning) {
  for (const PictureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    run(c);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, Picture, ::testing::ValuesIn(orba_test::kXServerKinds),
                         orba_test::x_server_kind_name<::testing::TestParamInfo<orba_test::XServerKind>>);

}  // namespace
}  // namespace vesk_ui
