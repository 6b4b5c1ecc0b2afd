#pragma once
// Zeroing secrets (tokens, cookies, request bodies that carry them) before their memory is
// given back.

#include <sodium.h>

#include <optional>
#include <string>

namespace quarnet {

// Every byte the string holds, its spare capacity included: a short secret lives inside the
// string object itself, and a moved-from string keeps it there.
inline void wipe(std::string& s) {
  s.resize(s.capacity());
  sodium_memzero(s.data(), s.size());
  s.clear();
}

inline void wipe(std::optional<std::string>& s) {
  if (s) wipe(*s);
}

}  // namespace quarnet
