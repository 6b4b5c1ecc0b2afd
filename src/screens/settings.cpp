/*
 * Builds the settings page as four titled sections in a width-capped scrollable column. The
 * sections are playback switches with a quality chip, the SponsorBlock switch with one row per
 * segment category, the DeArrow switch with its two replacement switches, and device sync. The
 * switch rows come from constant SwitchRow tables; each row reads its current flag from the
 * settings and queues a ToggleSetting action for the same toggle. Device sync is built as a list
 * of blocks from the optional SyncStatus and the shared invite buffer, and each block is wrapped
 * in vertical padding. Controls change the model only by queuing actions; the invite field alone
 * writes directly into the shared buffer.
 */
#include "src/screens/settings.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "lib/text/unicode.h"
#include "src/actions/registry.h"
#include "src/model/display.h"
#include "src/model/model.h"
#include "src/screens/kit.h"
#include "src/widgets/controls.h"
#include "src/widgets/helpers.h"
#include "vesk/core/format.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/widgets/text_input.h"

namespace orba {

namespace {

// Icon ids used only by the device-sync rows below.
constexpr std::uint32_t kIconDevices = 7;
constexpr std::uint32_t kIconApprovedDevice = 9;
constexpr std::uint32_t kIconKey = 11;

// The device-sync rows are blocks and cards of their own height, so each gets the breathing room
// the switch rows have from their padding, and a peer card keeps its icon off its text.
constexpr float kSyncRowPadding = 8;
// The space between a peer card's icon, text and button, shared by pending and approved cards.
constexpr float kPeerCardGap = 12;

// One switch row of the table below.
struct SwitchRow {
  // The widget id given to the switch itself, distinct from the row.
  std::string_view id;
  std::string_view title;
  std::string_view description;
  // Names both the feature flag the switch displays and the setting its ToggleSetting action
  // flips.
  FeatureToggle toggle;
};

// Rows are built in array order, so this is the on-screen order of the playback section; the
// quality row follows them.
constexpr std::array<SwitchRow, 3> kPlaybackSwitches = {{
    {"switch_autoplay", "Autoplay next video", "Play the up-next video when this one ends.", FeatureToggle::Autoplay},
    {"switch_comments", "Show comments", "Load the comment section on the watch page.", FeatureToggle::ShowComments},
    {"switch_dislikes", "Show dislikes", "Display the crowdsourced dislike count (Return YouTube Dislike).",
     FeatureToggle::ReturnDislike},
}};
// Heads the SponsorBlock section. Unlike the DeArrow replacement rows, the category rows below do
// not take this switch's state as an enabled flag.
constexpr SwitchRow kSponsorBlockSwitch = {"switch_sponsorblock", "Enable SponsorBlock",
                                           "Use community segment data to mark and skip parts of videos.",
                                           FeatureToggle::SponsorBlock};
constexpr SwitchRow kDeArrowSwitch = {"switch_dearrow", "Enable DeArrow",
                                      "Use community branding in place of clickbait.", FeatureToggle::DeArrow};
// The replacement rows follow the DeArrow switch: muted while it is off (their switches still work).
constexpr std::array<SwitchRow, 2> kDeArrowReplacementSwitches = {{
    {"switch_dearrow_titles", "Replace clickbait titles",
     "Show community-submitted, factual titles instead of clickbait.", FeatureToggle::DeArrowTitles},
    {"switch_dearrow_thumbs", "Replace thumbnails", "Use neutral community thumbnails in place of clickbait frames.",
     FeatureToggle::DeArrowThumbnails},
}};

// What each category is for; its label, API name and colour come with the category itself.
std::string_view category_description(SegmentCategory category) noexcept {
  // Each listed enumerator returns its own text. The trailing empty string is reached only for a
  // value outside them, and the category row then shows an empty description.
  switch (category) {
    case SegmentCategory::Sponsor: return "Paid promotion, paid referrals and direct advertisements.";
    case SegmentCategory::SelfPromo: return "Unpaid/self promotion, merch, donations, charity.";
    case SegmentCategory::Interaction: return "\"Like and subscribe\" reminders without other content.";
    case SegmentCategory::Intro: return "An interval without actual content \u2014 pause, animation, intro.";
    case SegmentCategory::Outro: return "Credits or when the video is over \u2014 endcards and outros.";
    case SegmentCategory::Preview: return "Quick recap of previous episodes or a preview of what's coming.";
    case SegmentCategory::MusicOfftopic: return "Non-music sections in a music video \u2014 for music listening.";
    case SegmentCategory::Filler: return "Tangential scenes added only to lengthen the video.";
  }
  return "";
}

Flex switch_row(const vesk_ui::Theme& theme, const ActionQueue& queue, const AppSettings& settings,
                const SwitchRow& row, bool enabled = true) {
  // The switch shows feature_flag's value for row.toggle and queues ToggleSetting for the same
  // toggle, so one table entry decides both.
  Switch control = Switch(queue, AppAction::ToggleSetting{row.toggle}, feature_flag(settings, row.toggle))
                       .with_id(std::string(row.id))
                       .with_label(std::string(row.title));
  // enabled defaults to true; only the DeArrow replacement rows pass another value.
  return settings_row(theme, std::string(row.title), std::string(row.description), std::move(control), enabled);
}

// The chip's action target is computed at build time from current. A press sets whatever
// next_preferred_quality returns for the shown value, and the rebuilt chip then computes the step
// after that.
Flex quality_row(const vesk_ui::Theme& theme, const ActionQueue& queue, const std::string& current) {
  // The id keeps the keyboard focus on the chip across the rebuild that its own press causes,
  // so Enter can step through the qualities.
  Flex chip = Flex::row()
                  .id(std::string(kQualityChipId))
                  .gap(6)
                  .padding_xy(10, 6)
                  .align(Align::Center)
                  .paint(Paint::filled(theme.control_fill, theme.radius_small).with_border(1, theme.border_color))
                  .with_action(queue, AppAction::SetQuality{std::string(next_preferred_quality(current))})
                  .with_label(std::string(kQualityLabelPrefix) + current)
                  .with_child(sized_text(current, 12.5f, theme.text_color))
                  .with_child(icon(kIconShare, 12, theme.muted_text_color));
  return settings_row(theme, std::string(kPreferredQualityTitle), std::string(kPreferredQualityDescription),
                      std::move(chip));
}

Flex mode_chip(const vesk_ui::Theme& theme, const ActionQueue& queue, SegmentCategory category, SegmentAction mode) {
  vesk::Color text_color = theme.text_color;
  Paint paint;
  paint.corner_radius = theme.radius_control;
  std::optional<Paint::Border> border = Paint::Border{1, theme.border_color};
  // Skip gets the active fill, the contrasting text and no border. Show gets the control fill and
  // keeps the border. Disabled keeps the default fill, the border and muted text.
  switch (mode) {
    case SegmentAction::Skip:
      paint.fill = theme.active_fill;
      text_color = contrast_pair(theme.active_fill).second;
      border.reset();
      break;
    case SegmentAction::Show: paint.fill = theme.control_fill; break;
    case SegmentAction::Disabled: text_color = theme.muted_text_color; break;
  }
  paint.border = border;
  // The hover paint reuses the same optional border, so a Skip chip stays borderless on hover and
  // the others keep their outline.
  Paint hover = Paint::filled(theme.hover_fill, theme.radius_control);
  hover.border = border;
  const std::string_view name = segment_action_label(mode);
  // The id is a fixed prefix plus the category's API name, giving each category's chip a distinct
  // id. The fixed 104 width keeps the chips in one column across rows whatever label they show.
  // The accessible label is the category label, ": ", and the action label.
  return Flex::row()
      .id(std::string(kModeChipIdPrefix) + std::string(sponsor_category_api_name(category)))
      .width(SizeSpec::fixed(104))
      .padding_xy(12, 7)
      .align(Align::Center)
      .justify(Justify::Center)
      .paint(std::move(paint))
      .hover_paint(std::move(hover))
      .with_action(queue, AppAction::CycleSegmentAction{category})
      .with_label(std::string(sponsor_category_label(category)) + ": " + std::string(name))
      .with_child(sized_text(std::string(name), 12.5f, text_color));
}

Flex category_row(const vesk_ui::Theme& theme, const ActionQueue& queue, const AppSettings& settings,
                  SegmentCategory category) {
  // A 14 × 14 swatch in the category's colour, with a corner radius of 4, leads a label and
  // description that grow to push the mode chip to the row's end.
  return Flex::row()
      .width(SizeSpec::fill())
      .padding_xy(0, 8)
      .gap(16)
      .align(Align::Center)
      .with_child(Flex::row()
                      .gap(10)
                      .grow(1)
                      .align(Align::Center)
                      .with_child(fixed_size_row(14, 14).paint(Paint::filled(sponsor_category_color(category), 4)))
                      .with_child(Flex::column()
                                      .grow(1)
                                      .gap(2)
                                      .with_child(sized_text(std::string(sponsor_category_label(category)), 14))
                                      .with_child(sized_text(std::string(category_description(category)), 12,
                                                             theme.muted_text_color))))
      // The stored mode (the one the chip's action cycles from), not the effective one: the chips
      // keep their modes while SponsorBlock is off.
      .with_child(mode_chip(theme, queue, category, stored_segment_action(settings, category)));
}

// ---- Device sync ----

Flex sync_header(const vesk_ui::Theme& theme, const SyncStatus* status) {
  // A null status and a message that is empty or only whitespace both fall back to
  // kNoStatusMessage. A null status is also labelled with the Unavailable kind's label.
  std::string message = status ? status->message : std::string(kNoStatusMessage);
  if (text::trim(message).empty()) message = std::string(kNoStatusMessage);
  const std::string label(sync_status_label(status ? status->kind : SyncStatusKind::Unavailable));
  return Flex::row()
      .width(SizeSpec::fill())
      .gap(14)
      .align(Align::Center)
      .with_child(fixed_size_row(42, 42)
                      .align(Align::Center)
                      .justify(Justify::Center)
                      .paint(Paint::filled(theme.tile_fill, 12))
                      .with_child(icon(kIconDevices, 20, theme.accent_color)))
      .with_child(Flex::column()
                      .grow(1)
                      .gap(3)
                      .with_child(sized_text(std::string(kGrayjayDevices), 15))
                      .with_child(sized_text(message, 12, theme.muted_text_color)))
      .with_child(Flex::row()
                      .padding_xy(10, 6)
                      .align(Align::Center)
                      .paint(Paint::filled(theme.control_fill, theme.radius_control).with_border(1, theme.border_color))
                      .with_child(sized_text(label, 12, theme.muted_text_color)));
}

// A plain card with one muted sentence.
Flex note_card(const vesk_ui::Theme& theme, std::string_view text) {
  return Flex::row()
      .width(SizeSpec::fill())
      .padding(16)
      .paint(Paint::filled(theme.control_fill, theme.radius_control))
      .with_child(sized_text(std::string(text), 12.5f, theme.muted_text_color));
}

// Shows only the part of the local key that fingerprint_prefix returns for kKeyPrefixCharacters,
// between a fixed prefix and suffix.
Flex key_row(const vesk_ui::Theme& theme, std::string_view key) {
  return Flex::row()
      .width(SizeSpec::fill())
      .gap(10)
      .align(Align::Center)
      .with_child(icon(kIconKey, 16, theme.key_icon_color))
      .with_child(sized_text(std::string(kThisDevicePrefix) + fingerprint_prefix(key, kKeyPrefixCharacters) +
                                 std::string(kThisDeviceSuffix),
                             12, theme.muted_text_color));
}

// Pairs with the invite in the field; while the other device asks its user, stops the wait.
Flex pairing_button(const vesk_ui::Theme& theme, const ActionQueue& queue, bool pairing) {
  // pairing is true only while the status kind is Pairing. The button then swaps to cancel under
  // its own id, so the two states never share an id.
  if (pairing) {
    return settings_button(theme, queue, std::string(kCancelPairingId), std::string(kCancelPairing),
                           AppAction::CancelPairing{}, false);
  }
  return settings_button(theme, queue, std::string(kPairButtonId), std::string(kPairDevice), AppAction::PairDevice{},
                         false);
}

// The invite field writes straight into the shared buffer; being sensitive, it shows bullets
// and lets no copy of the invite out (logs, saved state, accessibility, text review).
Flex pairing_block(const vesk_ui::Theme& theme, const ActionQueue& queue,
                   const std::shared_ptr<secret::LockedText>& invite, bool pairing) {
  // The field grows to take the width the pairing button leaves in the row, at a fixed height of
  // 36.
  Flex field = Flex::row()
                   .grow(1)
                   .height(SizeSpec::fixed(36))
                   .padding_xy(12, 0)
                   .align(Align::Center)
                   .paint(Paint::filled(theme.control_fill, theme.radius_small).with_border(1, theme.border_color))
                   .with_child(vesk_ui::TextInput::local()
                                   .with_id(std::string(kInviteFieldId))
                                   .with_external_buffer(invite)
                                   .with_placeholder(std::string(kInvitePlaceholder))
                                   .with_label(std::string(kInviteLabel))
                                   .with_sensitive());
  return Flex::column()
      .width(SizeSpec::fill())
      .gap(8)
      .with_child(sized_text(std::string(kPairADevice), 14))
      .with_child(sized_text(std::string(kPairInstructions), 12, theme.muted_text_color))
      .with_child(Flex::row()
                      .width(SizeSpec::fill())
                      .gap(10)
                      .align(Align::Center)
                      .with_child(std::move(field))
                      .with_child(pairing_button(theme, queue, pairing)));
}

Flex pending_card(const vesk_ui::Theme& theme, const ActionQueue& queue, const PeerRecord& peer) {
  // The shown fingerprint and the approve button's id both use this prefix, while the
  // ApproveDevice action carries the full peer id.
  const std::string prefix = fingerprint_prefix(peer.id);
  return Flex::row()
      .width(SizeSpec::fill())
      .padding(12)
      .align(Align::Center)
      .gap(kPeerCardGap)
      .paint(Paint::filled(theme.tile_fill, 12).with_border(1, theme.card_border_color))
      .with_child(icon(kIconKey, 19, theme.accent_color))
      .with_child(Flex::column()
                      .grow(1)
                      .gap(2)
                      .with_child(sized_text(std::string(kConfirmThisDevice), 13.5f))
                      .with_child(sized_text(std::string(kFingerprintPrefix) + prefix + std::string(kFingerprintSuffix),
                                             11.5f, theme.muted_text_color)))
      .with_child(settings_button(theme, queue, std::string(kApproveIdPrefix) + prefix, std::string(kApprove),
                                  AppAction::ApproveDevice{peer.id}, false));
}

Flex approved_header(const vesk_ui::Theme& theme, const ActionQueue& queue) {
  // grow_row takes the spare width between the title and the button, pushing "Sync now" to the
  // row's end.
  return Flex::row()
      .width(SizeSpec::fill())
      .align(Align::Center)
      .with_child(sized_text(std::string(kApprovedDevices), 14))
      .with_child(grow_row())
      .with_child(settings_button(theme, queue, std::string(kSyncNowId), std::string(kSyncNow),
                                  AppAction::SyncDevices{}, false));
}

Flex approved_card(const vesk_ui::Theme& theme, const ActionQueue& queue, const PeerRecord& peer,
                   std::uint64_t now) {
  // The prefix forms the revoke button's id and begins the detail line, while the RevokeDevice
  // action carries the full id.
  const std::string prefix = fingerprint_prefix(peer.id);
  return Flex::row()
      .width(SizeSpec::fill())
      .padding(12)
      .align(Align::Center)
      .gap(kPeerCardGap)
      .paint(Paint::filled(theme.control_fill, theme.radius_control))
      .with_child(icon(kIconApprovedDevice, 19, theme.muted_text_color))
      .with_child(Flex::column()
                      .grow(1)
                      .gap(2)
                      .with_child(sized_text(peer.name, 13.5f))
                      .with_child(sized_text(prefix + std::string(kDotSeparator) + peer_sync_line(peer, now), 11.5f,
                                             theme.muted_text_color)))
      .with_child(settings_button(theme, queue, std::string(kRevokeIdPrefix) + prefix, std::string(kRevoke),
                                  AppAction::RevokeDevice{peer.id}, true));
}

std::vector<Flex> device_sync_blocks(const vesk_ui::Theme& theme, const ActionQueue& queue, const SyncStatus* status,
                                     const std::shared_ptr<secret::LockedText>& invite, const UnixClock& clock) {
  std::vector<Flex> rows;
  // The header always comes first and is the only block when sync cannot be used.
  rows.push_back(sync_header(theme, status));
  // Without a status or without an invite buffer only the header is returned, so the pairing field
  // is never given a null buffer.
  if (!status || !invite) return rows;
  // The header states why device sync is unavailable; a second card with a reason of its own
  // would contradict it whenever the cause is another (the sample app, a worker that did not start).
  if (status->kind == SyncStatusKind::Unavailable) return rows;
  // The key row appears only when the status holds a local key.
  if (status->local_key) rows.push_back(key_row(theme, *status->local_key));
  rows.push_back(pairing_block(theme, queue, invite, status->kind == SyncStatusKind::Pairing));
  // Revoked peers appear nowhere, also while they still await approval.
  for (const PeerRecord& peer : status->peers) {
    // A peer with revoked_at set is skipped here even while it is still pending.
    if (peer.pending_approval && !peer.revoked_at) rows.push_back(pending_card(theme, queue, peer));
  }
  // has_active_peer chooses between the approved section and the note card; active() then picks
  // which peers get cards inside that section.
  if (has_active_peer(status->peers)) {
    // An empty clock gives a now of 0, which is passed on to every approved card's sync line.
    const std::uint64_t now = clock ? clock() : 0;
    rows.push_back(approved_header(theme, queue));
    for (const PeerRecord& peer : status->peers) {
      if (peer.active()) rows.push_back(approved_card(theme, queue, peer, now));
    }
  } else {
    rows.push_back(note_card(theme, kNoApprovedDevices));
  }
  return rows;
}

std::vector<Flex> device_sync_rows(const vesk_ui::Theme& theme, const ActionQueue& queue, const SyncStatus* status,
                                   const std::shared_ptr<secret::LockedText>& invite, const UnixClock& clock) {
  std::vector<Flex> rows;
  for (Flex& block : device_sync_blocks(theme, queue, status, invite, clock)) {
    // Each block is wrapped in a full-width column with kSyncRowPadding above and below.
    rows.push_back(Flex::column().width(SizeSpec::fill()).padding_xy(0, kSyncRowPadding).with_child(std::move(block)));
  }
  return rows;
}

}  // namespace


// Both times are clamped to the largest int64 before casting, so neither cast wraps. The
// difference of two non-negative int64 values cannot overflow. For example, then 100 and now 160
// give 60, and then 160 and now 100 give -60.
std::int64_t seconds_between(std::uint64_t then, std::uint64_t now) noexcept {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(now, kMax)) - static_cast<std::int64_t>(std::min(then, kMax));
}

