#pragma once
// What the application makes of what device sync pulled from paired devices: the library
// changes (subscriptions added and removed) and the owner-history entries, and the one road by
// which a pulled change reaches the shared library document (app_device_sync.cpp). Pulled data
// is bounded per snapshot: 100 subscriptions, 100 removals and 100 history entries are looked
// at, each text at most 256 bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace automerge {
class AutoCommit;
}
namespace vesk_actions {
class ActionHost;
}

namespace orba {

struct AppModel;
struct OrbaAction;
struct OwnerHistoryAction;
struct SyncSnapshot;

// Pulled device-sync data looked at per snapshot, and the longest text taken; of a channel's
// other addresses, the first 8 are looked at.
inline constexpr std::size_t kPulledTextsPerSnapshot = 100;
inline constexpr std::size_t kPulledTextMaxBytes = 256;
inline constexpr std::size_t kPulledAlternatives = 8;

// The shared library changes a pulled snapshot makes, in order:
// - each pulled subscription (the first 100) whose channel address is a link of the site and
//   whose channel is not subscribed here under any entry (its address or one of its first 8
//   alternatives standing for it) is subscribed under its canonical link, with the device's
//   time; unless it was unsubscribed here at or after that time;
// - each pulled removal (the first 100) unsubscribes every entry here that stands for the same
//   channel, when the removal is later than the time that entry was subscribed (0 when not
//   known), with the removal's time.
// A device's time later than now (`now_ms`, Unix milliseconds) is taken as now.
std::vector<OrbaAction> pulled_subscription_actions(const AppModel& m, const SyncSnapshot& pulled,
                                                    std::uint64_t now_ms);

// The owner-history entries a pulled snapshot adds: of its first 100 videos, each one whose id
// is a clean text of 1 to 256 bytes, not `known` to the owner's history and not repeated,
// watched when the device says (at most now), else now minus its position in milliseconds.
std::vector<OwnerHistoryAction> pulled_history_entries(const SyncSnapshot& pulled, std::string_view owner_id,
                                                       std::uint64_t now_ms,
                                                       const std::function<bool(std::string_view)>& known);

// Dispatches a pulled action on the shared library document as a device-sync import ("orba.action",
// "org.vesk.Orba" / "Orba device sync import"). Sets `changed` when the document took it; a
// refusal is logged (WARN "refused a pulled Orba device-sync action" on "orba::app") and dropped.
void import_pulled_sync_action(vesk_actions::ActionHost& host, automerge::AutoCommit& document, bool& changed,
                               const OrbaAction& action);

}  // namespace orba
