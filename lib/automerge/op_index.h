#pragma once
// A map from operation ids to positions. An actor numbers its operations one after another,
// so each actor's ids mostly fill a run of counters from 1: those sit in a plain array per
// actor, indexed by counter (four bytes an operation, no hashing). Ids far past an actor's
// run (a counter the array would have to stretch to with mostly empty room) go to a flat
// hash table with open addressing instead, so no input can make the arrays outgrow about
// twice the ids they hold.

#include <cstdint>
#include <span>
#include <vector>

#include "lib/automerge/columns.h"
#include "lib/automerge/kept.h"
#include "lib/automerge/types.h"

namespace automerge::detail {

class OpIndex {
 public:
  // Room in `actor`'s run for `count` more ids up to `last_counter`, when they would leave it
  // at least about half full: ids that arrive out of order (a document lists its operations
  // by key) then still find their run.
  void reserve_run(std::uint32_t actor, std::uint64_t last_counter, std::size_t count);
  // Adds `id` -> `value`; false (and nothing changes) when `id` is there already or is the
  // root's id (counter 0), which no operation has.
  bool emplace(const OpId& id, std::uint32_t value);
  // The value of `id`, or null.
  const std::uint32_t* find(const OpId& id) const noexcept;
  bool contains(const OpId& id) const noexcept { return find(id) != nullptr; }
  // The value of an id that is known to be there.
  std::uint32_t at(const OpId& id) const noexcept { return *find(id); }
  void erase(const OpId& id) noexcept;
  // Asks for the place of `id` to be fetched, ahead of an `emplace` or `find` of it.
  void prefetch(const OpId& id) const noexcept {
    if (id.actor < runs_.size() && id.counter - 1 < runs_[id.actor].values.size()) {
      fetch_ahead(&runs_[id.actor].values[id.counter - 1]);
    } else if (!slots_.empty()) {
      fetch_ahead(&slots_[home(id)]);
    }
  }
  std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::uint32_t kAbsent = 0xffffffffu;
  // One actor's counters 1, 2, ...: the value of counter c at [c - 1], kAbsent when none.
  struct Run {
    KeptVector<std::uint32_t> values;
    std::size_t held = 0;
  };
  struct Slot {
    std::uint64_t counter = 0;  // 0: empty
    std::uint32_t actor = 0;
    std::uint32_t value = 0;
  };
  // The run's place for `id`, stretching the run when that keeps it at least half full;
  // null when the id belongs in the hash table.
  std::uint32_t* run_place(const OpId& id, bool stretch);
  const std::uint32_t* hashed(const OpId& id) const noexcept;
  std::size_t home(const OpId& id) const noexcept;
  void grow(std::size_t capacity);

  std::vector<Run> runs_;    // by actor
  KeptVector<Slot> slots_;  // a power of two in size, at most 3/4 full
  std::size_t hashed_ = 0;   // entries in slots_
  std::size_t size_ = 0;
};

// A map from change hashes to history positions, flat: a slot holds four bytes of the hash
// (hashes are uniformly random, so those bytes place it) and the position; the whole hash is
// compared where the history keeps it. Eight bytes a change and no allocation per change.
class ChangeIndex {
 public:
  // `hashes(i)` is the hash of history entry i.
  template <class Hashes>
  const std::uint32_t* find(const ChangeHash& h, const Hashes& hashes) const noexcept {
    if (size_ == 0) return nullptr;
    const std::uint32_t t = tag(h);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = t & mask; slots_[i].position != kEmpty; i = (i + 1) & mask) {
      if (slots_[i].tag == t && hashes(slots_[i].position) == h) return &slots_[i].position;
    }
    return nullptr;
  }
  // Adds `h` at `position`, which must not hold it already.
  void add(const ChangeHash& h, std::uint32_t position);
  // Asks for the slot where `h` is looked up first to be fetched, ahead of a `find` or `add`.
  void prefetch(const ChangeHash& h) const noexcept {
    if (!slots_.empty()) fetch_ahead(&slots_[tag(h) & (slots_.size() - 1)]);
  }
  void reserve(std::size_t n);
  std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::uint32_t kEmpty = 0xffffffffu;
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t position = kEmpty;
  };
  static std::uint32_t tag(const ChangeHash& h) noexcept {
    return std::uint32_t{h.bytes[0]} | std::uint32_t{h.bytes[1]} << 8 | std::uint32_t{h.bytes[2]} << 16 |
           std::uint32_t{h.bytes[3]} << 24;
  }
  void grow(std::size_t capacity);

  KeptVector<Slot> slots_;  // a power of two in size, at most 3/4 full
  std::size_t size_ = 0;
};

}  // namespace automerge::detail
