#pragma once
// Lists: strict and skip lists, and the members of an object as a list of pairs.
//
// Their memory follows what decodes, never the element count alone: every list reserves its
// elements only after charging them to the decode budget, and a skip list gives back and lets
// go the room of the elements that fail (a million failing elements store none of them).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/json/decode_fault.h"
#include "lib/json/decode_values.h"

namespace json {

inline bool expect_array(Element e, Array& arr, Ctx& ctx) {
  if (e.type() != ElementType::ARRAY) return ctx.invalid_type(e, Expectation::words("a sequence", "an array"));
  arr = e.get_array().value_unsafe();
  return true;
}

// A strict list: the first element that fails fails the list.
template <class C>
struct ListCodec {
  using Stored = std::vector<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    Array arr;
    if (!expect_array(e, arr, ctx)) return false;
    // Every element is kept if the list decodes, so all of them are charged at once.
    const std::size_t n = arr.size();
    if (!ctx.charge(n * sizeof(typename C::Stored))) return false;
    out.reserve(n);
    for (Element v : arr)
      if (!C::decode(v, out.emplace_back(), ctx)) return false;
    return true;
  }
};

// The most idle room (in bytes) a skip list keeps of the slots of elements that failed.
inline constexpr std::size_t kKeptIdleRoom = 256;

// Decodes each element into a fresh slot at the end of `items`. An element that fails is
// taken off again, gives back what it took from the budget and goes to `dropped(element)`.
// False when the list cannot go on: the budget is spent, or `dropped` says so.
//
// When the budget has room for a slot per element, all the slots are taken from it at once
// and made in one allocation: a list of large records would otherwise be moved into a new
// buffer at every doubling. A failing element gives its slot's charge back as before, and the
// room of failed slots is let go once the list is read (up to kKeptIdleRoom of it may be kept,
// charged again), so what the list keeps still follows what decoded. Without that room in the
// budget, slots are charged and made one at a time.
template <class C, class Dropped>
bool keep_decoded(Array arr, std::vector<typename C::Stored>& items, Ctx& ctx, Dropped&& dropped) {
  using Stored = typename C::Stored;
  const std::size_t n = arr.size();
  const bool reserved = n > 1 && items.empty() && ctx.try_charge(n * sizeof(Stored));
  if (reserved) items.reserve(n);
  std::size_t failed = 0;
  for (Element v : arr) {
    const std::size_t mark = ctx.mark();
    if (!reserved && !ctx.charge(sizeof(Stored))) return false;
    if (C::decode(v, items.emplace_back(), ctx)) continue;
    items.pop_back();
    if (ctx.exhausted()) return false;
    ctx.release_to(mark);
    if (reserved) {
      ctx.give_back(sizeof(Stored));
      ++failed;
    }
    if (!dropped(v)) return false;
  }
  if (failed != 0) {
    // A little idle room is kept, and charged again: lists of small records whose elements
    // are mostly of other kinds would otherwise be made twice. More is let go.
    const std::size_t idle = (items.capacity() - items.size()) * sizeof(Stored);
    if (items.empty() || idle > kKeptIdleRoom || !ctx.try_charge(idle)) items.shrink_to_fit();
  }
  return true;
}

// A skip list: elements that fail are dropped without a trace.
template <class C>
struct SkipList {
  using Stored = std::vector<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    Array arr;
    if (!expect_array(e, arr, ctx)) return false;
    return keep_decoded<C>(arr, out, ctx, [](Element) { return true; });
  }
};

// Every member of an object, in order, as (key, value) pairs: a map whose keys are data, not
// fields (a repeated key gives two pairs). A value that fails fails the map.
template <class C>
struct MemberListCodec {
  using Stored = std::vector<std::pair<std::string, typename C::Stored>>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    if (e.type() != ElementType::OBJECT) return ctx.invalid_type(e, Expectation::words("a map", "an object"));
    Object obj = e.get_object().value_unsafe();
    const std::size_t n = obj.size();
    if (!ctx.charge(n * sizeof(typename Stored::value_type))) return false;
    out.reserve(n);
    for (auto kv : obj) {
      auto& [key, value] = out.emplace_back();
      if (kv.key.size() > kInlineText && !ctx.charge(kv.key.size() + 1)) return false;
      key.assign(kv.key);
      if (!C::decode(kv.value, value, ctx)) return false;
    }
    return true;
  }
};

// Texts in the field wording's words for a value that is part of something larger.
using StringListCodec = ListCodec<Expecting<StringCodec, "an array of strings">>;
using StringMapCodec = MemberListCodec<Expecting<StringCodec, "a map of strings">>;

}  // namespace json
