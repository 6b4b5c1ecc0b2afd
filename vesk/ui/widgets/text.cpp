#include "vesk/ui/widgets/text.h"

#include <algorithm>
#include <cmath>

#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/placement.h"

namespace vesk_ui {
namespace {
// Pango breaks a line whose width exceeds the wrap width; measured widths come back in Pango's
// own units, so a little slack keeps a text laid out at exactly its measured width on one line.
constexpr float kWrapSlack = 0.5f;
// How far past its box, as a share of the size, a text's ink may reach before it is clipped.
constexpr double kOverhangAllowance = 0.25;
}  // namespace

Text::Text(std::string text) : text_(std::move(text)) {}

Text Text::with_size(float size) && {
  style_.size = std::isfinite(size) && size > 0 ? size : kDefaultSize;
  max_content_.reset();
  min_content_.reset();
  return std::move(*this);
}

Text Text::with_color(vesk::Color color) && {
  color_ = color;
  return std::move(*this);
}

Text Text::with_line_height(float factor) && {
  style_.line_height = std::isfinite(factor) && factor > 0 ? factor : kDefaultLineHeight;
  max_content_.reset();
  min_content_.reset();
  return std::move(*this);
}

Text Text::with_wrap(bool wrap) && {
  wrap_ = wrap;
  return std::move(*this);
}

Text Text::with_max_lines(std::size_t lines) && {
  style_.max_lines = lines;
  max_content_.reset();
  min_content_.reset();
  return std::move(*this);
}

Text Text::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}

float Text::wrap_width(float width) const { return std::max(width, 0.0f) + kWrapSlack; }

// The layout of the text in a box `width` wide. A text that fits the box on its lines breaks no
// line, so the layout without a wrap width (shaped already for the widest measure) is the same
// one and saves shaping the text again; not for a right-to-left paragraph, which a wrap width
// sets against its right edge.
std::shared_ptr<const TextLayout> Text::shaped_at(TextRenderer& r, float width) {
  auto lines = r.layout(text_, style_.size, style_.line_height, std::nullopt, style_.max_lines);
  if (!wrap_ || (lines->left_to_right() && width >= lines->size().width)) return lines;
  return r.layout(text_, style_.size, style_.line_height, wrap_width(width), style_.max_lines);
}

float Text::max_content(TextRenderer& r) {
  if (cached_scale_ != r.scale()) {
    max_content_.reset();
    min_content_.reset();
    cached_scale_ = r.scale();
  }
  if (!max_content_) {
    max_content_ = r.layout(text_, style_.size, style_.line_height, std::nullopt, style_.max_lines)->size().width;
  }
  return *max_content_;
}

float Text::min_content(TextRenderer& r) {
  const float max = max_content(r);  // also drops widths measured at another scale
  if (!min_content_) {
    const float longest_whole = kLongestWholeWord * style_.size * r.scale();
    float widest = 0;
    for (std::string_view word : text::split_white_space(bounded_text())) {
      float width = r.line_width(word, style_.size, style_.line_height);
      if (width > longest_whole) width = r.narrowest_width(word, style_.size);
      widest = std::max(widest, width);
    }
    min_content_ = std::min(widest, max);
  }
  return *min_content_;
}

float Text::width_with(TextRenderer& r, layout::KnownSize known, layout::Size<layout::AvailableSpace> available) {
  if (known.width) return *known.width;
  if (text_.empty()) return 0;
  if (!wrap_) return max_content(r);
  switch (available.width.kind) {
    case layout::AvailableSpace::Kind::MinContent: return min_content(r);
    case layout::AvailableSpace::Kind::MaxContent: return max_content(r);
    case layout::AvailableSpace::Kind::Definite: {
      // fit-content, min(max-content, max(min-content, A)): the narrowest width (a shaping of
      // each word) matters only where the line does not fit.
      const float max = max_content(r);
      return max <= available.width.value ? max : std::max(min_content(r), available.width.value);
    }
  }
  return max_content(r);
}

layout::Size<float> Text::measure_with(TextRenderer& r, layout::KnownSize known,
                                       layout::Size<layout::AvailableSpace> available) {
  if (text_.empty()) return {known.width.value_or(0.0f), known.height.value_or(0.0f)};
  const float width = width_with(r, known, available);
  if (known.height) return {width, *known.height};
  // Whether it is cut is known before it is drawn, so a tooltip asked for after a rebuild (the
  // pointer resting on it) finds it.
  const auto shaped = shaped_at(r, width);
  cut_ = shaped->cut();
  return {width, shaped->size().height};
}

layout::NodeId Text::build_layout(LayoutCtx& ctx) {
  placed_ = false;
  return ctx.tree.new_leaf_with_measure(
      layout::Style{},
      [this, renderer = &ctx.text](layout::KnownSize known, layout::Size<layout::AvailableSpace> available) {
        return measure_with(*renderer, known, available);
      },
      [this, renderer = &ctx.text](layout::KnownSize known, layout::Size<layout::AvailableSpace> available) {
        return width_with(*renderer, known, available);
      });
}

layout::Size<float> Text::measure(layout::KnownSize known, layout::Size<layout::AvailableSpace> available,
                                  LayoutCtx& ctx) {
  return measure_with(ctx.text, known, available);
}

void Text::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  const auto r = node_rect(tree, node, x, y);
  if (!r) return;
  if (*r != bounds_) dirty_ = true;
  bounds_ = *r;
  placed_ = true;
}

void Text::draw(Scene& scene, const Theme& theme, TextRenderer& renderer, State&, const DrawCtx&) {
  if (text_.empty()) return;
  const vesk::Color c = color_.value_or(theme.text_color);
  const auto shaped = shaped_at(renderer, static_cast<float>(bounds_.width()));
  // Text paints inside its own box: ink past it (stacked marks, a line too long for a narrow
  // box) would paint over its neighbours. A glyph's ordinary overhang (a quarter of the size)
  // is left alone, so most texts fit and pay no layer; the rest are clipped there.
  cut_ = shaped->cut();
  const Rect& ink = shaped->ink();
  const double slack = kOverhangAllowance * shaped->font_size();
  const Rect clip{bounds_.x0 - slack, bounds_.y0 - slack, bounds_.x1 + slack, bounds_.y1 + slack};
  const bool spills = bounds_.x0 + ink.x0 < clip.x0 || bounds_.y0 + ink.y0 < clip.y0 ||
                      bounds_.x0 + ink.x1 > clip.x1 || bounds_.y0 + ink.y1 > clip.y1;
  if (spills) scene.push_layer(1.0f, Affine::identity(), clip);
  scene.draw_text(shaped, c, {bounds_.x0, bounds_.y0});
  if (spills) scene.pop_layer();
}

void Text::draw_with_presence(Scene& scene, const Theme& theme, TextRenderer& renderer, State& state,
                              const DrawCtx& ctx) {
  Widget::draw_with_presence(scene, theme, renderer, state, ctx);
}

std::optional<std::string_view> Text::widget_id() const {
  if (!id_) return std::nullopt;
  return std::string_view(*id_);
}

std::string_view Text::bounded_text() const {
  return std::string_view(text_).substr(0, text::prefix_at_boundary(text_, TextRenderer::kMaxTextBytes));
}

std::optional<std::string_view> Text::tooltip() const {
  if (!cut_) return std::nullopt;
  return bounded_text();
}

std::optional<AccessNode> Text::accessibility() const {
  AccessNode node = AccessNode::with_optional_name(Role::Label, std::string(bounded_text()));
  node.bounds = bounds_;
  return node;
}

void Text::mark_drawn() { dirty_ = false; }

}  // namespace vesk_ui
