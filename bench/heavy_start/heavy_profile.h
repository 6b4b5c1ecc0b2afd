#pragma once
// A heavy user's profile, written with the program's own history and library roads: watch
// history in the owner's document (one `SetEntry` per video, applied to the document and
// persisted as the store does), subscriptions and queue in the shared library document (typed
// dispatch of `SetSubscription` and `SetQueueMembership`, saved as the window loop saves it).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orba_bench {

struct HeavyProfile {
  std::size_t history = 0;
  std::size_t subscriptions = 0;
  std::size_t queue = 0;
  // History entries per change: 0 puts the whole history in one change.
  std::size_t entries_per_change = 0;
};

struct HeavyProfileFiles {
  std::filesystem::path history_file;  // empty when the profile has no history
  std::uintmax_t history_bytes = 0;
  std::uintmax_t library_bytes = 0;
};

// Writes the profile under `data_home` (the XDG data home the program will start with), in the
// application's folder of state or its `subfolder` (where a start of the sample catalogue keeps
// its own). The owner id is the one the program computes in the same environment.
std::expected<HeavyProfileFiles, std::string> write_heavy_profile(const std::filesystem::path& data_home,
                                                                  const HeavyProfile& profile,
                                                                  std::string_view subfolder = {});

}  // namespace orba_bench
