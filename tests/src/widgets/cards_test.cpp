// The card widgets against a recording scene, with the real text renderer and a real image store
// whose fetch function hands out a small PNG.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "src/model/display.h"
#include "src/widgets/cards.h"
#include "src/widgets/controls.h"
#include "src/widgets/mod.h"
#include "tests/src/widgets/support.h"
#include "vesk/ui/avatar.h"
#include "vesk/ui/toggle.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/widgets/text.h"

namespace orba {
namespace {

using namespace orba_test;
using vesk::Color;
using vesk_ui::Rect;
namespace cmd = vesk_ui::cmd;

constexpr std::string_view kPicture = "http://127.0.0.1/picture.png";

// A store whose fetch answers kPicture with an 8 × 4 PNG and everything else with nothing.
struct Pictures {
  std::shared_ptr<std::atomic<int>> fetches = std::make_shared<std::atomic<int>>(0);
  ImageStoreHandle store;

  Pictures() {
    std::vector<std::uint8_t> rgba(8 * 4 * 4, 0);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 255;  // opaque red
    auto png = vesk_ui::encode_png(8, 4, rgba);
    store = std::make_shared<vesk::ImageStore>(
        [png = *png, fetches = fetches](const std::string& address,
                                        std::stop_token) -> std::optional<vesk::ImageBytes> {
          ++*fetches;
          if (address != kPicture) return std::nullopt;
          return png;
        });
  }
  // Syncs until the store has answered.
  void load(vesk_ui::Widget& w) {
    vesk_ui::State state;
    vesk_ui::SyncCtx ctx;
    w.sync(state, ctx);
    ASSERT_TRUE(store->block_until_idle(std::chrono::seconds(5)));
    w.sync(state, ctx);
  }
};

struct Recorder {
  vesk_ui::Scene scene;
  vesk_ui::State state;
  vesk_ui::TextRenderer text;
  vesk_ui::Theme theme = vesk_ui::Theme::dark();
  layout::Tree tree;

