#pragma once
// The leaf widgets that cards, rows and headers put inside Flex trees:
//
//   ChannelAvatar   a round channel picture, or the channel's initials until it arrives
//   LargeVideoMeta  the three text lines under a video card (title, channel, views and age)
//   ImageBox        a cover-fitted picture with rounded corners (the channel banner)
//   Thumbnail       a video thumbnail with its duration or "LIVE" badge and a progress bar
//
// (The on/off `Switch` is in src/widgets/controls.h.)
//
// Pictures come from the image store, which fetches and decodes in the background: a widget asks
// for its address in `sync` until the picture is there and shows a placeholder meanwhile. None of
// these widgets reacts to input. Each keeps a `dirty` flag (starts set; a picture arriving or a
// new place sets it; drawing clears it) and reports itself layout-dirty only until it has been
// placed, so an idle window stops redrawing.
//
//   Flex::column()
//       .with_child(Thumbnail(video.seed, video.duration_secs).with_image(store, thumbnail_url).with_progress(0.4f))
//       .with_child(Flex::row().gap(12)
//                       .with_child(ChannelAvatar(store, video.channel_avatar, video.channel_name, 36))
//                       .with_child(LargeVideoMeta(title, video.channel_name, views_and_age)))

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/ui/image.h"
#include "vesk/media/image_store.h"
#include "vesk/ui/text.h"
#include "vesk/ui/widget.h"

namespace orba {

// The application's image store; null when it has none (an offline start shows placeholders).
using ImageStoreHandle = std::shared_ptr<vesk::ImageStore>;

// What the picture-showing widgets share: the store, the address, the picture once decoded, the
// placement and the dirty flag.
class PictureLeaf : public vesk_ui::Widget {
 public:
  const std::string& address() const noexcept { return address_; }
  const std::optional<vesk::Image>& picture() const noexcept { return picture_; }

  // Asks the store while no picture is loaded, the address is not empty, a store is present and
  // the leaf was not last drawn far from the view; a decoded picture is kept and marks a redraw.
  void sync(vesk_ui::State& state, vesk_ui::SyncCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  vesk_ui::Rect bounds() const override { return bounds_; }
  bool needs_redraw() const override { return dirty_; }
  void mark_drawn() override { dirty_ = false; }
  bool is_layout_dirty() const override { return bounds_.is_zero(); }
  // One frame for a picture a sync outside a frame took (a waiting window's idle tick finds the
  // pictures of a page built since, and the ones the store already held are ready at once).
  bool needs_animation_frame() const override { return dirty_ && picture_.has_value(); }

 protected:
  PictureLeaf() = default;
  PictureLeaf(ImageStoreHandle store, std::string address) : store_(std::move(store)), address_(std::move(address)) {}
  void set_image(ImageStoreHandle store, std::string address) {
    store_ = std::move(store);
    address_ = std::move(address);
  }
  // A bounds with no area draws nothing.
  bool drawable() const noexcept { return bounds_.width() > 0 && bounds_.height() > 0; }
  // What each draw does first. The picture is borrowed from the store: a leaf more than one
  // view away from the visible area gives it back, so the store's budget, not the number of
  // cards, bounds the pixels held; a leaf that comes near again asks the store at once (which
  // fetches and decodes the picture again when it was dropped).
  void borrow_for_view(const vesk_ui::DrawCtx& ctx);

  ImageStoreHandle store_;
  std::string address_;
  std::optional<vesk::Image> picture_;
  vesk_ui::Rect bounds_;
  bool dirty_ = true;
  bool far_ = false;
};

class ChannelAvatar final : public PictureLeaf {
 public:
  // Keeps the initials of the name (`initials_from_name`), not the name itself.
  ChannelAvatar(ImageStoreHandle store, std::string picture_address, std::string_view channel_name, float size);

  const std::string& initials() const noexcept { return initials_; }
  float size() const noexcept { return size_; }

  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override;
  // The picture cropped to a circle (scaled to cover, centred), else the initials avatar.
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override;
  std::string_view type_name() const override { return "ChannelAvatar"; }
  std::optional<vesk_ui::AccessNode> accessibility() const override;

