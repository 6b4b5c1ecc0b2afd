/*
 * Records drawing commands in call order for a renderer to replay later. `depth_` counts pushed
 * layers that are not yet popped, so pop_layer can drop pops with nothing open. Images that are
 * empty and text with no layout are never recorded.
 */
#include "vesk/ui/scene.h"

#include <utility>

namespace vesk_ui {

void Scene::fill(FillRule rule, const Affine& transform, Brush brush, Shape shape) {
  commands_.emplace_back(cmd::Fill{rule, transform, std::move(brush), std::move(shape)});
}

void Scene::stroke(const Stroke& style, const Affine& transform, Brush brush, Shape shape) {
  commands_.emplace_back(cmd::StrokeShape{style, transform, std::move(brush), std::move(shape)});
}

void Scene::push_layer(float alpha, const Affine& transform, Shape clip) {
  commands_.emplace_back(cmd::PushLayer{alpha, transform, std::move(clip), {}});
  ++depth_;
}

void Scene::push_scroll_layer(const Rect& clip, cmd::ScrollMark mark) {
  // Scroll layers use full alpha and the identity transform, so `clip` is in the scene's own
  // coordinates.
  commands_.emplace_back(cmd::PushLayer{1.0f, Affine::identity(), clip, mark});
  ++depth_;
}

void Scene::pop_layer() {
  if (depth_ == 0) return;
  commands_.emplace_back(cmd::PopLayer{});
  --depth_;
}

void Scene::draw_image(const vesk::Image& image, const Affine& transform, float alpha) {
  if (image.empty()) return;
  commands_.emplace_back(cmd::DrawImage{image, transform, alpha});
}

void Scene::draw_text(std::shared_ptr<const TextLayout> layout, const vesk::Color& color,
                      Point origin, const Affine& transform) {
  if (!layout) return;
  commands_.emplace_back(cmd::Text{std::move(layout), color, origin, transform});
}

void Scene::append(const Scene& other, const Affine& transform) {
  // Reserves once, so copying a large scene does not reallocate repeatedly.
  commands_.reserve(commands_.size() + other.commands_.size());
  for (const Command& c : other.commands_) {
    Command copy = c;
    std::visit(
        [&](auto& k) {
          // PopLayer has no transform and is copied as it is. Every other command gets `transform`
          // composed on the left of its own, and scroll marks keep their offsets.
          if constexpr (!std::is_same_v<std::decay_t<decltype(k)>, cmd::PopLayer>) {
            k.transform = transform * k.transform;
          }
        },
        copy);
    commands_.push_back(std::move(copy));
  }
  // Layers the other scene left open stay open here.
  depth_ += other.depth_;
}

}  // namespace vesk_ui
