/*
 * Text and byte helpers shared by the probe reports. They shorten addresses for report lines, hash
 * sampled pixel bytes so the engine probe can tell pictures apart, name an image format from its
 * leading bytes, and fold channel names so the avatar probe can match them.
 */
#include "src/modes/report.h"

#include "src/model/display.h"

namespace orba {

std::string short_url(std::string_view address) {
  if (address.empty()) return "<none>";
  const std::string_view part = address.substr(0, address.find('?'));
  if (part.size() <= kShortUrlBytes) return std::string(part);
  // Byte 72 starts a character unless it is a continuation byte (10xxxxxx).
  const bool boundary = (static_cast<unsigned char>(part[kShortUrlBytes]) & 0xC0) != 0x80;
  return std::string(boundary ? part.substr(0, kShortUrlBytes) : part) + "…";
}

// Hashes only every 97th byte, starting at byte 0, so a 400-byte buffer mixes bytes 0, 97, 194,
// 291 and 388. An empty span returns the starting constant.
std::uint64_t frame_checksum(std::span<const std::uint8_t> pixels) noexcept {
  std::uint64_t h = 0x14650fb0739d0383ULL;
  for (std::size_t i = 0; i < pixels.size(); i += 97) {
    h ^= pixels[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}

// `starts` returns false when the buffer is too short for the prefix at `at`, so truncated data
// falls through to "OTHER" instead of being read out of range.
std::string_view sniff_image_format(std::span<const std::uint8_t> b) noexcept {
  const auto starts = [&b](std::initializer_list<std::uint8_t> prefix, std::size_t at = 0) {
    if (b.size() < at + prefix.size()) return false;
    std::size_t i = at;
    for (std::uint8_t p : prefix) {
      if (b[i++] != p) return false;
    }
    return true;
  };
  if (starts({0xFF, 0xD8, 0xFF})) return "JPEG";
  if (starts({0x89, 'P', 'N', 'G'})) return "PNG";
  if (b.size() >= 12 && starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return "WEBP";
  if (starts({'G', 'I', 'F', '8'})) return "GIF";
  return "OTHER";
}

// Both sides of a name comparison should go through this one function, so they are folded the same
// way.
std::string normalize_channel_name(std::string_view name) { return fold(name); }

}  // namespace orba
