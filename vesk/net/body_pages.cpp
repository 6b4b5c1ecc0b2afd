/*
 * Keeps a growing byte buffer in an anonymous private mapping. Append copies bytes in and calls
 * grow, which maps or remaps pages, when room runs out. Release unmaps and zeroes every field, and
 * a move leaves its source empty.
 */
#include "vesk/net/body_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace vesk::http {

BodyPages::BodyPages(BodyPages&& other) noexcept
    : pages_(std::exchange(other.pages_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

BodyPages& BodyPages::operator=(BodyPages&& other) noexcept {
  if (this != &other) {
    // Unmaps this object's own pages before taking the other's, so they are not leaked.
    release();
    pages_ = std::exchange(other.pages_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

bool BodyPages::append(const char* data, std::size_t n) {
  if (n == 0) return true;
  // size_ never exceeds mapped_, so the room left cannot underflow. With 65536 mapped, 65000 used
  // and n 1000, grow is asked for 66000.
  if (n > mapped_ - size_ && !grow(size_ + n)) return false;
  std::memcpy(static_cast<char*>(pages_) + size_, data, n);
  size_ += n;
  return true;
}

std::string BodyPages::take_string() {
  std::string out(view());
  release();
  return out;
}

void BodyPages::release() noexcept {
  if (pages_) ::munmap(pages_, mapped_);
  pages_ = nullptr;
  size_ = mapped_ = 0;
}

bool BodyPages::grow(std::size_t needed) {
  // Doubles the mapping, starting at no less than 64 KiB. From nothing with 200000 needed, it goes
  // 65536, then 131072, then 262144.
  std::size_t want = std::max<std::size_t>(mapped_ * 2, std::size_t{64} << 10);
  while (want < needed) want *= 2;
  void* moved = pages_ ? ::mremap(pages_, mapped_, want, MREMAP_MAYMOVE)
                       : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (moved == MAP_FAILED) return false;
  pages_ = moved;
  mapped_ = want;
  return true;
}

}  // namespace vesk::http
