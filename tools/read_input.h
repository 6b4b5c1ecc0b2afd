#pragma once
// A tool's input file: a regular file of at most a given size, read at its size.
//
// Directories, FIFOs, devices and sockets are refused before anything is read (a FIFO is
// opened without waiting for a writer), and a file over the limit is refused from its size;
// one that grows while it is read is refused once it passes the limit.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <expected>
#include <string>

namespace tool_input {

inline std::expected<std::string, std::string> read_file(const char* path, std::size_t max_bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(std::string("cannot open: ") + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(std::string("cannot read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  const auto too_large = [&] { return std::unexpected("larger than " + std::to_string(max_bytes) + " bytes"); };
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) return too_large();

  // One byte more than the size tells whether the file grew.
  std::string out(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (got > max_bytes) return too_large();
      out.resize(std::min(out.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("cannot read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) return too_large();
  out.resize(got);
  return out;
}

}  // namespace tool_input