  void draw(vesk_ui::Widget& w) {
    scene.clear();
    w.draw(scene, theme, text, state, {});
  }
  // F fill, S stroke, [ push, ] pop, I image, T text.
  std::string shape() const {
    std::string out;
    for (const auto& c : scene.commands()) out += "FS[]IT"[c.index()];
    return out;
  }
  template <class C>
  const C& at(std::size_t i) const {
    return std::get<C>(scene.commands().at(i));
  }
  Color fill_color(std::size_t i) const { return std::get<Color>(at<cmd::Fill>(i).brush); }
  std::string text_at(std::size_t i) const { return at<cmd::Text>(i).layout->text(); }
};

// A card's leaf inside a column of the given width, placed at (10, 20).
template <class W>
W& place(Flex& holder, Recorder& r, float width = 300) {
  lay_out(holder, r.tree, width, 2000, r.text, r.theme);
  return static_cast<W&>(holder.child(0));
}

template <class W>
Flex holder_of(W w, float width = 300) {
  return Flex::column().padding_left(10).padding_top(20).with_child(
      Flex::column().width(SizeSpec::fixed(width)).with_child(std::move(w)));
}

TEST(ChannelAvatar, InitialsUntilThePictureArrivesThenACircleCrop) {
  Pictures p;
  Recorder r;
  ChannelAvatar empty(p.store, "", "Ada Lovelace", 36);
  EXPECT_EQ(empty.initials(), "AL");
  EXPECT_TRUE(empty.is_layout_dirty());
  p.load(empty);
  EXPECT_EQ(*p.fetches, 0);  // an empty address never asks the store
  EXPECT_FALSE(empty.picture());

  Flex holder = Flex::row().padding(10).with_child(std::move(empty));
  lay_out(holder, r.tree, 300, 300, r.text, r.theme);
  auto& a = static_cast<ChannelAvatar&>(holder.child(0));
  EXPECT_EQ(a.bounds(), (Rect{10, 10, 46, 46}));
  EXPECT_FALSE(a.is_layout_dirty());
  r.draw(a);
  vesk_ui::Scene expected;
  vesk_ui::Avatar::draw_at(expected, vesk_ui::Affine::identity(), a.bounds(), "AL",
                           vesk_ui::Avatar::color_for_initials("AL", r.theme));
  EXPECT_EQ(r.shape(), "FT");
  EXPECT_EQ(r.fill_color(0), std::get<Color>(std::get<cmd::Fill>(expected.commands()[0]).brush));
  EXPECT_EQ(a.accessibility()->name, "AL");

  // With an address: an 8 × 4 picture scaled by max(36 / 8, 36 / 4) = 9 to 72 × 36, centred.
  ChannelAvatar pictured(p.store, std::string(kPicture), "Ada", 36);
  EXPECT_TRUE(pictured.needs_redraw());
  pictured.mark_drawn();
  p.load(pictured);
  ASSERT_TRUE(pictured.picture());
  EXPECT_TRUE(pictured.needs_redraw());  // the picture arriving marks a redraw
  holder = Flex::row().padding(10).with_child(std::move(pictured));
  lay_out(holder, r.tree, 300, 300, r.text, r.theme);
  auto& b = static_cast<ChannelAvatar&>(holder.child(0));
  r.draw(b);
  ASSERT_EQ(r.shape(), "[I]");
  EXPECT_EQ(r.at<cmd::PushLayer>(0).clip, (vesk_ui::Shape{vesk_ui::Circle{{28, 28}, 18}}));
  EXPECT_EQ(r.at<cmd::DrawImage>(1).transform, (vesk_ui::Affine{9, 0, 0, 9, 28 - 36, 28 - 18}));
  EXPECT_EQ(r.at<cmd::DrawImage>(1).alpha, 1.0f);

  ChannelAvatar unnamed(nullptr, std::string(kPicture), "", 36);
  p.load(unnamed);  // no store: nothing asked, nothing loaded
  EXPECT_FALSE(unnamed.picture());
  EXPECT_EQ(unnamed.initials(), "?");
}

TEST(Cards, DirtyAndLayoutDirtyFollowPlacement) {
  Recorder r;
  Flex holder = holder_of(ImageBox("seed", 50, 8));
  auto& box = static_cast<ImageBox&>(static_cast<Flex&>(holder.child(0)).child(0));
  EXPECT_TRUE(box.is_layout_dirty());
  EXPECT_TRUE(holder.is_layout_dirty());
  lay_out(holder, r.tree, 500, 500, r.text);
  EXPECT_EQ(box.bounds(), (Rect{10, 20, 310, 70}));
  EXPECT_FALSE(box.is_layout_dirty());
  EXPECT_FALSE(holder.is_layout_dirty());
  holder.mark_drawn();
  EXPECT_FALSE(holder.needs_redraw());
  lay_out(holder, r.tree, 500, 500, r.text);  // the same place
  EXPECT_FALSE(box.needs_redraw());
  holder = holder_of(ImageBox("seed", 60, 8));  // a rebuild at another size
  lay_out(holder, r.tree, 500, 500, r.text);
  EXPECT_TRUE(holder.needs_redraw());

  // Nothing is drawn into a rectangle without area.
  ImageBox unplaced("seed", 50, 8);
  Thumbnail thumb("seed", 60);
  ChannelAvatar avatar(nullptr, "", "A B", 30);
  LargeVideoMeta meta("Title", "Channel", "1 view");
  Switch sw(ActionQueue{}, AppAction::GoBack{}, false);
  for (vesk_ui::Widget* w : std::vector<vesk_ui::Widget*>{&unplaced, &thumb, &avatar, &meta, &sw}) {
    SCOPED_TRACE(w->type_name());
    r.draw(*w);
    EXPECT_EQ(r.shape(), "");
  }
  EXPECT_FALSE(sw.is_layout_dirty());  // a switch's layout never changes
}

TEST(ImageBox, GradientPlaceholderThenTheCoverPainter) {
  Pictures p;
  Recorder r;
  Flex holder = holder_of(ImageBox("UCchannel", 120, 14).with_image(p.store, std::string(kPicture)));
  auto& box = static_cast<ImageBox&>(static_cast<Flex&>(holder.child(0)).child(0));
  lay_out(holder, r.tree, 500, 500, r.text);
  r.draw(box);
  ASSERT_EQ(r.shape(), "FF");
  const vesk_ui::RoundedRect shape{{10, 20, 310, 140}, 14};
  const auto& gradient = std::get<vesk_ui::LinearGradient>(r.at<cmd::Fill>(0).brush);
  const auto colors = seed_colors("UCchannel");
  EXPECT_EQ(gradient, (vesk_ui::LinearGradient{{10, 20}, {310, 140}, {{0, colors[0]}, {1, colors[1]}}}));
  EXPECT_EQ(r.at<cmd::Fill>(0).shape, vesk_ui::Shape{shape});
  EXPECT_EQ(r.fill_color(1), Color::rgba8(0, 0, 0, 30));
  EXPECT_EQ(r.at<cmd::Fill>(1).shape, vesk_ui::Shape{shape});

  p.load(holder);
  r.draw(box);
  ASSERT_EQ(r.shape(), "[I]");
  EXPECT_EQ(r.at<cmd::PushLayer>(0).clip, vesk_ui::Shape{shape});
}

// A hundred pictures, ten times what the store may keep, scrolled through in a 300-pixel view:
// the leaves far from the view give their pictures back, so the pixels held stay within the
// budget plus the leaves near the view, and a picture that was dropped is fetched again on the
// way back.
TEST(ImageBox, PicturesAreBorrowedFromTheStoreWithinItsBudget) {
  constexpr int kLeaves = 100;
  constexpr std::size_t kPictureBytes = 64 * 64 * 4;
  std::vector<std::uint8_t> rgba(64 * 64 * 4, 200);
  const auto png = vesk_ui::encode_png(64, 64, rgba);
  ASSERT_TRUE(png);
  auto fetches = std::make_shared<std::atomic<int>>(0);
  vesk::ImageStoreOptions options;
  options.cache_bytes = 10 * kPictureBytes;
  auto store = std::make_shared<vesk::ImageStore>(
      [png = *png, fetches](const std::string&, std::stop_token) -> std::optional<vesk::ImageBytes> {
        ++*fetches;
        return png;
      },
      options);
  Flex column = Flex::column();
  for (int i = 0; i < kLeaves; ++i)
    column = std::move(column).with_child(
        ImageBox("seed", 100, 0).with_image(store, "http://127.0.0.1/" + std::to_string(i) + ".png"));
  Recorder r;
  lay_out(column, r.tree, 200, 100.0f * kLeaves, r.text, r.theme);
  vesk_ui::State state;
  vesk_ui::SyncCtx sync;
  auto frame = [&](double top) {
    vesk_ui::DrawCtx ctx;
    ctx.presence = vesk_ui::PresenceCtx::with_visible({0, top, 200, top + 300});
    // The first sync asks for every picture, of which the store keeps the budget; the leaves
    // near the view ask again, and the third pass finds theirs.
    for (int pass = 0; pass < 3; ++pass) {
      for (int i = 0; i < kLeaves; ++i) column.child(i).sync(state, sync);
      r.scene.clear();
      for (int i = 0; i < kLeaves; ++i) column.child(i).draw(r.scene, r.theme, r.text, r.state, ctx);
      ASSERT_TRUE(store->block_until_idle(std::chrono::seconds(10)));
    }
  };
  auto held = [&] {
    std::size_t n = 0;
    for (int i = 0; i < kLeaves; ++i) n += static_cast<ImageBox&>(column.child(i)).picture().has_value();
    return n;
  };
  for (double top = 0; top <= 100.0 * kLeaves - 300; top += 100) {
    SCOPED_TRACE(top);
    frame(top);
    // The view and one view above and below it: at most nine leaves of 100 pixels.
    EXPECT_LE(held(), 9u);
    EXPECT_LE(store->cached_bytes(), options.cache_bytes);
    EXPECT_TRUE(static_cast<ImageBox&>(column.child(static_cast<int>(top / 100))).picture());
  }
  const int fetched = *fetches;
  frame(0);  // back to the top: its pictures were dropped and come back
  EXPECT_TRUE(static_cast<ImageBox&>(column.child(0)).picture());
  EXPECT_GT(*fetches, fetched);
}

TEST(Thumbnail, BadgeProgressAndHairline) {
  struct Case {
    const char* name;
    Thumbnail thumb;
    std::string badge;
    Color pill;
    std::string shape;
  };
  const Color black200 = Color::rgba8(0, 0, 0, 200), red = Color::rgba8(204, 0, 0, 255);
  std::vector<Case> cases;
  // Placeholder: gradient, a layer with two circles, the disc and the triangle; the badge; the
  // hairline.
  cases.push_back({"duration", Thumbnail("s", 3725), "1:02:05", black200, "F[FFFF]FTS"});
  cases.push_back({"zero duration is still shown", Thumbnail("s", 0), "0:00", black200, "F[FFFF]FTS"});
  cases.push_back({"live hides the duration", Thumbnail("s", 3725).with_live(true), "LIVE", red, "F[FFFF]FTS"});
  cases.push_back({"progress 0 draws only the track", Thumbnail("s", 10).with_progress(0.0f), "0:10", black200,
                   "F[FFFF]FTFS"});
  cases.push_back({"progress 1 fills the width", Thumbnail("s", 10).with_progress(1.0f), "0:10", black200,
                   "F[FFFF]FTFFS"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    Flex holder = holder_of(std::move(c.thumb).with_height(100));
    auto& t = static_cast<Thumbnail&>(static_cast<Flex&>(holder.child(0)).child(0));
    lay_out(holder, r.tree, 500, 500, r.text);
    ASSERT_EQ(t.bounds(), (Rect{10, 20, 310, 120}));
    r.draw(t);
    ASSERT_EQ(r.shape(), c.shape);
    const std::size_t badge = 7;
    EXPECT_EQ(r.text_at(badge + 1), c.badge);
    EXPECT_EQ(r.fill_color(badge), c.pill);
    const auto pill = std::get<vesk_ui::RoundedRect>(r.at<cmd::Fill>(badge).shape);
    const double text_w = r.text.measure(c.badge, 11).width;
    EXPECT_DOUBLE_EQ(pill.rect.x1, 310 - 8);
    EXPECT_DOUBLE_EQ(pill.rect.width(), text_w + 12);
    EXPECT_EQ(pill.rect.y0, 120 - 26);
    EXPECT_EQ(pill.rect.height(), 17);
    EXPECT_EQ(pill.radius, 4);
    EXPECT_EQ(r.at<cmd::Text>(badge + 1).origin, (vesk_ui::Point{pill.rect.x0 + 6, pill.rect.y0 + 3}));
    if (c.shape.size() > 10) {
      EXPECT_EQ(std::get<Rect>(r.at<cmd::Fill>(9).shape), (Rect{10, 116, 310, 120}));
      EXPECT_EQ(r.fill_color(9), Color::rgba8(255, 255, 255, 60));
    }
    if (c.shape.size() > 11) {
      EXPECT_EQ(std::get<Rect>(r.at<cmd::Fill>(10).shape), (Rect{10, 116, 310, 120}));
      EXPECT_EQ(r.fill_color(10), Color::rgba8(255, 0, 51, 255));
    }
    const auto& hairline = r.at<cmd::StrokeShape>(r.scene.commands().size() - 1);
    EXPECT_EQ(hairline.shape, (vesk_ui::Shape{vesk_ui::RoundedRect{{10, 20, 310, 120}, 12}}));
    EXPECT_EQ(hairline.style.width, 1.0);
    EXPECT_EQ(std::get<Color>(hairline.brush), Color::rgba8(255, 255, 255, 20));
  }
}

TEST(Thumbnail, SmallRadiusGlyphSizesAndThePicture) {
  Pictures p;
  Recorder r;
  // 16 high: r = min(8, 12) = 8 for the placeholder and the hairline.
  Flex holder = holder_of(Thumbnail("s", 5).with_height(16).with_large_glyph(true).with_image(p.store,
                                                                                             std::string(kPicture)));
  auto& t = static_cast<Thumbnail&>(static_cast<Flex&>(holder.child(0)).child(0));
  lay_out(holder, r.tree, 500, 500, r.text);
  r.draw(t);
  ASSERT_EQ(r.shape(), "F[FFFF]FTS");
  EXPECT_EQ(std::get<vesk_ui::RoundedRect>(r.at<cmd::Fill>(0).shape).radius, 8);
  EXPECT_EQ(r.at<cmd::Fill>(4).shape, (vesk_ui::Shape{vesk_ui::Circle{{160, 28}, 36}}));  // the large glyph
  EXPECT_EQ(std::get<vesk_ui::RoundedRect>(r.at<cmd::StrokeShape>(9).shape).radius, 8);

  p.load(holder);
  ASSERT_TRUE(t.picture());
  r.draw(t);
  ASSERT_EQ(r.shape(), "[I]FTS");
  EXPECT_EQ(std::get<vesk_ui::RoundedRect>(r.at<cmd::PushLayer>(0).clip).radius, 12);  // the picture's own radius
  EXPECT_EQ(std::get<vesk_ui::RoundedRect>(r.at<cmd::StrokeShape>(5).shape).radius, 8);
}

TEST(LargeVideoMeta, MeasuresThreeWrappedLinesWithScaledGaps) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    Recorder r;
    r.theme = vesk_ui::Theme::dark().with_scale(scale);
    const std::string title = "A title long enough to wrap onto a second line at this width";
    Flex holder = holder_of(LargeVideoMeta(title, "Channel name", "1.2K views • 3 days ago"), 200);
    auto& m = static_cast<LargeVideoMeta&>(static_cast<Flex&>(holder.child(0)).child(0));
    lay_out(holder, r.tree, 500, 2000, r.text, r.theme);
    // The title takes two lines at most, the other lines one.
    const float h1 = r.text.measure_style(title, {14.5f * scale, 1.25f, 2}, 200).height;
    const float h2 = r.text.measure_style("Channel name", {12.5f * scale, 1.25f, 1}, 200).height;
    const float h3 = r.text.measure_style("1.2K views • 3 days ago", {12.5f * scale, 1.25f, 1}, 200).height;
    EXPECT_FLOAT_EQ(h1, 2 * h2 * 14.5f / 12.5f);  // the title wrapped, and was cut at two lines
    EXPECT_FLOAT_EQ(m.line2_top(), 12 * scale + h1);
    EXPECT_FLOAT_EQ(m.line3_top(), m.line2_top() + h2 + 8 * scale);
    EXPECT_FLOAT_EQ(m.total_height(), m.line3_top() + h3 + 18 * scale);
    EXPECT_EQ(m.bounds(), (Rect{10, 20, 210, 20 + m.total_height()}));

    r.draw(m);
    ASSERT_EQ(r.shape(), "TTT");
    EXPECT_EQ(r.at<cmd::Text>(0).origin, (vesk_ui::Point{10, 20}));
    EXPECT_EQ(r.at<cmd::Text>(0).color, r.theme.text_color);
    EXPECT_EQ(r.at<cmd::Text>(1).origin, (vesk_ui::Point{10, 20 + m.line2_top()}));
    EXPECT_EQ(r.at<cmd::Text>(2).origin, (vesk_ui::Point{10, 20 + m.line3_top()}));
    EXPECT_EQ(r.at<cmd::Text>(2).color, r.theme.muted_text_color);
  }

