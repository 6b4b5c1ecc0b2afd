#pragma once
// `Text`: a leaf of text that measures itself. It wraps at word boundaries to the width it is
// given (a single word wider than that breaks between characters), and answers the layout
// engine the CSS fit-content width: min(max-content, max(min-content, available)). Its
// min-content width is its widest word, except that a run longer than any word of ordinary
// writing (an address, a row of one letter, of emoji) counts only its widest piece that no line
// break can split: such a run breaks inside where it does not fit, and never widens its box.
//
// A text given a bound on lines shows that many at most, the last one ending in an ellipsis;
// its line breaks are taken as spaces. While it is cut so, its whole text (as the renderer
// bounds it) is its tooltip; its accessible name is always its whole text.

#include <optional>
#include <string>

#include "vesk/core/color.h"
#include "vesk/ui/text.h"
#include "vesk/ui/widget.h"

namespace vesk_ui {

class Text : public Widget {
 public:
  static constexpr float kDefaultSize = 14.0f;
  static constexpr float kDefaultLineHeight = 1.3f;
  // A word at most this many times the size wide keeps whole in the narrowest box; a longer run
  // breaks where it must (a word of ordinary writing at 14 pixels is well under 168).
  static constexpr float kLongestWholeWord = 12.0f;

  explicit Text(std::string text);
  Text(Text&&) noexcept = default;
  Text& operator=(Text&&) noexcept = default;

  Text with_size(float size) &&;
  Text with_color(vesk::Color color) &&;
  Text with_line_height(float factor) &&;
  // One line at its natural width, however narrow the space.
  Text with_wrap(bool wrap) &&;
  // At most `lines` lines when wrapped (0: no bound), the last one ending in an ellipsis when
  // the text goes on.
  Text with_max_lines(std::size_t lines) &&;
  Text with_id(std::string id) &&;

  const std::string& text() const noexcept { return text_; }
  float size() const noexcept { return style_.size; }
  std::size_t max_lines() const noexcept { return style_.max_lines; }
  // Whether the text as last drawn was cut for its bound on lines.
  bool cut() const noexcept { return cut_; }
  const std::optional<vesk::Color>& color() const noexcept { return color_; }

  // The size of the text's box for the given constraints (what the layout engine asks).
  layout::Size<float> measure_with(TextRenderer& renderer, layout::KnownSize known,
                                   layout::Size<layout::AvailableSpace> available);
  // Its width alone, as `measure_with` answers it, without laying the text out at that width.
  float width_with(TextRenderer& renderer, layout::KnownSize known, layout::Size<layout::AvailableSpace> available);

  layout::NodeId build_layout(LayoutCtx& ctx) override;
  layout::Size<float> measure(layout::KnownSize known, layout::Size<layout::AvailableSpace> available,
                              LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(Scene& scene, const Theme& theme, TextRenderer& text, State& state, const DrawCtx& ctx) override;
  void draw_with_presence(Scene& scene, const Theme& theme, TextRenderer& text, State& state,
                          const DrawCtx& ctx) override;
  std::string_view type_name() const override { return "Text"; }
  std::optional<std::string_view> widget_id() const override;
  Rect bounds() const override { return bounds_; }
  std::optional<std::string_view> tooltip() const override;
  std::optional<AccessNode> accessibility() const override;
  bool needs_commit() const override { return false; }
  bool needs_idle_sync() const override { return false; }
  bool needs_redraw() const override { return dirty_; }
  bool is_layout_dirty() const override { return !placed_; }
  void mark_drawn() override;

 private:
  float max_content(TextRenderer& r);
  float min_content(TextRenderer& r);
  float wrap_width(float width) const;
  std::shared_ptr<const TextLayout> shaped_at(TextRenderer& r, float width);
  // The text as the renderer bounds it.
  std::string_view bounded_text() const;

  std::string text_;
  TextStyle style_{kDefaultSize, kDefaultLineHeight};
  std::optional<vesk::Color> color_;
  std::optional<std::string> id_;
  bool wrap_ = true;
  std::optional<float> max_content_;
  std::optional<float> min_content_;
  float cached_scale_ = 0;  // the renderer scale the two widths above were measured at
  Rect bounds_;
  bool dirty_ = true;
  bool placed_ = false;
  bool cut_ = false;
};

}  // namespace vesk_ui
