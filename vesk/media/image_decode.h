#pragma once
// Decoding downloaded pictures (JPEG, PNG, WebP, recognised from their first bytes) into
// vesk::Image, brought down so that the longer side is at most `max_side` pixels (and, when
// asked, the whole picture at most `max_pixels` pixels). The picture's header is read and its
// size checked before any pixel memory is allocated. Most pictures pass through row by row; a
// picture whose decoder must hold all of it first (a progressive JPEG's coefficients, a lossless
// or translucent WebP's planes) is refused unless that fits a bound of its own, 24 bytes a pixel
// of the pixel bound (1920 × 1080 pictures under a 960 × 540 bound), and a JPEG of more than 500
// scans is refused.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vesk/ui/image.h"

namespace vesk {

enum class ImageFormat : std::uint8_t { Jpeg, Png, Webp, Unknown };

ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes) noexcept;

// The size a picture of `width` × `height` is brought to: unchanged when its longer side fits in
// `max_side`, else scaled so that the longer side is `max_side` (the other at least 1).
struct ImageSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const ImageSize&) const = default;
};
ImageSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) noexcept;

// The longer side a picture of `width` × `height` keeps so that, fitted to it, it holds at most
// `max_pixels` pixels as well as fitting in `max_side` (0: no bound of that kind). The shape is
// kept: a square picture under a 960 × 540 pixel bound comes out 720 × 720.
std::uint32_t side_within(std::uint32_t width, std::uint32_t height, std::uint32_t max_side,
                          std::uint64_t max_pixels) noexcept;

// Brought down to fit `max_side` and, when it is not 0, `max_pixels` (see `side_within`).
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, std::uint32_t max_side,
                                               std::uint64_t max_pixels = 0);

// Area-averaging reduction of premultiplied pixels (`src` is `width` × `height`, row after row)
// to a smaller or equal size.
std::vector<std::uint32_t> box_downscale(std::span<const std::uint32_t> src, ImageSize from, ImageSize to);

}  // namespace vesk
