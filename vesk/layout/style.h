#pragma once
// The style of a layout node: the subset of CSS box, flexbox and grid properties the toolkit
// uses. Every size is a border-box size (CSS `box-sizing: border-box`): width, height, their
// minimums and maximums and the flex basis include padding and border.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vesk/layout/types.h"

namespace layout {

// A length: automatic, a number of points, or a fraction of the reference length
// (`percent(0.5)` is CSS `50%`).
struct Dimension {
  enum class Kind : std::uint8_t { Auto, Points, Percent };
  Kind kind = Kind::Auto;
  float value = 0;

  static constexpr Dimension auto_() { return {Kind::Auto, 0}; }
  static constexpr Dimension points(float v) { return {Kind::Points, v}; }
  // `fraction` of the reference length: 1.0 is 100%.
  static constexpr Dimension percent(float fraction) { return {Kind::Percent, fraction}; }

  constexpr bool is_auto() const { return kind == Kind::Auto; }
  // Points as they are; a percentage of `reference` when that is known; else none (auto).
  constexpr std::optional<float> resolve(std::optional<float> reference) const {
    switch (kind) {
      case Kind::Points: return value;
      case Kind::Percent:
        if (reference) return value * *reference;
        return std::nullopt;
      case Kind::Auto: break;
    }
    return std::nullopt;
  }
  // As `resolve`, with auto and unresolvable percentages counting as 0 (padding, border, gap).
  constexpr float resolve_or_zero(std::optional<float> reference) const {
    return resolve(reference).value_or(0.0f);
  }
  bool operator==(const Dimension&) const = default;
};

enum class Display : std::uint8_t { Flex, Block, Grid, None };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };

// align-items / align-self / justify-items / justify-self. In grid layout the flex-relative
// values act as their plain counterparts.
enum class Align : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Stretch };

// align-content / justify-content.
enum class AlignContent : std::uint8_t {
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
};
using JustifyContent = AlignContent;

// One side of a grid track's sizing function.
struct TrackBreadth {
  enum class Kind : std::uint8_t { Auto, Points, Percent, Fr, MinContent, MaxContent };
  Kind kind = Kind::Auto;
  float value = 0;

  static constexpr TrackBreadth auto_() { return {Kind::Auto, 0}; }
  static constexpr TrackBreadth points(float v) { return {Kind::Points, v}; }
  static constexpr TrackBreadth percent(float fraction) { return {Kind::Percent, fraction}; }
  static constexpr TrackBreadth fr(float v) { return {Kind::Fr, v}; }
  static constexpr TrackBreadth min_content() { return {Kind::MinContent, 0}; }
  static constexpr TrackBreadth max_content() { return {Kind::MaxContent, 0}; }
  bool operator==(const TrackBreadth&) const = default;
};

// A track sizing function: minmax(min, max). A single breadth b is minmax(b, b), except that a
// lone flexible breadth `1fr` is minmax(auto, 1fr), as in CSS.
struct TrackSize {
  TrackBreadth min = TrackBreadth::auto_();
  TrackBreadth max = TrackBreadth::auto_();

  static constexpr TrackSize auto_() { return {}; }
  static constexpr TrackSize points(float v) {
    return {TrackBreadth::points(v), TrackBreadth::points(v)};
  }
  static constexpr TrackSize percent(float f) {
    return {TrackBreadth::percent(f), TrackBreadth::percent(f)};
  }
  static constexpr TrackSize fr(float v) { return {TrackBreadth::auto_(), TrackBreadth::fr(v)}; }
  static constexpr TrackSize minmax(TrackBreadth lo, TrackBreadth hi) { return {lo, hi}; }
  bool operator==(const TrackSize&) const = default;
};

// One entry of grid-template-columns / -rows: a single track, or a repeat() of tracks.
struct GridTemplateEntry {
  enum class Repeat : std::uint8_t { None, Count, AutoFill, AutoFit };
  Repeat repeat = Repeat::None;
  std::uint16_t count = 1;         // with Repeat::Count
  std::vector<TrackSize> tracks;   // one track for Repeat::None

  static GridTemplateEntry single(TrackSize t) { return {Repeat::None, 1, {t}}; }
  static GridTemplateEntry repeat_count(std::uint16_t n, std::vector<TrackSize> t) {
    return {Repeat::Count, n, std::move(t)};
  }
  static GridTemplateEntry auto_fill(std::vector<TrackSize> t) {
    return {Repeat::AutoFill, 1, std::move(t)};
  }
  static GridTemplateEntry auto_fit(std::vector<TrackSize> t) {
    return {Repeat::AutoFit, 1, std::move(t)};
  }
  bool operator==(const GridTemplateEntry&) const = default;
};

struct Style {
  Display display = Display::Flex;
  Position position = Position::Relative;
  Size<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;

  // Unset values take the CSS initial values: align-items `normal` (stretch), align-self
  // `auto` (the parent's align-items), align-content and justify-content `normal`.
  std::optional<Align> align_items;
  std::optional<Align> align_self;
  std::optional<Align> justify_items;  // grid
  std::optional<Align> justify_self;   // grid items
  std::optional<AlignContent> align_content;
  std::optional<JustifyContent> justify_content;

  Size<Dimension> size{Dimension::auto_(), Dimension::auto_()};
  Size<Dimension> min_size{Dimension::auto_(), Dimension::auto_()};
  Size<Dimension> max_size{Dimension::auto_(), Dimension::auto_()};

  Rect<Dimension> inset{Dimension::auto_(), Dimension::auto_(), Dimension::auto_(),
                        Dimension::auto_()};
  // Percentages of margin, padding and border refer to the containing block's width on every
  // side, as in CSS. Auto padding and border count as 0.
  Rect<Dimension> margin{Dimension::points(0), Dimension::points(0), Dimension::points(0),
                         Dimension::points(0)};
  Rect<Dimension> padding{Dimension::points(0), Dimension::points(0), Dimension::points(0),
                          Dimension::points(0)};
  Rect<Dimension> border{Dimension::points(0), Dimension::points(0), Dimension::points(0),
                         Dimension::points(0)};
  // width: the gap between columns; height: the gap between rows.
  Size<Dimension> gap{Dimension::points(0), Dimension::points(0)};

  float flex_grow = 0;
  float flex_shrink = 1;
  Dimension flex_basis = Dimension::auto_();

  std::vector<GridTemplateEntry> grid_template_columns;
  std::vector<GridTemplateEntry> grid_template_rows;
  TrackSize grid_auto_columns = TrackSize::auto_();
  TrackSize grid_auto_rows = TrackSize::auto_();

  bool operator==(const Style&) const = default;
};

}  // namespace layout
