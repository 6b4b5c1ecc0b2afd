#pragma once
// Variant sets: untagged (shapes tried in order), externally keyed (single-key), with or
// without unit variants, and internally tagged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "lib/json/decode_record.h"

namespace json {

// ---------------------------------------------------------------------------------------
// Untagged variant sets: the shapes are tried in order on the same value; the first that
// decodes wins; when none does, "data did not match any variant of untagged enum {Name}".

template <class... Codecs>
bool decode_untagged(Element e, std::variant<typename Codecs::Stored...>& out, std::string_view set_name,
                     Ctx& ctx) {
  const std::size_t mark = ctx.mark();
  // One shape on a fresh value; what a failed shape built is dropped with it.
  const auto attempt = [&]<std::size_t I, class C>() {
    if (C::decode(e, out.template emplace<I>(), ctx)) return true;
    ctx.release_to(mark);
    return false;
  };
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    const bool ok = (attempt.template operator()<I, Codecs>() || ...);
    return ok || ctx.no_variant_matched(set_name);
  }(std::index_sequence_for<Codecs...>{});
}

// ---------------------------------------------------------------------------------------
// Externally keyed (single-key) variant sets: an object with exactly one key; the key names
// the variant and its value is the variant's content. A bare string names a variant without
// content, which every variant here lacks.
//
// `Set` gives `Value` (a std::variant, one alternative per variant, in order), `kName`,
// `kKeys` and `kKeyVariant` (every accepted key and the variant it selects), `kVariantKeys`
// (the primary keys, listed by the unknown-variant message), `kStructVariant` (per variant:
// its content is a struct variant rather than a newtype) and, where the set has one,
// `kCatchAll` (the variant of every other key; its content is not looked at).

template <class Set>
constexpr std::optional<std::size_t> match_variant_key(std::string_view key) noexcept {
  if constexpr (requires { std::integral_constant<std::size_t, Set::kKeys.size()>{}; }) {
    const std::size_t i = find_key<Set::kKeys>(key);
    if (i < Set::kKeys.size()) return Set::kKeyVariant[i];
  } else {
    // Keys in a span over a table elsewhere.
    for (std::size_t i = 0; i < Set::kKeys.size(); ++i)
      if (Set::kKeys[i] == key) return Set::kKeyVariant[i];
  }
  if constexpr (requires { Set::kCatchAll; }) return Set::kCatchAll;
  return std::nullopt;
}

// Accepts any value without looking at it: the content of a catch-all variant.
struct Ignored {
  bool operator==(const Ignored&) const = default;
  static bool decode(Element, Ignored&, Ctx&) { return true; }
};

template <class Set, std::size_t I>
bool decode_variant_content(Element v, typename Set::Value& out, Ctx& ctx) {
  using Alt = std::variant_alternative_t<I, typename Set::Value>;
  return CodecOf<Alt>::decode(v, out.template emplace<I>(), ctx);
}

template <class Set>
bool decode_variant_at(std::size_t index, Element v, typename Set::Value& out, Ctx& ctx) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = true;
    (void)((index == I ? (ok = decode_variant_content<Set, I>(v, out, ctx), true) : false) || ...);
    return ok;
  }(std::make_index_sequence<std::variant_size_v<typename Set::Value>>{});
}

template <class Set>
bool decode_single_key(Element e, typename Set::Value& out, Ctx& ctx) {
  static constexpr Expectation kSingleKey = Expectation::words("map with a single key");
  switch (e.type()) {
    case ElementType::STRING: {
      const std::string_view name = e.get_string().value_unsafe();
      const auto v = match_variant_key<Set>(name);
      if (!v) return ctx.unknown_variant(name, Set::kVariantKeys);
      const bool is_struct = *v < Set::kStructVariant.size() && Set::kStructVariant[*v];
      return ctx.invalid_type(FoundKind::UnitVariant,
                              Expectation::words(is_struct ? "struct variant" : "newtype variant"));
    }
    case ElementType::OBJECT: {
      Object obj = e.get_object().value_unsafe();
      auto it = obj.begin();
      if (it == obj.end()) return ctx.invalid_value(FoundKind::Map, kSingleKey);
      auto kv = *it;
      ++it;
      if (it != obj.end()) return ctx.invalid_value(FoundKind::Map, kSingleKey);
      const auto v = match_variant_key<Set>(kv.key);
      if (!v) return ctx.unknown_variant(kv.key, Set::kVariantKeys);
      return decode_variant_at<Set>(*v, kv.value, out, ctx);
    }
    default: return ctx.invalid_type(e, Expectation::words("string or map"));
  }
}

// ---------------------------------------------------------------------------------------
// Internally tagged variant sets: an object whose tag key names the variant (by its name, or
// by its position when the tag is a JSON integer) and whose other keys are the variant's
// content. The content is read from the same object; the tag key is not one of its fields.
//
// `Set` gives `Value` (a std::variant, one alternative per variant, in order), `kName`,
// `kTag` (the tag key), `kTagValues` (the name of each variant) and, where the set has one,
// `kCatchAll` (the variant of every other name or position; its content is not looked at).
// A variant without content is an `Ignored` alternative.

template <class Set>
bool decode_internally_tagged(Element e, typename Set::Value& out, Ctx& ctx) {
  constexpr std::size_t n = std::variant_size_v<typename Set::Value>;
  if (e.type() != ElementType::OBJECT)
    return ctx.invalid_type(e, Expectation{Expectation::Kind::InternallyTagged, Set::kName, 0, false, {}});
  Object obj = e.get_object().value_unsafe();
  std::optional<Element> tag;
  for (auto kv : obj) {
    if (kv.key != Set::kTag) continue;
    if (tag) return ctx.duplicate_field(Set::kTag);
    tag = kv.value;
  }
  if (!tag) return ctx.missing_field(Set::kTag);

  std::optional<std::size_t> index;
  if (tag->type() == ElementType::STRING) {
    const std::string_view name = tag->get_string().value_unsafe();
    for (std::size_t i = 0; i < Set::kTagValues.size(); ++i)
      if (Set::kTagValues[i] == name) index = i;
    if constexpr (requires { Set::kCatchAll; }) {
      if (!index) index = Set::kCatchAll;
    }
    if (!index) return ctx.unknown_variant(name, Set::kTagValues);
  } else if (tag->type() == ElementType::INT64 || tag->type() == ElementType::UINT64) {
    auto pos = as_int<std::uint64_t>(*tag);
    if (pos && *pos < n) {
      index = static_cast<std::size_t>(*pos);
    } else {
      if constexpr (requires { Set::kCatchAll; }) {
        index = Set::kCatchAll;
      } else {
        return ctx.invalid_value(*tag, Expectation{Expectation::Kind::VariantIndex, {}, n, false, {}});
      }
    }
  } else {
    return ctx.invalid_type(*tag, Expectation::words("variant identifier"));
  }
  return decode_variant_at<Set>(*index, e, out, ctx);
}

// ---------------------------------------------------------------------------------------
// Single-key sets whose variants may have no content: a unit variant is its name as a JSON
// string or an object mapping its name to null; a variant with content is an object with
// exactly one member (naming it as a bare string is an invalid type); closed enums of unit
// variants read the same way.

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

}  // namespace json
