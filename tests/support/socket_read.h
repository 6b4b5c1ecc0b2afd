#pragma once
// Reads for test peers that play the other end of a socket: every read has a deadline, so a
// program under test that stops answering fails the test in seconds instead of hanging it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace orba_test {

// Reads exactly `out.size()` bytes from `fd` within `limit`; the reason otherwise ("timed out
// after 5000 ms with 3 of 23 bytes", "closed by the other end", an OS error).
std::expected<void, std::string> read_exact_within(int fd, std::span<std::uint8_t> out,
                                                   std::chrono::milliseconds limit);

}  // namespace orba_test
