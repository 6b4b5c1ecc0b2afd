#pragma once
// A string hash keyed with a random per-instance seed, for tables whose keys come from outside
// (video, channel and route ids from the network): such keys cannot be chosen to collide.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vesk {

// SipHash through libsodium, under a key drawn once per hash object. Transparent: looks up
// views too.
class SeededStringHash {
 public:
  using is_transparent = void;
  SeededStringHash();  // a fresh random key
  std::size_t operator()(std::string_view s) const noexcept;

 private:
  std::array<unsigned char, 16> key_{};
};

using SeededStringSet = std::unordered_set<std::string, SeededStringHash, std::equal_to<>>;
template <class V>
using SeededStringMap = std::unordered_map<std::string, V, SeededStringHash, std::equal_to<>>;

}  // namespace vesk
