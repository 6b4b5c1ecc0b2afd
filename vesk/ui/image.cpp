/*
 * Builds immutable images whose pixels are stored premultiplied as 0xAARRGGBB words, and reads
 * single pixels back as straight alpha. Each factory checks the size with acceptable_size and
 * converts or takes over the pixels before it fills the fields. A returned image therefore either
 * holds exactly width × height words or is empty with no buffer. Copies share one const pixel
 * vector.
 */
#include "vesk/ui/image.h"

#include <algorithm>

namespace vesk {
namespace {

std::uint32_t premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  auto mul = [a](std::uint8_t c) -> std::uint32_t {
    const std::uint32_t t = static_cast<std::uint32_t>(c) * a + 128;
    // Example: c = 255, a = 128 gives t = 32768, then (32768 + 128) >> 8 = 128; alpha 255 leaves a
    // channel unchanged and alpha 0 makes it 0.
    return (t + (t >> 8)) >> 8;  // c·a/255, rounded
  };
  return (static_cast<std::uint32_t>(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

}  // namespace

std::expected<Image, std::string> Image::from_rgba(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba) {
  // Checked on its own so an empty picture gets its own message; acceptable_size would also reject
  // it.
  if (width == 0 || height == 0) return std::unexpected("image has no pixels");
  if (!acceptable_size(width, height)) return std::unexpected("image is too large");
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // After the size check, count is at most 4096 × 4096, so count * 4 cannot overflow size_t.
  if (rgba.size() != count * 4) return std::unexpected("pixel buffer does not match the image size");
  auto px = std::make_shared<std::vector<std::uint32_t>>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* s = rgba.data() + i * 4;
    (*px)[i] = premultiply(s[0], s[1], s[2], s[3]);
  }
  Image img;
  img.width_ = width;
  img.height_ = height;
  img.pixels_ = std::move(px);
  return img;
}

std::expected<Image, std::string> Image::from_premultiplied(std::uint32_t width, std::uint32_t height,
                                                           std::vector<std::uint32_t> pixels) {
  if (width == 0 || height == 0) return std::unexpected("image has no pixels");
  if (!acceptable_size(width, height)) return std::unexpected("image is too large");
  if (pixels.size() != static_cast<std::size_t>(width) * height)
    return std::unexpected("pixel buffer does not match the image size");
  Image img;
  img.width_ = width;
  img.height_ = height;
  img.pixels_ = std::make_shared<const std::vector<std::uint32_t>>(std::move(pixels));
  return img;
}

Image Image::solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b, std::uint8_t a) {
  Image img;
  // Any unacceptable size, zero included, yields a default image: empty, with no pixel buffer.
  if (!acceptable_size(width, height)) return img;
  img.width_ = width;
  img.height_ = height;
  img.pixels_ = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(width) * height,
                                                              premultiply(r, g, b, a));
  return img;
}

std::array<std::uint8_t, 4> Image::rgba_at(std::uint32_t x, std::uint32_t y) const noexcept {
  if (!pixels_ || x >= width_ || y >= height_) return {0, 0, 0, 0};
  const std::uint32_t p = (*pixels_)[static_cast<std::size_t>(y) * width_ + x];
  const std::uint32_t a = p >> 24;
  // A fully transparent pixel keeps no colour, so it reads back as all zero.
  if (a == 0) return {0, 0, 0, 0};
  // Divides by alpha with rounding and caps at 255; for example, c = 128 and a = 128 give (32640 +
  // 64) / 128 = 255.
  auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
  return {un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff), static_cast<std::uint8_t>(a)};
}

}  // namespace vesk
