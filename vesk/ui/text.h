#pragma once
// Text measuring and drawing, with DejaVu Sans as the interface face. A TextRenderer shapes text
// (on Pango, in the window module: vesk/ui/toolkit.h) into TextLayouts (cached, so a frame that
// draws the same texts again shapes nothing) and records them into a Scene. One renderer per
// thread: the shaper's objects are not shared between threads.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/core/color.h"
#include "vesk/ui/geometry.h"

namespace vesk_ui {

class Scene;
class ShapedText;
class TextShaper;

// A size (pixels, before the renderer's scale), a line height (a factor of the size; each line
// of a wrapped text takes size × line_height) and the most lines a wrapped text shows (0: no
// bound; see `TextRenderer::layout`).
struct TextStyle {
  float size = 14.0f;
  float line_height = 1.25f;
  std::size_t max_lines = 0;
  bool operator==(const TextStyle&) const = default;
};

struct TextSize {
  float width = 0;
  float height = 0;
  bool operator==(const TextSize&) const = default;
};

// Shaped text, immutable. Sizes are in the renderer's pixels.
class TextLayout {
 public:
  TextLayout(std::unique_ptr<const ShapedText> shaped, std::string text, float font_size, float line_height,
             std::optional<float> wrap_width, TextSize size, int lines, Rect ink = {},
             bool left_to_right = true, bool cut = false);
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  const std::string& text() const noexcept { return text_; }
  float font_size() const noexcept { return font_size_; }          // after the renderer's scale
  float line_height() const noexcept { return line_height_; }      // factor; 0 = the font's own
  std::optional<float> wrap_width() const noexcept { return wrap_width_; }
  TextSize size() const noexcept { return size_; }
  int line_count() const noexcept { return lines_; }
  // Where the glyphs paint, from the layout's origin. Stacked marks and overhangs reach past
  // the size; a box that would be painted over can clip to its own bounds.
  const Rect& ink() const noexcept { return ink_; }
  // Every paragraph runs left to right: laid out again at any wrap width that breaks no line,
  // the text would place every glyph where this layout does.
  bool left_to_right() const noexcept { return left_to_right_; }
  // Lines were left out for the bound on lines: the last line shown ends in an ellipsis.
  bool cut() const noexcept { return cut_; }
  // The byte index of the character under `x` (renderer pixels from the origin, first line) and
  // how many characters past it the nearer edge lies (0 or 1).
  std::pair<std::size_t, int> index_at(double x) const;
  // The leading edge (renderer pixels) of the character at byte `index`; the end of the text
  // past its last byte.
  double x_of(std::size_t index) const;
  // The shaper's own form; nothing when the text could not be shaped.
  const ShapedText* shaped() const noexcept { return shaped_.get(); }

 private:
  std::unique_ptr<const ShapedText> shaped_;
  std::string text_;
  float font_size_;
  float line_height_;
  std::optional<float> wrap_width_;
  TextSize size_;
  int lines_;
  Rect ink_;
  bool left_to_right_;
  bool cut_;
};

class TextRenderer {
 public:
  // Shaped layouts kept for reuse, at most this many and at most this many bytes together. A
  // layout counts its text twice (it is its key too) and what its shaped form stores (see
  // `ShapedText::storage_bytes`). A text of kMaxTextBytes takes well under a megabyte in any
  // layout, so the layouts of a frame fit, however long its texts; the least recently used go
  // first. What no frame has used since the last layout pass can be handed back at once
  // (`release_unused`).
  static constexpr std::size_t kCacheCapacity = 4096;
  static constexpr std::size_t kCacheBytes = 16 * 1024 * 1024;
  // Width answers (`line_width`, `narrowest_width`) kept, by the bytes of their texts.
  static constexpr std::size_t kWidthCacheBytes = 1024 * 1024;
  // Longer texts are cut (at a character boundary) before shaping.
  static constexpr std::size_t kMaxTextBytes = 16 * 1024;
  // Combining marks shaped in a row after one character; later ones in the row are dropped. The
  // marks of one character make one cluster that no line break can split, so hundreds of them
  // (a "zalgo" text) would draw one glyph wider or taller than any box it is given. Real
  // writing stacks a few.
  static constexpr std::size_t kMaxMarksInARow = 8;
  // Characters with a glyph of their own joined into one cluster, at most, in a wrapped text: a
  // line may break after this many. Characters joined by zero-width joiners (emoji sequences), a
  // row of Hangul leading consonants or of prepended signs would otherwise make one cluster as
  // long as the row, wider than any box. The longest emoji sequences join four.
  static constexpr std::size_t kMaxJoinedInACluster = 4;

