/*
 * Decodes a UTF-8 string into its code points, each with the byte offset where it starts, so that
 * the character offsets AT-SPI uses can be turned back into byte slices. span_at finds the
 * character, word or whole-text span around an offset. span_beside uses it to find the span just
 * before or after. Words are split only at white space.
 */
#include "vesk/ui/access_text.h"

#include <algorithm>

#include "lib/text/unicode.h"
#include "lib/text/utf8.h"

namespace vesk_ui {

// Boundary 0 is a character and 1 or 2 a word. Any larger value, including ones AT-SPI does not
// define, gives the whole text: 5 (a line) gives Whole.
AccessTextUnit access_unit_of_boundary(std::uint32_t b) noexcept {
  return b == 0 ? AccessTextUnit::Char : b <= 2 ? AccessTextUnit::Word : AccessTextUnit::Whole;
}

// Granularity 0 is a character and 1 a word. Every value from 2 up gives the whole text.
AccessTextUnit access_unit_of_granularity(std::uint32_t g) noexcept {
  return g == 0 ? AccessTextUnit::Char : g == 1 ? AccessTextUnit::Word : AccessTextUnit::Whole;
}

// A text never has more code points than bytes, so reserving by byte size is enough. offsets_ gets
// one more entry than chars_: the text's size. That makes offsets_[size()] the byte end that slice
// needs.
AccessText::AccessText(std::string_view utf8) : utf8_(utf8) {
  chars_.reserve(utf8.size());
  offsets_.reserve(utf8.size() + 1);
  for (auto it = text::CodePoints(utf8).begin(), end = text::CodePoints(utf8).end(); it != end; ++it) {
    chars_.push_back(*it);
    offsets_.push_back(static_cast<std::uint32_t>(it.offset()));
  }
  offsets_.push_back(static_cast<std::uint32_t>(utf8.size()));
}

char32_t AccessText::at(std::int32_t i) const noexcept {
  return i >= 0 && i < size() ? chars_[static_cast<std::size_t>(i)] : 0;
}

bool AccessText::space(std::int32_t i) const noexcept { return text::is_white_space(at(i)); }

// For "héllo" (6 bytes), slice(1, -1) sets end to 5. It takes bytes from offsets_[1] = 1 up to
// offsets_[5] = 6, which is "éllo".
std::string_view AccessText::slice(std::int32_t start, std::int32_t end) const noexcept {
  const std::int32_t n = size();
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, n);
  if (end <= start) return {};
  const std::uint32_t from = offsets_[static_cast<std::size_t>(start)];
  return utf8_.substr(from, offsets_[static_cast<std::size_t>(end)] - from);
}

// An offset equal to size() is allowed: for a character it gives the empty span {n, n}. For a word
// on white space, start moves forward to the next word. Otherwise start walks back to the word's
// first character. In "ab cd", at 2 gives {3, 5} ("cd") and at 1 gives {0, 2} ("ab").
AccessSpan AccessText::span_at(std::int32_t at, AccessTextUnit unit) const noexcept {
  const std::int32_t n = size();
  if (at < 0 || at > n) return {};
  if (unit == AccessTextUnit::Whole) return {0, n};
  if (unit == AccessTextUnit::Char) return at < n ? AccessSpan{at, at + 1} : AccessSpan{n, n};
  std::int32_t start = at;
  while (start < n && space(start)) ++start;
  if (start == at) {
    while (start > 0 && !space(start - 1)) --start;
  }
  std::int32_t end = start;
  while (end < n && !space(end)) ++end;
  return {start, end};
}

// Backwards, the white space before the current span is skipped, and the span found there counts
// only if it ends at or before the current start. In "ab cd", at 3 gives here {3, 5}. i then steps
// from 2 to 1, and {0, 2} ("ab") is returned. Forwards, the span at here.end is used, or the empty
// {n, n} at the text's end.
AccessSpan AccessText::span_beside(std::int32_t at, AccessTextUnit unit, int step) const noexcept {
  const AccessSpan here = span_at(at, unit);
  if (unit == AccessTextUnit::Whole) return {};
  if (step < 0) {
    if (here.start == 0) return {};
    if (unit == AccessTextUnit::Char) return {here.start - 1, here.start};
    std::int32_t i = here.start - 1;
    while (i > 0 && space(i)) --i;
    const AccessSpan before = span_at(i, unit);
    return before.end <= here.start ? before : AccessSpan{};
  }
  const std::int32_t n = size();
  if (here.end >= n) return {n, n};
  return span_at(here.end, unit);
}

}  // namespace vesk_ui
