#pragma once
// The Secret portal's answer as its exchange in the module orba-secret.so (secret_portal.cpp)
// reads it: the Response signal on the request, the secret's bytes from the pipe, and what the
// two make together. Nothing here touches the bus, so every answer can be tried without one.

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace vesk::detail {

struct PortalExchange {
  std::uint8_t* buffer = nullptr;  // `capacity` bytes: the largest secret accepted, plus one
  std::size_t capacity = 0;
  std::size_t size = 0;
  bool eof = false;
  bool too_big = false;
  int read_errno = 0;
  bool responded = false;
  guint32 response = 0;
  bool timed_out = false;

  // Whether the answer is complete: a failure, or the response and the whole secret.
  bool finished() const;
  // The portal's Response signal; parameters of another type than the signal's are ignored.
  void take_response(GVariant* parameters);
  // Reads what the pipe `fd` (non-blocking) holds now. False once nothing more is to be read:
  // its end, an error, or more than the buffer takes.
  bool read_from(int fd);
  // The secret's size, or what went wrong.
  std::expected<std::size_t, std::string> outcome() const;
};

}  // namespace vesk::detail
