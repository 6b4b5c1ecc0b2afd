#pragma once
// Two additions to the decoding discipline of decode.h for the program's own serialised
// records, which are read by the same templates:
//   - single-key sets whose variants may have no content: a unit variant is its name as a
//     JSON string or an object mapping its name to null; a variant with content is an object
//     with exactly one member (naming it as a bare string is an invalid type); closed enums
//     of unit variants read the same way;
//   - a nesting bound counted on the text itself, skipped values included.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "quarnet/src/client/response/decode.h"

namespace quarnet::response {

// The content of a unit variant inside an object ({"Name": null}): only null. Wraps the
// variant's own type `V`, which the caller takes back as `Base` after decoding.
template <class V>
struct UnitContent : V {
  using Base = V;
  static bool decode(Element e, UnitContent&, Ctx& ctx) {
    if (e.type() != ElementType::NULL_VALUE) return ctx.invalid_type(e, Expectation::words("unit variant"));
    return true;
  }
};

// The alternative at a position known only at run time, default-constructed.
template <class Variant>
Variant default_alternative(std::size_t index) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    static constexpr Variant (*kMake[])() = {+[]() -> Variant { return Variant(std::in_place_index<I>); }...};
    return kMake[index]();
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// `decode_single_key` for sets with unit variants (`Set::kUnitVariant`, per variant): a bare
// string naming a unit variant selects it; everything else follows the single-key rules (the
// unit variants' alternatives read their null content themselves, as `UnitContent` does).
template <class Set>
bool decode_single_key_with_units(Element e, typename Set::Value& out, Ctx& ctx) {
  if (e.type() == ElementType::STRING) {
    const auto v = match_variant_key<Set>(e.get_string().value_unsafe());
    if (v && Set::kUnitVariant[*v]) {
      out = default_alternative<typename Set::Value>(*v);
      return true;
    }
  }
  return decode_single_key<Set>(e, out, ctx);
}

// A closed enum of unit variants, read as a single-key set of them; `Names` gives `Enum`,
// `kCount` and `names()` (a span over static storage, in declaration order: the value of a
// name is its position).
template <std::size_t I>
struct UnitTag {};

template <class Names, class Positions = std::make_index_sequence<Names::kCount>>
struct UnitEnumSet;
template <class Names, std::size_t... I>
struct UnitEnumSet<Names, std::index_sequence<I...>> {
  using Value = std::variant<UnitContent<UnitTag<I>>...>;
  static inline const std::span<const std::string_view> kKeys = Names::names();
  static inline const std::span<const std::string_view> kVariantKeys = Names::names();
  static constexpr std::array<std::size_t, sizeof...(I)> kKeyVariant = {I...};
  static constexpr std::array<bool, sizeof...(I)> kUnitVariant = {(I, true)...};
  static constexpr std::array<bool, sizeof...(I)> kStructVariant{};
};

template <class Names>
struct UnitEnumCodec {
  using Stored = typename Names::Enum;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    typename UnitEnumSet<Names>::Value v;
    if (!decode_single_key_with_units<UnitEnumSet<Names>>(e, v, ctx)) return false;
    out = static_cast<Stored>(v.index());
    return true;
  }
};

// Whether the text nests objects and arrays at most `max_depth` levels deep, counting the
// outermost one and those inside values no record reads. Strings are skipped, escapes and all.
bool nesting_within(std::string_view text, std::size_t max_depth) noexcept;

}  // namespace quarnet::response
