/*
 * Builds the command palette overlay on each pass from the model: a scrim filling the window, a
 * scroll view inside it, and a centred card holding the search field, a divider and a body.
 * command_palette_view runs the palette search for the model's query and then picks the body: the
 * hint for a blank query, "No matches" when there are no rows, and otherwise up to eight result
 * rows. The field is bound to the shared published text, so the typed text lives there and not in
 * the view. Each result row carries an action that opens its link, while the card and the scrim
 * carry the open and close actions for clicks.
 */
#include "src/screens/palette.h"

#include <string>
#include <utility>
#include <vector>

#include "lib/text/unicode.h"
#include "src/actions/registry.h"
#include "src/model/display.h"
#include "src/actions/palette_search.h"
#include "src/model/model.h"
#include "src/screens/kit.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/scrollable.h"
#include "vesk/ui/widgets/text_input.h"

namespace orba {

namespace {

// The dimmed backdrop: black at 140/255.
constexpr vesk::Color kScrimFill = vesk::Color::rgba8(0, 0, 0, 140);

// Lays out a 46-pixel-high bar with the search icon, the text input taking the remaining width,
// and the shortcut pill at the end. The input reads and writes palette_text, which the caller owns
// and shares across passes.
Flex field_row(const vesk_ui::Theme& theme, const std::shared_ptr<vesk::PublishedText>& palette_text) {
  return Flex::row()
      .width(SizeSpec::fill())
      .height(SizeSpec::fixed(46))
      .padding_xy(14, 0)
      .gap(10)
      .align(Align::Center)
      .paint(Paint::filled(theme.control_fill, theme.radius_small).with_border(1, theme.card_border_color))
      .with_child(icon(kIconSearch, 18, theme.accent_color))
      .with_child(grow_row().with_child(vesk_ui::TextInput::from_state(palette_text)
                                            .with_id(std::string(kPaletteInputId))
                                            .with_kind(2)
                                            .with_placeholder(std::string(kPalettePlaceholder))
                                            .with_focus()
                                            .with_text_selected()))
      .with_child(Flex::row()
                      .padding_xy(7, 3)
                      .align(Align::Center)
                      .paint(Paint::filled(theme.control_fill, theme.radius_control))
                      .with_child(sized_text(std::string(kPaletteShortcut), 11, theme.muted_text_color)));
}

Flex result_row(const vesk_ui::Theme& theme, const ActionQueue& queue, const PaletteRow& row, std::size_t position) {
  // A row counts as a channel when its kind equals the channel resource kind. That choice sets
  // both the detail text and the tile's icon.
  const bool creator = row.kind == kChannelResourceKind;
  // The subtitle (a channel's name or handle) comes from outside: isolated from the rest.
  std::string detail = creator ? std::string(kPaletteChannelPrefix) + isolated(row.subtitle)
                               : isolated(row.subtitle) + std::string(kPaletteDetailSeparator) +
                                     format_timecode(row.duration);
  // For a channel, the detail is "Channel · " followed by its name. For a video, it is the
  // subtitle, " · ", and the duration as a timecode. The id holds the row's place in the list, so
  // the third row is "palette_row_2".
  return Flex::row()
      .id(std::string(kPaletteRowIdPrefix) + std::to_string(position))
      .width(SizeSpec::fill())
      .padding_xy(12, 9)
      .gap(12)
      .align(Align::Center)
      .hover_paint(Paint::filled(theme.hover_fill, theme.radius_small))
      .with_action(queue, AppAction::OpenSearchResult{row.link})
      .with_label(std::string(kOpenSearchResultLabel) + row.title)
      .with_child(fixed_size_row(34, 34)
                      .align(Align::Center)
                      .justify(Justify::Center)
                      .paint(Paint::filled(theme.tile_fill, theme.radius_small))
                      .with_child(icon(creator ? kIconSubscriptions : kIconPlay, 16, theme.accent_color)))
      .with_child(Flex::column()
                      .grow(1)
                      .gap(2)
                      .with_child(sized_text(row.title, 14).with_max_lines(kPaletteRowLines))
                      .with_child(sized_text(std::move(detail), 12, theme.muted_text_color).with_max_lines(kPaletteRowLines)))
      .with_child(icon(kIconShare, 14, theme.muted_text_color));
}

// The hint or "No matches" in place of the list.
Flex message_box(const vesk_ui::Theme& theme, std::string_view text) {
  return Flex::column()
      .width(SizeSpec::fill())
      .padding(20)
      .align(Align::Center)
      .justify(Justify::Center)
      .with_child(sized_text(std::string(text), 13, theme.muted_text_color));
}

// DeArrow titles are used only when the settings report them on. The query is passed exactly as
// typed, without trimming.
std::vector<PaletteRow> search_rows(const AppModel& model) {
  return palette_search(model, dearrow_titles_on(model.settings), model.palette_query);
}

}  // namespace

std::optional<Flex> command_palette_view(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                         const std::shared_ptr<vesk::PublishedText>& palette_text) {
  // While the palette is closed there is no overlay at all, and no search is run.
  if (!model.palette_open) return std::nullopt;
  // The search runs even for a blank query, and the body below then ignores its rows.
  const std::vector<PaletteRow> rows = search_rows(model);

  // This is a placeholder that each branch below replaces.
  Flex body = Flex::column();
  // Blankness is judged after trimming, so a query of only spaces shows the hint whatever rows the
  // search returned.
  if (text::trim(model.palette_query).empty()) {
    body = message_box(theme, kPaletteHint);
  } else if (rows.empty()) {
    body = message_box(theme, kPaletteNoMatches);
  } else {
    body = Flex::column().width(SizeSpec::fill()).gap(2);
    // At most kPaletteShownRows rows are built. With 12 matches, rows 0 to 7 appear and the
    // remaining four are dropped.
    for (std::size_t i = 0; i < rows.size() && i < kPaletteShownRows; ++i) {
      body = std::move(body).with_child(result_row(theme, queue, rows[i], i));
    }
  }

  // The card and the backdrop only catch clicks (inside keeps the palette open, outside closes
  // it); the keyboard's stops are the field and the results.
  Flex card = Flex::column()
                  .id(std::string(kPaletteCardId))
                  .width(SizeSpec::fraction(0.94f))
                  .max_width(560)
                  .padding(14)
                  .gap(10)
                  .paint(Paint::filled(theme.surface_fill, theme.radius_card).with_border(1, theme.border_color))
                  .with_action(queue, AppAction::OpenPalette{})
                  .with_label(std::string(kPaletteCardLabel))
                  .tab_stop(false)
                  .with_child(field_row(theme, palette_text))
                  .with_child(divider(theme))
                  .with_child(std::move(body));
  // In a window too short for the card, the card scrolls (Tab brings a result it reaches into
  // view), so every result stays within reach.
  return Flex::column()
      .id(std::string(kPaletteScrimId))
      .width(SizeSpec::fill())
      .height(SizeSpec::fill())
      .align(Align::Stretch)
      .paint(Paint::filled(kScrimFill))
      .with_action(queue, AppAction::ClosePalette{})
      .with_label(std::string(kPaletteScrimLabel))
      .tab_stop(false)
      .with_child(vesk_ui::Scrollable::with_child(Flex::column()
                                                      .width(SizeSpec::fill())
                                                      .padding_top(kPaletteTopSpace)
                                                      .padding_bottom(kPaletteBottomSpace)
                                                      .align(Align::Center)
                                                      .with_child(std::move(card))));
}

}  // namespace orba