  vesk_ui::TextRenderer text;
  LargeVideoMeta empty("Title", "", "");
  const auto at_300 = empty.measure_with(text, {300.0f, std::nullopt}, {});
  const float h1 = text.measure_style("Title", {14.5f, 1.25f}, 300).height;
  const float h_empty = text.measure_style("", {12.5f, 1.25f}, 300).height;
  EXPECT_FLOAT_EQ(at_300.height, h1 + 2 * h_empty + 12 + 8 + 18);  // the gaps stay
  using AS = layout::AvailableSpace;
  EXPECT_EQ(empty.measure_with(text, {}, {AS::min_content(), AS::max_content()}).width, 1.0f);
  EXPECT_EQ(empty.measure_with(text, {}, {AS::max_content(), AS::max_content()}).width, 900.0f);
  EXPECT_EQ(empty.measure_with(text, {}, {AS::definite(0.25f), AS::max_content()}).width, 1.0f);
  EXPECT_EQ(empty.measure_with(text, {}, {AS::definite(640), AS::max_content()}).width, 640.0f);
}

TEST(Switch, ReleaseOverItPushesTheActionAndNeverFlipsIt) {
  ActionQueue queue;
  Recorder r;
  Flex holder = Flex::row().padding(10).with_child(
      Switch(queue, AppAction::ToggleSetting{FeatureToggle::Autoplay}, true).with_id("autoplay").with_label("Autoplay"));
  lay_out(holder, r.tree, 300, 300, r.text);
  auto& sw = static_cast<Switch&>(holder.child(0));
  EXPECT_EQ(sw.bounds(), (Rect{10, 10, 56, 36}));
  EXPECT_EQ(sw.widget_id(), "autoplay");

  auto send = [&](vesk_ui::Event e, double scale = 1.0) {
    vesk_ui::EventCtx ctx;
    ctx.scale_factor = scale;
    holder.handle_event(e, ctx);
    return e.handled;
  };
  EXPECT_FALSE(send(release(200, 200)));  // a release elsewhere
  // A release over it counts without a move first: the switch is new after every rebuild,
  // and a second click in place must land.
  EXPECT_TRUE(send(release(20, 20)));
  send(move(200, 200));
  sw.mark_drawn();
  send(move(20, 20));
  EXPECT_TRUE(sw.hovered());
  EXPECT_TRUE(sw.needs_redraw());
  sw.mark_drawn();
  send(leave());  // the pointer left the window
  EXPECT_FALSE(sw.hovered());
  EXPECT_TRUE(sw.needs_redraw());
  send(move(20, 20));
  EXPECT_TRUE(send(release(20, 20)));  // no press needed
  EXPECT_TRUE(send(release(20, 20)));  // two clicks before the next frame: two actions
  EXPECT_FALSE(send(release(20, 20, vesk_ui::PointerButton::Secondary)));
  EXPECT_FALSE(send(key(vesk_ui::NamedKey::Enter)));  // no key handling
  EXPECT_TRUE(sw.checked());
  send(move(200, 40), 2.0);  // (100, 20) logical: outside
  EXPECT_FALSE(sw.hovered());
  EXPECT_FALSE(send(release(200, 40), 2.0));
  EXPECT_TRUE(sw.perform_action(vesk_ui::AccessAction::Click, {}, {}));
  EXPECT_TRUE(sw.perform_action(vesk_ui::AccessAction::Default, {}, {}));
  EXPECT_FALSE(sw.perform_action(vesk_ui::AccessAction::Focus, {}, {}));
  const auto actions = take_app_actions(queue);
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[0], AppAction(AppAction::ToggleSetting{FeatureToggle::Autoplay}));

