#pragma once
// What a frame knows for deciding whether controls' actions are available: its number, the
// application's registry and the published tree (when the platform offers one).

#include <cstdint>

namespace vesk_actions {

class ActionRegistry;
class ResourceIndex;

struct AvailabilityScope {
  std::uint64_t frame = 0;
  const ActionRegistry* registry = nullptr;
  const ResourceIndex* resources = nullptr;
};

}  // namespace vesk_actions
