/*
 * Implements the owning TCP socket. It holds one descriptor, which moves leave at -1 so only one
 * object ever closes it. connect dials without blocking, waits for writability and reads SO_ERROR
 * to learn the outcome. write_all and read_exact loop over send and recv, retry on EINTR, and poll
 * with wait_for whenever the kernel would block, all against the caller's single deadline. They
 * record in peer_closed_ whether a failure came from the peer ending the connection.
 */
#include "src/sync/socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace orba {

namespace {

// Builds the strerror text with the number appended, as "<text> (os error N)", so the raw code
// survives in the message.
std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Waits for `events` until the deadline, or until a stop is asked for (looked at every 50 ms);
// false on either.
std::expected<bool, std::string> wait_for(int fd, short events, SteadyTime deadline,
                                          const std::stop_token& stop = {}) {
  constexpr long long kStopSliceMs = 50;
  for (;;) {
    if (stop.stop_requested()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    // Round up so a sub-millisecond remainder still waits.
    long long wait = std::min<long long>(left.count() + 1, 1 << 30);
    // With a stop token that can fire, poll runs in 50 ms slices so a stop is seen quickly. For
    // example, with 120 ms left it polls 50, 50, then about 21 ms. Without one, a single poll
    // covers the whole remainder, capped at 2^30 ms to fit poll's int.
    if (stop.stop_possible()) wait = std::min(wait, kStopSliceMs);
    const int r = ::poll(&p, 1, static_cast<int>(wait));
    // Any returned event counts as ready, including error or hang-up conditions; the caller's next
    // send, recv or getsockopt reports what actually happened.
    if (r > 0) return true;
    // A timed-out slice or an EINTR loops back, so the deadline and the stop are checked again
    // before the next poll.
    if (r < 0 && errno != EINTR) return std::unexpected(os_error(errno));
  }
}

// Adds O_NONBLOCK to the existing status flags rather than replacing them.
void make_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// A negative descriptor makes an empty socket that closes nothing.
Socket::Socket(int fd) : fd_(fd) {
  if (fd_ >= 0) make_non_blocking(fd_);
}

Socket::Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)), peer_closed_(o.peer_closed_) {}

Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    // The descriptor already held is closed before the other one is taken over, so it does not
    // leak.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    peer_closed_ = o.peer_closed_;
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Socket, std::string> Socket::connect(const sockaddr* address, socklen_t length,
                                                   std::chrono::milliseconds timeout, std::stop_token stop) {
  // Created non-blocking so connect returns at once and the wait can honour the timeout and the
  // stop token.
  const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(os_error(errno));
  // Wrapped at once so every error return below closes the descriptor.
  Socket s(fd);
  if (::connect(fd, address, length) == 0) return s;
  // EINPROGRESS is the normal non-blocking answer. EINTR is handled the same way, since the
  // connection keeps being established in the background.
  if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(os_error(errno));
  auto ready = wait_for(fd, POLLOUT, std::chrono::steady_clock::now() + timeout, stop);
  if (!ready) return std::unexpected(ready.error());
  if (!*ready)
    return std::unexpected(std::string(stop.stop_requested() ? "connection cancelled" : "connection timed out"));
  int so_error = 0;
  socklen_t len = sizeof so_error;
  // Writability only says the attempt finished; SO_ERROR tells whether it succeeded, for example
  // that the connection was refused.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return std::unexpected(os_error(errno));
  if (so_error != 0) return std::unexpected(os_error(so_error));
  return s;
}

void Socket::set_no_delay() noexcept {
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::expected<void, std::string> Socket::write_all(std::span<const std::uint8_t> bytes, SteadyTime deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The send buffer is full, so this waits for room. The deadline covers the whole write, not
    // each chunk.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto ready = wait_for(fd_, POLLOUT, deadline);
      if (!ready) return std::unexpected(ready.error());
      if (!*ready) return std::unexpected(std::string("write timed out"));
      continue;
    }
    // A send that returns 0 with bytes still pending is reported as EPIPE.
    const int code = n < 0 ? errno : EPIPE;
    // Overwritten on every failure here, so other errors clear it. Time-outs return earlier and
    // leave it unchanged.
    peer_closed_ = code == EPIPE || code == ECONNRESET;
    return std::unexpected(os_error(code));
  }
  return {};
}

std::expected<void, std::string> Socket::read_exact(std::span<std::uint8_t> out, SteadyTime deadline) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::recv(fd_, out.data() + done, out.size() - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    // recv returning 0 is the peer's end of input, before all requested bytes arrived.
    if (n == 0) {
      peer_closed_ = true;
      return std::unexpected(std::string("connection closed by peer"));
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      auto ready = wait_for(fd_, POLLIN, deadline);
      if (!ready) return std::unexpected(ready.error());
      if (!*ready) return std::unexpected(std::string("read timed out"));
      continue;
    }
    // Among OS errors on read, only a reset counts as the peer closing.
    peer_closed_ = errno == ECONNRESET;
    return std::unexpected(os_error(errno));
  }
  return {};
}

}  // namespace orba
