/*
 * Draws the leaf widgets of video and channel cards: round channel avatars, large video text,
 * image boxes, and thumbnails with badges and progress bars. Each leaf creates a fixed-height or
 * full-width layout node, takes its rectangle in apply_layout through place(), and draws inside
 * that rectangle. The picture leaves share PictureLeaf: sync() fetches a picture from the image
 * store between frames, and borrow_for_view() at draw time drops a picture far from the visible
 * area and asks for it again when it comes back near. Without a picture, a leaf paints a
 * placeholder: initials, or a gradient from a seed string.
 */
#include "src/widgets/cards.h"

#include <algorithm>
#include <cmath>

#include "src/model/display.h"
#include "src/widgets/helpers.h"
#include "vesk/ui/avatar.h"
#include "vesk/core/format.h"
#include "vesk/ui/image_paint.h"
#include "vesk/layout/tree.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/theme.h"

namespace orba {
namespace {

using vesk::Color;
using vesk_ui::Affine;
using vesk_ui::Rect;
using vesk_ui::RoundedRect;

layout::Style leaf_style(layout::Dimension width, layout::Dimension height) {
  layout::Style s;
  s.size = {width, height};
  return s;
}

// The two seed colours from the top-left to the bottom-right corner.
vesk_ui::LinearGradient placeholder_gradient(std::string_view seed, const Rect& r) {
  const auto colors = seed_colors(seed);
  // The gradient stops at 0 and 1 along the rectangle's diagonal, so it stretches with the
  // rectangle.
  return {{r.x0, r.y0}, {r.x1, r.y1}, {{0.0f, colors[0]}, {1.0f, colors[1]}}};
}

void fill(vesk_ui::Scene& scene, const vesk_ui::Brush& brush, const vesk_ui::Shape& shape) {
  // Every fill here uses the identity transform and the nonzero rule, because the shapes are
  // already in window coordinates.
  scene.fill(vesk_ui::FillRule::NonZero, Affine::identity(), brush, shape);
}

// Places a leaf at its node's rectangle; a new rectangle needs drawing.
void place(vesk_ui::Rect& bounds, bool& dirty, const layout::Tree& tree, layout::NodeId node, double x, double y) {
  // A node with no rectangle keeps the old bounds and leaves the dirty flag as it was.
  const auto r = layout_rect(tree, node, x, y);
  if (!r) return;
  // This only raises the flag; an unchanged rectangle does not clear it.
  if (*r != bounds) dirty = true;
  bounds = *r;
}

}  // namespace

// ---- pictures ----

void PictureLeaf::sync(vesk_ui::State&, vesk_ui::SyncCtx&) {
  // Asks the store only when the leaf is near the view, has no picture yet, and has both an
  // address and a store.
  if (far_ || picture_ || address_.empty() || !store_) return;
  vesk::ImageLookup found = store_->get(address_);
  if (!found.ready()) return;  // pending or failed: asked again next frame
  picture_ = std::move(found.image);
  dirty_ = true;
}

void PictureLeaf::borrow_for_view(const vesk_ui::DrawCtx& ctx) {
  const bool was_far = far_;
  if (const auto& view = ctx.presence.visible) {
    const double w = view->width(), h = view->height();
    // The near area is the view grown by a whole view's width and height on each side. An 800×600
    // view at 0,0 gives -800,-600 to 1600,1200, so pictures load up to one screen away.
    const vesk_ui::Rect near{view->x0 - w, view->y0 - h, view->x1 + w, view->y1 + h};
    const vesk_ui::Rect overlap = near.intersect(bounds_);
    // A rectangle that only touches the edge of the near area counts as far.
    far_ = !(overlap.width() > 0 && overlap.height() > 0);
  } else {
    // When no visible area is reported, every leaf counts as near.
    far_ = false;
  }
  if (far_) {
    // A far leaf drops its reference to the picture.
    picture_.reset();
    return;
  }
  // Back near the view: no frame may follow to sync it, so the store is asked now (a picture
  // it no longer holds wakes the window when it is decoded again, and `sync` takes it).
  if (!was_far || picture_ || address_.empty() || !store_) return;
  vesk::ImageLookup found = store_->get(address_);
  if (found.ready()) picture_ = std::move(found.image);
}

void PictureLeaf::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  place(bounds_, dirty_, tree, node, x, y);
}

