#pragma once
// Fixed-size key material that wipes itself: on destruction, and in the source of a move.
// It has no debug form and no stream operator, so it cannot end up in a log by accident. It
// is move-only: a copy of a key (and of the cipher states holding one) would encrypt with the
// same key and nonces as the original. `clone` makes the rare deliberate copy visible.
//
// `Locked<T>` keeps one long-lived object holding keys on memory pages of its own, locked so
// that they are not swapped out.

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <utility>

#include "lib/secret/wipe.h"

namespace noise {

template <std::size_t N>
class SecretArray {
 public:
  SecretArray() noexcept { bytes_.fill(0); }
  explicit SecretArray(std::span<const std::uint8_t, N> from) noexcept {
    std::copy(from.begin(), from.end(), bytes_.begin());
  }
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  SecretArray clone() const noexcept { return SecretArray(span()); }
  SecretArray(SecretArray&& o) noexcept : bytes_(o.bytes_) { o.wipe(); }
  SecretArray& operator=(SecretArray&& o) noexcept {
    if (this != &o) {
      bytes_ = o.bytes_;
      o.wipe();
    }
    return *this;
  }
  ~SecretArray() { wipe(); }

  void wipe() noexcept { secret::wipe(bytes_.data(), N); }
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

template <class T>
class Locked {
 public:
  explicit Locked(T&& value) : bytes_(page_rounded()) {
    void* raw = std::aligned_alloc(page_size(), bytes_);
    if (!raw) throw std::bad_alloc();
    locked_ = sodium_mlock(raw, bytes_) == 0;
    p_ = new (raw) T(std::move(value));
  }
  Locked(Locked&& o) noexcept : p_(std::exchange(o.p_, nullptr)), bytes_(o.bytes_), locked_(o.locked_) {}
  Locked& operator=(Locked&& o) noexcept {
    if (this != &o) {
      release();
      p_ = std::exchange(o.p_, nullptr);
      bytes_ = o.bytes_;
      locked_ = o.locked_;
    }
    return *this;
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  ~Locked() { release(); }

  T& operator*() noexcept { return *p_; }
  const T& operator*() const noexcept { return *p_; }
  T* operator->() noexcept { return p_; }
  const T* operator->() const noexcept { return p_; }
  // False when the system refused to lock the pages (a limit on locked memory): the object
  // works all the same, only without that protection.
  bool locked() const noexcept { return locked_; }

 private:
  static std::size_t page_size() noexcept {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
  }
  // Whole pages: unlocking a page shared with another locked object would unlock that too.
  static std::size_t page_rounded() noexcept {
    const std::size_t page = page_size();
    return (sizeof(T) + page - 1) / page * page;
  }
  void release() noexcept {
    if (!p_) return;
    p_->~T();
    // Wiped here, whether or not the pages were locked (unlocking wipes them once more).
    secret::wipe(p_, bytes_);
    if (locked_) sodium_munlock(p_, bytes_);
    std::free(p_);
    p_ = nullptr;
  }

  T* p_ = nullptr;
  std::size_t bytes_ = 0;
  bool locked_ = false;
};

}  // namespace noise
