#pragma once
// The user's settings: the feature switches, the preferred quality and what the player does at
// each skip-segment category, with the questions the screens and the player ask of them.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "src/model/segment.h"

namespace orba {

enum class FeatureToggle : std::uint8_t {
  SponsorBlock,
  DeArrow,
  DeArrowTitles,
  DeArrowThumbnails,
  ReturnDislike,
  Autoplay,
  ShowComments,
};
inline constexpr std::array<FeatureToggle, 7> kFeatureToggles = {
    FeatureToggle::SponsorBlock,  FeatureToggle::DeArrow,  FeatureToggle::DeArrowTitles,
    FeatureToggle::DeArrowThumbnails, FeatureToggle::ReturnDislike, FeatureToggle::Autoplay,
    FeatureToggle::ShowComments,
};
std::string_view feature_toggle_name(FeatureToggle t) noexcept;  // "SponsorBlock", ...

// The preferred qualities a user can choose, in the settings' cycle order.
inline constexpr std::array<std::string_view, 4> kPreferredQualities = {"1080p", "720p", "480p",
                                                                        "auto"};
// The quality after `current` in that cycle (wrapping); "720p" for any other text.
std::string_view next_preferred_quality(std::string_view current) noexcept;

struct AppSettings {
  bool sponsorblock = true;
  // Category API name -> action; one entry per category.
  std::map<std::string, SegmentAction> sponsor_categories;
  bool dearrow = true;
  bool dearrow_titles = true;
  bool dearrow_thumbnails = true;
  bool return_dislike = true;
  bool autoplay = true;
  bool show_comments = true;
  std::string preferred_quality = "1080p";

  bool operator==(const AppSettings&) const = default;
};

AppSettings default_settings();

// The switch a toggle selects.
bool& feature_flag(AppSettings& s, FeatureToggle t) noexcept;
bool feature_flag(const AppSettings& s, FeatureToggle t) noexcept;

// Disabled while the SponsorBlock switch is off; else the category's stored action, Skip when
// none is stored.
SegmentAction category_segment_action(const AppSettings& s, SegmentCategory c);
bool segment_visible(const AppSettings& s, SegmentCategory c);    // action is not Disabled
bool skip_shows_button(const AppSettings& s, SegmentCategory c);  // action is Show
// Whether DeArrow titles / thumbnails are shown: the DeArrow switch and its own both on.
bool dearrow_titles_on(const AppSettings& s) noexcept;
bool dearrow_thumbnails_on(const AppSettings& s) noexcept;

}  // namespace orba