  EXPECT_EQ(sw.cursor_shape(12, 12), vesk_ui::CursorShape::Pointer);
  EXPECT_FALSE(sw.cursor_shape(56, 12));
  sw.set_focus(true);
  EXPECT_EQ(sw.accessibility(), vesk_ui::toggle_accessibility(true, true, "Autoplay", true));
  r.draw(sw);
  vesk_ui::Scene expected;
  vesk_ui::Toggle::paint(expected, r.theme, sw.bounds(), true, false, true, false);
  EXPECT_EQ(r.scene.commands().size(), expected.commands().size());
}

// The keyboard reaches a switch with Tab, so Enter and Space flip it once it has the focus (and
// take the key, so Enter does not also run the top bar's search); without the focus, or on a
// repeat, nothing happens.
TEST(Switch, EnterOrSpaceFlipsItOnlyWhileFocused) {
  for (const auto& c : activation_key_cases()) {
    SCOPED_TRACE(c.name);
    ActionQueue queue;
    Switch sw(queue, AppAction::ToggleSetting{FeatureToggle::ShowComments}, true);
    sw.set_focus(c.focused);
    vesk_ui::Event e = c.event;
    e.handled = c.already_handled;
    sw.handle_event(e, {});
    const auto actions = take_app_actions(queue);
    ASSERT_EQ(actions.size(), c.actions);
    if (c.actions) {
      EXPECT_EQ(actions[0], AppAction(AppAction::ToggleSetting{FeatureToggle::ShowComments}));
    }
    EXPECT_EQ(e.handled, c.already_handled || c.actions > 0);
    EXPECT_TRUE(sw.checked());
  }
}

