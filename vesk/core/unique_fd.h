#pragma once
// A file descriptor closed on every path, and a bounded whole-file read.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>

namespace vesk {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Reads from `fd` until the end or until `limit` + 1 bytes are in, so that the caller sees a
// file larger than `limit` without reading all of it. `size_hint` (the size the file's
// metadata reported) sizes the first buffer. The error is errno.
inline std::expected<std::string, int> read_up_to(int fd, std::size_t size_hint, std::size_t limit) {
  std::string bytes;
  bytes.resize(std::min(size_hint, limit) + 1);
  std::size_t got = 0;
  while (true) {
    if (got == bytes.size()) {
      if (bytes.size() > limit) break;
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace vesk
