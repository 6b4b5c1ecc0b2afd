#include "vesk/ui/text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "lib/text/utf8.h"
#include "vesk/core/log.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/toolkit.h"

namespace vesk_ui {
namespace {

std::string cache_key(std::string_view text, float px, float lh, std::optional<float> width) {
  std::string key;
  key.reserve(text.size() + 16);
  auto put = [&key](float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    key.append(reinterpret_cast<const char*>(&bits), sizeof bits);
  };
  put(px);
  put(lh);
  put(width ? *width : -1.0f);
  key.push_back(width ? '\1' : '\0');
  key.append(text);
  return key;
}

}  // namespace

TextLayout::TextLayout(std::unique_ptr<const ShapedText> shaped, std::string text, float font_size,
                       float line_height, std::optional<float> wrap_width, TextSize size, int lines, Rect ink,
                       bool left_to_right)
    : shaped_(std::move(shaped)), text_(std::move(text)), font_size_(font_size), line_height_(line_height),
      wrap_width_(wrap_width), size_(size), lines_(lines), ink_(ink), left_to_right_(left_to_right) {}

TextLayout::~TextLayout() = default;

std::pair<std::size_t, int> TextLayout::index_at(double x) const {
  return shaped_ ? shaped_->index_at(x) : std::pair<std::size_t, int>{0, 0};
}

double TextLayout::x_of(std::size_t index) const { return shaped_ ? shaped_->x_of(index) : 0.0; }

TextRenderer::TextRenderer() : TextRenderer(1.0f) {}

TextRenderer::TextRenderer(float scale) {
  set_scale(scale);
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

void TextRenderer::set_scale(float scale) noexcept {
  scale_ = (std::isfinite(scale) && scale > 0) ? scale : 1.0f;
}

float TextRenderer::pixels(float size) const noexcept {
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

std::shared_ptr<const TextLayout> TextRenderer::layout(std::string_view text, float size,
                                                       float line_height,
                                                       std::optional<float> wrap_width) {
  const float px = pixels(size);
  if (!std::isfinite(line_height) || line_height < 0) line_height = 0;
  if (wrap_width && (!std::isfinite(*wrap_width) || *wrap_width < 1.0f)) wrap_width = 1.0f;
  std::string capped;
  text = bounded(text, capped);

  std::string key = cache_key(text, px, line_height, wrap_width);
  if (auto it = cache_.find(key); it != cache_.end()) {
    ++hits_;
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    return it->second.layout;
  }
  ++misses_;
  auto shaped = shape(text, px, line_height, wrap_width);
  if (cache_.size() >= kCacheCapacity) {
    cache_.erase(lru_.back());
    lru_.pop_back();
  }
  lru_.push_front(key);
  cache_.emplace(std::move(key), Entry{shaped, lru_.begin()});
  return shaped;
}

std::shared_ptr<const TextLayout> TextRenderer::shape(std::string_view text, float px,
                                                      float line_height,
                                                      std::optional<float> wrap_width) {
  // Without the window module nothing is shown, so nothing needs measuring: an empty layout.
  ShapeResult r = shaper_ ? shaper_->shape(text, px, line_height, wrap_width) : ShapeResult{};
  return std::make_shared<const TextLayout>(std::move(r.shaped), std::string(text), px, line_height, wrap_width,
                                            r.size, r.lines, r.ink, r.left_to_right);
}

float TextRenderer::line_width(std::string_view text, float size, float line_height) {
  const float px = pixels(size);
  if (!std::isfinite(line_height) || line_height < 0) line_height = 0;
  std::string capped;
  text = bounded(text, capped);
  std::string key = cache_key(text, px, line_height, std::nullopt);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second.layout->size().width;
  // The line height changes no width: one answer serves every line height.
  key = cache_key(text, px, 0, std::nullopt);
  if (auto it = widths_.find(key); it != widths_.end()) return it->second;
  const float width = shaper_ ? shaper_->line_width(text, px) : 0.0f;
  if (widths_.size() >= kCacheCapacity) widths_.clear();
  widths_.emplace(std::move(key), width);
  return width;
}

TextSize TextRenderer::measure(std::string_view text, float size) {
  return layout(text, size, 0, std::nullopt)->size();
}

void TextRenderer::draw_text(Scene& scene, std::string_view text, float size,
                             const vesk::Color& color, Point pos) {
  scene.draw_text(layout(text, size, 0, std::nullopt), color, pos);
}

TextSize TextRenderer::measure_style(std::string_view text, const TextStyle& style, float width) {
  return layout(text, style.size, style.line_height, width)->size();
}

void TextRenderer::draw_style(Scene& scene, std::string_view text, const TextStyle& style,
                              const vesk::Color& color, Point pos, float width) {
  scene.draw_text(layout(text, style.size, style.line_height, width), color, pos);
}

TextRenderer& thread_text_renderer() {
  thread_local TextRenderer renderer;
  return renderer;
}

}  // namespace vesk_ui
