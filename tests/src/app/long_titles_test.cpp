// Titles from outside on the real root in a frame loop: runs with no place to break a line (an
// address, 200 × "M", 80 emoji joined into one cluster, a row of Hangul consonants) and a title
// of 16 KiB. Every card keeps its cell, its avatar and its height; nothing reaches past the
// window on Home, in search results, on the watch page or in the action search; a click on a
// card's picture opens that card. ORBA_STILLS_DIR=folder writes the stills to look at.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/text/utf8.h"
#include "src/screens/kit.h"
#include "src/widgets/cards.h"
#include "tests/src/app/root_fixture.h"
#include "tests/support/long_texts.h"
#include "tests/support/paths.h"
#include "tests/support/screens/still_writer.h"
#include "vesk/ui/tree_walk.h"
#include "vesk/ui/widgets/text.h"

namespace orba_test {
namespace {

using orba::AppAction;
using orba::Flex;
using orba::Route;

constexpr float kHeight = 800;
constexpr std::string_view kMarked = "Unbreakable";

// A model of twelve videos on two channels (none of the offline sample's own, whose catalogue
// would answer with its own titles), and the ids of Home's cards in the order they are shown.
struct Sample {
  orba::AppModel model;
  std::vector<std::string> home_order;
};

const Sample& sample() {
  static const Sample s = [] {
    Sample out{small_model(), {}};
    for (int i = 5; i <= 12; ++i) {
      out.model.videos.push_back(make_video("v" + std::to_string(i), i % 2 ? "ch_a" : "ch_b"));
    }
    World world;
    Rooted r(world, world.offline_with(out.model));
    for (Flex* card : video_cards(*r.app)) {
      out.home_order.push_back(std::string(card->widget_id()->substr(orba::kVideoCardIdPrefix.size())));
    }
    return out;
  }();
  return s;
}

// The model with `titles` given to Home's first cards, in order; those and the two after them
// are put in a category of their own, which a search (or the action search) for it finds.
orba::AppModel titled(const std::vector<std::string>& titles) {
  orba::AppModel model = sample().model;
  EXPECT_GE(sample().home_order.size(), titles.size() + 2);
  for (std::size_t i = 0; i < titles.size() + 2 && i < sample().home_order.size(); ++i) {
    for (orba::Video& v : model.videos) {
      if (v.id != sample().home_order[i]) continue;
      if (i < titles.size()) v.title = titles[i];
      v.category = std::string(kMarked);
    }
  }
  return model;
}

std::string describe(vesk_ui::Widget& w) {
  std::string n(w.type_name());
  if (auto id = w.widget_id()) n += " #" + std::string(*id);
  return n;
}

// What the view holds past the window's left or right side, and what of a card lies outside it.
std::vector<std::string> out_of_place(vesk_ui::Widget& root, float width) {
  std::vector<std::string> found;
  constexpr double kSlack = 0.5;
  std::function<void(vesk_ui::Widget&, const vesk_ui::Rect*)> walk = [&](vesk_ui::Widget& w,
                                                                         const vesk_ui::Rect* card) {
    const vesk_ui::Rect b = w.bounds();
    if (b.width() > 0 && (b.x0 < -kSlack || b.x1 > width + kSlack)) found.push_back(describe(w) + " past a side");
    if (card && b.width() > 0 && (b.x0 < card->x0 - kSlack || b.x1 > card->x1 + kSlack)) {
      found.push_back(describe(w) + " outside its card");
    }
    const auto id = w.widget_id();
    const bool is_card = id && id->starts_with(orba::kVideoCardIdPrefix);
    for (vesk_ui::Widget* c : w.children_mut()) walk(*c, is_card ? &b : card);
  };
  walk(root, nullptr);
  const std::vector<Flex*> cards = video_cards(root);
  for (std::size_t i = 0; i < cards.size(); ++i) {
    for (std::size_t j = i + 1; j < cards.size(); ++j) {
      const vesk_ui::Rect both = cards[i]->bounds().intersect(cards[j]->bounds());
      if (both.width() > kSlack && both.height() > kSlack) {
        found.push_back(describe(*cards[i]) + " over " + describe(*cards[j]));
      }
    }
  }
  return found;
}

// Each card's avatar, at its full size.
std::vector<std::string> squeezed_avatars(vesk_ui::Widget& root) {
  std::vector<std::string> found;
  for (Flex* card : video_cards(root)) {
    vesk_ui::visit_tree_mut(*card, [&](vesk_ui::Widget& w) {
      auto* avatar = dynamic_cast<orba::ChannelAvatar*>(&w);
      if (avatar && (w.bounds().width() != avatar->size() || w.bounds().height() != avatar->size())) {
        found.push_back(describe(*card));
      }
    });
  }
  return found;
}

// The first Text of the tree showing `text` (at `size` when one is given).
vesk_ui::Text* text_showing(vesk_ui::Widget& root, const std::string& text, std::optional<float> size = {}) {
  vesk_ui::Text* found = nullptr;
  vesk_ui::visit_tree_mut(root, [&](vesk_ui::Widget& w) {
    auto* t = dynamic_cast<vesk_ui::Text*>(&w);
    if (!found && t && t->text() == text && (!size || t->size() == *size)) found = t;
  });
  return found;
}

std::optional<vesk_ui::Rect> picture_of(Flex& card) {
  std::optional<vesk_ui::Rect> found;
  vesk_ui::visit_tree_mut(card, [&](vesk_ui::Widget& w) {
    if (!found && w.type_name() == "Thumbnail") found = w.bounds();
  });
  return found;
}

struct View {
  std::string name;
  std::function<void(Rooted&)> open;
  bool has_cards;
};

const std::vector<View>& views() {
  static const std::vector<View> all = {
      {"home", nullptr, true},
      {"search",
       [](Rooted& r) {
         r.app->search_text()->publish(std::string(kMarked));
         r.run(AppAction::Search{});
       },
       true},
      {"watch", [](Rooted& r) { r.run(AppAction::OpenVideo{sample().home_order.at(0)}); }, false},
      {"palette",
       [](Rooted& r) {
         r.run(AppAction::OpenPalette{});
         r.app->palette_text()->publish(std::string(kMarked));
         r.loop.run_frame();
         ASSERT_NE(vesk_ui::find_by_id(*r.app, "palette_row_3"), nullptr);
       },
       false},
  };
  return all;
}

// At every window width from the narrowest to a wide one, Home and the search results keep each
// card in its cell with its avatar, and the watch page and the action search keep within the
// window; a click on a card's picture opens that card.
TEST(LongTitles, RunsWithoutBreaksKeepEveryCardInItsCellAndAClickOpensIt) {
  const std::vector<std::string> titles = unbreakable_titles();
  const orba::AppModel model = titled(titles);
  TempDir stills;
  for (const float width : {480.0f, 640.0f, 800.0f, 1024.0f, 1280.0f, 1400.0f}) {
    for (const View& v : views()) {
      SCOPED_TRACE(v.name + " at " + std::to_string(static_cast<int>(width)));
      World world;
      Rooted r(world, world.offline_with(model), width, kHeight);
      if (v.open) v.open(r);
      r.loop.run_frame();
      const Route route = r.app->model().route;
      ASSERT_NE(text_showing(*r.app, kAddressTitle), nullptr) << "the titles are shown";
      EXPECT_EQ(out_of_place(*r.app, width), std::vector<std::string>{});
      if (width == 480.0f || width == 1280.0f) {
        write_still(r.loop.scene(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(kHeight),
                    stills.path(), "unbreakable_" + v.name + "_" + std::to_string(static_cast<int>(width)) + ".png");
      }
      if (!v.has_cards) continue;
      EXPECT_EQ(squeezed_avatars(*r.app), std::vector<std::string>{});
      std::vector<std::string> ids;
      std::map<std::string, vesk_ui::Rect> pictures;
      for (Flex* card : video_cards(*r.app)) {
        const std::optional<vesk_ui::Rect> picture = picture_of(*card);
        ASSERT_TRUE(picture);
        if (picture->y1 > kHeight - 40) continue;  // below the fold
        const std::string id(card->widget_id()->substr(orba::kVideoCardIdPrefix.size()));
        ids.push_back(id);
        pictures[id] = *picture;
      }
      ASSERT_GE(ids.size(), 1u);
      for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        ASSERT_EQ(r.app->model().route, route) << "back on the page before each click";
        const vesk_ui::Rect& p = pictures[id];
        const double x = (p.x0 + p.x1) / 2, y = (p.y0 + p.y1) / 2;
        r.send(move_to(x, y));
        r.send(press_at(x, y));
        r.send(release_at(x, y));
        EXPECT_EQ(r.app->model().route, Route{Route::Watch{id}});
        r.run(AppAction::GoBack{});
      }
    }
  }
}

// A title of 16 KiB takes the two lines any long title takes: every card of the grid keeps the
// place and size it has without it. The watch page shows three lines of it at most, a row of
// the action search one; hovered, the cut title gives itself whole as a tooltip of ten lines at
// most, and its accessible name is the whole title.
TEST(LongTitles, ATitleOfAnyLengthTakesTheLinesOfItsPlace) {
  const std::string two_lines =
      "A title long enough to take two lines and more on a card of this grid, at the widest of its "
      "columns and at the narrowest";
  const std::string huge = mixed_title(1024 * 1024);
  const std::string shown(huge.substr(0, text::prefix_at_boundary(huge, vesk_ui::TextRenderer::kMaxTextBytes)));
  const std::vector<std::string> plain(6, two_lines);
  std::vector<std::string> with_huge = plain;
  with_huge[0] = huge;
  TempDir stills;
  const auto still = [&](Rooted& r, float width, const std::string& what) {
    write_still(r.loop.scene(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(kHeight), stills.path(),
                "long_title_" + what + "_" + std::to_string(static_cast<int>(width)) + ".png");
  };
  for (const float width : {480.0f, 1280.0f}) {
    SCOPED_TRACE(width);
    World plain_world, huge_world;
    Rooted without(plain_world, plain_world.offline_with(titled(plain)), width, kHeight);
    Rooted with(huge_world, huge_world.offline_with(titled(with_huge)), width, kHeight);
    const std::vector<Flex*> a = video_cards(*without.app), b = video_cards(*with.app);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i]->bounds(), b[i]->bounds()) << describe(*a[i]);
    }