std::string peer_sync_line(const PeerRecord& peer, std::uint64_t now) {
  // A recorded error wins over any sync time; only with neither does the line say the peer has not
  // synced yet.
  if (peer.last_error) return std::string(kCouldNotSyncPrefix) + isolated(*peer.last_error);
  if (peer.last_sync_at) {
    return std::string(kLastSyncedPrefix) + vesk::format::relative(seconds_between(*peer.last_sync_at, now));
  }
  return std::string(kNotSyncedYet);
}

vesk_ui::Scrollable settings_screen(const AppModel& model, const vesk_ui::Theme& theme, const ActionQueue& queue,
                                    const SyncStatus* status, const std::shared_ptr<secret::LockedText>& invite,
                                    const UnixClock& clock) {
  const AppSettings& settings = model.settings;

  std::vector<Flex> playback;
  // The quality row is added after the three playback switches.
  for (const SwitchRow& row : kPlaybackSwitches) playback.push_back(switch_row(theme, queue, settings, row));
  playback.push_back(quality_row(theme, queue, settings.preferred_quality));

  std::vector<Flex> sponsorblock;
  sponsorblock.push_back(switch_row(theme, queue, settings, kSponsorBlockSwitch));
  // One category row per entry of kSegmentCategories, in that order, after the SponsorBlock
  // switch.
  for (SegmentCategory category : kSegmentCategories) {
    sponsorblock.push_back(category_row(theme, queue, settings, category));
  }

  std::vector<Flex> dearrow;
  dearrow.push_back(switch_row(theme, queue, settings, kDeArrowSwitch));
  for (const SwitchRow& row : kDeArrowReplacementSwitches) {
    // The replacement rows' enabled flag is read straight from settings.dearrow, not through
    // feature_flag.
    dearrow.push_back(switch_row(theme, queue, settings, row, settings.dearrow));
  }

  // Sections are separated by spacer rows rather than a column gap: 18 after the page header, 16
  // between sections and 24 at the end.
  return scroll_page(
      Flex::column()
          .width(SizeSpec::fill())
          .max_width(kSettingsMaxWidth)
          .padding(24)
          .with_child(page_header(theme, kIconSettings, std::string(kSettingsTitle), ""))
          .with_child(spacer(18))
          .with_child(settings_section(theme, std::string(kPlaybackSection), std::move(playback)))
          .with_child(spacer(16))
          .with_child(settings_section(theme, std::string(kSponsorBlockSection), std::move(sponsorblock)))
          .with_child(spacer(16))
          .with_child(settings_section(theme, std::string(kDeArrowSection), std::move(dearrow)))
          .with_child(spacer(16))
          .with_child(settings_section(theme, std::string(kDeviceSyncSection),
                                       device_sync_rows(theme, queue, status, invite, clock)))
          .with_child(spacer(24)));
}

}  // namespace orba