 private:
  std::string initials_;
  float size_;
};

class LargeVideoMeta final : public vesk_ui::Widget {
 public:
  // The title shows two lines at most, the others one (each cut with an ellipsis).
  static constexpr vesk_ui::TextStyle kTitleStyle{14.5f, 1.25f, 2};
  static constexpr vesk_ui::TextStyle kMetaStyle{12.5f, 1.25f, 1};

  LargeVideoMeta(std::string title, std::string line2, std::string line3);

  float line2_top() const noexcept { return line2_top_; }
  float line3_top() const noexcept { return line3_top_; }
  float total_height() const noexcept { return total_height_; }

  // Its width from the layout (1 under a min-content and 900 under a max-content constraint);
  // its height from the three lines wrapped to that width (each within its bound on lines), with
  // gaps of 12, 8 and 18 (times the interface scale) below the title, between the lines and below
  // the last, empty lines or not.
  layout::Size<float> measure_with(vesk_ui::TextRenderer& text, layout::KnownSize known,
                                   layout::Size<layout::AvailableSpace> available);

  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override;
  layout::Size<float> measure(layout::KnownSize known, layout::Size<layout::AvailableSpace> available,
                              vesk_ui::LayoutCtx& ctx) override;
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) override;
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override;
  std::string_view type_name() const override { return "LargeVideoMeta"; }
  vesk_ui::Rect bounds() const override { return bounds_; }
  bool needs_redraw() const override { return dirty_; }
  void mark_drawn() override { dirty_ = false; }
  bool is_layout_dirty() const override { return bounds_.is_zero(); }

 private:
  // The styles at the interface scale, for a renderer that multiplies by its own.
  vesk_ui::TextStyle scaled(const vesk_ui::TextStyle& style, const vesk_ui::TextRenderer& text) const;

  std::string title_;
  std::string line2_;
  std::string line3_;
  vesk_ui::Rect bounds_;
  float line2_top_ = 0;
  float line3_top_ = 0;
  float total_height_ = 0;
  float scale_ = 1.0f;
  bool dirty_ = true;
};

class ImageBox final : public PictureLeaf {
 public:
  // The full width, `height` pixels high; a placeholder gradient from the seed until the picture
  // arrives.
  ImageBox(std::string seed, float height, double corner_radius);
  ImageBox with_image(ImageStoreHandle store, std::string picture_address) &&;

  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override;
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override;
  std::string_view type_name() const override { return "ImageBox"; }

 private:
  std::string seed_;
  double corner_radius_;
  float height_;
};

class Thumbnail final : public PictureLeaf {
 public:
  static constexpr float kDefaultHeight = 169.0f;
  static constexpr std::string_view kLiveBadge = "LIVE";

  // 169 high, no progress, not live, the small play glyph, no picture until with_image.
  Thumbnail(std::string seed, std::uint32_t duration_secs);
  Thumbnail with_image(ImageStoreHandle store, std::string picture_address) &&;
  // The part watched, 0..1 (none: no bar).
  Thumbnail with_progress(std::optional<float> progress) &&;
  Thumbnail with_live(bool live) &&;
  Thumbnail with_large_glyph(bool large) &&;
  Thumbnail with_height(float height) &&;
  // Leaves the duration badge out: a playlist's picture has no length to show.
  Thumbnail without_badge() &&;

  const std::optional<float>& progress() const noexcept { return progress_; }
  bool live() const noexcept { return live_; }
  float height() const noexcept { return height_; }

  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override;
  // Picture (or placeholder with a play glyph), the duration or "LIVE" badge, the progress bar,
  // and a faint hairline round it all.
  void draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text, vesk_ui::State& state,
            const vesk_ui::DrawCtx& ctx) override;
  std::string_view type_name() const override { return "Thumbnail"; }

 private:
  void draw_placeholder(vesk_ui::Scene& scene, double radius) const;
  void draw_badge(vesk_ui::Scene& scene, vesk_ui::TextRenderer& text) const;

  std::string seed_;
  std::optional<float> progress_;
  std::uint32_t duration_;
  float height_ = kDefaultHeight;
  bool live_ = false;
  bool large_glyph_ = false;
  bool badge_ = true;
};

}  // namespace orba
