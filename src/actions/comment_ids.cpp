/*
 * Hashes bytes with 64-bit FNV-1a and builds comment keys and reply ids from it.
 */
#include "src/actions/comment_ids.h"

#include <cstddef>

namespace orba {

Fnv1a64& Fnv1a64::add(std::string_view bytes) noexcept {
  for (char c : bytes) add_byte(static_cast<std::uint8_t>(c));
  return *this;
}

Fnv1a64& Fnv1a64::add_byte(std::uint8_t b) noexcept {
  h_ ^= b;
  h_ *= 0x100000001b3ULL;
  return *this;
}

std::string Fnv1a64::hex() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  std::uint64_t v = h_;
  // Writes from the last digit using the lowest nibble, so the most significant nibble lands
  // first.
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
    v >>= 4;
  }
  return out;
}

std::string comment_key(std::string_view video_id, std::uint64_t index) {
  return std::string(video_id) + "#" + std::to_string(index);
}

std::string reply_id_for(std::string_view comment_key, std::string_view text) {
  // The 0xFF byte between key and text keeps key "a" with text "bc" from hashing like key "ab"
  // with text "c".
  return "reply-" + Fnv1a64().add(comment_key).add_byte(0xFF).add(text).hex();
}

}  // namespace orba
