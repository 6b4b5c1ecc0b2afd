#pragma once
// A list of plain values kept inline while there is one: most keys are written once, or
// overwritten so that one operation shows, and most operations have one successor at most.
// More go to an array of their own, from the kept blocks once it is large.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "lib/automerge/kept.h"

namespace automerge::detail {

template <class T>
class InlineList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  InlineList() noexcept = default;
  InlineList(const InlineList& o) { assign(o); }
  InlineList(InlineList&& o) noexcept : size_(o.size_), cap_(o.cap_), u_(o.u_) {
    o.size_ = 0;
    o.cap_ = 1;
  }
  InlineList& operator=(const InlineList& o) {
    if (this != &o) assign(o);
    return *this;
  }
  InlineList& operator=(InlineList&& o) noexcept {
    if (this != &o) {
      release();
      size_ = o.size_;
      cap_ = o.cap_;
      u_ = o.u_;
      o.size_ = 0;
      o.cap_ = 1;
    }
    return *this;
  }
  ~InlineList() { release(); }

  T* data() noexcept { return cap_ == 1 ? &u_.one : u_.heap; }
  const T* data() const noexcept { return cap_ == 1 ? &u_.one : u_.heap; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }
  const T& back() const noexcept { return data()[size_ - 1]; }
  operator std::span<const T>() const noexcept { return {data(), size_}; }

  void assign(std::span<const T> values) {
    if (values.size() > cap_) {
      T* heap = KeptAllocator<T>().allocate(values.size());
      release();
      u_.heap = heap;
      cap_ = static_cast<std::uint32_t>(values.size());
    }
    if (!values.empty()) std::memmove(data(), values.data(), values.size() * sizeof(T));
    size_ = static_cast<std::uint32_t>(values.size());
  }
  // Out of line, as inlined into a caller that knows the list is inline, the shift reads to
  // the compiler as a write past the inline element.
  [[gnu::noinline]] void insert(std::size_t pos, const T& v) {
    if (size_ == cap_) {
      const std::uint32_t cap = cap_ * 2;
      T* heap = KeptAllocator<T>().allocate(cap);
      std::memcpy(heap, data(), size_ * sizeof(T));
      release();
      u_.heap = heap;
      cap_ = cap;
    }
    T* d = data();
    std::memmove(d + pos + 1, d + pos, (size_ - pos) * sizeof(T));
    d[pos] = v;
    ++size_;
  }
  void push_back(const T& v) {
    if (size_ < cap_) {
      data()[size_++] = v;
    } else {
      insert(size_, v);
    }
  }
  void erase(std::size_t pos) noexcept {
    T* d = data();
    std::memmove(d + pos, d + pos + 1, (size_ - pos - 1) * sizeof(T));
    --size_;
  }
  // Removes every element equal to `v`.
  void erase_value(const T& v) noexcept {
    std::size_t kept = 0;
    T* d = data();
    for (std::size_t i = 0; i < size_; ++i) {
      if (!(d[i] == v)) d[kept++] = d[i];
    }
    size_ = static_cast<std::uint32_t>(kept);
  }
  void clear() noexcept { size_ = 0; }

 private:
  void release() noexcept {
    if (cap_ > 1) KeptAllocator<T>().deallocate(u_.heap, cap_);
    cap_ = 1;
  }

  std::uint32_t size_ = 0;
  std::uint32_t cap_ = 1;  // 1: the element is inline
  union Storage {
    Storage() noexcept : one() {}
    T one;
    T* heap;
  } u_;
};

}  // namespace automerge::detail
