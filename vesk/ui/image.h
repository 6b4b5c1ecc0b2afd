#pragma once
// A decoded picture, ready to draw: immutable, cheap to copy (the pixels are shared), usable
// from any thread. Pixels are kept premultiplied in the drawing library's native 32-bit layout
// (one uint32 per pixel, 0xAARRGGBB) so drawing never converts them again.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vesk {

class Image {
 public:
  // Largest side and largest pixel count accepted; a decoder checks a picture's header against
  // them before it allocates anything (4096 × 4096 pixels are 64 MiB).
  static constexpr std::uint32_t kMaxSide = 16384;
  static constexpr std::uint64_t kMaxPixels = 4096ull * 4096ull;
  static constexpr bool acceptable_size(std::uint32_t width, std::uint32_t height) noexcept {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           static_cast<std::uint64_t>(width) * height <= kMaxPixels;
  }

  Image() = default;
  // From straight-alpha RGBA bytes, row after row (width × height × 4 bytes).
  static std::expected<Image, std::string> from_rgba(std::uint32_t width, std::uint32_t height,
                                                      std::span<const std::uint8_t> rgba);
  // From pixels already in the drawing layout (premultiplied 0xAARRGGBB, `width` per row),
  // taken over without a copy (decoders and video frames write this layout directly).
  static std::expected<Image, std::string> from_premultiplied(std::uint32_t width, std::uint32_t height,
                                                              std::vector<std::uint32_t> pixels);
  // One opaque colour everywhere (placeholders, tests).
  static Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b, std::uint8_t a = 255);

  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  bool empty() const noexcept { return width_ == 0 || height_ == 0; }
  // Straight-alpha RGBA of one pixel (zero outside the picture).
  std::array<std::uint8_t, 4> rgba_at(std::uint32_t x, std::uint32_t y) const noexcept;
  // Premultiplied 0xAARRGGBB pixels, `width` per row.
  const std::uint32_t* pixels() const noexcept { return pixels_ ? pixels_->data() : nullptr; }
  // Same pixels (not just equal ones).
  bool same_as(const Image& o) const noexcept { return pixels_ == o.pixels_; }

 private:
  std::uint32_t width_ = 0, height_ = 0;
  std::shared_ptr<const std::vector<std::uint32_t>> pixels_;
};

}  // namespace vesk
