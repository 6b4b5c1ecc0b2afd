#pragma once
// A TCP stream for device sync: non-blocking underneath, every read and write bounded by a
// deadline (poll on the remaining time), sends never raise SIGPIPE. Errors are the I/O
// error's text; callers prefix "io: ".

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <stop_token>
#include <string>

namespace orba {

using SteadyTime = std::chrono::steady_clock::time_point;

class Socket {
 public:
  Socket() = default;
  // Takes ownership of a connected stream socket (made non-blocking here).
  explicit Socket(int fd);
  Socket(Socket&& o) noexcept;
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // Dials and waits for the connection until `timeout`, or until `stop` is asked to stop.
  static std::expected<Socket, std::string> connect(const sockaddr* address, socklen_t length,
                                                    std::chrono::milliseconds timeout, std::stop_token stop = {});

  bool is_open() const noexcept { return fd_ >= 0; }
  int fd() const noexcept { return fd_; }
  // Nagle's algorithm off; a failure is ignored.
  void set_no_delay() noexcept;

  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes, SteadyTime deadline);
  std::expected<void, std::string> read_exact(std::span<std::uint8_t> out, SteadyTime deadline);
  // Whether a read or write failed because the peer had closed the connection (an end of
  // input, a reset, a broken pipe), as opposed to a time-out or another failure.
  bool peer_closed() const noexcept { return peer_closed_; }

 private:
  int fd_ = -1;
  bool peer_closed_ = false;
};

}  // namespace orba
