#pragma once
// Lenient lists: the catalogue's own list codec, on top of the strict and skip lists of
// lib/json.
//
// A lenient list keeps only the elements that succeed (a reply of a million failing elements
// stores none of them) and keeps at most `kMaxWarnings` warnings, each at most `kMaxWarningBytes` long,
// written only up to that length however large the failing element is.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/decode_lists.h"
#include "lib/json/decode_record.h"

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
std::string lenient_warning(json::Element e);
// The last warning of a list whose warnings overflowed: "… and {n} more".
std::string more_warnings(std::size_t n);

// A lenient list: elements that fail are dropped and leave a warning.
template <class C>
struct LenientCodec {
  using Stored = LenientList<typename C::Stored>;
  static bool decode(json::Element e, Stored& out, json::Ctx& ctx) {
    json::Array arr;
    if (!json::expect_array(e, arr, ctx)) return false;
    std::size_t unreported = 0;
    const bool ok = json::keep_decoded<C>(arr, out.items, ctx, [&](json::Element v) {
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

// A field that stores a lenient list reads it leniently.
template <class T>
struct json::AutoCodecFor<quarnet::response::LenientList<T>> {
  using type = quarnet::response::LenientCodec<json::Auto<T>>;
};
