// The window module's one entry: the toolkit that the program's window, text renderers and
// offscreen renderers reach SDL, cairo and Pango through.

#include "vesk/ui/native/cairo_canvas.h"
#include "vesk/ui/native/cairo_replay.h"
#include "vesk/ui/native/pango_shaper.h"
#include "vesk/ui/native/picture_painter.h"
#include "vesk/ui/native/sdl_window.h"
#include "vesk/ui/toolkit.h"

namespace vesk_ui::native {
namespace {

// Each override forwards to a free function or constructor in this namespace, and the class keeps
// no state of its own, so one shared instance serves every caller.
class SdlCairoToolkit final : public WindowToolkit {
 public:
  std::unique_ptr<TextShaper> text_shaper() override { return make_pango_shaper(); }
  std::unique_ptr<Canvas> canvas(std::uint32_t width, std::uint32_t height) override {
    return make_cairo_canvas(width, height);
  }
  std::expected<std::unique_ptr<Window>, std::string> open_window(const WindowOptions& options,
                                                                  const EnvReader& env) override {
    // On failure, the error string is moved into the unexpected result; on success, the opened
    // window is moved into a unique_ptr of the base Window type that callers expect.
    auto opened = SdlWindow::open(options, env);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return std::unique_ptr<Window>(std::move(*opened));
  }
  void paint_opaque(const Scene& scene, const vesk::Color& background, double scale, std::uint32_t* pixels,
                    std::uint32_t width, std::uint32_t height, std::size_t stride_bytes) override {
    native::paint_opaque(scene, background, scale, pixels, width, height, stride_bytes);
  }
  std::unique_ptr<FramePicture> frame_picture(std::uint32_t width, std::uint32_t height) override {
    // A fresh in-memory picture of exactly the requested width and height is made on every call.
    return std::make_unique<MemoryPicture>(width, height);
  }
  GradientCacheStats gradient_cache_stats() override { return native::gradient_cache_stats(); }
  void clear_gradient_cache() override { native::clear_gradient_cache(); }
};

}  // namespace
}  // namespace vesk_ui::native

// The C linkage and default visibility let the module's loader find this entry by its plain name.
extern "C" __attribute__((visibility("default"))) vesk_ui::WindowToolkit* orba_window_toolkit() {
  // Being function-local and static, the toolkit is built on the first call and lives until exit,
  // and every later call returns the same address.
  static vesk_ui::native::SdlCairoToolkit toolkit;
  return &toolkit;
}
