// The Settings page: switches, the quality chip's cycle, the mode chips' stored modes and
// colours, and every form of the Device sync section; the peers' sync lines on an injected
// clock and their prefixes cut by characters.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/text/utf8.h"
#include "src/screens/settings.h"
#include "src/widgets/contrast.h"
#include "tests/src/screens/pages_support.h"
#include "vesk/core/format.h"
#include "vesk/ui/widgets/text_input.h"

namespace orba_test {
namespace {

using namespace orba;

// The fixed now, in seconds, returned by build's clock; peers' sync times are set relative to it,
// so kNow - 7200 reads "2 hours ago".
constexpr std::uint64_t kNow = 1'700'000'000;

// Optional fields default to empty, so peer(id, name, pending) is an unrevoked peer that never
// synced and has no error.
PeerRecord peer(std::string id, std::string name, bool pending, std::optional<std::uint64_t> revoked = std::nullopt,
                std::optional<std::uint64_t> last_sync = std::nullopt, std::optional<std::string> error = std::nullopt) {
  PeerRecord p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.pending_approval = pending;
  p.revoked_at = revoked;
  p.last_sync_at = last_sync;
  p.last_error = std::move(error);
  return p;
}

// Builds the Settings page with the clock fixed at kNow. Status and invite may be null;
// DeviceSyncForms shows which section form each combination gives.
vesk_ui::Scrollable build(const AppModel& model, const ActionQueue& queue, const SyncStatus* status,
                          const std::shared_ptr<secret::LockedText>& invite,
                          const vesk_ui::Theme& theme = vesk_ui::Theme::dark()) {
  return settings_screen(model, theme, queue, status, invite, [] { return kNow; });
}

// The page's fifth section child: the Device sync section (header, spacers and three sections
// come first).
Flex& device_sync_section(vesk_ui::Scrollable& screen) {
  Flex& page = page_of(screen);
  return dynamic_cast<Flex&>(page.child(8));
}

// The controls after the Device sync section's start.
std::vector<Control> sync_controls(vesk_ui::Scrollable& screen) { return controls(device_sync_section(screen)); }

// Default settings except autoplay and DeArrow thumbnails, so those two switches read unchecked
// and the other five read checked. Each switch is found by id, compared with its control, and
// activated once.
TEST(SettingsScreen, SectionsAndSwitches) {
  ActionQueue queue;
  AppModel model;
  model.settings.autoplay = false;
  model.settings.dearrow_thumbnails = false;
  vesk_ui::Scrollable screen = build(model, queue, nullptr, nullptr);
  Flex& page = page_of(screen);
  EXPECT_EQ(page.layout_style().max_size.width, layout::Dimension::points(820));
  ASSERT_EQ(page.child_count(), 10u);  // header, 18, Playback, 16, SponsorBlock, 16, DeArrow, 16, Device sync, 24
  const std::vector<std::string> t = texts(page);
  EXPECT_EQ(t.at(0), "Settings");
  EXPECT_EQ(t.at(2), "Playback");
  struct Row {
    std::string id, title;
    FeatureToggle toggle;
    bool checked;
  };
  const std::vector<Row> rows = {
      {"switch_autoplay", "Autoplay next video", FeatureToggle::Autoplay, false},
      {"switch_comments", "Show comments", FeatureToggle::ShowComments, true},
      {"switch_dislikes", "Show dislikes", FeatureToggle::ReturnDislike, true},
      {"switch_sponsorblock", "Enable SponsorBlock", FeatureToggle::SponsorBlock, true},
      {"switch_dearrow", "Enable DeArrow", FeatureToggle::DeArrow, true},
      {"switch_dearrow_titles", "Replace clickbait titles", FeatureToggle::DeArrowTitles, true},
      {"switch_dearrow_thumbs", "Replace thumbnails", FeatureToggle::DeArrowThumbnails, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    // dynamic_cast yields null for a widget of another type, so the assert also checks that the id
    // names a Switch.
    auto* toggle = dynamic_cast<Switch*>(find_widget(page, row.id));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->checked(), row.checked);
    // A switch has an accessible label and no tooltip.
    EXPECT_EQ(control(page, row.id), (Control{row.id, row.title, "", AppAction::ToggleSetting{row.toggle}}));
    EXPECT_TRUE(has_text(page, row.title));
    // Activation must enqueue exactly one ToggleSetting for that switch and nothing else.
    EXPECT_EQ(activate(screen, queue, row.id), std::vector<AppAction>{AppAction::ToggleSetting{row.toggle}});
  }
  EXPECT_TRUE(has_text(page, "Display the crowdsourced dislike count (Return YouTube Dislike)."));
  // The SponsorBlock section lists every category with its description.
  EXPECT_TRUE(has_text(page, "\"Like and subscribe\" reminders without other content."));
  EXPECT_TRUE(has_text(page, "Non-music sections in a music video \u2014 for music listening."));
  EXPECT_TRUE(has_text(page, "Intermission / intro"));
}

// Turning DeArrow off mutes only the two replacement rows' titles; the DeArrow switch's own title
// and the rows of other sections keep the plain text colour either way.
TEST(SettingsScreen, DeArrowOffMutesTheReplacementRowsOnly) {
  const vesk_ui::Theme theme = vesk_ui::Theme::light();
  ActionQueue queue;
  for (const bool dearrow : {true, false}) {
    SCOPED_TRACE(dearrow ? "DeArrow on" : "DeArrow off");
    AppModel model;
    model.settings.dearrow = dearrow;
    model.settings.dearrow_titles = true;
    vesk_ui::Scrollable screen = build(model, queue, nullptr, nullptr, theme);
    // Muted text colour only when DeArrow is off.
    const vesk::Color replacement = dearrow ? theme.text_color : theme.muted_text_color;
    EXPECT_EQ(find_text(screen, "Replace clickbait titles")->color(), replacement);
    EXPECT_EQ(find_text(screen, "Replace thumbnails")->color(), replacement);
    EXPECT_EQ(find_text(screen, "Enable DeArrow")->color(), theme.text_color);
    EXPECT_EQ(find_text(screen, "Show comments")->color(), theme.text_color);
    // The switches keep their stored values and still change them.
    EXPECT_TRUE(dynamic_cast<Switch*>(find_widget(screen, "switch_dearrow_titles"))->checked());
    EXPECT_EQ(activate(screen, queue, "switch_dearrow_titles"),
              std::vector<AppAction>{AppAction::ToggleSetting{FeatureToggle::DeArrowTitles}});
  }
}

// The chip cycles 1080p, 720p, 480p, auto and back to 1080p. Any other stored value, such as "4k",
// the empty string or upper-case "AUTO", is offered 720p, so matching is case-sensitive, while the
// label still shows the stored string as it is.
TEST(SettingsScreen, QualityChipShowsTheStoredValueAndOffersTheNext) {
  struct Case {
    std::string stored, offered;
  };
  const std::vector<Case> cases = {
      {"1080p", "720p"}, {"720p", "480p"}, {"480p", "auto"}, {"auto", "1080p"}, {"4k", "720p"}, {"", "720p"},
      {"AUTO", "720p"},
  };
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    AppModel model;
    model.settings.preferred_quality = c.stored;
    vesk_ui::Scrollable screen = build(model, queue, nullptr, nullptr);
    std::vector<Control> chips;
    // The quality chip is picked out by its SetQuality action, not by id, and must be the only
    // such control.
    for (const Control& ctl : controls(screen)) {
      if (ctl.action.get_if<AppAction::SetQuality>()) chips.push_back(ctl);
    }
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0], (Control{"quality_chip", "Playback quality, currently " + c.stored, "Change playback quality",
                                 AppAction::SetQuality{c.offered}}));
    EXPECT_TRUE(has_text(screen, c.stored));
    // Called directly, next_preferred_quality gives the value the chip offers.
    EXPECT_EQ(next_preferred_quality(c.stored), c.offered);
  }
}

