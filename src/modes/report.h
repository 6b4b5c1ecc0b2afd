#pragma once
// Small pieces the diagnostic reports share: how an address is shown, the checksum that tells
// decoded pictures apart, which buffering levels are worth a line, and what kind of picture a
// body holds.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orba {

inline constexpr std::size_t kShortUrlBytes = 72;

// An address as report lines show it: "<none>" for an empty one; else the part before the
// first "?", cut to 72 bytes followed by "…" when longer (the whole part followed by "…" when
// byte 72 falls inside a character).
std::string short_url(std::string_view address);

// A picture's checksum over every 97th byte (0, 97, 194, …): from 0x14650fb0739d0383, each
// byte exclusive-or'ed in, then multiplied by 0x100000001b3 (wrapping).
std::uint64_t frame_checksum(std::span<const std::uint8_t> pixels) noexcept;

// The distinct pictures seen: `add` answers whether the checksum is new.
class DistinctFrames {
 public:
  bool add(std::uint64_t checksum) { return seen_.insert(checksum).second; }
  std::size_t count() const noexcept { return seen_.size(); }

 private:
  std::unordered_set<std::uint64_t> seen_;
};

// Buffering levels are reported only at multiples of 25.
constexpr bool buffering_reported(int percent) noexcept { return percent % 25 == 0; }

// "JPEG", "PNG", "WEBP", "GIF" or "OTHER", from the first bytes.
std::string_view sniff_image_format(std::span<const std::uint8_t> bytes) noexcept;

// Surrounding white space removed, then lower-cased (full Unicode): the key under which two
// spellings of a channel's name meet.
std::string normalize_channel_name(std::string_view name);

}  // namespace orba
