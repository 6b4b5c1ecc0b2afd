// The heavy profile: ids and times as a real one holds them (an 11-character video id, one
// watch a minute back from a fixed moment), so that the documents compress as a user's do. The
// mutation id is the owner and a running number: with the app's longer "{owner}:watch:{video}:
// {time}" form, 200,000 entries would not fit in the 4 MiB the store accepts.

#include "bench/heavy_start/heavy_profile.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <system_error>

#include "src/actions/typed_action.h"
#include "src/actions/typed_dispatch.h"
#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/history/store.h"
#include "src/modes/launch.h"
#include "vesk/actions/host.h"
#include "vesk/persist/persist.h"

namespace orba_bench {
namespace {

// An 11-character id in the site's alphabet, distinct for distinct n.
std::string video_id(std::uint64_t n, char lead) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string id(11, lead);
  std::uint64_t x = n * 0x9E3779B97F4A7C15ull;  // spread, bijective on 64 bits
  for (std::size_t i = 1; i < id.size(); ++i) {
    id[i] = kAlphabet[x & 63];
    x >>= 6;
  }
  return id;
}

constexpr std::uint64_t kNewestWatchMs = 1'765'000'000'000;  // December 2025

}  // namespace

std::expected<HeavyProfileFiles, std::string> write_heavy_profile(const std::filesystem::path& data_home,
                                                                  const HeavyProfile& profile,
                                                                  std::string_view subfolder) {
  HeavyProfileFiles files;
  const std::string owner = orba::history_owner_id();

  if (profile.history > 0) {
    orba::OwnerHistoryStore store = orba::open_owner_history(owner, data_home, subfolder);
    if (!store.path) return std::unexpected("the owner-history store has no file under " + data_home.string());
    for (std::size_t n = 0; n < profile.history; ++n) {
      const std::string id = video_id(n, 'h');
      const std::uint64_t at = kNewestWatchMs - 60'000 * static_cast<std::uint64_t>(profile.history - n);
      const orba::OwnerHistoryAction action{orba::OwnerHistoryAction::SetEntry{
          id, at, true, fmt::format("{}:{}", owner, n)}};
      if (auto applied = orba::apply_history_action_to_doc(store.document, action); !applied) {
        return std::unexpected("could not write a history entry: " + applied.error().display());
      }
      if (profile.entries_per_change > 0 && (n + 1) % profile.entries_per_change == 0) store.document.commit();
    }
    if (auto saved = orba::persist_owner_history(store); !saved) return std::unexpected(saved.error().message);
    files.history_file = *store.path;
    files.history_bytes = std::filesystem::file_size(*store.path);
  }

  if (profile.subscriptions + profile.queue > 0) {
    vesk::persist::Options options;
    options.app_id = std::string(orba::kApplicationId);
    options.data_home = data_home;
    options.subfolder = std::string(subfolder);
    vesk::persist::Store library = vesk::persist::open_with(options);
    if (!library.persisted()) return std::unexpected("the library document has no file under " + data_home.string());
    vesk_actions::ActionHost host;
    auto dispatch = [&](const orba::OrbaAction& action) -> std::expected<void, std::string> {
      auto done = orba::dispatch_typed_entry(host, library.document(), orba::kOrbaActionKind, action);
      if (!done) return std::unexpected("could not apply a library action: " + done.error().display());
      return {};
    };
    for (std::size_t n = 0; n < profile.subscriptions; ++n) {
      const std::string channel = "UC" + video_id(n, 's') + video_id(n + 1, 'c').substr(0, 11);
      if (auto r = dispatch(orba::OrbaAction(orba::OrbaAction::SetSubscription{channel, true})); !r) return std::unexpected(r.error());
    }
    for (std::size_t n = 0; n < profile.queue; ++n) {
      if (auto r = dispatch(orba::OrbaAction(orba::OrbaAction::SetQueueMembership{video_id(n, 'q'), true})); !r)
        return std::unexpected(r.error());
    }
    if (auto saved = library.write_if_changed(); !saved) return std::unexpected(saved.error().message);
    files.library_bytes = std::filesystem::file_size(library.path());
  }
  return files;
}

}  // namespace orba_bench
