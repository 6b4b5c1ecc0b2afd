/*
 * Turns text into shaped layouts and widths for drawing and measuring, and caches both. Each
 * request is first made fit for the shaper: cut to a byte limit, invalid UTF-8 and NUL replaced,
 * long mark runs capped, line breaks folded when lines are bounded, and long clusters broken when
 * wrapping. Layouts live in a most-recent-first list indexed by a map of byte keys, bounded by
 * entry count and by estimated bytes. Each entry records the last pass that used it, so
 * release_unused can drop the rest. Widths have their own map, emptied whole when full, and
 * without a shaper every answer is empty or zero.
 */
#include "vesk/ui/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "lib/text/utf8.h"
#include "vesk/core/log.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/toolkit.h"

namespace vesk_ui {
namespace {

// The key is a fixed-length prefix of raw bits followed by the text. The prefix holds the pixel
// size, the line height, the wrap width or -1, max lines capped to 32 bits, and a has-width flag,
// so two keys are equal only when every part is.
std::string cache_key(std::string_view text, float px, float lh, std::optional<float> width,
                      std::size_t max_lines = 0) {
  std::string key;
  key.reserve(text.size() + 24);
  auto put = [&key](auto v) {
    const auto bits = std::bit_cast<std::array<char, sizeof v>>(v);
    key.append(bits.data(), bits.size());
  };
  put(px);
  put(lh);
  put(width ? *width : -1.0f);
  put(static_cast<std::uint32_t>(std::min<std::size_t>(max_lines, UINT32_MAX)));
  key.push_back(width ? '\1' : '\0');
  key.append(text);
  return key;
}

// The line height that marks a narrowest-width answer in the width cache.
constexpr float kNarrowestKey = -1.0f;
// What an entry of the layout cache takes besides its bytes of text and shaped form.
constexpr std::size_t kEntryOverhead = sizeof(TextLayout) + 128;

// `text` with each line or paragraph break (a control that breaks, U+0085, U+2028, U+2029) as a
// space, into `out`; false when it has none.
bool fold_line_breaks(std::string_view text, std::string& out) {
  // Returns the byte length of a break starting at at: 1 for LF, CR, VT and FF, 2 for the UTF-8 of
  // U+0085, 3 for U+2028 and U+2029, and 0 otherwise. The size checks stop a sequence cut short at
  // the end from reading past it.
  const auto is_break = [](std::string_view t, std::size_t at) -> std::size_t {
    const auto c = static_cast<unsigned char>(t[at]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && at + 1 < t.size() && static_cast<unsigned char>(t[at + 1]) == 0x85) return 2;
    if (c == 0xE2 && at + 2 < t.size() && static_cast<unsigned char>(t[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(t[at + 2]) == 0xA8 || static_cast<unsigned char>(t[at + 2]) == 0xA9)) {
      return 3;
    }
    return 0;
  };
  bool folded = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = is_break(text, at);
    // out is written only from the first break on, starting with a copy of the text before it, so
    // a text without breaks costs no copy. Each break becomes one space whatever its byte length,
    // so a, CR, LF, b becomes a, two spaces, b.
    if (n > 0 && !folded) {
      out.assign(text.substr(0, at));
      folded = true;
    }
    if (n > 0) {
      out.push_back(' ');
      at += n;
    } else {
      if (folded) out.push_back(text[at]);
      ++at;
    }
  }
  return folded;
}

}  // namespace

TextLayout::TextLayout(std::unique_ptr<const ShapedText> shaped, std::string text, float font_size,
                       float line_height, std::optional<float> wrap_width, TextSize size, int lines, Rect ink,
                       bool left_to_right, bool cut)
    : shaped_(std::move(shaped)), text_(std::move(text)), font_size_(font_size), line_height_(line_height),
      wrap_width_(wrap_width), size_(size), lines_(lines), ink_(ink), left_to_right_(left_to_right), cut_(cut) {}

TextLayout::~TextLayout() = default;

std::pair<std::size_t, int> TextLayout::index_at(double x) const {
  // A layout built without a shaper has no shaped form, and answers index 0 and x 0.
  return shaped_ ? shaped_->index_at(x) : std::pair<std::size_t, int>{0, 0};
}

double TextLayout::x_of(std::size_t index) const { return shaped_ ? shaped_->x_of(index) : 0.0; }

TextRenderer::TextRenderer() : TextRenderer(1.0f) {}

TextRenderer::TextRenderer(float scale) {
  set_scale(scale);
  // shaper_ stays empty when the window toolkit is unavailable. Every method checks it and falls
  // back to empty layouts and zero widths.
  if (const auto& toolkit = window_toolkit()) {
    shaper_ = (*toolkit)->text_shaper();
  } else {
    vesk::log("vesk::text")->error("text cannot be shaped: {}", toolkit.error());
  }
}

TextRenderer::~TextRenderer() {
  cache_.clear();
  lru_.clear();
  widths_.clear();
}

void TextRenderer::begin_pass() noexcept {
  // A pass is one round of use. pass_bytes_ counts the bytes of the entries touched since the pass
  // began, each entry once.
  ++pass_;
  pass_bytes_ = 0;
}

void TextRenderer::evict_last() {
  // Drops the least recently used entry, so the list must not be empty. Its bytes leave the pass
  // total too when this pass had touched it.
  Entry& last = lru_.back();
  cache_.erase(last.key);
  bytes_ -= last.bytes;
  if (last.pass == pass_) pass_bytes_ -= last.bytes;
  lru_.pop_back();
}

std::size_t TextRenderer::release_unused() {
  // Whatever was used since the pass began sits before everything else.
  const std::size_t before = bytes_;
  while (!lru_.empty() && lru_.back().pass != pass_) evict_last();
  return before - bytes_;
}

void TextRenderer::set_scale(float scale) noexcept {
  // Non-finite, zero or negative scales fall back to 1.
  scale_ = (std::isfinite(scale) && scale > 0) ? scale : 1.0f;
}

float TextRenderer::pixels(float size) const noexcept {
  // The size is scaled, forced to 1 when it is not finite or not positive, and capped at 4096.
  // Size 12 at scale 2 gives 24; size 0 gives 1.
  float px = size * scale_;
  if (!std::isfinite(px) || px <= 0) px = 1.0f;
  return std::min(px, 4096.0f);
}

std::string_view TextRenderer::bounded(std::string_view text, std::string& capped) const {
  // At most kMaxTextBytes, cut at a character boundary.
  const auto cut = [](std::string_view t) { return t.substr(0, text::prefix_at_boundary(t, kMaxTextBytes)); };
  text = cut(text);
  // The shaper shapes bytes that are not UTF-8, and NUL, as U+FFFD; the layout holds the text so
  // mended, so that the byte indexes its positions answer with are indexes into its own text.
  std::string valid;
  if (!text::is_valid_utf8(text) || text.find('\0') != std::string_view::npos) {
    for (const std::string lossy = text::from_utf8_lossy(text); const char c : lossy) {
      if (c == '\0') {
        text::append_utf8(valid, text::kReplacementChar);
      } else {
        valid.push_back(c);
      }
    }
    // Cut again because replacing can grow the text: a replacement character takes three bytes of
    // UTF-8, more than a single bad byte or NUL.
    text = cut(valid);
  }
  if (shaper_ && shaper_->cap_mark_runs(text, kMaxMarksInARow, capped)) {
    text = capped;
  } else if (!valid.empty()) {
    capped = std::string(text);
    text = capped;
  }
  return text;
}

std::string_view TextRenderer::prepared(std::string_view text, bool wrapped, std::size_t max_lines,
                                        std::string& out) const {
  // Each step reads text, which may view out, and writes into next; next is moved into out only
  // afterwards. Writing to out directly would overwrite the bytes text still views.
  text = bounded(text, out);
  std::string next;
  if (max_lines > 0 && fold_line_breaks(text, next)) {
    out = std::move(next);
    text = out;
    next.clear();
  }
  if (wrapped && shaper_ && shaper_->break_long_clusters(text, kMaxJoinedInACluster, next)) {
    out = std::move(next);
    text = out;
  }
  return text;
}

std::shared_ptr<const TextLayout> TextRenderer::layout(std::string_view text, float size,
                                                       float line_height,
                                                       std::optional<float> wrap_width, std::size_t max_lines) {
  const float px = pixels(size);
  // Bad values are replaced before the key is built, so a bad request shares the cache entry of
  // the value it is replaced with.
  if (!std::isfinite(line_height) || line_height < 0) line_height = 0;
  if (wrap_width && (!std::isfinite(*wrap_width) || *wrap_width < 1.0f)) wrap_width = 1.0f;
  std::string changed;
  text = prepared(text, wrap_width.has_value(), max_lines, changed);
  // One line is never cut: an unwrapped layout of the text so prepared is the same with any bound.
  if (!wrap_width) max_lines = 0;

  std::string key = cache_key(text, px, line_height, wrap_width, max_lines);
  if (auto it = cache_.find(key); it != cache_.end()) {
    ++hits_;
    Entry& entry = *it->second;
    // A hit adds its bytes to this pass only on its first use in the pass, then moves to the front
    // of the list.
    if (entry.pass != pass_) {
      entry.pass = pass_;
      pass_bytes_ += entry.bytes;
    }
    lru_.splice(lru_.begin(), lru_, it->second);
    return entry.layout;
  }
  ++misses_;
  auto shaped = shape(text, px, line_height, wrap_width, max_lines);
  // The cost estimate counts the key, the text, a fixed overhead and the shaped storage. Eviction
  // runs until both the count limit and the byte limit allow the new entry, or the cache is empty,
  // so an entry larger than kCacheBytes is still kept on its own.
  const std::size_t bytes = key.size() + shaped->text().size() + kEntryOverhead +
                            (shaped->shaped() ? shaped->shaped()->storage_bytes() : 0);
  while (!lru_.empty() && (cache_.size() >= kCacheCapacity || bytes_ + bytes > kCacheBytes)) evict_last();
  lru_.push_front(Entry{std::move(key), shaped, bytes, pass_});
  cache_.emplace(lru_.front().key, lru_.begin());
  bytes_ += bytes;
  pass_bytes_ += bytes;
  return shaped;
}

std::shared_ptr<const TextLayout> TextRenderer::shape(std::string_view text, float px,
                                                      float line_height,
                                                      std::optional<float> wrap_width, std::size_t max_lines) {
  // Without the window module nothing is shown, so nothing needs measuring: an empty layout.
  ShapeResult r = shaper_ ? shaper_->shape(text, px, line_height, wrap_width, max_lines) : ShapeResult{};
  return std::make_shared<const TextLayout>(std::move(r.shaped), std::string(text), px, line_height, wrap_width,
                                            r.size, r.lines, r.ink, r.left_to_right, r.cut);
}

void TextRenderer::remember_width(std::string key, float width) {
  // When either the count or the key bytes would pass its limit, the whole width map is dropped
  // rather than a single entry.
  if (widths_.size() >= kCacheCapacity || width_key_bytes_ + key.size() > kWidthCacheBytes) {
    widths_.clear();
    width_key_bytes_ = 0;
  }
  width_key_bytes_ += key.size();
  widths_.emplace(std::move(key), width);
}

float TextRenderer::line_width(std::string_view text, float size, float line_height) {
  const float px = pixels(size);
  if (!std::isfinite(line_height) || line_height < 0) line_height = 0;
  std::string capped;
  text = bounded(text, capped);
  std::string key = cache_key(text, px, line_height, std::nullopt);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second->layout->size().width;
  // The line height changes no width: one answer serves every line height.
  key = cache_key(text, px, 0, std::nullopt);
  if (auto it = widths_.find(key); it != widths_.end()) return it->second;
  const float width = shaper_ ? shaper_->line_width(text, px) : 0.0f;
  remember_width(std::move(key), width);
  return width;
}

float TextRenderer::narrowest_width(std::string_view text, float size) {
  const float px = pixels(size);
  std::string changed;
  text = prepared(text, true, 0, changed);
  // layout and line_width clamp the line height to 0 or more, so no key they build uses -1, and
  // narrowest answers share widths_ without colliding. The text is prepared as it would be for a
  // wrapped layout.
  std::string key = cache_key(text, px, kNarrowestKey, std::nullopt);
  if (auto it = widths_.find(key); it != widths_.end()) return it->second;
  const float width = shaper_ ? shaper_->narrowest_width(text, px) : 0.0f;
  remember_width(std::move(key), width);
  return width;
}

std::vector<bool> TextRenderer::caret_stops(std::string_view text) const {
  // The shaper reads a text's length as an int, and stops at a NUL.
  if (!shaper_ || text.size() >= INT_MAX || !text::is_valid_utf8(text) || text.find('\0') != std::string_view::npos) {
    // Such text is refused rather than replaced, and the answer is empty.
    return {};
  }
  return shaper_->caret_stops(text);
}

TextSize TextRenderer::measure(std::string_view text, float size) {
  // Unwrapped with line height 0, so it shares cache entries with draw_text.
  return layout(text, size, 0, std::nullopt)->size();
}

void TextRenderer::draw_text(Scene& scene, std::string_view text, float size,
                             const vesk::Color& color, Point pos) {
  scene.draw_text(layout(text, size, 0, std::nullopt), color, pos);
}

TextSize TextRenderer::measure_style(std::string_view text, const TextStyle& style, float width) {
  // Shares its cache entry with draw_style for the same style and width.
  return layout(text, style.size, style.line_height, width, style.max_lines)->size();
}

void TextRenderer::draw_style(Scene& scene, std::string_view text, const TextStyle& style,
                              const vesk::Color& color, Point pos, float width) {
  scene.draw_text(layout(text, style.size, style.line_height, width, style.max_lines), color, pos);
}

TextRenderer& thread_text_renderer() {
  // Each thread has its own renderer, built on that thread's first call, so its caches and pass
  // counter are not shared between threads.
  thread_local TextRenderer renderer;
  return renderer;
}

}  // namespace vesk_ui
