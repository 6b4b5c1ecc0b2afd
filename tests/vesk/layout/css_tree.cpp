/*
 * Turns a JSON description of a styled box tree into a layout::Tree for tests. build walks each
 * node and feeds each string value of its "style" object through apply_css, which maps camelCase
 * property names and CSS value text onto a layout::Style. A node with a "text" array of word
 * widths becomes a measured leaf; any other node becomes a container of its built "children".
 * order receives node ids in pre-order, parent before children, by reserving the parent's slot
 * before recursing. Leaf sizes come from measure_words, which fills lines with words greedily at a
 * fixed line height. The small parsers return nullopt on anything they do not know, and apply_css
 * turns that into an error naming the property and value.
 */
#include "tests/vesk/layout/css_tree.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace layout_test {
namespace {

using layout::Align;
using layout::AlignContent;
using layout::Dimension;
using layout::TrackBreadth;
using layout::TrackSize;

// The whole string must be consumed, so "12px", "" or " 1" give nullopt.
std::optional<float> number(std::string_view s) {
  float v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Only "auto", "<n>px" (points) and "<n>%" are read. "50%" becomes percent(0.5), and a bare "0" is
// rejected.
std::optional<Dimension> dimension(std::string_view s) {
  if (s == "auto") return Dimension::auto_();
  if (ends_with(s, "px")) {
    if (auto v = number(s.substr(0, s.size() - 2))) return Dimension::points(*v);
  } else if (ends_with(s, "%")) {
    if (auto v = number(s.substr(0, s.size() - 1))) return Dimension::percent(*v / 100);
  }
  return std::nullopt;
}

std::optional<Align> align(std::string_view s) {
  if (s == "start") return Align::Start;
  if (s == "end") return Align::End;
  if (s == "flex-start") return Align::FlexStart;
  if (s == "flex-end") return Align::FlexEnd;
  if (s == "center") return Align::Center;
  if (s == "stretch") return Align::Stretch;
  return std::nullopt;
}

// Like align, plus the three space-* distributions. Any other keyword is rejected.
std::optional<AlignContent> align_content(std::string_view s) {
  if (s == "start") return AlignContent::Start;
  if (s == "end") return AlignContent::End;
  if (s == "flex-start") return AlignContent::FlexStart;
  if (s == "flex-end") return AlignContent::FlexEnd;
  if (s == "center") return AlignContent::Center;
  if (s == "stretch") return AlignContent::Stretch;
  if (s == "space-between") return AlignContent::SpaceBetween;
  if (s == "space-around") return AlignContent::SpaceAround;
  if (s == "space-evenly") return AlignContent::SpaceEvenly;
  return std::nullopt;
}

// Strips spaces only; tabs stay.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Splits at `sep` outside parentheses.
std::vector<std::string_view> split_top(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  int depth = 0;
  std::size_t start = 0;
  // The loop runs one past the end and treats that position as a separator, so the last part is
  // kept. Empty parts are dropped, so doubled spaces do no harm. "repeat(2, 1fr) 100px" split at '
  // ' gives two parts, because the inner space is at depth 1.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    const char c = i < s.size() ? s[i] : sep;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == sep && depth == 0) {
      const std::string_view part = trim(s.substr(start, i - start));
      if (!part.empty()) out.push_back(part);
      start = i + 1;
    }
  }
  return out;
}

// "fr" is tested before dimension, so "1fr" becomes fr(1) while a lone "fr" fails. "auto" and the
// content keywords are matched first.
std::optional<TrackBreadth> breadth(std::string_view s) {
  if (s == "auto") return TrackBreadth::auto_();
  if (s == "min-content") return TrackBreadth::min_content();
  if (s == "max-content") return TrackBreadth::max_content();
  if (ends_with(s, "fr")) {
    if (auto v = number(s.substr(0, s.size() - 2))) return TrackBreadth::fr(*v);
    return std::nullopt;
  }
  if (auto d = dimension(s)) {
    // Percent values arrive already divided by 100 from dimension.
    if (d->kind == Dimension::Kind::Points) return TrackBreadth::points(d->value);
    if (d->kind == Dimension::Kind::Percent) return TrackBreadth::percent(d->value);
  }
  return std::nullopt;
}

