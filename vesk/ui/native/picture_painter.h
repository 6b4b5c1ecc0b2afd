#pragma once
// Paints frames onto a picture that keeps its pixels from one frame to the next (the window's):
// a first frame, and one after the picture was replaced, whole; each later one only where it
// differs from the frame before (vesk/ui/native/picture_change.h), a scrolled view's content
// moved instead of drawn again. Either way the picture ends up with the pixels a whole paint of
// the frame gives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "vesk/core/color.h"
#include "vesk/ui/native/picture_change.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/toolkit.h"
#include "vesk/ui/window.h"

namespace vesk_ui::native {

// 32-bit pixels, x, r, g, b from the high byte down.
struct PictureTarget {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride_bytes = 0;
};

struct PaintedFrame {
  PresentReport report;  // all but `shown_pixels`
  // The pixels that may differ from the last frame (all of them when `report.whole`); none when
  // the frame is the last one again.
  std::vector<PixelRect> changed;
};

// What of a painted frame goes to the screen: a few rectangles round the changed pixels.
std::vector<PixelRect> shown_rects(const PaintedFrame& painted);

class PicturePainter {
 public:
  // `kept`: the target still holds the frame this painter painted last.
  PaintedFrame paint(const Scene& scene, const vesk::Color& background, double scale, const PictureTarget& target,
                     bool kept);
  // The next frame is painted whole.
  void forget() noexcept { last_.reset(); }

 private:
  struct Last {
    Scene scene;
    vesk::Color background;
    double scale = 1.0;
    int width = 0, height = 0;
    std::size_t stride_bytes = 0;
  };
  void repaint(const Scene& scene, const vesk::Color& background, double scale, const PictureTarget& target,
               const PictureChange& change);

  std::optional<Last> last_;
  std::vector<unsigned char> band_;  // the pixels round a rectangle painted again, kept meanwhile
};

// A picture in memory, painted as the window paints its own.
class MemoryPicture final : public FramePicture {
 public:
  MemoryPicture(std::uint32_t width, std::uint32_t height);
  PresentReport paint(const Scene& scene, const vesk::Color& background, double scale) override;
  RgbaImage pixels() const override;

 private:
  int width_, height_;
  std::vector<std::uint32_t> pixels_;
  PicturePainter painter_;
  bool painted_ = false;
};

// Paints the whole frame: the background, then the scene at `scale`.
void paint_whole(const Scene& scene, const vesk::Color& background, double scale, const PictureTarget& target);

}  // namespace vesk_ui::native