// Two video cards (a placeholder and a loaded picture), a banner, a button and a switch, rendered
// for real. ORBA_STILLS_DIR=folder writes the still as cards.png to look at.
TEST(CardsStill, RendersACardRow) {
  Pictures p;
  ActionQueue queue;
  vesk_ui::TextRenderer text;
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  auto card = [&](std::string seed, std::string address, std::optional<float> progress, bool live) {
    return Flex::column()
        .width(SizeSpec::fixed(280))
        .gap(8)
        .padding(8)
        .paint(Paint::filled(theme.surface_fill, theme.radius_card).with_border(1, theme.card_border_color))
        .with_child(Thumbnail(seed, 754).with_image(p.store, std::move(address)).with_progress(progress).with_live(live))
        .with_child(Flex::row()
                        .align(Align::Start)
                        .gap(10)
                        .with_child(ChannelAvatar(p.store, "", "Orbit Lab", 36))
                        .with_child(Flex::column().grow(1).with_child(
                            LargeVideoMeta("Building a tiny video client that starts at once", "Orbit Lab",
                                           "12K views • 3 days ago"))));
  };
  Flex root = Flex::column()
                  .padding(16)
                  .gap(16)
                  .with_child(ImageBox("UCbanner", 60, theme.radius_card))
                  .with_child(Flex::row()
                                  .gap(16)
                                  .align(Align::Start)
                                  .with_child(card("first", "", 0.4f, false))
                                  .with_child(card("second", std::string(kPicture), std::nullopt, true)))
                  .with_child(Flex::row()
                                  .gap(12)
                                  .with_child(Flex::row()
                                                  .padding(8)
                                                  .paint(Paint::filled(theme.accent_color, theme.radius_control))
                                                  .with_action(queue, AppAction::GoBack{})
                                                  .with_child(vesk_ui::Text("Back").with_color(
                                                      contrast_text_color(theme.accent_color))))
                                  .with_child(Switch(queue, AppAction::ToggleSidebar{}, true))
                                  .with_child(Switch(queue, AppAction::ToggleSidebar{}, false)));
  p.load(root);
  layout::Tree tree;
  lay_out(root, tree, 640, 480, text, theme);
  vesk_ui::Scene scene;
  vesk_ui::State state;
  scene.fill(Rect{0, 0, 640, 480}, theme.background);
  root.draw(scene, theme, text, state, {});
  const auto img = vesk_ui::OffscreenRenderer(640, 480).render_resilient(scene);
  // The second card shows the red picture; the first its placeholder.
  const auto& second = static_cast<Thumbnail&>(
      static_cast<Flex&>(static_cast<Flex&>(root.child(1)).child(1)).child(0));
  ASSERT_TRUE(second.picture());
  const auto px = img.at(static_cast<std::uint32_t>(second.bounds().x0 + 40),
                         static_cast<std::uint32_t>(second.bounds().y0 + 40));
  EXPECT_GT(px[0], 200);
  EXPECT_LT(px[1], 60);
  if (const char* dir = std::getenv("ORBA_STILLS_DIR")) {
    auto png = vesk_ui::encode_png(img.width, img.height, img.pixels);
    ASSERT_TRUE(png);
    std::ofstream(std::filesystem::path(dir) / "cards.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
}

// Cards whose texts come from outside and are hostile: a channel name opening a right-to-left
// override it never closes, with a space carrying combining marks before a Greek letter (once
// enough to end the process when a narrow column measured it), and a Hebrew date beside the
// view count. Laid out as a card lays them out (the text column beside the avatar asks for its
// narrowest width), in three widths, and drawn; cards_hostile.png to look at.
TEST(CardsStill, HostileTextsStayInTheirLines) {
  const std::string name = "\u202Ea \u0302\u0303\u03C4";
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
  const std::string meta =
      format_count(1'200) + " \u00b7 " + isolated("\u05DC\u05E4\u05E0\u05D9 3 \u05D9\u05DE\u05D9\u05DD");
  vesk_ui::TextRenderer text;
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  Flex row = Flex::row().padding(12).gap(12).align(Align::Start);
  for (const float width : {40.0f, 120.0f, 260.0f}) {
    row = std::move(row).with_child(
        Flex::column()
            .width(SizeSpec::fixed(width))
            .padding(8)
            .paint(Paint::filled(theme.surface_fill, theme.radius_card))
            .with_child(Flex::row().gap(8).align(Align::Start).with_child(
                Flex::column().grow(1).with_child(LargeVideoMeta(name + " " + hebrew, name, meta)))));
  }
  Flex root = Flex::column().with_child(std::move(row));
  layout::Tree tree;
  lay_out(root, tree, 480, 360, text, theme);
  vesk_ui::Scene scene;
  vesk_ui::State state;
  scene.fill(Rect{0, 0, 480, 360}, theme.background);
  root.draw(scene, theme, text, state, {});
  std::size_t lines = 0;
  for (const auto& c : scene.commands()) {
    if (const auto* t = std::get_if<cmd::Text>(&c)) {
      ASSERT_TRUE(t->layout);
      EXPECT_GE(t->layout->line_count(), 1);
      ++lines;
    }
  }
  EXPECT_EQ(lines, 9u);
  const auto img = vesk_ui::OffscreenRenderer(480, 360).render_resilient(scene);
  if (const char* dir = std::getenv("ORBA_STILLS_DIR")) {
    auto png = vesk_ui::encode_png(img.width, img.height, img.pixels);
    ASSERT_TRUE(png);
    std::ofstream(std::filesystem::path(dir) / "cards_hostile.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
}

}  // namespace
}  // namespace orba
