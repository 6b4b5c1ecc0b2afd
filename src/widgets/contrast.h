#pragma once
// Picking a legible text colour for a coloured background, by the relative luminance and
// contrast ratio of the Web Content Accessibility Guidelines (2.x). Only the 8-bit red, green
// and blue channels count; alpha is ignored.

#include <cstdint>
#include <utility>

#include "vesk/core/color.h"

namespace orba {

// The linear value of an 8-bit sRGB channel. The guidelines' threshold 0.03928 decides the
// branch: channel 10 is on the linear part, 11 on the power curve.
double srgb_channel_to_linear(std::uint8_t channel) noexcept;
// 0.2126 R + 0.7152 G + 0.0722 B of the linear channels, in 0..1.
double relative_luminance(const vesk::Color& color) noexcept;
// (lighter + 0.05) / (darker + 0.05), at least 1.
double contrast_ratio(const vesk::Color& a, const vesk::Color& b) noexcept;
// Opaque white or opaque black, whichever contrasts more with the background; white on a tie.
vesk::Color contrast_text_color(const vesk::Color& background) noexcept;
// The background with the text colour that `contrast_text_color` picks for it.
std::pair<vesk::Color, vesk::Color> contrast_pair(const vesk::Color& background) noexcept;

}  // namespace orba
