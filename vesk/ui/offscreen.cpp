/*
 * Draws scenes without a window and turns straight-alpha RGBA pixels into PNG bytes. A renderer
 * clamps its size when it is built. Its first render creates the Surface and asks the window
 * toolkit for a canvas once, and later renders reuse that Surface. render_resilient is render_into
 * writing into a fresh image. encode_png checks the size and buffer, then asks libpng for the
 * encoded length before writing.
 */
#include "vesk/ui/offscreen.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "vesk/ui/scene.h"
#include "vesk/ui/toolkit.h"

namespace vesk_ui {

std::array<std::uint8_t, 4> RgbaImage::at(std::uint32_t x, std::uint32_t y) const noexcept {
  if (x >= width || y >= height) return {0, 0, 0, 0};
  // Row-major with four bytes per pixel: in a 4-wide image, pixel (2, 1) starts at (1·4 + 2)·4 =
  // 24.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  // Guards against a pixel vector shorter than width·height·4 bytes.
  if (i + 4 > pixels.size()) return {0, 0, 0, 0};
  return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

struct OffscreenRenderer::Surface {
  std::unique_ptr<Canvas> canvas;
};

// Each side is clamped on its own: 20000 × 10 becomes 16384 × 10.
OffscreenRenderer::OffscreenRenderer(std::uint32_t width, std::uint32_t height)
    : width_(std::min(width, kMaxSide)), height_(std::min(height, kMaxSide)) {}

OffscreenRenderer::~OffscreenRenderer() = default;
OffscreenRenderer::OffscreenRenderer(OffscreenRenderer&&) noexcept = default;
OffscreenRenderer& OffscreenRenderer::operator=(OffscreenRenderer&&) noexcept = default;

RgbaImage OffscreenRenderer::render_resilient(const Scene& scene) const {
  RgbaImage out;
  render_into(scene, out);
  return out;
}

void OffscreenRenderer::render_into(const Scene& scene, RgbaImage& out) const {
  // The Surface is made even when no toolkit answers, so a renderer that got no canvas never asks
  // again and keeps returning transparent pixels.
  if (!surface_) {
    surface_ = std::make_unique<Surface>();
    if (const auto& toolkit = window_toolkit()) surface_->canvas = (*toolkit)->canvas(width_, height_);
  }
  if (surface_->canvas) {
    surface_->canvas->render_into(scene, out);
    return;
  }
  // Without the window module nothing can be drawn: transparent pixels at the renderer's size.
  out.width = width_;
  out.height = height_;
  out.pixels.assign(static_cast<std::size_t>(width_) * height_ * 4, std::uint8_t{0});
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width,
                                                                 std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0) return std::unexpected("PNG image has no pixels");
  if (width > 0x7fffffffu || height > 0x7fffffffu) return std::unexpected("PNG image is too large");
  // For example, a 2 × 3 image needs exactly 24 bytes.
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return std::unexpected("pixel buffer does not match the image size");
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer, libpng only stores the needed byte count in `size`. The row stride of 0
  // means packed rows.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    std::string msg = image.message;
    png_image_free(&image);
    return std::unexpected("PNG encoding failed: " + msg);
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) {
    std::string msg = image.message;
    png_image_free(&image);
    return std::unexpected("PNG encoding failed: " + msg);
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace vesk_ui
