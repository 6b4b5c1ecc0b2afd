// Text shaping: any bytes, at any size and wrap width, give a laid-out text (the shaper never
// ends the process), with at least one line of a finite, positive height, and the caret's
// positions inside it are numbers.
//
// The input: a byte for the size (8 to 40.5 pixels, by halves), two for the wrap width (1 to 400
// pixels), then the text. Each text is also shaped unwrapped and at every width from 1 to 24
// pixels, where a line is narrower than a glyph and the wrapping has the fewest choices.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "vesk/ui/text.h"

namespace {

void check(vesk_ui::TextRenderer& text, std::string_view s, float size, std::optional<float> width) {
  const auto laid = text.layout(s, size, 1.25f, width);
  // No window module, nothing shaped: nothing to check.
  if (!laid->shaped()) return;
  const vesk_ui::TextSize box = laid->size();
  if (laid->line_count() < 1 || !std::isfinite(box.width) || !std::isfinite(box.height) || !(box.height > 0)) {
    std::abort();
  }
  const auto [index, trailing] = laid->index_at(box.width / 2);
  if (index > laid->text().size() || trailing < 0 || !std::isfinite(laid->x_of(index))) std::abort();
}

}  // namespace

// Fontconfig keeps what it reads of the fonts in caches it addresses by offsets, which the leak
// checker takes for lost memory.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static vesk_ui::TextRenderer text;
  const float px = 8.0f + static_cast<float>(data[0] % 66) * 0.5f;
  const auto width = static_cast<float>(1 + ((data[1] << 8) | data[2]) % 400);
  const std::string_view s(reinterpret_cast<const char*>(data + 3), size - 3);
  check(text, s, px, width);
  check(text, s, px, std::nullopt);
  for (int narrow = 1; narrow <= 24; ++narrow) check(text, s, px, static_cast<float>(narrow));
  return 0;
}