// ---- ChannelAvatar ----

ChannelAvatar::ChannelAvatar(ImageStoreHandle store, std::string picture_address, std::string_view channel_name,
                             float size)
    : PictureLeaf(std::move(store), std::move(picture_address)), initials_(initials_from_name(channel_name)),
      size_(size) {}

layout::NodeId ChannelAvatar::build_layout(vesk_ui::LayoutCtx& ctx) {
  // A square of size_ points on each side.
  return new_leaf_node(ctx.tree, leaf_style(layout::Dimension::points(size_), layout::Dimension::points(size_)));
}

void ChannelAvatar::draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                         vesk_ui::State&, const vesk_ui::DrawCtx& ctx) {
  if (!drawable()) return;
  borrow_for_view(ctx);
  if (!picture_) {
    // Without a picture, the avatar draws the initials on a colour chosen from those initials and
    // the theme.
    vesk_ui::Avatar::draw_at(scene, Affine::identity(), bounds_, initials_,
                             vesk_ui::Avatar::color_for_initials(initials_, theme), &text);
    return;
  }
  const double w = bounds_.width(), h = bounds_.height();
  const vesk_ui::Point c = rect_center(bounds_);
  // Dimensions below 1 become 1, so the scale below never divides by zero.
  const double pw = std::max<std::uint32_t>(picture_->width(), 1), ph = std::max<std::uint32_t>(picture_->height(), 1);
  // Cover scale: the larger ratio fills the circle and crops the other axis. A 200×100 picture in
  // a 40×40 avatar gives s = max(0.2, 0.4) = 0.4, drawn 80×40 and centred, so 20 px on each side
  // fall outside the clip.
  const double s = std::max(w / pw, h / ph);
  // The clip circle's diameter is the shorter side of the bounds.
  scene.push_layer(1.0f, Affine::identity(), vesk_ui::Circle{c, std::min(w, h) * 0.5});
  scene.draw_image(*picture_, Affine::translate(c.x - pw * s * 0.5, c.y - ph * s * 0.5) * Affine::scale(s), 1.0f);
  scene.pop_layer();
}

std::optional<vesk_ui::AccessNode> ChannelAvatar::accessibility() const {
  return vesk_ui::AccessNode::with_optional_name(vesk_ui::Role::Image,
                                                 initials_.empty() ? std::nullopt : std::optional(initials_));
}

// ---- LargeVideoMeta ----

LargeVideoMeta::LargeVideoMeta(std::string title, std::string line2, std::string line3)
    : title_(std::move(title)), line2_(std::move(line2)), line3_(std::move(line3)) {}

vesk_ui::TextStyle LargeVideoMeta::scaled(const vesk_ui::TextStyle& style, const vesk_ui::TextRenderer& text) const {
  // The UI scale is divided by the renderer's own scale, so a renderer that already scales does
  // not scale twice. A non-positive renderer scale counts as 1. With ui_scale 2 and renderer scale
  // 2, a 14 pt style stays 14.
  const float renderer_scale = text.scale() > 0 ? text.scale() : 1.0f;
  return {style.size * (scale_ / renderer_scale), style.line_height, style.max_lines};
}

layout::Size<float> LargeVideoMeta::measure_with(vesk_ui::TextRenderer& text, layout::KnownSize known,
                                                 layout::Size<layout::AvailableSpace> available) {
  float w = 0;
  if (known.width) {
    w = *known.width;
  } else {
    switch (available.width.kind) {
      case layout::AvailableSpace::Kind::Definite: w = available.width.value; break;
      // Min-content measures the text at 1 px wide and max-content at 900 px.
      case layout::AvailableSpace::Kind::MinContent: w = 1.0f; break;
      case layout::AvailableSpace::Kind::MaxContent: w = 900.0f; break;
    }
  }
  w = std::max(w, 1.0f);
  const float h1 = text.measure_style(title_, scaled(kTitleStyle, text), w).height;
  const float h2 = text.measure_style(line2_, scaled(kMetaStyle, text), w).height;
  const float h3 = text.measure_style(line3_, scaled(kMetaStyle, text), w).height;
  line2_top_ = 12.0f * scale_ + h1;
  line3_top_ = line2_top_ + h2 + 8.0f * scale_;
  total_height_ = line3_top_ + h3 + 18.0f * scale_;
  return {w, total_height_};
}

