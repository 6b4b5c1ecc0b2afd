#include "src/sync/exchange.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "src/model/display.h"
#include "src/sync/records.h"

namespace orba {

namespace {

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SyncError io_failure(int code) {
  return SyncError::transport("io: " + std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

// The named failure of a package this side reads that broke its bound.
SyncError oversized_package(std::uint8_t sub_opcode) {
  if (sub_opcode == kSubscriptionsSub) return SyncError::transport("the device's subscriptions (202) exceed 8 MiB");
  return SyncError::transport("the device's watch history (203) exceeds 8 MiB");
}

// One data message of the answer: what it changes in the result, and whether it brought
// subscriptions.
bool take_answer(SyncData& data, SyncSnapshot& result) {
  if (data.sub_opcode == kSubscriptionsSub) {
    auto package = read_subscriptions_package(data.payload);
    if (!package) return false;
    result.subscriptions = std::move(package->subscriptions);
    result.subscription_removals = std::move(package->subscription_removals);
    return true;
  }
  if (data.sub_opcode == kHistorySub) {
    auto items = read_history_items(data.payload);
    WatchedVideos history = watched_videos_of(items ? std::move(*items) : std::vector<HistoryItem>{});
    result.history = std::move(history.videos);
    result.other_platform_history = history.other_platforms;
  }
  return false;
}

}  // namespace

WatchedVideos watched_videos_of(std::vector<HistoryItem> items) {
  WatchedVideos out;
  out.videos.reserve(items.size());
  for (HistoryItem& item : items) {
    std::optional<std::string> id;
    if (item.plugin_id == kSitePluginId && item.value && is_video_id(*item.value)) id = std::move(*item.value);
    if (!id && item.url) id = video_id_of_watch_link(*item.url);
    if (!id) {
      ++out.other_platforms;
      continue;
    }
    const std::int64_t when = item.date.value_or(0);
    std::string address = item.url ? std::move(*item.url) : *id;
    out.videos.push_back({std::move(*id), when > 0 ? when : 0, std::move(address)});
  }
  return out;
}

std::expected<SyncSnapshot, SyncError> pull_state(SyncSession& session, const PullTimes& times,
                                                  const vesk::Clock& clock) {
  const std::string request = write_state_exchange({session.local_key, -1, -1});
  if (auto sent = send_sync_data(session, kStateExchangeSub, as_bytes(request)); !sent)
    return std::unexpected(sent.error());
  // The device's other packages (playlists, groups, its own request) are discarded as they come.
  session.read_subs.reset();
  session.read_subs.set(kSubscriptionsSub).set(kHistorySub);

  SyncSnapshot result;
  const vesk::Clock::time_point deadline = clock.now() + times.deadline;
  std::optional<vesk::Clock::time_point> quiet_until;  // set by the 206
  bool subscriptions_arrived = false;
  bool history_arrived = false;
  for (;;) {
    const vesk::Clock::time_point until = quiet_until ? std::min(*quiet_until, deadline) : deadline;
    auto message = receive_sync_message_by(session, clock, until);
    if (!message || !*message) break;  // a broken connection, the deadline, or the device is done
    if (const auto* over = std::get_if<SyncOversized>(&**message))
      return std::unexpected(oversized_package(over->sub_opcode));
    if (auto* data = std::get_if<SyncData>(&**message)) {
      subscriptions_arrived = take_answer(*data, result) || subscriptions_arrived;
      history_arrived = history_arrived || data->sub_opcode == kHistorySub;
      if (subscriptions_arrived && history_arrived) break;  // the history is a device's last answer
    }
    // The device's last package before its history, and anything after it, leave it a while more.
    const auto* skipped = std::get_if<SyncDiscarded>(&**message);
    if (quiet_until || (skipped && skipped->sub_opcode == kLastBeforeHistorySub))
      quiet_until = clock.now() + times.after_last_package;
    if (subscriptions_arrived && deadline - clock.now() <= times.settle_margin) break;
  }
  return result;
}

std::expected<void, SyncError> push_state(SyncSession& session, const SyncSnapshot& snapshot,
                                          std::chrono::milliseconds linger, const vesk::Clock& clock) {
  const std::string package = write_subscriptions_package({snapshot.subscriptions, snapshot.subscription_removals});
  if (auto sent = send_sync_data(session, kSubscriptionsSub, as_bytes(package)); !sent)
    return std::unexpected(sent.error());
  return close_session_in_order(session, linger, clock);
}

std::expected<void, SyncError> close_session_in_order(SyncSession& session, std::chrono::milliseconds linger,
                                                      const vesk::Clock& clock) {
  const int fd = session.socket.fd();
  if (fd < 0) return {};
  if (::shutdown(fd, SHUT_WR) != 0) return std::unexpected(io_failure(errno));
  const vesk::Clock::time_point deadline = clock.now() + linger;
  std::uint8_t discard[4096];
  // The deadline is looked at after every read: a peer that keeps sending must not keep us here.
  for (;;) {
    const ssize_t n = ::recv(fd, discard, sizeof discard, 0);
    const int error = n < 0 ? errno : 0;
    if (n == 0) break;  // the peer closed: everything we sent has arrived
    if (error != 0 && error != EINTR && error != EAGAIN && error != EWOULDBLOCK)
      return std::unexpected(io_failure(error));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        std::min<vesk::Clock::duration>(deadline - clock.now(), clock.max_wait_slice()));
    if (left.count() <= 0) break;  // the peer keeps the connection open: close it anyway
    if (error != EAGAIN && error != EWOULDBLOCK) continue;  // read on while there is input
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) < 0 && errno != EINTR)
      return std::unexpected(io_failure(errno));
  }
  session.socket = Socket();
  return {};
}

}  // namespace orba
