/*
 * Numbers and titles interface actions by their variant index, and pushes onto and drains the one
 * list that every copy of an ActionQueue shares.
 */
#include "src/actions/app_action.h"

#include <array>

namespace orba {

std::uint8_t AppAction::number() const noexcept {
  if (const auto* n = get_if<Navigate>()) return static_cast<std::uint8_t>(n->route.index());
  // Navigate is alternative 0, so the other kinds start at 10, just after the ten route numbers:
  // OpenVideo, at index 1, gives 10 and CancelPairing, at index 27, gives 36.
  return static_cast<std::uint8_t>(value.index() + 9);
}

// The queue is const but only its pointer is, so pushing works through any copy and every copy
// sees this vector.
void push_app_action(const ActionQueue& queue, AppAction action) { queue.list_->push_back(std::move(action)); }

std::vector<AppAction> take_app_actions(const ActionQueue& queue) {
  std::vector<AppAction> taken;
  // Swapping with an empty vector hands over every action and leaves the shared list empty for
  // pushes that follow.
  taken.swap(*queue.list_);
  return taken;
}

std::string_view action_title(const AppAction& action) noexcept {
  // By route kind, in `Route` order.
  static constexpr std::array<std::string_view, 10> kNavigate = {
      "Open Home", "Open Trending", "Open subscriptions", "Open view", "Open view",
      "Open view", "Open view",     "Open view",          "Open watch history", "Open settings"};
  // By kind, from OpenVideo on, in declaration order.
  static constexpr std::array<std::string_view, 27> kOthers = {
      "Open video",
      "Clear watch history",
      "Open creator",
      "Open playlist",
      "Toggle result type",
      "Go back",
      "Subscribe or unsubscribe",
      "Seek video",
      "Play or pause",
      "Change segment handling",
      "Skip segment",
      "Change setting",
      "Search",
      "Change playback quality",
      "Like or unlike video",
      "Copy share link",
      "Show or hide navigation",
      "Search Orba actions",
      "Close action search",
      "Open search result",
      "Pair Grayjay device",
      "Sync approved devices now",
      "Approve device access",
      "Revoke device access",
      "Try again",
      "Dismiss notice",
      "Cancel pairing",
  };
  // Adding a kind without a title stops the build here.
  static_assert(kOthers.size() + 1 == std::variant_size_v<AppAction::Value>);
  if (const auto* n = action.get_if<AppAction::Navigate>()) return kNavigate[n->route.index()];
  // Navigate, at index 0, returned above, so OpenVideo at index 1 reads kOthers[0].
  return kOthers[action.value.index() - 1];
}

}  // namespace orba