layout::NodeId LargeVideoMeta::build_layout(vesk_ui::LayoutCtx& ctx) {
  // Set before the measure closure can run, because measuring reads scale_.
  scale_ = ctx.theme.ui_scale;
  return ctx.tree.new_leaf_with_measure(
      leaf_style(layout::Dimension::percent(1.0f), layout::Dimension::auto_()),
      [this, text = &ctx.text](layout::KnownSize known, layout::Size<layout::AvailableSpace> available) {
        return measure_with(*text, known, available);
      });
}

layout::Size<float> LargeVideoMeta::measure(layout::KnownSize known, layout::Size<layout::AvailableSpace> available,
                                            vesk_ui::LayoutCtx& ctx) {
  return measure_with(ctx.text, known, available);
}

void LargeVideoMeta::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  place(bounds_, dirty_, tree, node, x, y);
}

void LargeVideoMeta::draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                          vesk_ui::State&, const vesk_ui::DrawCtx&) {
  // Draws nothing until a layout has given it area. The lines use the offsets from the most recent
  // measure.
  if (bounds_.width() <= 0 || bounds_.height() <= 0) return;
  const auto w = static_cast<float>(bounds_.width());
  text.draw_style(scene, title_, scaled(kTitleStyle, text), theme.text_color, {bounds_.x0, bounds_.y0}, w);
  text.draw_style(scene, line2_, scaled(kMetaStyle, text), theme.muted_text_color, {bounds_.x0, bounds_.y0 + line2_top_},
                  w);
  text.draw_style(scene, line3_, scaled(kMetaStyle, text), theme.muted_text_color, {bounds_.x0, bounds_.y0 + line3_top_},
                  w);
}

// ---- ImageBox ----

ImageBox::ImageBox(std::string seed, float height, double corner_radius)
    : seed_(std::move(seed)), corner_radius_(corner_radius), height_(height) {}

ImageBox ImageBox::with_image(ImageStoreHandle store, std::string picture_address) && {
  set_image(std::move(store), std::move(picture_address));
  // The builder works only on an rvalue and moves the finished box out.
  return std::move(*this);
}

layout::NodeId ImageBox::build_layout(vesk_ui::LayoutCtx& ctx) {
  return new_leaf_node(ctx.tree, leaf_style(layout::Dimension::percent(1.0f), layout::Dimension::points(height_)));
}

void ImageBox::draw(vesk_ui::Scene& scene, const vesk_ui::Theme&, vesk_ui::TextRenderer&, vesk_ui::State&,
                    const vesk_ui::DrawCtx& ctx) {
  if (!drawable()) return;
  borrow_for_view(ctx);
  if (picture_) {
    // With a picture, it is painted to cover the bounds with the box's own corner radius.
    vesk_ui::paint_image_cover(scene, *picture_, bounds_, corner_radius_);
    return;
  }
  const RoundedRect shape{bounds_, corner_radius_};
  // The placeholder is the seed gradient under a faint dark wash, both in the same rounded shape.
  fill(scene, placeholder_gradient(seed_, bounds_), shape);
  fill(scene, Color::rgba8(0, 0, 0, 30), shape);
}

// ---- Thumbnail ----

Thumbnail::Thumbnail(std::string seed, std::uint32_t duration_secs) : seed_(std::move(seed)), duration_(duration_secs) {}

Thumbnail Thumbnail::with_image(ImageStoreHandle store, std::string picture_address) && {
  set_image(std::move(store), std::move(picture_address));
  return std::move(*this);
}

Thumbnail Thumbnail::with_progress(std::optional<float> progress) && {
  progress_ = progress;
  return std::move(*this);
}

Thumbnail Thumbnail::with_live(bool live) && {
  live_ = live;
  return std::move(*this);
}

Thumbnail Thumbnail::with_large_glyph(bool large) && {
  large_glyph_ = large;
  return std::move(*this);
}

Thumbnail Thumbnail::with_height(float height) && {
  height_ = height;
  return std::move(*this);
}

Thumbnail Thumbnail::without_badge() && {
  badge_ = false;
  return std::move(*this);
}

