#pragma once
// A fuzzer's bytes read as a sequence of choices: small numbers, whole numbers and texts, in
// the order a harness asks for them. Past the end every number is zero and every text empty,
// so any input is a complete sequence.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fuzz_input {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const noexcept { return rest_.empty(); }

  std::uint8_t byte() noexcept {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // The next sizeof(T) bytes, as this machine stores a T.
  template <class T>
  T number() noexcept {
    T value{};
    const std::size_t n = rest_.size() < sizeof value ? rest_.size() : sizeof value;
    std::memcpy(&value, rest_.data(), n);
    rest_.remove_prefix(n);
    return value;
  }

  // A text of as many bytes as the next byte says (at most what is left).
  std::string_view text() noexcept { return take(byte()); }

  std::string_view take(std::size_t n) noexcept {
    const std::string_view out = rest_.substr(0, n);
    rest_.remove_prefix(out.size());
    return out;
  }

  std::string_view rest() noexcept { return take(rest_.size()); }

 private:
  std::string_view rest_;
};

}  // namespace fuzz_input