// A category missing from the stored map reads as Auto-skip with the active fill and no border;
// Show has the control fill and a border; Off has no fill, a border and muted text. The stored
// mode is shown the same way whether the SponsorBlock switch is on or off.
TEST(SettingsScreen, ModeChipsShowTheStoredModes) {
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  // The text colour contrast_pair matches to the active fill, expected on Auto-skip chips.
  const vesk::Color on_active = contrast_pair(theme.active_fill).second;
  struct Case {
    std::string name;
    bool sponsorblock;
    std::map<std::string, SegmentAction> stored;
    std::string api;
    std::string label;  // the chip's accessible label
    // The chip's expected fill; nullopt means it has no fill.
    std::optional<vesk::Color> fill;
    bool border;
    vesk::Color text;
  };
  const std::vector<Case> cases = {
      {"missing category is Skip", true, {}, "intro", "Intermission / intro: Auto-skip", theme.active_fill, false,
       on_active},
      {"Show", true, {{"sponsor", SegmentAction::Show}}, "sponsor", "Sponsor: Show", theme.control_fill, true,
       theme.text_color},
      {"Disabled", true, {{"filler", SegmentAction::Disabled}}, "filler", "Filler tangent: Off", std::nullopt, true,
       theme.muted_text_color},
      {"stored mode while SponsorBlock is off", false, {{"selfpromo", SegmentAction::Show}}, "selfpromo",
       "Self-promo: Show", theme.control_fill, true, theme.text_color},
      {"missing while SponsorBlock is off", false, {}, "music_offtopic", "Non-music section: Auto-skip",
       theme.active_fill, false, on_active},
  };
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model;
    model.settings.sponsorblock = c.sponsorblock;
    model.settings.sponsor_categories = c.stored;
    vesk_ui::Scrollable screen = build(model, queue, nullptr, nullptr, theme);
    Flex* chip = find_flex(screen, "mode_" + c.api);
    ASSERT_NE(chip, nullptr);
    const FlexFacts f = facts(*chip);
    // The api name must parse; its category is the one the chip's action cycles.
    const SegmentCategory category = *parse_sponsor_category(c.api);
    EXPECT_EQ(f.label, c.label);
    EXPECT_EQ(f.tooltip, "Change segment handling");
    EXPECT_EQ(f.action, AppAction(AppAction::CycleSegmentAction{category}));
    EXPECT_EQ(f.paint->fill, c.fill);
    EXPECT_EQ(f.paint->border.has_value(), c.border);
    EXPECT_EQ(f.hover_paint->fill, theme.hover_fill);
    EXPECT_EQ(f.hover_paint->border.has_value(), c.border) << "hover keeps the border";
    // Every mode chip has a fixed width of 104 points.
    EXPECT_EQ(f.style.size.width, layout::Dimension::points(104));
    const std::vector<std::string> t = texts(*chip);
    ASSERT_EQ(t.size(), 1u);
    // The chip holds a single text whose colour follows the mode.
    EXPECT_EQ(find_text(*chip, t[0])->color(), c.text);
    EXPECT_EQ(activate(screen, queue, "mode_" + c.api), std::vector<AppAction>{AppAction::CycleSegmentAction{category}});
  }
}