layout::NodeId Thumbnail::build_layout(vesk_ui::LayoutCtx& ctx) {
  return new_leaf_node(ctx.tree, leaf_style(layout::Dimension::percent(1.0f), layout::Dimension::points(height_)));
}

// Clipped to the rounded shape, so the two soft corner circles do not spill out. s is the glyph
// circle's radius, 36 or 22. With s = 22, the triangle runs from 5.5 left to 11 right of centre,
// and 11 above and below it.
void Thumbnail::draw_placeholder(vesk_ui::Scene& scene, double radius) const {
  const RoundedRect shape{bounds_, radius};
  fill(scene, placeholder_gradient(seed_, bounds_), shape);
  scene.push_layer(1.0f, Affine::identity(), shape);
  fill(scene, Color::rgba8(255, 255, 255, 18), vesk_ui::Circle{{bounds_.x1 - 30, bounds_.y0 + 26}, 40});
  fill(scene, Color::rgba8(0, 0, 0, 24), vesk_ui::Circle{{bounds_.x0 + 24, bounds_.y1 - 18}, 52});
  const double s = large_glyph_ ? 36 : 22;
  const vesk_ui::Point c = rect_center(bounds_);
  fill(scene, Color::rgba8(0, 0, 0, 110), vesk_ui::Circle{c, s});
  vesk_ui::Path play;
  play.move_to(c.x - s / 4, c.y - s / 2).line_to(c.x - s / 4, c.y + s / 2).line_to(c.x + s / 2, c.y).close();
  fill(scene, Color::rgba8(255, 255, 255), play);
  scene.pop_layer();
}

void Thumbnail::draw_badge(vesk_ui::Scene& scene, vesk_ui::TextRenderer& text) const {
  constexpr float kSize = 11.0f;
  // A live video shows kLiveBadge instead of its duration.
  const std::string label = live_ ? std::string(kLiveBadge) : vesk::format::timecode(duration_);
  // The pill is the label's width plus 6 px on each side. It sits 8 px from the right edge and 26
  // px above the bottom, and is 11 + 6 = 17 px tall.
  const double width = text.measure(label, kSize).width + 12.0;
  const double x0 = bounds_.x1 - 8 - width, y0 = bounds_.y1 - 26;
  const Color pill = live_ ? Color::rgba8(204, 0, 0, 255) : Color::rgba8(0, 0, 0, 200);
  fill(scene, pill, RoundedRect{{x0, y0, x0 + width, y0 + kSize + 6}, 4});
  text.draw_text(scene, label, kSize, Color::rgba8(255, 255, 255), {x0 + 6, y0 + 3});
}

void Thumbnail::draw(vesk_ui::Scene& scene, const vesk_ui::Theme&, vesk_ui::TextRenderer& text, vesk_ui::State&,
                     const vesk_ui::DrawCtx& ctx) {
  if (!drawable()) return;
  borrow_for_view(ctx);
  // Half the shorter side, capped at 12: a 300×20 thumbnail gets 10. The placeholder and the
  // outline use this radius.
  const double r = std::min(std::min(bounds_.width(), bounds_.height()) * 0.5, 12.0);
  if (picture_) {
    vesk_ui::paint_image_cover(scene, *picture_, bounds_, 12.0);
  } else {
    draw_placeholder(scene, r);
  }
  if (badge_) draw_badge(scene, text);
  if (progress_) {
    // A 4 px track along the bottom is drawn whenever a progress value exists.
    const double top = bounds_.y1 - 4;
    fill(scene, Color::rgba8(255, 255, 255, 60), Rect{bounds_.x0, top, bounds_.x1, bounds_.y1});
    // Kept inside the thumbnail whatever the history says (a position past the known end).
    const float p = std::isfinite(*progress_) ? std::clamp(*progress_, 0.0f, 1.0f) : 0.0f;
    // NaN or infinite progress becomes 0, and zero shows only the track.
    if (p > 0) {
      fill(scene, Color::rgba8(255, 0, 51, 255), Rect{bounds_.x0, top, bounds_.x0 + p * bounds_.width(), bounds_.y1});
    }
  }
  // The faint outline is drawn last, over the picture, badge and progress bar.
  scene.stroke(vesk_ui::Stroke{1.0}, Affine::identity(), Color::rgba8(255, 255, 255, 20), RoundedRect{bounds_, r});
}

}  // namespace orba
