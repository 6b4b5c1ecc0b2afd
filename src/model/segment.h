#pragma once
// Skip segments: the community's categories of a video's stretches (sponsor, intro, ...), what
// the player does at each, and one segment of one video. The category table (names, labels,
// timeline colours) is in `model.cpp`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk/core/color.h"

namespace orba {

enum class SegmentCategory : std::uint8_t {
  Sponsor,
  SelfPromo,
  Interaction,
  Intro,
  Outro,
  Preview,
  MusicOfftopic,
  Filler,
};
inline constexpr std::array<SegmentCategory, 8> kSegmentCategories = {
    SegmentCategory::Sponsor, SegmentCategory::SelfPromo,     SegmentCategory::Interaction,
    SegmentCategory::Intro,   SegmentCategory::Outro,         SegmentCategory::Preview,
    SegmentCategory::MusicOfftopic, SegmentCategory::Filler,
};

// The variant name ("Sponsor", "SelfPromo", ...): the category's name inside the program's
// own serialised records and debug forms.
std::string_view segment_category_name(SegmentCategory c) noexcept;
// The segment service's name ("sponsor", "selfpromo", ..., "music_offtopic", "filler"); also
// the key of the settings map.
std::string_view sponsor_category_api_name(SegmentCategory c) noexcept;
// The label the settings and the watch page show ("Sponsor", "Self-promo", ...).
std::string_view sponsor_category_label(SegmentCategory c) noexcept;
// The colour of the category's marks on the player's timeline (opaque).
vesk::Color sponsor_category_color(SegmentCategory c) noexcept;
// The category whose API name equals the text exactly (case-sensitive), or nothing.
std::optional<SegmentCategory> parse_sponsor_category(std::string_view api_name) noexcept;

// What the player does at a segment of a category.
enum class SegmentAction : std::uint8_t { Skip, Show, Disabled };
std::string_view segment_action_name(SegmentAction a) noexcept;  // "Skip", "Show", "Disabled"
std::string_view segment_action_label(SegmentAction a) noexcept;  // "Auto-skip", "Show", "Off"

struct Segment {
  SegmentCategory category = SegmentCategory::Sponsor;
  double start = 0;  // seconds from the beginning of the video
  double end = 0;
  std::int64_t votes = 0;  // the vote score as the segment service reports it

  bool operator==(const Segment&) const = default;
  std::string debug() const;
};

}  // namespace orba
