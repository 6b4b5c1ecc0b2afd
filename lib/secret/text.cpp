/*
 * Implements the wiping text and its locked, shared form. Text keeps its bytes in one heap buffer
 * with a size and a larger capacity, and wipes bytes before letting them go: on reallocation,
 * erasure, clearing, reassignment and release. LockedText takes its mutex around each call and
 * bumps its version on every change.
 */
#include "lib/secret/text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "lib/secret/wipe.h"

namespace secret {

Text::Text(Text&& o) noexcept
    : data_(std::move(o.data_)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}

Text& Text::operator=(Text&& o) noexcept {
  if (this != &o) {
    // Our own bytes are wiped before the other's buffer is taken over.
    release();
    data_ = std::move(o.data_);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
  }
  return *this;
}

void Text::release() noexcept {
  wipe(data_.get(), capacity_);
  data_.reset();
  size_ = 0;
  capacity_ = 0;
}

bool Text::holds(std::string_view s) const noexcept {
  // True when the view points into our buffer, whose bytes reserve would free and clear would wipe
  // before they are copied.
  return data_ && s.data() >= data_.get() && s.data() < data_.get() + capacity_;
}

void Text::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // Grows to at least 32 bytes or double: capacity 40 needing 41 becomes 80.
  const std::size_t grown = std::max(capacity, std::max<std::size_t>(32, capacity_ * 2));
  auto fresh = std::make_unique<char[]>(grown);
  if (size_) std::memcpy(fresh.get(), data_.get(), size_);
  // The old buffer is wiped before the assignment below frees it.
  wipe(data_.get(), capacity_);
  data_ = std::move(fresh);
  capacity_ = grown;
}

void Text::assign(std::string_view s) {
  if (holds(s)) {
    // A view of our own bytes: go through a wiped copy.
    Text copy(s);
    *this = std::move(copy);
    return;
  }
  clear();
  reserve(s.size());
  if (!s.empty()) std::memcpy(data_.get(), s.data(), s.size());
  size_ = s.size();
}

void Text::insert(std::size_t pos, std::string_view s) {
  pos = std::min(pos, size_);
  if (s.empty()) return;
  if (holds(s)) {
    Text copy(s);
    // Inserting our own bytes needs a copy, since reserve may free them and memmove shifts them.
    insert(pos, copy.view());
    return;
  }
  reserve(size_ + s.size());
  std::memmove(data_.get() + pos + s.size(), data_.get() + pos, size_ - pos);
  std::memcpy(data_.get() + pos, s.data(), s.size());
  size_ += s.size();
}

void Text::erase(std::size_t pos, std::size_t count) {
  if (pos >= size_) return;
  // Clamped to the end: size 10, erase(8, 5) removes 2 bytes.
  count = std::min(count, size_ - pos);
  std::memmove(data_.get() + pos, data_.get() + pos + count, size_ - pos - count);
  size_ -= count;
  // The tail that shifted down is wiped.
  wipe(data_.get() + size_, count);
}

void Text::clear() noexcept {
  // The whole capacity, not just size, since earlier longer text may linger past size.
  wipe(data_.get(), capacity_);
  size_ = 0;
}

std::uint64_t LockedText::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

std::uint64_t LockedText::read_into(Text& out) const {
  std::lock_guard lock(mutex_);
  out.assign(text_.view());
  return version_;
}

std::string LockedText::read() const {
  std::lock_guard lock(mutex_);
  return std::string(text_.view());
}

std::uint64_t LockedText::assign(std::string_view s) {
  std::lock_guard lock(mutex_);
  text_.assign(s);
  return ++version_;
}

Text LockedText::take() {
  std::lock_guard lock(mutex_);
  // Leaves text_ with no buffer and size 0.
  Text out = std::move(text_);
  ++version_;
  return out;
}

void LockedText::clear() {
  std::lock_guard lock(mutex_);
  text_.clear();
  ++version_;
}

}  // namespace secret
