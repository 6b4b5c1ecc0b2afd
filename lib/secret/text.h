#pragma once
// `secret::Text`, the one text type for secrets (a pasted pairing invite, the pairing code in
// it): an owned text that wipes every byte it lets go of (on growth, erasure, clearing,
// assignment and destruction) and leaves nothing in the source of a move. It has no debug form
// and no stream operator, so it cannot end up in a log by accident, and no implicit copy:
// `clone` makes the rare deliberate copy visible.
//
// `LockedText` is such a text behind a lock, shared between the one who types it (a text
// field) and the one who takes it (device sync).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace secret {

class Text {
 public:
  Text() = default;
  explicit Text(std::string_view s) { assign(s); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  Text(Text&& o) noexcept;
  Text& operator=(Text&& o) noexcept;
  ~Text() { release(); }
  Text clone() const { return Text(view()); }

  std::string_view view() const noexcept { return {data_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  bool operator==(const Text& o) const noexcept { return view() == o.view(); }

  void assign(std::string_view s);
  void insert(std::size_t pos, std::string_view s);
  void erase(std::size_t pos, std::size_t count);
  // Wipes the bytes and empties the text (the storage is kept for reuse).
  void clear() noexcept;

 private:
  bool holds(std::string_view s) const noexcept;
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
  std::uint64_t read_into(Text& out) const;
  // A plain copy; the caller owns wiping it.
  std::string read() const;
  // Answers the version of the new text.
  std::uint64_t assign(std::string_view s);
  // Hands the text over and leaves the buffer empty.
  Text take();
  void clear();

 private:
  mutable std::mutex mutex_;
  Text text_;
  std::uint64_t version_ = 0;
};

}  // namespace secret
