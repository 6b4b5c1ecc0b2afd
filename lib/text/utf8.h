#pragma once
// UTF-8 validation, iteration, lossy decoding and encoding.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes consumed
};

// Decodes the code point starting at `pos`. Absent for an invalid or truncated sequence
// (overlong forms, surrogates and values above U+10FFFF are invalid).
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos) noexcept;

bool is_valid_utf8(std::string_view s) noexcept;

// C0 controls, DEL and C1 controls (U+0000 to U+001F, U+007F to U+009F).
constexpr bool is_control(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
// Valid UTF-8 holding no control character: safe to put into a log line or an address shown
// to the user as it is.
bool is_clean_text(std::string_view s) noexcept;

// Appends the UTF-8 form of `cp`; a surrogate or out-of-range value appends U+FFFD.
void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(char32_t cp);

// Invalid bytes become U+FFFD, one per maximal invalid subsequence.
std::string from_utf8_lossy(std::string_view s);

std::size_t count_code_points(std::string_view valid_utf8) noexcept;

// The length of the longest prefix of `s` that is at most `max_bytes` long and does not end
// inside a multi-byte sequence: where a text may be cut.
std::size_t prefix_at_boundary(std::string_view s, std::size_t max_bytes) noexcept;

// Iterates the code points of valid UTF-8 (invalid sequences yield U+FFFD, one byte each).
class CodePoints {
 public:
  explicit CodePoints(std::string_view s) noexcept : s_(s) {}

  class iterator {
   public:
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::string_view s, std::size_t pos) noexcept : s_(s), pos_(pos) { load(); }
    char32_t operator*() const noexcept { return cp_; }
    // Byte offset of the current code point.
    std::size_t offset() const noexcept { return pos_; }
    std::size_t length() const noexcept { return len_; }
    iterator& operator++() noexcept {
      pos_ += len_;
      load();
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const noexcept { return pos_ == o.pos_; }

   private:
    void load() noexcept;
    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    char32_t cp_ = 0;
  };

  iterator begin() const noexcept { return iterator(s_, 0); }
  iterator end() const noexcept { return iterator(s_, s_.size()); }

 private:
  std::string_view s_;
};

}  // namespace text