// Each case builds the Device sync section and compares its texts, its controls in order, and
// whether the invite field exists. Without a status the section shows the broker line and
// "Unavailable"; with a status but no invite buffer it shows only the status text and state, with
// no controls. When unavailable, the status's own reason is shown, or the broker line when that
// reason is blank.
TEST(SettingsScreen, DeviceSyncForms) {
  // One empty invite buffer shared by the cases that have one; the others pass null.
  const auto invite = std::make_shared<secret::LockedText>();
  const std::string pair_hint = "In Grayjay, open Sync \u2192 Add device, then paste its invite here.";
  const Control pair{"grayjay_pair", "Pair device", "Pair Grayjay device", AppAction::PairDevice{}};
  const Control sync_now{"grayjay_sync_now", "Sync now", "Sync approved devices now", AppAction::SyncDevices{}};
  struct Case {
    std::string name;
    std::optional<SyncStatus> status;
    bool with_invite;
    std::vector<std::string> texts;  // the section's texts
    std::vector<Control> controls;
    bool field;
  };
  // The note closing the pairing form when no unrevoked peer is approved; the case with approved
  // peers lists "Approved devices" instead.
  const std::string header_note = "No approved devices yet. Pairing requires confirmation on both devices.";
  // Peer ids are shown cut to their first ten characters, as in PENDING-PEER-ID to PENDING-PE,
  // with ABCDE kept whole, while the actions carry the full ids; the device key is cut to eighteen
  // characters plus an ellipsis. Revoked peers are dropped whether pending or approved.
  const std::vector<Case> cases = {
      {"no status",
       std::nullopt,
       true,
       {"Device sync", "Grayjay devices",
        "Encrypted Grayjay sync is available when the desktop secret broker is unlocked.", "Unavailable"},
       {},
       false},
      {"status without an invite buffer",
       SyncStatus{"Ready.", {peer("P1", "Phone", false)}, std::nullopt, SyncStatusKind::Ready},
       false,
       {"Device sync", "Grayjay devices", "Ready.", "Ready"},
       {},
       false},
      // One state and one reason: the status's own, with no second card blaming something else.
      {"unavailable",
       SyncStatus{"No secret broker.", {peer("P1", "Phone", false)}, "KEY", SyncStatusKind::Unavailable},
       true,
       {"Device sync", "Grayjay devices", "No secret broker.", "Unavailable"},
       {},
       false},
      {"unavailable in the sample app",
       SyncStatus{std::string(kSyncNotStarted), {}, std::nullopt, SyncStatusKind::Unavailable},
       true,
       {"Device sync", "Grayjay devices", std::string(kSyncNotStarted), "Unavailable"},
       {},
       false},
      {"unavailable without a reason",
       SyncStatus{" ", {}, std::nullopt, SyncStatusKind::Unavailable},
       true,
       {"Device sync", "Grayjay devices",
        "Encrypted Grayjay sync is available when the desktop secret broker is unlocked.", "Unavailable"},
       {},
       false},
      {"ready without peers",
       SyncStatus{"Waiting.", {}, std::nullopt, SyncStatusKind::Ready},
       true,
       {"Device sync", "Grayjay devices", "Waiting.", "Ready", "Pair a device", pair_hint, "Pair device", header_note},
       {pair},
       true},
      // While the other device asks its user, the button stops the wait instead.
      {"pairing",
       SyncStatus{"Waiting for approval on the other device\u2026", {}, std::nullopt, SyncStatusKind::Pairing},
       true,
       {"Device sync", "Grayjay devices", "Waiting for approval on the other device\u2026", "Pairing\u2026",
        "Pair a device", pair_hint, "Cancel", header_note},
       {{"grayjay_cancel_pairing", "Cancel", "Cancel pairing", AppAction::CancelPairing{}}},
       true},
      {"revoked peers appear nowhere, pending or not",
       SyncStatus{"Syncing.",
                  {peer("REVOKEDPENDING1", "Old tablet", true, 5), peer("REVOKED-APPROVED", "Old phone", false, 5)},
                  std::nullopt,
                  SyncStatusKind::Syncing},
       true,
       {"Device sync", "Grayjay devices", "Syncing.", "Syncing\u2026", "Pair a device", pair_hint, "Pair device",
        header_note},
       {pair},
       true},
      {"pending, an error beating a time, a short id, never synced",
       SyncStatus{"Attention.",
                  {peer("PENDING-PEER-ID", "Tablet", true), peer("ERRORED-PEER", "Phone", false, std::nullopt, kNow - 60,
                                                                   "connection refused"),
                   peer("ABCDE", "Laptop", false), peer("SYNCED-PEER-X", "Desk", false, std::nullopt, kNow - 7200)},
                  "0123456789abcdefghijklmnop",
                  SyncStatusKind::NeedsAttention},
       true,
       {"Device sync", "Grayjay devices", "Attention.", "Needs attention",
        "This device \u00b7 0123456789abcdefgh\u2026 \u00b7 key held by desktop secret broker", "Pair a device",
        pair_hint, "Pair device", "Confirm this device", "Fingerprint PENDING-PE \u00b7 verify it on Grayjay",
        "Approve", "Approved devices", "Sync now", "Phone", "ERRORED-PE \u00b7 Could not sync \u00b7 connection refused",
        "Revoke", "Laptop", "ABCDE \u00b7 Not synced yet", "Revoke", "Desk",
        "SYNCED-PEE \u00b7 Last synced 2 hours ago", "Revoke"},
       {pair,
        {"grayjay_approve_PENDING-PE", "Approve", "Approve device access", AppAction::ApproveDevice{"PENDING-PEER-ID"}},
        sync_now,
        {"grayjay_revoke_ERRORED-PE", "Revoke", "Revoke device access", AppAction::RevokeDevice{"ERRORED-PEER"}},
        {"grayjay_revoke_ABCDE", "Revoke", "Revoke device access", AppAction::RevokeDevice{"ABCDE"}},
        {"grayjay_revoke_SYNCED-PEE", "Revoke", "Revoke device access", AppAction::RevokeDevice{"SYNCED-PEER-X"}}},
       true},
  };
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  ActionQueue queue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model;
    // The status is passed by address when the case has one, and the invite pointer only when the
    // case has a buffer.
    vesk_ui::Scrollable screen = build(model, queue, c.status ? &*c.status : nullptr, c.with_invite ? invite : nullptr);
    Flex& section = device_sync_section(screen);
    EXPECT_EQ(texts(section), c.texts);
    EXPECT_EQ(sync_controls(screen), c.controls);
    // Found by id; a null result means no field or a widget that is not a TextInput.
    auto* field = dynamic_cast<vesk_ui::TextInput*>(find_widget(section, "grayjay_pairing_invite"));
    ASSERT_EQ(field != nullptr, c.field);
    if (field) {
      // The invite is entered in a sensitive field with an accessible name.
      EXPECT_TRUE(field->is_sensitive());
      EXPECT_EQ(field->accessibility()->name, "Grayjay pairing invite");
    }
    // Activating each listed control must enqueue exactly its own action.
    for (const Control& ctl : c.controls) {
      EXPECT_EQ(activate(screen, queue, ctl.id), std::vector<AppAction>{ctl.action}) << ctl.id;
    }
    // Revoke is the primary button: its text and border take the emphasis colour.
    for (const Control& ctl : c.controls) {
      // Pair, Sync now and Cancel are skipped; Approve must keep the plain border colour.
      if (!ctl.action.get_if<AppAction::RevokeDevice>() && !ctl.action.get_if<AppAction::ApproveDevice>()) continue;
      const FlexFacts f = facts(*find_flex(section, ctl.id));
      const bool primary = ctl.action.get_if<AppAction::RevokeDevice>() != nullptr;
      EXPECT_EQ(f.paint->border->color, primary ? theme.emphasis_color : theme.border_color) << ctl.id;
    }
  }
}

