#pragma once
// The identifiers of comments and replies that the shared library document is keyed by: a
// comment addressed by its position, and a reply's id derived from its comment and text. The
// reply command, the library writes and device sync all derive them here, so they agree.

#include <cstdint>
#include <string>
#include <string_view>

namespace orba {

// 64-bit FNV-1a with the published offset basis and prime.
class Fnv1a64 {
 public:
  Fnv1a64& add(std::string_view bytes) noexcept;
  Fnv1a64& add_byte(std::uint8_t b) noexcept;
  std::uint64_t value() const noexcept { return h_; }
  // 16 lower-case hexadecimal digits, zero-padded.
  std::string hex() const;

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// The video id, "#" and the comment's position: the key of a comment addressed by position.
std::string comment_key(std::string_view video_id, std::uint64_t index);
// "reply-" and the FNV-1a hash of the comment key, a 0xFF byte and the text, in hexadecimal.
std::string reply_id_for(std::string_view comment_key, std::string_view text);

}  // namespace orba
