#pragma once
// The keys of one map object and their operations, flat: entries in one array, found through
// an open-addressing hash index, and put in key order only when something walks them in
// order (a save, `keys`). A map of a hundred thousand keys costs a few allocations instead of
// three per key, and a walk in order reads arrays that can be fetched ahead.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/automerge/encoding.h"
#include "lib/automerge/inline_list.h"
#include "lib/automerge/kept.h"

namespace automerge::detail {

// Operation indices.
using IndexList = InlineList<std::uint32_t>;

// The operations on one map key: all of them (what a save writes), and those whose value is
// visible (what reads and new writes look at: one, or a few concurrent ones, however often
// the key was written). Both in Lamport order.
struct KeyOps {
  IndexList all;
  IndexList shown;
};

struct KeyEntry {
  std::string key;
  KeyOps ops;
};

class KeyTable {
 public:
  KeyOps* find(std::string_view key) noexcept;
  const KeyOps* find(std::string_view key) const noexcept;
  // The entry of `key`, added empty when the table has none.
  std::uint32_t get(std::string_view key);
  void erase(std::string_view key);
  // Room for `more` keys beyond those held, so that adding them moves nothing.
  void reserve(std::size_t more);
  // Asks for the place where `key` is looked up first to be fetched, ahead of a `get` or
  // `find` of it (a large table is read at random).
  void prefetch(std::string_view key) const noexcept {
    if (!slots_.empty()) fetch_ahead(&slots_[hash_of(key) & (slots_.size() - 1)]);
  }

  KeyEntry& entry(std::uint32_t i) noexcept { return entries_[i]; }
  const KeyEntry& entry(std::uint32_t i) const noexcept { return entries_[i]; }
  // Entries in no particular order.
  std::span<KeyEntry> entries() noexcept { return entries_; }
  std::span<const KeyEntry> entries() const noexcept { return entries_; }
  std::size_t size() const noexcept { return entries_.size(); }
  // Entry indices in key byte order.
  std::span<const std::uint32_t> in_order() const;

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t entry = 0;  // entry index + 1; 0: empty
  };
  static std::uint32_t hash_of(std::string_view key) noexcept;
  std::size_t find_slot(std::string_view key, std::uint32_t hash) const noexcept;
  void grow(std::size_t slots);
  // Sorts entry indices by their keys' bytes.
  void sort_entries(std::uint32_t* first, std::uint32_t* last) const;

  KeptVector<KeyEntry> entries_;
  KeptVector<Slot> slots_;  // a power of two in size, at most 3/4 full
  mutable KeptVector<std::uint32_t> order_;
  mutable std::size_t ordered_ = 0;  // entries [0, ordered_) are in order_
  mutable bool order_valid_ = true;  // false after an erase moved entries
};

}  // namespace automerge::detail