std::optional<TrackSize> track(std::string_view s) {
  if (s.starts_with("minmax(") && s.ends_with(")")) {
    // Strips "minmax(" (7 characters) and ")". "minmax(100px, 1fr)" gives min points(100) and max
    // fr(1).
    auto parts = split_top(s.substr(7, s.size() - 8), ',');
    if (parts.size() != 2) return std::nullopt;
    auto lo = breadth(parts[0]), hi = breadth(parts[1]);
    if (!lo || !hi) return std::nullopt;
    return TrackSize::minmax(*lo, *hi);
  }
  auto b = breadth(s);
  if (!b) return std::nullopt;
  if (b->kind == TrackBreadth::Kind::Fr) return TrackSize::fr(b->value);
  // A plain breadth other than fr serves as both the minimum and the maximum.
  return TrackSize{*b, *b};
}

std::optional<std::vector<layout::GridTemplateEntry>> tracks(std::string_view s) {
  std::vector<layout::GridTemplateEntry> out;
  for (std::string_view part : split_top(s, ' ')) {
    if (part.starts_with("repeat(") && part.ends_with(")")) {
      // "repeat(3, 1fr 2fr)" gives the arguments "3" and "1fr 2fr", which become repeat_count(3,
      // [fr 1, fr 2]). The first argument may also be auto-fill or auto-fit.
      auto args = split_top(part.substr(7, part.size() - 8), ',');
      if (args.size() != 2) return std::nullopt;
      std::vector<TrackSize> inner;
      for (std::string_view t : split_top(args[1], ' ')) {
        auto ts = track(t);
        if (!ts) return std::nullopt;
        inner.push_back(*ts);
      }
      if (args[0] == "auto-fill") out.push_back(layout::GridTemplateEntry::auto_fill(inner));
      else if (args[0] == "auto-fit") out.push_back(layout::GridTemplateEntry::auto_fit(inner));
      else if (auto n = number(args[0])) out.push_back(layout::GridTemplateEntry::repeat_count(static_cast<std::uint16_t>(*n), inner));
      else return std::nullopt;
    } else {
      auto ts = track(part);
      if (!ts) return std::nullopt;
      out.push_back(layout::GridTemplateEntry::single(*ts));
    }
  }
  return out;
}

}  // namespace

