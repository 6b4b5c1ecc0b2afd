#include "src/sync/exchange.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "src/sync/records.h"

namespace orba {

namespace {

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SyncError io_failure(int code) {
  return SyncError::transport("io: " + std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
}

// One data message of the answer: what it changes in the result, and whether it brought
// subscriptions.
bool take_answer(const SyncData& data, SyncSnapshot& result) {
  if (data.sub_opcode == kSubscriptionsSub) {
    auto package = read_subscriptions_package(data.payload);
    if (!package) return false;
    result.subscriptions.clear();
    result.subscriptions.reserve(package->subscriptions.size());
    for (Subscription& s : package->subscriptions) result.subscriptions.push_back(std::move(s.channel.url));
    return true;
  }
  if (data.sub_opcode == kHistorySub) {
    auto urls = read_history_urls(data.payload);
    result.history = urls ? std::move(*urls) : std::vector<std::string>{};
  }
  return false;
}

}  // namespace

std::expected<SyncSnapshot, SyncError> pull_state(SyncSession& session, std::chrono::milliseconds exchange_deadline,
                                                  std::chrono::milliseconds settle_margin) {
  const std::string request = write_state_exchange({session.local_key, -1, -1});
  if (auto sent = send_sync_data(session, kStateExchangeSub, as_bytes(request)); !sent)
    return std::unexpected(sent.error());

  SyncSnapshot result;
  const SteadyTime deadline = std::chrono::steady_clock::now() + exchange_deadline;
  bool subscriptions_arrived = false;
  for (;;) {
    auto message = receive_sync_message_until(session, deadline);
    if (!message || !*message) break;  // a broken connection or the deadline: keep what arrived
    if (const auto* data = std::get_if<SyncData>(&**message))
      subscriptions_arrived = take_answer(*data, result) || subscriptions_arrived;
    if (subscriptions_arrived && deadline - std::chrono::steady_clock::now() <= settle_margin) break;
  }
  return result;
}

std::expected<void, SyncError> push_state(SyncSession& session, const SyncSnapshot& snapshot,
                                          std::int64_t creation_time, std::chrono::milliseconds linger,
                                          const vesk::Clock& clock) {
  const std::string package =
      write_subscriptions_package({subscriptions_from_channels(snapshot.subscriptions, creation_time), {}});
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
