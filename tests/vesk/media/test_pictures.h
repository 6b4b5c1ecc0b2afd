#pragma once
// Pictures encoded in the test itself (JPEG, PNG, WebP), so no picture file is kept in the
// repository. Each picture is a horizontal gradient over a solid colour, so scaling can be seen.

#include <cstdint>
#include <vector>

namespace orba_test {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Straight-alpha RGBA pixels of one colour.
std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, Rgba colour);

// Baseline: one scan, decoded row by row; progressive: libjpeg's usual ten scans.
enum class JpegScans { Baseline, Progressive };

std::vector<std::uint8_t> encode_jpeg(std::uint32_t width, std::uint32_t height, Rgba colour, int quality = 90,
                                      JpegScans scans = JpegScans::Baseline);
// A JPEG with detail everywhere (gradients and fine noise), which decodes about as slowly as a
// photograph of the same size.
std::vector<std::uint8_t> encode_textured_jpeg(std::uint32_t width, std::uint32_t height, int quality = 85,
                                               JpegScans scans = JpegScans::Baseline);
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, Rgba colour);
// Lossless.
std::vector<std::uint8_t> encode_webp(std::uint32_t width, std::uint32_t height, Rgba colour);
// Lossy, with an alpha plane when `colour` is not opaque.
std::vector<std::uint8_t> encode_lossy_webp(std::uint32_t width, std::uint32_t height, Rgba colour);

// A PNG of one-bit grey pixels, all black: a few kilobytes however large it declares itself
// (a 4096 × 4096 one is about 2 KB), stored row after row or in Adam7 passes.
std::vector<std::uint8_t> png_bomb(std::uint32_t width, std::uint32_t height, bool interlaced);

// An 8-bit RGBA PNG of `rgba` (straight alpha, row after row), stored in Adam7 passes.
std::vector<std::uint8_t> encode_interlaced_png(std::uint32_t width, std::uint32_t height,
                                                const std::vector<std::uint8_t>& rgba);

// A PNG whose header claims `width` × `height`, with a token data chunk.
std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height);

}  // namespace orba_test
