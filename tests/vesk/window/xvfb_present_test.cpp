// What the window hands the X server per frame, watched from the server's side: the X damage
// extension reports every rectangle of the window that a client drew into. A frame that is the
// last one again must send nothing; a frame that changed one box, only that box; a scrolled page
// no more than its view; an exposed window gets its whole picture again. After each frame the
// window's pixels on the server must be those of a whole paint of the frame. With and without
// shared memory (SDL then sends the picture through the connection).
//
// Xlib and the damage extension's library are opened privately (test_xlib.h says why).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/window_xvfb.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/toolkit.h"
#include "vesk/ui/window.h"

// After the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.
#include "tests/support/x_damage.h"
#include "tests/vesk/window/test_xlib.h"
#include <X11/Xutil.h>

namespace vesk_ui {
namespace {

constexpr const char* kTitle = "present under Xvfb";
constexpr int kWidth = 320, kHeight = 200;  // the size `open_until_shown` opens at

using orba_test::DamageNotify;
using orba_test::kReportRawRectangles;

// The calls beyond test_xlib.h's: the damage extension, events, and reading pixels back.
struct DamageXlib {
  void* xdamage = nullptr;
  Bool (*query_extension)(Display*, int*, int*) = nullptr;
  XID (*create)(Display*, Drawable, int) = nullptr;
  int (*pending)(Display*) = nullptr;
  int (*next_event)(Display*, XEvent*) = nullptr;
  XImage* (*get_image)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;

  bool load(void* x11) {
    xdamage = ::dlopen("libXdamage.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xdamage || !x11) return false;
    const auto find = [](void* lib, auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(lib, name));
      return slot != nullptr;
    };
    return find(xdamage, query_extension, "XDamageQueryExtension") && find(xdamage, create, "XDamageCreate") &&
           find(x11, pending, "XPending") && find(x11, next_event, "XNextEvent") && find(x11, get_image, "XGetImage");
  }
};

// The page: a bar, and a scroll view of cards scrolled to `offset`, one of them hovered.
Scene page(double offset, std::optional<int> hovered = std::nullopt) {
  Scene s;
  s.fill(Rect{0, 0, kWidth, 30}, vesk::Color{0.2f, 0.2f, 0.25f, 1});
  s.push_scroll_layer(Rect{0, 30, kWidth, kHeight}, {1, {0, offset}});
  for (int k = 0; k < 20; ++k) {
    const vesk::Color c = hovered == k ? vesk::Color{0.9f, 0.5f, 0.2f, 1}
                                       : vesk::Color{0.2f + 0.03f * static_cast<float>(k), 0.5f, 0.4f, 1};
    s.fill(RoundedRect{{12, 40 + 36.0 * k - offset, kWidth - 12, 68 + 36.0 * k - offset}, 6}, c);
  }
  s.pop_layer();
  return s;
}

constexpr vesk::Color kGround{0.1f, 0.1f, 0.12f, 1};


class Present : public ::testing::TestWithParam<orba_test::XServerKind> {
 protected:
  void SetUp() override {
    if (auto why = orba_test::Xvfb::unavailable()) ORBA_MISSING(*why);
    if (!x_.load() || !damage_.load(x_.x11)) ORBA_MISSING("libX11, libXtst or libXdamage cannot be loaded");
    server_.emplace(GetParam().options);
    ASSERT_TRUE(server_->running());
    server_->use();
    ::unsetenv("VESK_DISPLAY_SCALE");
    ::unsetenv("GDK_SCALE");
    display_ = x_.open_display(server_->display().c_str());
    ASSERT_NE(display_, nullptr);
    int error_base = 0;
    ASSERT_TRUE(damage_.query_extension(display_, &damage_event_, &error_base)) << "no damage extension";
  }
  void TearDown() override {
    if (display_) x_.close_display(display_);
  }

