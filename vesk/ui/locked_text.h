#pragma once
// Texts that may hold secrets (a pasted pairing invite): `SecureText` wipes every byte it lets go
// of (on growth, erasure, clearing and destruction), and `LockedText` is such a text behind a
// lock, shared between a text field and the service that reads what the user typed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vesk_ui {

class SecureText {
 public:
  SecureText() = default;
  explicit SecureText(std::string_view s) { assign(s); }
  SecureText(const SecureText& o) : SecureText(o.view()) {}
  SecureText& operator=(const SecureText& o) {
    if (this != &o) assign(o.view());
    return *this;
  }
  SecureText(SecureText&& o) noexcept;
  SecureText& operator=(SecureText&& o) noexcept;
  ~SecureText() { release(); }

  std::string_view view() const noexcept { return {data_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  void assign(std::string_view s);
  void insert(std::size_t pos, std::string_view s);
  void erase(std::size_t pos, std::size_t count);
  // Wipes the bytes and empties the text (the storage is kept for reuse).
  void clear() noexcept;

 private:
  void reserve(std::size_t capacity);
  void release() noexcept;

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class LockedText {
 public:
  LockedText() = default;
  explicit LockedText(std::string_view initial) : text_(initial) {}
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;

  // Counts every change, so a reader can tell whether it has the current text.
  std::uint64_t version() const;
  // Copies the text into `out` (whose old bytes are wiped); answers the version it copied.
  std::uint64_t read_into(SecureText& out) const;
  // A plain copy; the caller owns wiping it.
  std::string read() const;
  // Answers the version of the new text.
  std::uint64_t assign(std::string_view s);
  // Hands the text over and leaves the buffer wiped and empty; the caller owns wiping the copy.
  std::string take();
  void clear();

 private:
  mutable std::mutex mutex_;
  SecureText text_;
  std::uint64_t version_ = 0;
};

}  // namespace vesk_ui
