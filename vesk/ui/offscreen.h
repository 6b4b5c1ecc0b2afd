#pragma once
// Rendering a Scene without a window: into straight-alpha RGBA pixels, and from there to PNG.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vesk_ui {

class Scene;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // straight-alpha RGBA, row after row

  // One pixel (zero outside the image).
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const noexcept;
};

// Keeps its drawing surface between renders, so a renderer is used by one thread at a time.
class OffscreenRenderer {
 public:
  // Sizes above this are clamped (a 16384 × 16384 RGBA buffer is already 1 GiB).
  static constexpr std::uint32_t kMaxSide = 16384;

  OffscreenRenderer(std::uint32_t width, std::uint32_t height);
  ~OffscreenRenderer();
  OffscreenRenderer(OffscreenRenderer&&) noexcept;
  OffscreenRenderer& operator=(OffscreenRenderer&&) noexcept;
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }

  // Draws the scene over a transparent background. Never fails: a drawing failure leaves the
  // pixels drawn so far (or transparent ones) at the renderer's size.
  RgbaImage render_resilient(const Scene& scene) const;
  // The same into `out`, reusing its buffer (for a render every frame).
  void render_into(const Scene& scene, RgbaImage& out) const;

 private:
  struct Surface;
  std::uint32_t width_;
  std::uint32_t height_;
  mutable std::unique_ptr<Surface> surface_;
};

// PNG (8-bit RGBA, no interlace) of straight-alpha RGBA pixels.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width,
                                                                 std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba);

}  // namespace vesk_ui