  // The rectangles the server reports drawn since the last call. The window's update ends with
  // a round trip of its own; this one's makes sure every report it caused has arrived.
  std::vector<XRectangle> drawn() {
    x_.sync(display_, False);
    std::vector<XRectangle> out;
    while (damage_.pending(display_) > 0) {
      XEvent e;
      damage_.next_event(display_, &e);
      if (e.type == damage_event_) out.push_back(reinterpret_cast<const DamageNotify*>(&e)->area);
    }
    return out;
  }

  // The window's pixels on the server against a whole paint of the scene.
  void expect_whole_paint_on_server(::Window xwindow, const Scene& scene) {
    XImage* image = damage_.get_image(display_, xwindow, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const auto whole = (*window_toolkit())->frame_picture(kWidth, kHeight);
    whole->paint(scene, kGround, 1.0);
    const RgbaImage want = whole->pixels();
    std::size_t wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        const auto w = want.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        wrong += ((p >> 16) & 0xff) != w[0] || ((p >> 8) & 0xff) != w[1] || (p & 0xff) != w[2];
      }
    }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0u) << "pixels on the server unlike a whole paint of the frame";
  }

  TestXlib x_;
  DamageXlib damage_;
  std::optional<orba_test::Xvfb> server_;
  Display* display_ = nullptr;
  int damage_event_ = 0;
};

std::int64_t area_of(const std::vector<XRectangle>& rects) {
  std::int64_t a = 0;
  for (const XRectangle& r : rects) a += std::int64_t{r.width} * r.height;
  return a;
}

TEST_P(Present, OnlyWhatChangedReachesTheServer) {
  auto opened = open_until_shown(x_, display_, kTitle);
  ASSERT_TRUE(opened) << opened.error();
  auto& [window, xwindow] = *opened;
  ASSERT_NE(xwindow, 0u) << "the window never showed";
  ASSERT_EQ(window->logical_width(), kWidth);
  damage_.create(display_, xwindow, kReportRawRectangles);
  (void)drawn();

  // The first frame goes whole.
  const PresentReport first = window->present(page(0), kGround);
  EXPECT_TRUE(first.whole);
  EXPECT_EQ(area_of(drawn()), std::int64_t{kWidth} * kHeight);
  expect_whole_paint_on_server(xwindow, page(0));

  // The same frame again: nothing painted, nothing sent.
  const PresentReport again = window->present(page(0), kGround);
  EXPECT_EQ(again.painted_pixels, 0);
  EXPECT_EQ(again.shown_pixels, 0);
  EXPECT_TRUE(drawn().empty());

  // One card hovered: its box alone.
  const PresentReport hovered = window->present(page(0, 2), kGround);
  EXPECT_FALSE(hovered.whole);
  const auto hover_rects = drawn();
  ASSERT_FALSE(hover_rects.empty());
  for (const XRectangle& r : hover_rects) {
    EXPECT_GE(r.y, 112);
    EXPECT_LE(r.y + r.height, 140);
  }
  expect_whole_paint_on_server(xwindow, page(0, 2));

  // Scrolled a few steps down and back: the view's pixels at most, never the bar.
  for (const double offset : {36.0, 72.0, 108.0, 90.0, 54.0}) {
    SCOPED_TRACE(offset);
    const PresentReport scrolled = window->present(page(offset, 2), kGround);
    EXPECT_GT(scrolled.moved_pixels, 0);
    for (const XRectangle& r : drawn()) EXPECT_GE(r.y, 30);
    expect_whole_paint_on_server(xwindow, page(offset, 2));
  }

  // Shown again after an exposure: all of it.
  window->present_again();
  EXPECT_EQ(area_of(drawn()), std::int64_t{kWidth} * kHeight);
  window.reset();
}

INSTANTIATE_TEST_SUITE_P(Servers, Present, ::testing::ValuesIn(orba_test::kXServerKinds),
                         orba_test::x_server_kind_name<::testing::TestParamInfo<orba_test::XServerKind>>);

}  // namespace
}  // namespace vesk_ui