// The demo state at kNow: the key and fingerprints are cut as in the table, and widget ids use the
// ten-character prefixes while the approve and revoke actions carry the full peer ids.
TEST(SettingsScreen, DemoDeviceSyncState) {
  DeviceSyncHandle demo = demo_device_sync_state(kNow);
  ActionQueue queue;
  AppModel model;
  vesk_ui::Scrollable screen = build(model, queue, &demo.status, demo.pairing_invite);
  const std::vector<std::string> t = texts(device_sync_section(screen));
  EXPECT_NE(std::ranges::find(t, "This device \u00b7 Zt5Rb9Lw2Hc6Ym3Xq8\u2026 \u00b7 key held by desktop secret broker"),
            t.end());
  EXPECT_NE(std::ranges::find(t, "6A:1C:92:7 \u00b7 Last synced 3 minutes ago"), t.end());
  EXPECT_NE(find_widget(screen, "grayjay_revoke_6A:1C:92:7"), nullptr);
  EXPECT_NE(find_widget(screen, "grayjay_approve_B5:73:0D:1"), nullptr);
  EXPECT_EQ(control(screen, "grayjay_revoke_6A:1C:92:7").action,
            AppAction(AppAction::RevokeDevice{"6A:1C:92:7E:4B:80"}));
  EXPECT_EQ(control(screen, "grayjay_approve_B5:73:0D:1").action,
            AppAction(AppAction::ApproveDevice{"B5:73:0D:11:9A:CE"}));
}

