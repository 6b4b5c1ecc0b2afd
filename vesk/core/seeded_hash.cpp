// The seeded string hash: libsodium's short-input keyed hash under a random key.
#include "vesk/core/seeded_hash.h"

#include <sodium.h>

#include <cstdint>

namespace vesk {

SeededStringHash::SeededStringHash() {
  static_assert(sizeof(key_) == crypto_shorthash_KEYBYTES);
  // randombytes needs the library initialised; sodium_init is idempotent and thread-safe.
  if (sodium_init() < 0) return;  // cannot happen on Linux; the key stays zero
  crypto_shorthash_keygen(key_.data());
}

std::size_t SeededStringHash::operator()(std::string_view s) const noexcept {
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(s.data()), s.size(), key_.data());
  std::uint64_t h = 0;
  for (unsigned char b : out) h = (h << 8) | b;
  return static_cast<std::size_t>(h);
}

}  // namespace vesk