  TextRenderer();
  explicit TextRenderer(float scale);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Every size is multiplied by the scale before shaping.
  float scale() const noexcept { return scale_; }
  void set_scale(float scale) noexcept;

  // One line (no wrapping; explicit line breaks still break), the font's own line height.
  TextSize measure(std::string_view text, float size);
  void draw_text(Scene& scene, std::string_view text, float size, const vesk::Color& color, Point pos);
  // Wrapped to `width` by words, then by characters where a word alone is too wide.
  TextSize measure_style(std::string_view text, const TextStyle& style, float width);
  void draw_style(Scene& scene, std::string_view text, const TextStyle& style,
                  const vesk::Color& color, Point pos, float width);

  // The shaped layout itself (size before scale; line_height 0 = the font's own; no width =
  // no wrapping). With `max_lines` (0: no bound), the text's line breaks are taken as spaces
  // and a wrapped layout shows that many lines at most, the last one ending in an ellipsis
  // when there is more (`TextLayout::cut`). In a wrapped layout a cluster of joined characters
  // breaks after kMaxJoinedInACluster of them.
  std::shared_ptr<const TextLayout> layout(std::string_view text, float size, float line_height,
                                           std::optional<float> wrap_width, std::size_t max_lines = 0);
  // The width of `layout(text, size, line_height, std::nullopt)`, without keeping a layout: a
  // text's narrowest width measures every word of it, and most words are never drawn alone.
  float line_width(std::string_view text, float size, float line_height);
  // The narrowest wrap width at which no line of `text` overflows: its widest piece that no line
  // break can split (a character with its marks, a short cluster of joined characters).
  float narrowest_width(std::string_view text, float size);

  // For each byte index of `text` and the index past its end, whether a caret may stand there:
  // at a boundary of its character clusters (a letter with its marks, an emoji sequence, a
  // flag, a syllable of Hangul jamo), so that a caret step or an erase takes a whole cluster.
  // The text is read as it is, whatever its length, without shaping it or keeping anything of
  // it. Empty when the text is not valid UTF-8, holds a NUL, or there is no shaper to ask.
  std::vector<bool> caret_stops(std::string_view text) const;

  // A layout pass begins: the layouts it and the frames after it use are what the next frame
  // needs; the others become unused.
  void begin_pass() noexcept;
  // The bytes of the layouts kept that nothing has used since the last pass began.
  std::size_t unused_bytes() const noexcept { return bytes_ - pass_bytes_; }
  // Drops those layouts; answers the bytes they counted.
  std::size_t release_unused();

  std::size_t cache_size() const noexcept { return cache_.size(); }
  std::size_t cache_bytes() const noexcept { return bytes_; }
  std::uint64_t cache_hits() const noexcept { return hits_; }
  std::uint64_t cache_misses() const noexcept { return misses_; }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const TextLayout> layout;
    std::size_t bytes = 0;
    std::uint64_t pass = 0;  // the pass that used it last
  };
  using Lru = std::list<Entry>;  // most recent first
  std::shared_ptr<const TextLayout> shape(std::string_view text, float px, float line_height,
                                          std::optional<float> wrap_width, std::size_t max_lines);
  // The size in pixels and the text as they are shaped: bounded size and length, bytes that are
  // not UTF-8 and NUL as U+FFFD, capped marks (into `capped` where the text is changed).
  float pixels(float size) const noexcept;
  std::string_view bounded(std::string_view text, std::string& capped) const;
  // `bounded`, then for a text with a bound on lines its line breaks as spaces, and for a
  // wrapped one its long clusters broken (into `out` where the text is changed).
  std::string_view prepared(std::string_view text, bool wrapped, std::size_t max_lines, std::string& out) const;
  void evict_last();
  void remember_width(std::string key, float width);

  float scale_ = 1.0f;
  std::unique_ptr<TextShaper> shaper_;  // none when the window module cannot be opened
  Lru lru_;
  std::unordered_map<std::string_view, Lru::iterator> cache_;  // keys are the entries' own
  std::size_t bytes_ = 0;       // of every entry
  std::size_t pass_bytes_ = 0;  // of the entries used since the pass began
  std::uint64_t pass_ = 0;
  // line_width's and narrowest_width's answers, by the layout cache's key (narrowest widths
  // with the line height -1), and the bytes of those keys.
  std::unordered_map<std::string, float> widths_;
  std::size_t width_key_bytes_ = 0;
  std::uint64_t hits_ = 0, misses_ = 0;
};

// A renderer of scale 1 for the calling thread, for painters that draw a few words and are
// handed no renderer (the avatar's initials).
TextRenderer& thread_text_renderer();

// The family every text is set in.
inline constexpr std::string_view kInterfaceFontFamily = "DejaVu Sans";

}  // namespace vesk_ui
