// A paired device's records applied here: the input is a subscriptions package (202) and a
// watch history (203) a device sent, split at the first NUL byte. They are read as a state
// exchange reads them and applied through the application's imports to a shared library
// document and an owner-history document that already hold subscriptions, times and history.
// Whatever the device sent: every entry imported is a link of the site of at most 256 bytes,
// every removal ends only subscriptions the device's time is later than, every history entry
// is a video id watched no later than now, and the documents read back as the model.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/automerge/document.h"
#include "src/app/pulled.h"
#include "src/actions/typed_action.h"
#include "src/history/document.h"
#include "src/library/apply.h"
#include "src/library/read.h"
#include "src/model/display.h"
#include "src/model/model.h"
#include "src/sync/exchange.h"

namespace {

using orba::OrbaAction;

constexpr std::uint64_t kNowMs = 1'700'000'000'000;

void check(bool ok) {
  if (!ok) std::abort();
}

// A library that holds subscriptions under the entries a user has: ids, a link of an id, a
// handle, old entries without a time, and an unsubscribe with one.
struct Library {
  automerge::AutoCommit doc;
  orba::AppModel model;

  Library() {
    for (auto [id, handle] : {std::pair{"UCaaaaaaaaaaaaaaaaaaaaaa", "@alpha"}, {"UCbbbbbbbbbbbbbbbbbbbbbb", "@beta"}}) {
      orba::Channel& c = model.channels.emplace_back();
      c.id = id;
      c.handle = handle;
    }
    const OrbaAction given[] = {
        OrbaAction::SetSubscription{"UCaaaaaaaaaaaaaaaaaaaaaa", true, 0},
        OrbaAction::SetSubscription{"https://youtube.com/channel/UCcccccccccccccccccccccc", true, 1'650'000'000},
        OrbaAction::SetSubscription{"https://youtube.com/@beta", true, 1'690'000'000},
        OrbaAction::SetSubscription{"UCdddddddddddddddddddddd", false, 1'680'000'000},
    };
    for (const OrbaAction& a : given) check(orba::apply_action_to_shared_doc(a, doc).has_value());
    doc.commit();
    orba::load_shared_library_state(model, doc);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view subscriptions = input.substr(0, split);
  const std::string_view history = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  orba::SyncSnapshot pulled;
  if (auto package = orba::read_subscriptions_package(subscriptions)) {
    pulled.subscriptions = std::move(package->subscriptions);
    pulled.subscription_removals = std::move(package->subscription_removals);
  }
  if (auto items = orba::read_history_items(history)) {
    orba::WatchedVideos videos = orba::watched_videos_of(std::move(*items));
    pulled.history = std::move(videos.videos);
  }

  Library library;
  const orba::AppModel before = library.model;
  for (const OrbaAction& action : orba::pulled_subscription_actions(before, pulled, kNowMs)) {
    const auto* set = action.get_if<OrbaAction::SetSubscription>();
    check(set != nullptr);
    check(set->changed_at <= kNowMs / 1000);
    if (set->subscribed) {
      check(set->channel_id.size() <= orba::kPulledTextMaxBytes);
      check(orba::normalize_watch_link(set->channel_id) == set->channel_id);
    } else {
      // Only a subscription here ends, and only by a later removal.
      const auto kept = before.subscription_times.find(set->channel_id);
      check(std::ranges::find(before.subscriptions, set->channel_id) != before.subscriptions.end());
      check(kept == before.subscription_times.end() || static_cast<std::int64_t>(set->changed_at) > kept->second);
    }
    check(orba::apply_action_to_shared_doc(action, library.doc).has_value());
  }
  library.doc.commit();
  orba::AppModel read = before;
  orba::load_shared_library_state(read, library.doc);
  check(!orba::load_shared_library_state(read, library.doc));

  automerge::AutoCommit owner;
  const auto known = [&](std::string_view id) {
    return std::ranges::find(before.history, id) != before.history.end();
  };
  for (const orba::OwnerHistoryAction& entry : orba::pulled_history_entries(pulled, "owner", kNowMs, known)) {
    const auto* set = std::get_if<orba::OwnerHistoryAction::SetEntry>(&entry.value);
    check(set != nullptr && set->present);
    check(orba::is_video_id(set->video_id));
    check(set->watched_at_ms <= kNowMs);
    check(orba::apply_history_action_to_doc(owner, entry).has_value());
  }
  owner.commit();
  return 0;
}
