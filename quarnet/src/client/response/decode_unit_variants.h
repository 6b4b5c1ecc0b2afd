#pragma once
// Two additions to the decoding discipline of decode.h for the program's own serialised
// records, which are read by the same templates:
//   - externally tagged sets whose variants may have no content: a unit variant is its name
//     as a JSON string or an object mapping its name to null; a variant with content is an
//     object with exactly one member (naming it as a bare string is an invalid type);
//     closed enums of unit variants read the same way;
//   - a nesting bound counted on the text itself, skipped values included.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "quarnet/src/client/response/decode.h"

namespace quarnet::response {

// `Set` gives `Value` (a std::variant, one alternative per variant, in order), `kVariantKeys`
// (the names, in order), `kUnitVariant` and `kStructVariant` (per variant: no content; content
// that is a struct variant rather than a newtype). A variant with content is read by the codec
// of its alternative, or by `Set::decode_content<I>` where the set gives one.
template <class Set, std::size_t I>
bool decode_tagged_content(Element v, typename Set::Value& out, Ctx& ctx) {
  if constexpr (Set::kUnitVariant[I]) {
    if (v.type() != ElementType::NULL_VALUE) return ctx.invalid_type(v, Expectation::words("unit variant"));
    out.template emplace<I>();
    return true;
  } else if constexpr (requires { Set::template decode_content<I>(v, out, ctx); }) {
    return Set::template decode_content<I>(v, out, ctx);
  } else {
    return decode_variant_content<Set, I>(v, out, ctx);
  }
}

template <class Set>
bool decode_tagged_content_at(std::size_t index, Element v, typename Set::Value& out, Ctx& ctx) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = true;
    (void)((index == I ? (ok = decode_tagged_content<Set, I>(v, out, ctx), true) : false) || ...);
    return ok;
  }(std::make_index_sequence<std::variant_size_v<typename Set::Value>>{});
}

template <class Set>
bool emplace_unit_at(std::size_t index, typename Set::Value& out) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I ? (ok = [&] {
      if constexpr (Set::kUnitVariant[I]) {
        out.template emplace<I>();
        return true;
      } else {
        return false;
      }
    }(), true) : false) || ...);
    return ok;
  }(std::make_index_sequence<std::variant_size_v<typename Set::Value>>{});
}

inline std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name) noexcept {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

// Reads an object with exactly one member: its key and value.
inline bool single_member(Element e, std::string_view& key, Element& value, Ctx& ctx) {
  static constexpr Expectation kSingleKey = Expectation::words("map with a single key");
  json::Object obj = e.get_object().value_unsafe();
  auto it = obj.begin();
  if (it == obj.end()) return ctx.invalid_value(FoundKind::Map, kSingleKey);
  auto kv = *it;
  ++it;
  if (it != obj.end()) return ctx.invalid_value(FoundKind::Map, kSingleKey);
  key = kv.key;
  value = kv.value;
  return true;
}

template <class Set>
bool decode_externally_tagged(Element e, typename Set::Value& out, Ctx& ctx) {
  switch (e.type()) {
    case ElementType::STRING: {
      const std::string_view name = e.get_string().value_unsafe();
      const auto i = find_name(Set::kVariantKeys, name);
      if (!i) return ctx.unknown_variant(name, Set::kVariantKeys);
      if (emplace_unit_at<Set>(*i, out)) return true;
      return ctx.invalid_type(FoundKind::UnitVariant,
                              Expectation::words(Set::kStructVariant[*i] ? "struct variant" : "newtype variant"));
    }
    case ElementType::OBJECT: {
      std::string_view key;
      Element value;
      if (!single_member(e, key, value, ctx)) return false;
      const auto i = find_name(Set::kVariantKeys, key);
      if (!i) return ctx.unknown_variant(key, Set::kVariantKeys);
      return decode_tagged_content_at<Set>(*i, value, out, ctx);
    }
    default: return ctx.invalid_type(e, Expectation::words("string or map"));
  }
}

// A closed enum of unit variants; `Names` gives `Enum` and `names()` (a span over static
// storage, in declaration order: the value of a name is its position).
template <class Names>
struct UnitEnumCodec {
  using Stored = typename Names::Enum;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    std::string_view name;
    std::optional<Element> content;
    switch (e.type()) {
      case ElementType::STRING: name = e.get_string().value_unsafe(); break;
      case ElementType::OBJECT: {
        Element value;
        if (!single_member(e, name, value, ctx)) return false;
        content = value;
        break;
      }
      default: return ctx.invalid_type(e, Expectation::words("string or map"));
    }
    const auto i = find_name(Names::names(), name);
    if (!i) return ctx.unknown_variant(name, Names::names());
    if (content && content->type() != ElementType::NULL_VALUE)
      return ctx.invalid_type(*content, Expectation::words("unit variant"));
    out = static_cast<Stored>(*i);
    return true;
  }
};

// Whether the text nests objects and arrays at most `max_depth` levels deep, counting the
// outermost one and those inside values no record reads. Strings are skipped, escapes and all.
bool nesting_within(std::string_view text, std::size_t max_depth) noexcept;

// `decode_text` with the nesting bound checked first.
template <class T>
std::expected<T, DecodeError> decode_text_within(std::string_view text, std::size_t max_depth) {
  if (!nesting_within(text, max_depth)) return std::unexpected(DecodeError{"recursion limit exceeded"});
  return decode_text<T>(text);
}

}  // namespace quarnet::response
