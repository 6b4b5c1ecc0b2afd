#pragma once
// Lists: strict, skip and lenient.
//
// Their memory follows what decodes, never the element count alone: a strict list reserves
// its elements only after charging them to the decode budget, skip and lenient lists grow as
// elements succeed (a reply of a million failing elements stores none of them), and a lenient
// list keeps at most `kMaxWarnings` warnings, each at most `kMaxWarningBytes` long, written
// only up to that length however large the failing element is.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/src/client/response/decode_fault.h"

namespace quarnet::response {

// The result of a lenient list: the items that decoded, in order, and one warning per
// element that did not ("error deserializing item: " and the element as compact JSON, cut
// to `kMaxWarningBytes` with "…" at the end). After `kMaxWarnings` warnings the rest are only
// counted, in one last warning "… and N more".
template <class T>
struct LenientList {
  std::vector<T> items;
  std::vector<std::string> warnings;
  bool operator==(const LenientList&) const = default;
};

inline constexpr std::string_view kLenientWarningPrefix = "error deserializing item: ";
inline constexpr std::size_t kMaxWarnings = 64;
inline constexpr std::size_t kMaxWarningBytes = 512;

// The warning of a failing element: the prefix and the element's compact JSON, at most
// kMaxWarningBytes long, cut at a character boundary.
std::string lenient_warning(Element e);
// The last warning of a list whose warnings overflowed: "… and {n} more".
std::string more_warnings(std::size_t n);

inline bool expect_array(Element e, json::Array& arr, Ctx& ctx) {
  if (e.type() != ElementType::ARRAY) return ctx.invalid_type(e, Expectation::words("a sequence"));
  arr = e.get_array().value_unsafe();
  return true;
}

// A strict list: the first element that fails fails the list.
template <class C>
struct ListCodec {
  using Stored = std::vector<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    json::Array arr;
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

// Decodes each element into a fresh slot at the end of `items`. An element that fails is
// taken off again, gives back what it took from the budget and goes to `dropped(element)`.
// False when the list cannot go on: the budget is spent, or `dropped` says so.
template <class C, class Dropped>
bool keep_decoded(json::Array arr, std::vector<typename C::Stored>& items, Ctx& ctx, Dropped&& dropped) {
  for (Element v : arr) {
    const std::size_t mark = ctx.mark();
    if (!ctx.charge(sizeof(typename C::Stored))) return false;
    if (C::decode(v, items.emplace_back(), ctx)) continue;
    items.pop_back();
    if (ctx.exhausted()) return false;
    ctx.release_to(mark);
    if (!dropped(v)) return false;
  }
  return true;
}

// A skip list: elements that fail are dropped without a trace.
template <class C>
struct SkipList {
  using Stored = std::vector<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    json::Array arr;
    if (!expect_array(e, arr, ctx)) return false;
    return keep_decoded<C>(arr, out, ctx, [](Element) { return true; });
  }
};

// A lenient list: elements that fail are dropped and leave a warning.
template <class C>
struct LenientCodec {
  using Stored = LenientList<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    json::Array arr;
    if (!expect_array(e, arr, ctx)) return false;
    std::size_t unreported = 0;
    const bool ok = keep_decoded<C>(arr, out.items, ctx, [&](Element v) {
      if (out.warnings.size() == kMaxWarnings) {
        ++unreported;
        return true;
      }
      std::string w = lenient_warning(v);
      if (!ctx.charge(sizeof(std::string) + w.size())) return false;
      out.warnings.push_back(std::move(w));
      return true;
    });
    if (!ok) return false;
    if (unreported != 0) out.warnings.push_back(more_warnings(unreported));
    return true;
  }
};

}  // namespace quarnet::response
