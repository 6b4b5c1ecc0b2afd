#include "lib/secret/wipe.h"

#include <string.h>

#include <utility>

namespace secret {

// The C library's explicit_bzero rather than libsodium's: the HTTP module, which wipes header
// values, compiles this file in and links nothing but libcurl. Both are the same kept write.
void wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

void wipe(std::string& s) noexcept {
  // Growing within the capacity never reallocates, and makes every held byte addressable.
  s.resize(s.capacity());
  wipe(s.data(), s.size());
  s.clear();
}

void wipe(std::optional<std::string>& s) noexcept {
  if (s) wipe(*s);
}

void wipe(std::vector<std::uint8_t>& bytes) noexcept {
  bytes.resize(bytes.capacity());
  wipe(bytes.data(), bytes.size());
  bytes.clear();
}

std::string take(std::string& from) noexcept {
  std::string out = std::move(from);
  wipe(from);
  return out;
}

}  // namespace secret
