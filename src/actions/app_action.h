#pragma once
// Interface actions: what a control, a key or a palette row asks the application to do. A
// control keeps its own `AppAction` and pushes a copy on the shared `ActionQueue` when it is
// activated; the root takes the whole queue during its event handling and runs each action.
// Every action has a title, which controls show as their label and tooltip.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "src/model/route.h"
#include "src/model/segment.h"
#include "src/model/settings.h"

namespace orba {

// The search screen's result types, in filter order.
enum class SearchResultKind : std::uint8_t { Video, Playlist, Creator };

struct AppAction {
  struct Navigate {
    Route route;
    bool operator==(const Navigate&) const = default;
  };
  struct OpenVideo {
    std::string video_id;
    bool operator==(const OpenVideo&) const = default;
  };
  struct ClearHistory {
    bool operator==(const ClearHistory&) const = default;
  };
  struct OpenChannel {
    std::string channel_id;
    bool operator==(const OpenChannel&) const = default;
  };
  struct OpenPlaylist {
    std::string playlist_id;
    bool operator==(const OpenPlaylist&) const = default;
  };
  struct ToggleResultType {
    SearchResultKind kind = SearchResultKind::Video;
    bool operator==(const ToggleResultType&) const = default;
  };
  struct GoBack {
    bool operator==(const GoBack&) const = default;
  };
  struct ToggleSubscription {
    std::string channel_id;
    bool operator==(const ToggleSubscription&) const = default;
  };
  // A position as a fraction of the video's duration, 0 to 1.
  struct Seek {
    double fraction = 0;
    bool operator==(const Seek&) const = default;
  };
  struct TogglePlayback {
    bool operator==(const TogglePlayback&) const = default;
  };
  struct CycleSegmentAction {
    SegmentCategory category = SegmentCategory::Sponsor;
    bool operator==(const CycleSegmentAction&) const = default;
  };
  // The target position in seconds.
  struct SkipSegment {
    double target = 0;
    bool operator==(const SkipSegment&) const = default;
  };
  struct ToggleSetting {
    FeatureToggle setting = FeatureToggle::SponsorBlock;
    bool operator==(const ToggleSetting&) const = default;
  };
  // The query is read from the search field's published text.
  struct Search {
    bool operator==(const Search&) const = default;
  };
  struct SetQuality {
    std::string quality;
    bool operator==(const SetQuality&) const = default;
  };
  struct ToggleLike {
    std::string video_id;
    bool operator==(const ToggleLike&) const = default;
  };
  struct Share {
    std::string video_id;
    bool operator==(const Share&) const = default;
  };
  struct ToggleSidebar {
    bool operator==(const ToggleSidebar&) const = default;
  };
  struct OpenPalette {
    bool operator==(const OpenPalette&) const = default;
  };
  struct ClosePalette {
    bool operator==(const ClosePalette&) const = default;
  };
  // A deep link ("orba://watch/..." or "orba://channel/...").
  struct OpenSearchResult {
    std::string link;
    bool operator==(const OpenSearchResult&) const = default;
  };
  // The bound pairing control supplies the invite.
  struct PairDevice {
    bool operator==(const PairDevice&) const = default;
  };
  struct SyncDevices {
    bool operator==(const SyncDevices&) const = default;
  };
  struct ApproveDevice {
    std::string peer_id;
    bool operator==(const ApproveDevice&) const = default;
  };
  struct RevokeDevice {
    std::string peer_id;
    bool operator==(const RevokeDevice&) const = default;
  };
  // Asks again for what the page shows after its request failed: the search of a Search
  // page, else the home feed.
  struct TryAgain {
    bool operator==(const TryAgain&) const = default;
  };

  // Takes a notice of every route off the screen (the first with this text).
  struct DismissNotice {
    std::string text;
    bool operator==(const DismissNotice&) const = default;
  };
  // Stops waiting for the other device to allow a pairing.
  struct CancelPairing {
    bool operator==(const CancelPairing&) const = default;
  };

  using Value = std::variant<Navigate, OpenVideo, ClearHistory, OpenChannel, OpenPlaylist, ToggleResultType, GoBack,
                             ToggleSubscription, Seek, TogglePlayback, CycleSegmentAction, SkipSegment, ToggleSetting,
                             Search, SetQuality, ToggleLike, Share, ToggleSidebar, OpenPalette, ClosePalette,
                             OpenSearchResult, PairDevice, SyncDevices, ApproveDevice, RevokeDevice, TryAgain,
                             DismissNotice, CancelPairing>;
  Value value;

  AppAction() = default;
  template <class T>
    requires std::is_constructible_v<Value, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, AppAction>)
  AppAction(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&value);
  }
  // A navigation takes its route's index (0 to 9); the other kinds 10 to 36 in order.
  std::uint8_t number() const noexcept;

  bool operator==(const AppAction&) const = default;
};

// The pending actions of the interface, behind a handle that every control holding one shares.
// Interface thread only; the list has no bound.
class ActionQueue {
 public:
  ActionQueue() : list_(std::make_shared<std::vector<AppAction>>()) {}

 private:
  friend void push_app_action(const ActionQueue& queue, AppAction action);
  friend std::vector<AppAction> take_app_actions(const ActionQueue& queue);
  std::shared_ptr<std::vector<AppAction>> list_;
};

void push_app_action(const ActionQueue& queue, AppAction action);
// Every pending action in arrival order; the queue is empty afterwards (actions pushed while
// the caller runs these wait for the next take).
std::vector<AppAction> take_app_actions(const ActionQueue& queue);

// The label and tooltip of a control that carries the action.
std::string_view action_title(const AppAction& action) noexcept;

}  // namespace orba
