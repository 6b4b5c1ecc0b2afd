#pragma once
// A map from operation ids to positions, flat: one array of slots with open addressing, so a
// document of a million operations costs one allocation instead of a million nodes, and a
// lookup one or two cache lines.

#include <cstdint>
#include <vector>

#include "lib/automerge/columns.h"

namespace automerge::detail {

class OpIndex {
 public:
  // Room for `n` entries without growing.
  void reserve(std::size_t n);
  // Adds `id` -> `value`; false (and nothing changes) when `id` is there already or is the
  // root's id (counter 0), which no operation has.
  bool emplace(const OpId& id, std::uint32_t value);
  // The value of `id`, or null.
  const std::uint32_t* find(const OpId& id) const noexcept;
  bool contains(const OpId& id) const noexcept { return find(id) != nullptr; }
  // The value of an id that is known to be there.
  std::uint32_t at(const OpId& id) const noexcept { return *find(id); }
  void erase(const OpId& id) noexcept;
  // Asks for the slot of `id` to be fetched, ahead of an `emplace` or `find` of it.
  void prefetch(const OpId& id) const noexcept {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(id)]);
  }
  std::size_t size() const noexcept { return size_; }

 private:
  struct Slot {
    std::uint64_t counter = 0;  // 0: empty
    std::uint32_t actor = 0;
    std::uint32_t value = 0;
  };
  std::size_t home(const OpId& id) const noexcept;
  void grow(std::size_t capacity);

  std::vector<Slot> slots_;  // a power of two in size, at most 3/4 full
  std::size_t size_ = 0;
};

}  // namespace automerge::detail
