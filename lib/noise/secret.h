#pragma once
// Fixed-size key material that wipes itself: on destruction, and in the source of a move.
// It has no debug form and no stream operator, so it cannot end up in a log by accident.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace noise {

template <std::size_t N>
class SecretArray {
 public:
  SecretArray() noexcept { bytes_.fill(0); }
  explicit SecretArray(std::span<const std::uint8_t, N> from) noexcept {
    std::copy(from.begin(), from.end(), bytes_.begin());
  }
  SecretArray(const SecretArray& o) noexcept = default;
  SecretArray& operator=(const SecretArray& o) noexcept = default;
  SecretArray(SecretArray&& o) noexcept : bytes_(o.bytes_) { o.wipe(); }
  SecretArray& operator=(SecretArray&& o) noexcept {
    if (this != &o) {
      bytes_ = o.bytes_;
      o.wipe();
    }
    return *this;
  }
  ~SecretArray() { wipe(); }

  void wipe() noexcept { sodium_memzero(bytes_.data(), N); }
  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  static constexpr std::size_t size() noexcept { return N; }
  std::span<std::uint8_t, N> span() noexcept { return std::span<std::uint8_t, N>(bytes_); }
  std::span<const std::uint8_t, N> span() const noexcept {
    return std::span<const std::uint8_t, N>(bytes_);
  }

 private:
  std::array<std::uint8_t, N> bytes_;
};

}  // namespace noise