// The ten-character cut counts code points, not bytes, so a prefix of mixed two-, three- and
// four-byte characters stays whole and every text stays valid UTF-8.
TEST(SettingsScreen, NonAsciiPeerIdsAreCutByCharacters) {
  // Ten two-, three- and four-byte characters, then more.
  const std::string id = "\u00c4\u00d6\u20ac\U0001F600\u00df\u00e9\u4e2d\u00e8\u00ea\u00eb" "tail";
  const std::string prefix = "\u00c4\u00d6\u20ac\U0001F600\u00df\u00e9\u4e2d\u00e8\u00ea\u00eb";
  // Two ids with the same prefix: the approved one gets Revoke and the pending one Approve, so
  // both widget ids use that prefix.
  SyncStatus status{"Ready.", {peer(id, "Phone", false), peer(id + "2", "Tablet", true)}, std::nullopt,
                    SyncStatusKind::Ready};
  ActionQueue queue;
  AppModel model;
  vesk_ui::Scrollable screen = build(model, queue, &status, std::make_shared<secret::LockedText>());
  const Control revoke = control(screen, "grayjay_revoke_" + prefix);
  EXPECT_EQ(revoke.action, AppAction(AppAction::RevokeDevice{id}));
  EXPECT_NE(find_widget(screen, "grayjay_approve_" + prefix), nullptr);
  EXPECT_TRUE(has_text(screen, "Fingerprint " + prefix + " \u00b7 verify it on Grayjay"));
  for (const std::string& s : texts(screen)) EXPECT_TRUE(text::is_valid_utf8(s)) << s;
  // The expected prefix is exactly ten code points.
  EXPECT_EQ(text::count_code_points(prefix), 10u);
}

