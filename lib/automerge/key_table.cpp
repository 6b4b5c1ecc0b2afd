#include "lib/automerge/key_table.h"

#include "lib/automerge/encoding.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <utility>

namespace automerge::detail {

// ---- KeyTable -----------------------------------------------------------------------------

std::uint32_t KeyTable::hash_of(std::string_view key) noexcept {
  const std::size_t h = std::hash<std::string_view>{}(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::size_t KeyTable::find_slot(std::string_view key, std::uint32_t hash) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.entry == 0 || (s.hash == hash && entries_[s.entry - 1].key == key)) return i;
  }
}

const KeyOps* KeyTable::find(std::string_view key) const noexcept {
  if (slots_.empty()) return nullptr;
  const Slot& s = slots_[find_slot(key, hash_of(key))];
  return s.entry == 0 ? nullptr : &entries_[s.entry - 1].ops;
}

KeyOps* KeyTable::find(std::string_view key) noexcept {
  return const_cast<KeyOps*>(std::as_const(*this).find(key));
}

std::uint32_t KeyTable::get(std::string_view key) {
  if ((entries_.size() + 1) * 4 > slots_.size() * 3) grow(std::max<std::size_t>(16, slots_.size() * 2));
  const std::uint32_t hash = hash_of(key);
  Slot& s = slots_[find_slot(key, hash)];
  if (s.entry != 0) return s.entry - 1;
  const auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({std::string(key), {}});
  s = {hash, index + 1};
  return index;
}

void KeyTable::reserve(std::size_t more) {
  const std::size_t total = entries_.size() + more;
  entries_.reserve(total);
  prefer_huge_pages(entries_.data(), entries_.capacity() * sizeof(KeyEntry));
  // `get` keeps the index at most 3/4 full.
  std::size_t slots = std::max<std::size_t>(16, slots_.size());
  while (total * 4 > slots * 3) slots *= 2;
  if (slots > slots_.size()) grow(slots);
}

void KeyTable::grow(std::size_t slots) {
  KeptVector<Slot> old = std::move(slots_);
  slots_.reserve(slots);
  prefer_huge_pages(slots_);
  slots_.assign(slots, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.entry == 0) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].entry != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void KeyTable::erase(std::string_view key) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = find_slot(key, hash_of(key));
  if (slots_[hole].entry == 0) return;
  const std::uint32_t gone = slots_[hole].entry - 1;
  // Backward-shift deletion: later slots of the probe run move up into the hole when their
  // home is at or before it.
  for (std::size_t i = (hole + 1) & mask; slots_[i].entry != 0; i = (i + 1) & mask) {
    const std::size_t home = slots_[i].hash & mask;
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = Slot{};
  // The last entry takes the erased one's place. Erasing the last entry (a rollback takes
  // back the keys it added, newest first) keeps the order.
  const auto last = static_cast<std::uint32_t>(entries_.size() - 1);
  if (gone != last) {
    const std::string& moved = entries_[last].key;
    slots_[find_slot(moved, hash_of(moved))].entry = gone + 1;
    entries_[gone] = std::move(entries_[last]);
    order_valid_ = false;
  } else if (order_valid_ && gone < ordered_) {
    order_.erase(std::find(order_.begin(), order_.end(), gone));
    --ordered_;
  }
  entries_.pop_back();
}

namespace {

// The first eight bytes of a key as a number that orders as the bytes do (shorter keys
// padded with zeros, so a tie needs the whole keys).
std::uint64_t key_prefix(const std::string& key) noexcept {
  std::uint64_t p = 0;
  const std::size_t n = std::min<std::size_t>(key.size(), 8);
  for (std::size_t i = 0; i < 8; ++i) p = p << 8 | (i < n ? static_cast<unsigned char>(key[i]) : 0u);
  return p;
}

}  // namespace

void KeyTable::sort_entries(std::uint32_t* first, std::uint32_t* last) const {
  // By prefix first: most comparisons are then between two numbers in one array instead of
  // two strings wherever their entries lie.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
  keyed.reserve(static_cast<std::size_t>(last - first));
  for (const std::uint32_t* i = first; i != last; ++i) keyed.emplace_back(key_prefix(entries_[*i].key), *i);
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : entries_[a.second].key < entries_[b.second].key;
  });
  for (const auto& [prefix, e] : keyed) *first++ = e;
}

std::span<const std::uint32_t> KeyTable::in_order() const {
  const auto less = [&](std::uint32_t a, std::uint32_t b) { return entries_[a].key < entries_[b].key; };
  if (!order_valid_) {
    order_.resize(entries_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    sort_entries(order_.data(), order_.data() + order_.size());
    ordered_ = entries_.size();
    order_valid_ = true;
  } else if (ordered_ < entries_.size()) {
    // The keys added since the last walk, sorted and merged in (a loaded document adds
    // them in order already).
    const std::size_t mid = order_.size();
    // Grown at once (a loaded table walks all its keys the first time), but still
    // geometrically, for walks after every few keys added.
    if (order_.capacity() < entries_.size())
      order_.reserve(std::max(entries_.size(), order_.capacity() * 2));
    for (std::size_t i = ordered_; i < entries_.size(); ++i) order_.push_back(static_cast<std::uint32_t>(i));
    const auto tail = order_.begin() + static_cast<std::ptrdiff_t>(mid);
    if (!std::is_sorted(tail, order_.end(), less)) sort_entries(order_.data() + mid, order_.data() + order_.size());
    if (mid > 0 && less(*tail, *(tail - 1))) std::inplace_merge(order_.begin(), tail, order_.end(), less);
    ordered_ = entries_.size();
  }
  return order_;
}

}  // namespace automerge::detail
