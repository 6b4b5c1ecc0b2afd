#pragma once
// A text that must not linger in memory (a pairing code): its bytes are wiped when it is
// dropped or overwritten. It has no debug form, so it cannot be printed by accident.

#include <sodium.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace orba {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view s) : bytes_(s.begin(), s.end()) {}
  SecretText(const SecretText&) = default;
  // A vector's move hands over its buffer, so no copy of the bytes is left behind.
  SecretText(SecretText&& o) noexcept = default;
  SecretText& operator=(const SecretText& o) {
    if (this != &o) {
      wipe();
      bytes_ = o.bytes_;
    }
    return *this;
  }
  SecretText& operator=(SecretText&& o) noexcept {
    if (this != &o) {
      wipe();
      bytes_ = std::move(o.bytes_);
    }
    return *this;
  }
  ~SecretText() { wipe(); }

  std::string_view view() const noexcept { return {bytes_.data(), bytes_.size()}; }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool operator==(const SecretText& o) const noexcept { return view() == o.view(); }

  void wipe() noexcept {
    if (!bytes_.empty()) sodium_memzero(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  std::vector<char> bytes_;
};

}  // namespace orba
