// The colour and layout helpers the screens share.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "src/widgets/contrast.h"
#include "src/widgets/helpers.h"
#include "vesk/actions/action_spec.h"
#include "vesk/actions/binding.h"

namespace orba {
namespace {

using vesk::Color;

// kWhite and kBlack are opaque colours built from float channels; they are the two text colours
// the helpers choose between, and the two ends of the contrast scale.
const Color kWhite = Color::rgba(1, 1, 1, 1);
const Color kBlack = Color::rgba(0, 0, 0, 1);

// Channel 10 is 10 / 255 ≈ 0.0392, at or below the threshold, so it takes the linear branch and is
// divided by 12.92. Channel 11 is ≈ 0.0431, above the threshold, so it takes the power curve. Pure
// red and pure green give exactly their weights, because the other channels add nothing. White on
// black gives (1 + 0.05) / (0 + 0.05) = 21 in either argument order, so the ratio puts the lighter
// colour on top. Equal colours give 1.
TEST(Contrast, ChannelBranchesAtTheGuidelinesThreshold) {
  EXPECT_DOUBLE_EQ(srgb_channel_to_linear(0), 0.0);
  EXPECT_DOUBLE_EQ(srgb_channel_to_linear(10), 10 / 255.0 / 12.92);  // x = 0.0392 <= 0.03928
  EXPECT_DOUBLE_EQ(srgb_channel_to_linear(11), std::pow((11 / 255.0 + 0.055) / 1.055, 2.4));
  EXPECT_DOUBLE_EQ(srgb_channel_to_linear(255), 1.0);
  EXPECT_DOUBLE_EQ(relative_luminance(Color::rgba8(255, 0, 0)), 0.2126);
  EXPECT_DOUBLE_EQ(relative_luminance(Color::rgba8(0, 255, 0)), 0.7152);
  EXPECT_DOUBLE_EQ(contrast_ratio(kWhite, kBlack), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(kBlack, kWhite), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(Color::rgba8(90, 90, 90), Color::rgba8(90, 90, 90)), 1.0);
}

// Each background is checked against both helpers: contrast_pair must hand the background back
// unchanged, together with the same text colour that contrast_text_color picks.
TEST(Contrast, TextColourForBackgrounds) {
  struct Case {
    Color background;
    Color expected;
  };
  const std::vector<Case> cases = {
      {kWhite, kBlack},
      {kBlack, kWhite},
      {Color::rgba8(255, 255, 255, 0), kBlack},  // alpha is ignored
      {Color::rgba8(0, 0, 0, 0), kWhite},
      {Color::rgba8(204, 0, 0), kWhite},
      {Color::rgba8(255, 204, 0), kBlack},
      // No 8-bit colour gives a tie (a scan of all of them finds none); this one comes closest
      // and lands on black.
      {Color::rgba8(207, 13, 204), kBlack},
  };
  for (const auto& c : cases) {
    // The trace labels any failure with the background's debug form, because the table rows have
    // no names.
    SCOPED_TRACE(c.background.debug());
    const Color text = contrast_text_color(c.background);
    EXPECT_EQ(text, c.expected);
    // The chosen text colour is always opaque, even for the fully transparent backgrounds.
    EXPECT_EQ(text.a, 1.0f);
    const auto [bg, fg] = contrast_pair(c.background);
    EXPECT_EQ(bg, c.background);
    EXPECT_EQ(fg, c.expected);
  }
  // The near-tie case: white's ratio is below black's by less than 1e-4, so choosing the larger
  // ratio still gives black.
  const double white = contrast_ratio(kWhite, Color::rgba8(207, 13, 204));
  const double black = contrast_ratio(kBlack, Color::rgba8(207, 13, 204));
  EXPECT_LT(white, black);
  EXPECT_LT(black - white, 1e-4);
}

// The prefix is at most ten characters. A shorter or empty input comes back whole. The multi-byte
// rows show that the cut lands after the tenth code point rather than after the tenth byte.
TEST(Helpers, FingerprintPrefixCountsCharactersNotBytes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {"0123456789", "0123456789"},
      {"0123456789abc", "0123456789"},
      {"ÄÖÜäöüßéèê—more", "ÄÖÜäöüßéèê"},                // two-byte letters
      {"🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑", "🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑"},  // four-byte ones
      {"日本語のテキストです。続き", "日本語のテキストです"},
  };
  // Streaming c.in into the message names the failing input, because the loop has no per-case
  // trace.
  for (const auto& c : cases) EXPECT_EQ(fingerprint_prefix(c.in), c.out) << c.in;
}

// A fill maps to percent(1.0f), so percentages use a 0..1 scale. A fraction passes through
// unchanged as that percent value.
TEST(Helpers, SizeToDimension) {
  EXPECT_EQ(size_to_dimension(SizeSpec::auto_()), layout::Dimension::auto_());
  EXPECT_EQ(size_to_dimension(SizeSpec::fill()), layout::Dimension::percent(1.0f));
  EXPECT_EQ(size_to_dimension(SizeSpec::fixed(12.5f)), layout::Dimension::points(12.5f));
  EXPECT_EQ(size_to_dimension(SizeSpec::fraction(0.25f)), layout::Dimension::percent(0.25f));
  // The engine resolves the fraction against its reference: 25 %, never 2500 %.
  EXPECT_EQ(size_to_dimension(SizeSpec::fraction(0.25f)).resolve(200.0f), 50.0f);
}

TEST(Helpers, RectCentreLayoutRectAndBindingMetadata) {
  // Rect is {x0, y0, x1, y1}, so {10, 20, 30, 60} has its centre at (20, 40).
  EXPECT_EQ(rect_center({10, 20, 30, 60}), (vesk_ui::Point{20, 40}));

  layout::Tree tree;
  layout::Style s;
  s.size = {layout::Dimension::points(30), layout::Dimension::points(20)};
  // A 30 × 20 leaf laid out in a definite 100 × 100 space keeps its own size.
  const layout::NodeId leaf = new_leaf_node(tree, s);
  ASSERT_TRUE(tree.compute_layout(leaf, {layout::AvailableSpace::definite(100), layout::AvailableSpace::definite(100)}));
  EXPECT_EQ(node_layout(tree, leaf)->size, (layout::Size<float>{30, 20}));
  // layout_rect shifts the node's location by the given offset (5, 7) and spans its size, giving
  // {5, 7, 35, 27}.
  EXPECT_EQ(layout_rect(tree, leaf, 5, 7), (vesk_ui::Rect{5, 7, 35, 27}));
  tree.clear();
  // Once the tree is cleared, the stale handle yields an empty result instead of a rect.
  EXPECT_FALSE(layout_rect(tree, leaf, 0, 0));  // a handle from before the clear

  // A resource with one action spec is bound to a unit emitter for "play-pause". The metadata then
  // pairs the given control id with that spec's title.
  vesk_actions::BoundActionSpec spec;
  spec.spec.name = "play-pause";
  spec.spec.title = "Play or pause";
  vesk_actions::Resource r("orba.current:v", "orba.video", "Video");
  r.with_action(std::move(spec));
  const vesk_actions::ActionEmitter control(*vesk_actions::ActionBinding::unit_for(r, "play-pause"));
  EXPECT_EQ(control_binding_metadata("orba.watch.play-pause", control),
            (vesk_ui::ControlBindingMetadata{"orba.watch.play-pause", "Play or pause"}));
}

}  // namespace
}  // namespace orba