// peer_sync_line prefers an error over a time and falls back to "Not synced yet" without one.
// seconds_between gives now minus last as a signed span held in the int64 range: now at u64 max
// with last 0 gives int64 max, not a wrapped value. Spans of zero or below, from a last time at or
// after now, read "just now".
TEST(SettingsScreen, SyncLineOnAnInjectedClock) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr std::int64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string name;
    std::uint64_t now;
    std::optional<std::uint64_t> last;
    std::optional<std::string> error;
    std::int64_t span;  // only read with a last sync time
    std::string line;
  };
  const std::vector<Case> cases = {
      {"180 s ago", kNow, kNow - 180, std::nullopt, 180, "Last synced 3 minutes ago"},
      {"last after now: a clock set back", kNow, kNow + 3600, std::nullopt, -3600, "Last synced just now"},
      {"now before 1970 reads 0", 0, 1'000, std::nullopt, -1'000, "Last synced just now"},
      {"last = u64 max", kNow, kMax, std::nullopt, static_cast<std::int64_t>(kNow) - kMaxSigned,
       "Last synced just now"},
      {"now = u64 max", kMax, 0, std::nullopt, kMaxSigned, "Last synced " + vesk::format::relative(kMaxSigned)},
      {"both u64 max", kMax, kMax, std::nullopt, 0, "Last synced just now"},
      {"an error beats the time", kNow, kNow - 180, "timed out", 180, "Could not sync \u00b7 timed out"},
      {"never synced", kNow, std::nullopt, std::nullopt, 0, "Not synced yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The id is longer than ten characters, so the screen shows PEER-01234 before the line.
    const PeerRecord p = peer("PEER-0123456789", "Phone", false, std::nullopt, c.last, c.error);
    EXPECT_EQ(peer_sync_line(p, c.now), c.line);
    if (c.last) {
      // The span is checked only when there is a last sync time.
      EXPECT_EQ(seconds_between(*c.last, c.now), c.span);
    }
    // The screen reads now through its clock.
    SyncStatus status{"Ready.", {p}, std::nullopt, SyncStatusKind::Ready};
    ActionQueue queue;
    AppModel model;
    // The clock returns this case's now, so the screen's line must match peer_sync_line at the
    // same now.
    vesk_ui::Scrollable screen = settings_screen(model, vesk_ui::Theme::dark(), queue, &status,
                                                 std::make_shared<secret::LockedText>(), [&c] { return c.now; });
    EXPECT_TRUE(has_text(screen, "PEER-01234 \u00b7 " + c.line));
  }
}

}  // namespace
}  // namespace orba_test