// Properties use camelCase names. A known property with unreadable text gives "cannot read <prop>:
// <value>"; an unknown property gives a distinct message. Each value lambda writes its target only
// on success.
std::expected<void, std::string> apply_css(layout::Style& st, std::string_view prop, std::string_view v) {
  auto bad = [&] { return std::unexpected("cannot read " + std::string(prop) + ": " + std::string(v)); };
  auto dim = [&](Dimension& out) -> std::expected<void, std::string> {
    auto d = dimension(v);
    if (!d) return bad();
    out = *d;
    return {};
  };
  if (prop == "display") {
    if (v == "flex") st.display = layout::Display::Flex;
    else if (v == "block") st.display = layout::Display::Block;
    else if (v == "grid") st.display = layout::Display::Grid;
    else if (v == "none") st.display = layout::Display::None;
    else return bad();
    return {};
  }
  if (prop == "position") {
    if (v == "relative") st.position = layout::Position::Relative;
    else if (v == "absolute") st.position = layout::Position::Absolute;
    else return bad();
    return {};
  }
  // A single value sets both axes.
  if (prop == "overflow") {
    if (v != "hidden" && v != "visible") return bad();
    const auto o = v == "hidden" ? layout::Overflow::Hidden : layout::Overflow::Visible;
    st.overflow = {o, o};
    return {};
  }
  if (prop == "flexDirection") {
    if (v == "row") st.flex_direction = layout::FlexDirection::Row;
    else if (v == "column") st.flex_direction = layout::FlexDirection::Column;
    else if (v == "row-reverse") st.flex_direction = layout::FlexDirection::RowReverse;
    else if (v == "column-reverse") st.flex_direction = layout::FlexDirection::ColumnReverse;
    else return bad();
    return {};
  }
  if (prop == "flexWrap") {
    if (v == "wrap") st.flex_wrap = layout::FlexWrap::Wrap;
    else if (v == "nowrap") st.flex_wrap = layout::FlexWrap::NoWrap;
    else return bad();
    return {};
  }
  auto set_align = [&](std::optional<Align>& out) -> std::expected<void, std::string> {
    auto a = align(v);
    if (!a) return bad();
    out = *a;
    return {};
  };
  auto set_content = [&](std::optional<AlignContent>& out) -> std::expected<void, std::string> {
    auto a = align_content(v);
    if (!a) return bad();
    out = *a;
    return {};
  };
  if (prop == "alignItems") return set_align(st.align_items);
  if (prop == "alignSelf") return set_align(st.align_self);
  if (prop == "justifyItems") return set_align(st.justify_items);
  if (prop == "justifySelf") return set_align(st.justify_self);
  if (prop == "alignContent") return set_content(st.align_content);
  if (prop == "justifyContent") return set_content(st.justify_content);
  if (prop == "width") return dim(st.size.width);
  if (prop == "height") return dim(st.size.height);
  if (prop == "minWidth") return dim(st.min_size.width);
  if (prop == "minHeight") return dim(st.min_size.height);
  if (prop == "maxWidth") return dim(st.max_size.width);
  if (prop == "maxHeight") return dim(st.max_size.height);
  if (prop == "left") return dim(st.inset.left);
  if (prop == "right") return dim(st.inset.right);
  if (prop == "top") return dim(st.inset.top);
  if (prop == "bottom") return dim(st.inset.bottom);
  if (prop == "marginLeft") return dim(st.margin.left);
  if (prop == "marginRight") return dim(st.margin.right);
  if (prop == "marginTop") return dim(st.margin.top);
  if (prop == "marginBottom") return dim(st.margin.bottom);
  if (prop == "paddingLeft") return dim(st.padding.left);
  if (prop == "paddingRight") return dim(st.padding.right);
  if (prop == "paddingTop") return dim(st.padding.top);
  if (prop == "paddingBottom") return dim(st.padding.bottom);
  // Only a single-value shorthand is read: it is parsed into the left side, then copied to the
  // other three. "1px 2px" fails and leaves padding as it was.
  if (prop == "padding") {
    if (auto r = dim(st.padding.left); !r) return r;
    st.padding.right = st.padding.top = st.padding.bottom = st.padding.left;
    return {};
  }
  if (prop == "borderLeftWidth") return dim(st.border.left);
  if (prop == "borderRightWidth") return dim(st.border.right);
  if (prop == "borderTopWidth") return dim(st.border.top);
  if (prop == "borderBottomWidth") return dim(st.border.bottom);
  if (prop == "columnGap") return dim(st.gap.width);
  if (prop == "rowGap") return dim(st.gap.height);
  if (prop == "flexBasis") return dim(st.flex_basis);
  // Grow and shrink take bare numbers with no unit.
  if (prop == "flexGrow" || prop == "flexShrink") {
    auto n = number(v);
    if (!n) return bad();
    (prop == "flexGrow" ? st.flex_grow : st.flex_shrink) = *n;
    return {};
  }
  if (prop == "gridTemplateColumns" || prop == "gridTemplateRows") {
    auto t = tracks(v);
    if (!t) return bad();
    (prop == "gridTemplateColumns" ? st.grid_template_columns : st.grid_template_rows) = std::move(*t);
    return {};
  }
  if (prop == "gridAutoRows" || prop == "gridAutoColumns") {
    auto t = track(v);
    if (!t) return bad();
    (prop == "gridAutoRows" ? st.grid_auto_rows : st.grid_auto_columns) = *t;
    return {};
  }
  return std::unexpected("unknown property " + std::string(prop));
}

