#pragma once
// A port on 127.0.0.1 that nothing listens on: bound once to learn a free port, then closed,
// so a connection to it is refused at once.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orba_test {

inline int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace orba_test
