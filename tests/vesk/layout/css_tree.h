#pragma once
// Builds layout trees from the browser-checked fixture cases: styles written as CSS
// properties (camelCase names, CSS values) and leaves of fixed-width words.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/read.h"
#include "vesk/layout/tree.h"

namespace layout_test {

inline constexpr float kLineHeight = 10;

// Applies one CSS property to a style; an error names what was not understood.
std::expected<void, std::string> apply_css(layout::Style& style, std::string_view property,
                                           std::string_view value);

// Measures a leaf of words of the given widths: words wrap at spaces onto lines kLineHeight
// high; an automatic width under a definite space is fit-content.
layout::Size<float> measure_words(const std::vector<float>& words, layout::KnownSize known,
                                  layout::Size<layout::AvailableSpace> available);

// Adds the fixture node (and its subtree) to `tree`, appending every node in pre-order to
// `order`. `measure_calls`, when not null, counts the calls of the word leaves' measures.
// `width_calls`, when not null, gives the word leaves a width-alone answer too and counts its calls.
std::expected<layout::NodeId, std::string> build(layout::Tree& tree, json::Element node,
                                                 std::vector<layout::NodeId>& order,
                                                 int* measure_calls = nullptr, int* width_calls = nullptr);

}  // namespace layout_test