// Words are laid side by side with no spacing. With no words, the known sizes are returned, or 0.
layout::Size<float> measure_words(const std::vector<float>& words, layout::KnownSize known,
                                  layout::Size<layout::AvailableSpace> available) {
  if (words.empty()) return {known.width.value_or(0), known.height.value_or(0)};
  float sum = 0, widest = 0;
  for (float w : words) {
    sum += w;
    widest = std::max(widest, w);
  }
  float width;
  // A known width wins. Otherwise definite space is clamped between the widest word and the sum:
  // for words {30, 40, 50} and 80 available, min(120, max(50, 80)) = 80. Min-content gives the
  // widest word, and any other kind gives the sum on one line.
  if (known.width) {
    width = *known.width;
  } else {
    switch (available.width.kind) {
      case layout::AvailableSpace::Kind::Definite:
        width = std::min(sum, std::max(widest, available.width.value));
        break;
      case layout::AvailableSpace::Kind::MinContent: width = widest; break;
      default: width = sum; break;
    }
  }
  int lines = 1;
  float line = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // For a width of 80: 30, then 30 + 40 = 70 fits, then 70 + 50 = 120 breaks, giving two lines
    // of kLineHeight. Since i > 0, an overwide first word does not open an empty line. The 0.001
    // slack lets float sums equal to the width fit.
    if (i > 0 && line + words[i] > width + 0.001f) {
      ++lines;
      line = 0;
    }
    line += words[i];
  }
  return {width, known.height.value_or(static_cast<float>(lines) * kLineHeight)};
}

// Returns the first error met. Nodes already created stay in the tree and in order.
std::expected<layout::NodeId, std::string> build(layout::Tree& tree, json::Element node,
                                                 std::vector<layout::NodeId>& order,
                                                 int* measure_calls, int* width_calls) {
  json::Object obj;
  if (node.get_object().get(obj) != simdjson::SUCCESS) return std::unexpected("node is not an object");
  layout::Style style;
  if (auto st = json::member(obj, "style")) {
    json::Object so;
    if (st->get_object().get(so) != simdjson::SUCCESS) return std::unexpected("style is not an object");
    for (auto field : so) {
      auto value = json::as_string(field.value);
      if (!value) return std::unexpected("style value is not a string");
      if (auto r = apply_css(style, field.key, *value); !r) return std::unexpected(r.error());
    }
  }
  // The parent's slot is reserved before its children are built, giving pre-order. The index is
  // saved because the recursion grows order.
  const std::size_t index = order.size();
  order.push_back({});
  if (auto text = json::member(obj, "text")) {
    // A leaf of words: a block in the browser, a measured leaf here.
    json::Array arr;
    if (text->get_array().get(arr) != simdjson::SUCCESS) return std::unexpected("text is not an array");
    std::vector<float> words;
    for (auto w : arr) {
      auto v = json::as_number(w);
      if (!v) return std::unexpected("word width is not a number");
      words.push_back(static_cast<float>(*v));
    }
    layout::WidthFn width;
    // A width function is supplied only when a counter is given; otherwise the WidthFn stays empty
    // and the leaf answers width queries by measuring.
    if (width_calls) {
      // This lambda copies words, so it must be created before the measure lambda below moves
      // them.
      width = [words, width_calls](layout::KnownSize k, layout::Size<layout::AvailableSpace> a) {
        ++*width_calls;
        return measure_words(words, k, a).width;
      };
    }
    const auto id = tree.new_leaf_with_measure(
        style,
        [words = std::move(words), measure_calls](layout::KnownSize k, layout::Size<layout::AvailableSpace> a) {
          // The measure counter is optional.
          if (measure_calls) ++*measure_calls;
          return measure_words(words, k, a);
        },
        std::move(width));
    order[index] = id;
    return id;
  }
  std::vector<layout::NodeId> kids;
  if (auto ch = json::member(obj, "children")) {
    json::Array arr;
    if (ch->get_array().get(arr) != simdjson::SUCCESS) return std::unexpected("children is not an array");
    for (auto c : arr) {
      auto id = build(tree, c, order, measure_calls, width_calls);
      // The child's error is returned as is; the node being built is not created.
      if (!id) return id;
      kids.push_back(*id);
    }
  }
  auto id = tree.new_with_children(style, kids);
  // Creating the container can fail, and describe turns that error into text.
  if (!id) return std::unexpected(std::string(layout::describe(id.error())));
  order[index] = *id;
  return *id;
}

}  // namespace layout_test
