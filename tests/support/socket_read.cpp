/*
 * Fills a buffer from a descriptor, polling for input with a timeout worked out from one
 * steady-clock deadline, so interruptions and short reads never stretch the total wait past
 * `limit`.
 */
#include "tests/support/socket_read.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orba_test {

std::expected<void, std::string> read_exact_within(int fd, std::span<std::uint8_t> out,
                                                   std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t done = 0;
  while (done < out.size()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::unexpected("timed out after " + std::to_string(limit.count()) + " ms with " +
                             std::to_string(done) + " of " + std::to_string(out.size()) + " bytes");
    }
    pollfd p{fd, POLLIN, 0};
    // left is truncated to whole milliseconds, so adding 1 keeps poll from returning just before
    // the deadline; the cap at 2^30 keeps the timeout within int.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    if (ready < 0 && errno != EINTR) return std::unexpected(std::string("poll: ") + std::strerror(errno));
    // A timeout or an interrupted poll goes back to the deadline check at the top.
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    // Zero bytes from a descriptor poll reported ready means the other end closed.
    if (n == 0) return std::unexpected(std::string("closed by the other end"));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(std::string("read: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace orba_test
