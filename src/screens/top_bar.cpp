#include "src/screens/top_bar.h"

#include <string>
#include <utility>

#include "src/actions/registry.h"
#include "src/fetch/source_labels.h"
#include "src/model/model.h"
#include "src/screens/kit.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/text_input.h"

namespace orba {

namespace {

// The 40 × 40 square of the toggle and the back button, hover-filled without a radius.
Flex square_button(const vesk_ui::Theme& theme, std::string_view id, std::uint32_t icon_number) {
  return Flex::row()
      .id(std::string(id))
      .width(SizeSpec::fixed(40))
      .height(SizeSpec::fixed(40))
      .align(Align::Center)
      .justify(Justify::Center)
      .hover_paint(Paint::filled(theme.hover_fill))
      .with_child(icon(icon_number, 20, theme.text_color));
}

Flex nav_toggle(const vesk_ui::Theme& theme) {
  Flex toggle = square_button(theme, kNavToggleId, kIconMenu).with_label(std::string(kNavToggleLabel));
  if (auto binding = toggle_sidebar_binding()) {
    toggle = std::move(toggle).with_control(vesk_actions::ActionEmitter(std::move(*binding)));
  }
  return toggle;
}

Flex search_area(const vesk_ui::Theme& theme, const ActionQueue& queue,
                 const std::shared_ptr<vesk::PublishedText>& search_text, bool compact) {
  if (compact) {
    return icon_action_button(theme, queue, kIconSearch, AppAction::OpenPalette{}).id(std::string(kCompactSearchId));
  }
  // It shares the bar's free space with the spacer after it; in a narrow window it keeps room
  // for its placeholder and a short query.
  return Flex::row()
      .grow(1)
      .min_width(kSearchAreaMinWidth)
      .max_width(560)
      .height(SizeSpec::fixed(42))
      .padding_xy(16, 0)
      .gap(10)
      .align(Align::Center)
      .paint(Paint::filled(theme.control_fill, theme.radius_control).with_border(1, theme.border_color))
      .with_child(icon(kIconSearch, 18, theme.muted_text_color))
      .with_child(grow_row().with_child(vesk_ui::TextInput::from_state(search_text)
                                            .with_id(std::string(kSearchInputId))
                                            .with_kind(2)
                                            .with_text_size(15)
                                            .with_placeholder(std::string(kSearchPlaceholder))));
}

// What the worker last met (`connection_chip_text`), the dot lit while it connects.
Flex connection_chip(const AppModel& model, const vesk_ui::Theme& theme) {
  const std::string_view text = connection_chip_text(model.status.label);
  const bool connecting = text == kChipConnecting;
  return Flex::row()
      .gap(6)
      .padding_xy(10, 6)
      .align(Align::Center)
      .paint(Paint::filled(theme.control_fill, theme.radius_control))
      .with_child(fixed_size_row(8, 8).paint(
          Paint::filled(connecting ? theme.warning_color : theme.muted_text_color, 4)))
      .with_child(sized_text(std::string(text), 12, theme.muted_text_color));
}

// The square of the user's avatar (`initials_avatar`).
constexpr float kAvatarSize = 36;

std::string problem_label(const ProblemNotice& problem) { return problem.title + ": " + problem.text; }

// The notice row's form in one line (the bar's height is fixed): the icon and the title. A
// problem holds until it is mended, so the chip has no Dismiss.
Flex problem_chip(const vesk_ui::Theme& theme, const ProblemNotice& problem, std::size_t place) {
  return notice_row_start(theme)
      .id(std::string(kProblemChipIdPrefix) + std::to_string(place))
      .with_label(problem_label(problem))
      .with_child(sized_text(problem.title, 12.5f, theme.text_color).with_wrap(false));
}

// Where the bar has no room for titles: the icon alone, once for every problem, each one's line
// in its label, in the avatar's square (the avatar says nothing the problem needs more).
Flex problems_icon(const vesk_ui::Theme& theme, std::span<const ProblemNotice> problems) {
  std::string label;
  for (const ProblemNotice& problem : problems) label += (label.empty() ? "" : "\n") + problem_label(problem);
  return notice_row_start(theme)
      .id(std::string(kProblemChipIdPrefix) + "0")
      .width(SizeSpec::fixed(kAvatarSize))
      .height(SizeSpec::fixed(kAvatarSize))
      .padding(0)
      .justify(Justify::Center)
      .with_label(std::move(label));
}

}  // namespace

std::string_view connection_chip_text(std::string_view source_label) {
  if (source_label.find("connect") != std::string_view::npos) return kChipConnecting;
  if (source_label == kUnavailableLabel) return kChipSiteUnavailable;
  return kChipOffline;
}

Flex top_bar(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue, bool can_go_back,
             const std::shared_ptr<vesk::PublishedText>& search_text, bool compact,
             std::span<const ProblemNotice> problems, bool problem_titles) {
  Flex bar = Flex::row()
                 .width(SizeSpec::fill())
                 .height(SizeSpec::fixed(kTopBarHeight))
                 .padding_xy(20, 0)
                 .gap(16)
                 .align(Align::Center)
                 .paint(Paint::filled(theme.chrome_fill).with_border(1, theme.border_color))
                 .with_child(nav_toggle(theme));
  if (can_go_back) {
    bar = std::move(bar).with_child(square_button(theme, kBackButtonId, kIconBack)
                                        .with_action(queue, AppAction::GoBack{})
                                        .with_label(std::string(kBackLabel)));
  }
  const bool titled = problem_titles && !compact;
  Flex chips = Flex::row().gap(8).align(Align::Center);
  for (std::size_t i = 0; titled && i < problems.size(); ++i) {
    chips = std::move(chips).with_child(problem_chip(theme, problems[i], i));
  }
  bar = std::move(bar)
            .with_child(search_area(theme, queue, search_text, compact))
            .with_child(grow_row())
            .with_child(std::move(chips).with_child_if(!model.status.live && !compact, connection_chip(model, theme)));
  if (!titled && !problems.empty()) return std::move(bar).with_child(problems_icon(theme, problems));
  return std::move(bar).with_child(initials_avatar(kUserName));
}

}  // namespace orba
