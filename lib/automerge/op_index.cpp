/*
 * Each actor's ids go first to its own array; run_place stretches that array only while the
 * counter stays within twice the ids held plus 16. Ids past that bound go to slots_, a
 * linear-probing hash table. emplace, find and erase check both places, size_ counts entries in
 * both, and hashed_ counts only those in slots_. ChangeIndex keeps just a four-byte tag and a
 * position per slot. OpIndex erases by backward shift, so no slot is ever marked deleted.
 */
#include "lib/automerge/op_index.h"

#include <algorithm>
#include <bit>

namespace automerge::detail {

std::size_t OpIndex::home(const OpId& id) const noexcept {
  std::uint64_t h = id.counter * 0x9e3779b97f4a7c15ull ^ (std::uint64_t{id.actor} * 0xc2b2ae3d27d4eb4full);
  h ^= h >> 29;
  // The mask works only because slots_ is always a power of two: 16, then doublings.
  return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

void OpIndex::grow(std::size_t capacity) {
  KeptVector<Slot> old = std::move(slots_);
  // slots_ must be replaced before rehashing, since home masks with the new size.
  slots_.assign(capacity, Slot{});
  for (const Slot& s : old) {
    if (s.counter == 0) continue;
    std::size_t i = home(OpId{s.counter, s.actor});
    while (slots_[i].counter != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = s;
  }
}

std::uint32_t* OpIndex::run_place(const OpId& id, bool stretch) {
  if (id.actor < runs_.size() && id.counter - 1 < runs_[id.actor].values.size())
    return &runs_[id.actor].values[id.counter - 1];
  if (!stretch) return nullptr;
  // Stretched only while it stays at least about half full.
  const std::size_t held = id.actor < runs_.size() ? runs_[id.actor].held : 0;
  // Example: with 100 ids held, counter 216 stretches the run to 216 places, and counter 217 goes
  // to the hash table instead.
  if (id.counter > 2 * held + 16) return nullptr;
  if (id.actor >= runs_.size()) runs_.resize(std::size_t{id.actor} + 1);
  KeptVector<std::uint32_t>& values = runs_[id.actor].values;
  values.resize(static_cast<std::size_t>(id.counter), kAbsent);
  return &values[id.counter - 1];
}

void OpIndex::reserve_run(std::uint32_t actor, std::uint64_t last_counter, std::size_t count) {
  const std::size_t held = actor < runs_.size() ? runs_[actor].held : 0;
  // This uses the same half-full bound as run_place, counted with the ids still to come;
  // last_counter 0 reserves nothing.
  if (last_counter == 0 || last_counter > 2 * (held + count) + 16) return;
  if (actor >= runs_.size()) runs_.resize(std::size_t{actor} + 1);
  KeptVector<std::uint32_t>& values = runs_[actor].values;
  if (values.size() < last_counter) values.resize(static_cast<std::size_t>(last_counter), kAbsent);
}

const std::uint32_t* OpIndex::hashed(const OpId& id) const noexcept {
  if (hashed_ == 0) return nullptr;
  for (std::size_t i = home(id); slots_[i].counter != 0; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].counter == id.counter && slots_[i].actor == id.actor) return &slots_[i].value;
  }
  return nullptr;
}

bool OpIndex::emplace(const OpId& id, std::uint32_t value) {
  if (id.counter == 0) return false;
  // An id may sit in the hash table from before its actor's run stretched over it.
  if (hashed(id) != nullptr) return false;
  // A run cannot hold kAbsent, since that value marks an empty place there. Such a value is
  // hashed, but only after checking that the run holds no real value for the id.
  if (value != kAbsent) {
    if (std::uint32_t* place = run_place(id, true)) {
      if (*place != kAbsent) return false;
      *place = value;
      ++runs_[id.actor].held;
      ++size_;
      return true;
    }
  } else if (const std::uint32_t* place = run_place(id, false); place && *place != kAbsent) {
    return false;
  }
  // Growing first keeps the table at most 3/4 full, so the probe loop below always reaches an
  // empty slot.
  if ((hashed_ + 1) * 4 > slots_.size() * 3) grow(std::max<std::size_t>(16, slots_.size() * 2));
  std::size_t i = home(id);
  while (slots_[i].counter != 0) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = Slot{id.counter, id.actor, value};
  ++hashed_;
  ++size_;
  return true;
}

const std::uint32_t* OpIndex::find(const OpId& id) const noexcept {
  if (id.counter == 0) return nullptr;
  if (id.actor < runs_.size() && id.counter - 1 < runs_[id.actor].values.size()) {
    const std::uint32_t& v = runs_[id.actor].values[id.counter - 1];
    if (v != kAbsent) return &v;
  }
  return hashed(id);
}

void OpIndex::erase(const OpId& id) noexcept {
  if (id.counter == 0) return;
  if (std::uint32_t* place = run_place(id, false); place && *place != kAbsent) {
    *place = kAbsent;
    --runs_[id.actor].held;
    --size_;
    return;
  }
  if (hashed_ == 0) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(id);
  while (slots_[i].counter != 0 && !(slots_[i].counter == id.counter && slots_[i].actor == id.actor)) i = (i + 1) & mask;
  if (slots_[i].counter == 0) return;
  // Backward shift: move later entries of the run into the hole when their home allows it.
  for (std::size_t j = (i + 1) & mask; slots_[j].counter != 0; j = (j + 1) & mask) {
    // Example with mask 15: hole at 15, entry at j=1 with home 14; (1-14)&15 is 3 and (1-15)&15 is
    // 2, so the entry moves.
    const std::size_t h = home(OpId{slots_[j].counter, slots_[j].actor});
    // The entry at j may move to i when i lies cyclically in [h, j).
    if (((j - h) & mask) >= ((j - i) & mask)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  // Lookups stop at the first empty slot, so the shifts above keep every remaining entry reachable
  // from its home.
  slots_[i] = Slot{};
  --hashed_;
  --size_;
}

void ChangeIndex::grow(std::size_t capacity) {
  KeptVector<Slot> old = std::move(slots_);
  slots_.reserve(capacity);
  prefer_huge_pages(slots_);
  slots_.assign(capacity, Slot{});
  const std::size_t mask = capacity - 1;
  for (const Slot& s : old) {
    // The stored tag alone places a slot again, so the full hash is not needed to rehash.
    if (s.position == kEmpty) continue;
    std::size_t i = s.tag & mask;
    while (slots_[i].position != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void ChangeIndex::reserve(std::size_t n) {
  // Example: n = 100 gives 134, rounded up to 256 slots, so 100 entries keep the table under 3/4
  // full.
  const std::size_t need = std::bit_ceil(std::max<std::size_t>(16, n + n / 3 + 1));
  if (need > slots_.size()) grow(need);
}

void ChangeIndex::add(const ChangeHash& h, std::uint32_t position) {
  // There is no duplicate check: a hash already present would get a second slot.
  if ((size_ + 1) * 4 > slots_.size() * 3) grow(std::max<std::size_t>(16, slots_.size() * 2));
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = tag(h) & mask;
  while (slots_[i].position != kEmpty) i = (i + 1) & mask;
  slots_[i] = Slot{tag(h), position};
  ++size_;
}

}  // namespace automerge::detail