    // The title's own text, cut, with its tooltip and its name.
    vesk_ui::Text* title = text_showing(*b[0], huge);
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->cut());
    ASSERT_TRUE(title->accessibility());
    EXPECT_EQ(title->accessibility()->name, shown);
    EXPECT_EQ(title->accessibility()->description, std::nullopt);
    const vesk_ui::Rect at = title->bounds();
    with.send(move_to((at.x0 + at.x1) / 2, at.y0 + 4));
    huge_world.clock.advance(vesk_ui::FrameLoop::kTooltipDelay + std::chrono::milliseconds(10));
    with.loop.step();
    ASSERT_TRUE(with.loop.shown_tooltip());
    EXPECT_EQ(with.loop.shown_tooltip()->text, shown);
    const auto& last = std::get<vesk_ui::cmd::Text>(with.loop.scene().commands().back());
    EXPECT_EQ(last.layout->line_count(), static_cast<int>(vesk_ui::FrameLoop::kTooltipMaxLines));
    EXPECT_TRUE(last.layout->cut());
    EXPECT_LE(last.layout->size().width, 360 + 0.5);
    still(with, width, "home_tooltip");

    // The watch page: three lines at most, nothing past the window.
    with.run(AppAction::OpenVideo{sample().home_order.at(0)});
    title = text_showing(*with.app, huge, 22.0f);
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->bounds().height(), orba::kPageTitleLines * 22 * vesk_ui::Text::kDefaultLineHeight, 0.5);
    EXPECT_EQ(out_of_place(*with.app, width), std::vector<std::string>{});
    still(with, width, "watch");

    // The action search: each row one line of title.
    with.run(AppAction::OpenPalette{});
    with.app->palette_text()->publish(std::string(kMarked));
    with.loop.run_frame();
    const vesk_ui::Widget* first = vesk_ui::find_by_id(*with.app, "palette_row_0");
    const vesk_ui::Widget* second = vesk_ui::find_by_id(*with.app, "palette_row_1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->bounds().height(), second->bounds().height());
    still(with, width, "palette");
  }
}

}  // namespace
}  // namespace orba_test
