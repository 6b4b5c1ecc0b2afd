#pragma once
// A recorded list of drawing commands. Widgets draw into a Scene; a renderer replays it (onto
// cairo, vesk/ui/render_cairo.h). Tests read the commands back without rendering pixels.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "vesk/core/color.h"
#include "vesk/ui/image.h"
#include "vesk/ui/geometry.h"

namespace vesk_ui {

class TextLayout;

struct GradientStop {
  float offset = 0;  // 0..1 along the gradient
  vesk::Color color;
  bool operator==(const GradientStop&) const = default;
};

// Linear gradient from `start` to `end` (in the coordinates of the shape it fills).
struct LinearGradient {
  Point start;
  Point end;
  std::vector<GradientStop> stops;
  bool operator==(const LinearGradient&) const = default;
};

using Brush = std::variant<vesk::Color, LinearGradient>;

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class Join : std::uint8_t { Miter, Round, Bevel };
enum class Cap : std::uint8_t { Butt, Round, Square };

struct Stroke {
  double width = 1.0;
  Join join = Join::Miter;
  Cap cap = Cap::Butt;
  double miter_limit = 4.0;

  static Stroke round(double width) { return {width, Join::Round, Cap::Round, 4.0}; }
  bool operator==(const Stroke&) const = default;
};

namespace cmd {

struct Fill {
  FillRule rule = FillRule::NonZero;
  Affine transform;
  Brush brush;
  Shape shape;
};

struct StrokeShape {
  Stroke style;
  Affine transform;
  Brush brush;
  Shape shape;
};

// What a scroll view's layer says of its content: which view it is (an identity that lasts
// across frames; 0: the layer is no scroll view's) and the offset its content is drawn at. A
// renderer that kept the last frame's picture may move the content's pixels instead of drawing
// them again when only the offset changed.
struct ScrollMark {
  std::uintptr_t view = 0;
  Point offset;
  bool operator==(const ScrollMark&) const = default;
};

// Everything drawn until the matching PopLayer is clipped to `clip` and composited at `alpha`.
struct PushLayer {
  float alpha = 1.0f;
  Affine transform;
  Shape clip;
  ScrollMark scroll;
};

struct PopLayer {};

// The picture's pixel grid, mapped through `transform` (pixel (0, 0) at the origin).
struct DrawImage {
  vesk::Image image;
  Affine transform;
  float alpha = 1.0f;
};

// Shaped text; `origin` is the top-left corner of its box.
struct Text {
  std::shared_ptr<const TextLayout> layout;
  vesk::Color color;
  Point origin;
  Affine transform;
};

}  // namespace cmd

using Command = std::variant<cmd::Fill, cmd::StrokeShape, cmd::PushLayer, cmd::PopLayer,
                             cmd::DrawImage, cmd::Text>;

class Scene {
 public:
  void fill(FillRule rule, const Affine& transform, Brush brush, Shape shape);
  void fill(const Shape& shape, const vesk::Color& color) {
    fill(FillRule::NonZero, Affine::identity(), color, shape);
  }
  void stroke(const Stroke& style, const Affine& transform, Brush brush, Shape shape);
  void push_layer(float alpha, const Affine& transform, Shape clip);
  // A layer clipped to a scroll view's rectangle, its content drawn at `mark.offset`.
  void push_scroll_layer(const Rect& clip, cmd::ScrollMark mark);
  // Unbalanced pops are ignored.
  void pop_layer();
  void draw_image(const vesk::Image& image, const Affine& transform, float alpha = 1.0f);
  void draw_text(std::shared_ptr<const TextLayout> layout, const vesk::Color& color, Point origin,
                 const Affine& transform = Affine::identity());
  // Appends another scene's commands, each transformed by `transform` first.
  void append(const Scene& other, const Affine& transform = Affine::identity());

  void clear() noexcept {
    commands_.clear();
    depth_ = 0;
  }
  const std::vector<Command>& commands() const noexcept { return commands_; }
  // Layers pushed and not yet popped.
  std::size_t open_layers() const noexcept { return depth_; }

 private:
  std::vector<Command> commands_;
  std::size_t depth_ = 0;
};

}  // namespace vesk_ui
