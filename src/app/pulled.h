#pragma once
// How much of what device sync pulled the application looks at, and the one road by which a
// pulled change reaches the shared library document (app_device_sync.cpp).

#include <cstddef>

namespace automerge {
class AutoCommit;
}
namespace vesk_actions {
class ActionHost;
}

namespace orba {

struct OrbaAction;

// Pulled device-sync data looked at per snapshot, and the longest text taken.
inline constexpr std::size_t kPulledTextsPerSnapshot = 100;
inline constexpr std::size_t kPulledTextMaxBytes = 256;

// Dispatches a pulled action on the shared library document as a device-sync import ("orba.action",
// "org.vesk.Orba" / "Orba device sync import"). Sets `changed` when the document took it; a
// refusal is logged (WARN "refused a pulled Orba device-sync action" on "orba::app") and dropped.
void import_pulled_sync_action(vesk_actions::ActionHost& host, automerge::AutoCommit& document, bool& changed,
                               const OrbaAction& action);

}  // namespace orba
