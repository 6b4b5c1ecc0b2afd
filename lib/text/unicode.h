#pragma once
// White space (the Unicode White_Space property) and case folding.

#include <string>
#include <string_view>
#include <vector>

namespace text {

// True for the 25 code points with the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Trim White_Space from the ends. Input is treated as UTF-8; invalid bytes are never trimmed.
std::string_view trim(std::string_view s) noexcept;
std::string_view trim_start(std::string_view s) noexcept;
std::string_view trim_end(std::string_view s) noexcept;

// Pieces between runs of White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view s);

// Full Unicode lower-casing in the root locale ("İ" becomes "i̇", "Σ" at a word end "ς").
// Invalid UTF-8 is replaced by U+FFFD first.
std::string to_lower(std::string_view s);
// Only A-Z change: every other byte (and so every non-ASCII character) stays as it is.
std::string ascii_lower(std::string_view s);

}  // namespace text
