#pragma once
// A node's text as AT-SPI's Text interface reads it: offsets count characters (code points), and
// a reader steps through the text by character, by word, or as a whole. The text is decoded
// once for each question, so every answer costs one pass over it however long it is.

#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk_ui {

enum class AccessTextUnit : std::uint8_t { Char, Word, Whole };

// AT-SPI's text boundary (GetTextAtOffset and its kin: 0 char, 1-2 word, 3-4 sentence, 5-6
// line) and granularity (GetStringAtOffset: 0 char, 1 word, 2 sentence, 3 line, 4 paragraph).
// The fields here hold one line, so a sentence, a line and a paragraph are the whole text.
AccessTextUnit access_unit_of_boundary(std::uint32_t boundary) noexcept;
AccessTextUnit access_unit_of_granularity(std::uint32_t granularity) noexcept;

// Characters [start, end) of a text.
struct AccessSpan {
  std::int32_t start = 0, end = 0;
  bool operator==(const AccessSpan&) const = default;
};

// Valid UTF-8 decoded into its characters; it views the string, which must outlive it.
class AccessText {
 public:
  explicit AccessText(std::string_view utf8);

  std::int32_t size() const noexcept { return static_cast<std::int32_t>(chars_.size()); }
  // The character at `i`; 0 outside the text.
  char32_t at(std::int32_t i) const noexcept;
  // Characters [start, end), clamped to the text; an end of -1 (or any below 0) is the end.
  std::string_view slice(std::int32_t start, std::int32_t end) const noexcept;
  std::string_view slice(AccessSpan s) const noexcept { return slice(s.start, s.end); }

  // The span of `unit` at character `at` (empty when `at` is outside [0, size]). A word runs
  // to the next white space; on white space, it is the word after it.
  AccessSpan span_at(std::int32_t at, AccessTextUnit unit) const noexcept;
  // The span before (`step` < 0) or after (`step` > 0) the one at `at`.
  AccessSpan span_beside(std::int32_t at, AccessTextUnit unit, int step) const noexcept;

 private:
  bool space(std::int32_t i) const noexcept;

  std::string_view utf8_;
  std::vector<char32_t> chars_;
  std::vector<std::uint32_t> offsets_;  // each character's first byte, then the text's size
};

}  // namespace vesk_ui
