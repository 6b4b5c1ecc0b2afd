#pragma once
// A reply body held in pages mapped for it alone. It grows without being copied (mremap), and
// its pages go back to the system the moment it is dropped. Grown in a string instead, a body of
// megabytes is copied at every doubling and, once freed, stays resident in the thread's
// allocation arena: glibc keeps an arena's free memory once its threshold for separate mappings
// has risen past such sizes. A reply can hand its body over in these pages (`Request::keep_pages`)
// so that a large one reaches its reader without a second whole copy.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vesk::http {

class BodyPages {
 public:
  BodyPages() = default;
  ~BodyPages() { release(); }
  BodyPages(BodyPages&& other) noexcept;
  BodyPages& operator=(BodyPages&& other) noexcept;
  BodyPages(const BodyPages&) = delete;
  BodyPages& operator=(const BodyPages&) = delete;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::span<const std::uint8_t> bytes() const noexcept { return {static_cast<const std::uint8_t*>(pages_), size_}; }
  std::string_view view() const noexcept { return {static_cast<const char*>(pages_), size_}; }

  // False when no more memory could be mapped (what was held stays).
  bool append(const char* data, std::size_t n);
  // The bytes as a string of their own (one copy); the pages are released.
  std::string take_string();
  void release() noexcept;

 private:
  bool grow(std::size_t needed);

  void* pages_ = nullptr;
  std::size_t size_ = 0, mapped_ = 0;
};

}  // namespace vesk::http
