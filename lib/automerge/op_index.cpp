#include "lib/automerge/op_index.h"

#include <algorithm>
#include <bit>

namespace automerge::detail {

std::size_t OpIndex::home(const OpId& id) const noexcept {
  std::uint64_t h = id.counter * 0x9e3779b97f4a7c15ull ^ (std::uint64_t{id.actor} * 0xc2b2ae3d27d4eb4full);
  h ^= h >> 29;
  return static_cast<std::size_t>(h) & (slots_.size() - 1);
}

void OpIndex::reserve(std::size_t n) {
  const std::size_t need = std::bit_ceil(std::max<std::size_t>(16, n + n / 3 + 1));
  if (need > slots_.size()) grow(need);
}

void OpIndex::grow(std::size_t capacity) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  for (const Slot& s : old) {
    if (s.counter == 0) continue;
    std::size_t i = home(OpId{s.counter, s.actor});
    while (slots_[i].counter != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = s;
  }
}

bool OpIndex::emplace(const OpId& id, std::uint32_t value) {
  if (id.counter == 0) return false;
  if ((size_ + 1) * 4 > slots_.size() * 3) grow(std::max<std::size_t>(16, slots_.size() * 2));
  std::size_t i = home(id);
  for (; slots_[i].counter != 0; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].counter == id.counter && slots_[i].actor == id.actor) return false;
  }
  slots_[i] = Slot{id.counter, id.actor, value};
  ++size_;
  return true;
}

const std::uint32_t* OpIndex::find(const OpId& id) const noexcept {
  if (slots_.empty() || id.counter == 0) return nullptr;
  for (std::size_t i = home(id); slots_[i].counter != 0; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].counter == id.counter && slots_[i].actor == id.actor) return &slots_[i].value;
  }
  return nullptr;
}

void OpIndex::erase(const OpId& id) noexcept {
  if (slots_.empty() || id.counter == 0) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(id);
  while (slots_[i].counter != 0 && !(slots_[i].counter == id.counter && slots_[i].actor == id.actor)) i = (i + 1) & mask;
  if (slots_[i].counter == 0) return;
  // Backward shift: move later entries of the run into the hole when their home allows it.
  for (std::size_t j = (i + 1) & mask; slots_[j].counter != 0; j = (j + 1) & mask) {
    const std::size_t h = home(OpId{slots_[j].counter, slots_[j].actor});
    // The entry at j may move to i when i lies cyclically in [h, j).
    if (((j - h) & mask) >= ((j - i) & mask)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{};
  --size_;
}

}  // namespace automerge::detail
