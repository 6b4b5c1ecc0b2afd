#pragma once
// Records: field tables and the readers that apply them.
//
// A record lists its fields once in `fields()`: where each is stored, its codec, its key and
// aliases, and its presence. The object form and the positional (array) form are read from
// that table; the table itself is checked at compile time (see `schema_is_sound`).

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/json/decode_fault.h"
#include "lib/json/decode_lists.h"
#include "lib/json/decode_values.h"
#include "lib/json/read.h"

namespace json {

enum class Presence : std::uint8_t {
  Required,       // absent: "missing field"; short positional form: invalid length
  Optional,       // absent: none; short positional form: invalid length
  Defaulted,      // absent or short positional form: the field's default
  DefaultedNone,  // an optional with a default of none: absent or short positional form: none
};

template <class M>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
  using record = R;
  using type = M;
};

template <class T>
concept RecordType = requires {
  T::fields();
  { T::kName } -> std::convertible_to<std::string_view>;
};

template <class T>
concept SelfDecoding = requires(Element e, T& out, Ctx& ctx) {
  { T::decode(e, out, ctx) } -> std::same_as<bool>;
};

// The codec a field takes from its stored type when it names none.
template <class T>
struct AutoCodecFor;

template <class T>
struct RecordCodec;

template <class T>
using Auto = typename AutoCodecFor<T>::type;

template <class T>
struct AutoCodecFor {
  static auto pick() {
    if constexpr (std::is_same_v<T, std::string>) return std::type_identity<StringCodec>{};
    else if constexpr (std::is_same_v<T, std::string_view>) return std::type_identity<StringViewCodec>{};
    else if constexpr (std::is_same_v<T, bool>) return std::type_identity<BoolCodec>{};
    else if constexpr (std::is_integral_v<T>) return std::type_identity<IntCodec<T>>{};
    else if constexpr (ClosedSetEnum<T>) return std::type_identity<ClosedSetCodec<T>>{};
    else if constexpr (SelfDecoding<T>) return std::type_identity<SelfCodec<T>>{};
    else return std::type_identity<RecordCodec<T>>{};
  }
  using type = typename decltype(pick())::type;
};
template <class T>
struct AutoCodecFor<std::optional<T>> {
  using type = OptCodec<Auto<T>>;
};
template <class T>
struct AutoCodecFor<std::vector<T>> {
  using type = ListCodec<Auto<T>>;
};
template <class T>
struct AutoCodecFor<Box<T>> {
  using type = BoxCodec<Auto<T>>;
};

// One field of a record: where it is stored, how it is read, its key and aliases, its
// presence. Built with `field<&R::member>("key", presence).also("alias")`.
template <auto Member, class C>
struct Field {
  using Codec = C;
  using Stored = typename MemberOf<decltype(Member)>::type;
  static constexpr auto member = Member;
  static_assert(std::is_same_v<typename C::Stored, typename MemberOf<decltype(Member)>::type>,
                "the codec must store the member's type");

  std::string_view key;
  Presence presence = Presence::Required;
  std::array<std::string_view, 3> aliases{};
  std::size_t alias_count = 0;

  constexpr Field also(std::string_view alias) const {
    Field f = *this;
    f.aliases[f.alias_count++] = alias;
    return f;
  }
};

template <auto Member, class C = Auto<typename MemberOf<decltype(Member)>::type>>
constexpr Field<Member, C> field(std::string_view key, Presence p = Presence::Required) {
  return Field<Member, C>{key, p};
}

template <class T>
inline constexpr auto kFields = T::fields();

template <class T>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(kFields<T>)>>;

template <class T>
constexpr std::array<std::string_view, kFieldCount<T>> primary_keys() {
  std::array<std::string_view, kFieldCount<T>> keys{};
  std::apply([&](const auto&... f) {
    std::size_t i = 0;
    ((keys[i++] = f.key), ...);
  }, kFields<T>);
  return keys;
}
template <class T>
inline constexpr auto kPrimaryKeys = primary_keys<T>();

template <class T>
constexpr std::uint64_t mask_where(bool (*pred)(Presence)) {
  std::uint64_t m = 0;
  std::apply([&](const auto&... f) {
    std::size_t i = 0;
    ((m |= pred(f.presence) ? (std::uint64_t{1} << i) : 0, ++i), ...);
  }, kFields<T>);
  return m;
}
// Fields that must be present in the object form.
template <class T>
inline constexpr std::uint64_t kRequiredMask =
    mask_where<T>([](Presence p) { return p == Presence::Required; });
// Fields a short positional form cannot leave out.
template <class T>
inline constexpr std::uint64_t kPositionalMask =
    mask_where<T>([](Presence p) { return p == Presence::Required || p == Presence::Optional; });

// Records that are one shape of an untagged set accept only the object form.
template <class T>
constexpr bool object_only() {
  if constexpr (requires { T::kObjectOnly; }) return T::kObjectOnly;
  else return false;
}
// Records that are a struct variant of a set name themselves "struct variant Set::Name".
template <class T>
constexpr bool struct_variant() {
  if constexpr (requires { T::kStructVariant; }) return T::kStructVariant;
  else return false;
}

template <class T>
constexpr Expectation record_expectation(bool counted) {
  return Expectation{struct_variant<T>() ? Expectation::Kind::StructVariant : Expectation::Kind::Struct,
                     T::kName, kFieldCount<T>, counted, {}};
}

template <class T>
constexpr std::size_t key_count() {
  std::size_t n = 0;
  std::apply([&](const auto&... f) { ((n += 1 + f.alias_count), ...); }, kFields<T>);
  return n;
}

// Every key a record's table accepts (primary keys and aliases), and the field each fills.
template <class T>
struct KeyTable {
  std::array<std::string_view, key_count<T>()> keys{};
  std::array<std::uint8_t, key_count<T>()> field{};
};
template <class T>
constexpr KeyTable<T> key_table() {
  KeyTable<T> t;
  std::size_t n = 0;
  std::apply([&](const auto&... f) {
    std::uint8_t i = 0;
    ((t.keys[n] = f.key, t.field[n++] = i,
      [&] {
        for (std::size_t a = 0; a < f.alias_count; ++a) {
          t.keys[n] = f.aliases[a];
          t.field[n++] = i;
        }
      }(),
      ++i),
     ...);
  }, kFields<T>);
  return t;
}
// The keys and their fields as arrays of their own: a template argument names a whole object.
template <class T>
inline constexpr auto kTableKeys = key_table<T>().keys;
template <class T>
inline constexpr auto kTableKeyFields = key_table<T>().field;

// The position of the field that `key` fills (an alias gives its field's position), or the
// skip position (the field count) for any other key.
template <RecordType T>
constexpr std::size_t match_field_key(std::string_view key) noexcept {
  const std::size_t k = position_of_key<kTableKeys<T>>(key);
  return k < kTableKeys<T>.size() ? kTableKeyFields<T>[k] : kFieldCount<T>;
}

template <class T, std::size_t I>
bool decode_field(Element v, T& out, Ctx& ctx) {
  using F = std::remove_cvref_t<decltype(std::get<I>(kFields<T>))>;
  return F::Codec::decode(v, out.*(F::member), ctx);
}

// Decodes the value of the field at `index`; a fault in it names the field (see Ctx::in_field).
template <class T>
bool decode_field_at(std::size_t index, Element v, T& out, Ctx& ctx) {
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool decoded = true;
    (void)((index == I ? (decoded = decode_field<T, I>(v, out, ctx), true) : false) || ...);
    return decoded;
  }(std::make_index_sequence<kFieldCount<T>>{});
  return ok || ctx.in_field(kPrimaryKeys<T>[index]);
}

// What a record's table leaves open, as each record chooses it (`static constexpr RecordRules
// kRules{...}`). The defaults are the rules of the catalogue's replies and of the program's
// own serialised records; records that peers send or files hold choose otherwise.
struct RecordRules {
  // A null member counts as absent: a required one is missing, an optional or defaulted one
  // takes none or its default. Otherwise null is a value like any other, for the codec to
  // accept (options) or refuse.
  bool null_is_absent = false;
  // Values are decoded in the table's order, and an absent required field fails where it
  // stands in it. Otherwise they are decoded in the object's order, and absent required
  // fields are settled after all present ones decoded.
  bool table_order = false;
  // Any key given twice fails the record, also one the table does not list ("duplicate
  // field"). Otherwise only the table's keys are checked, and unknown keys are skipped
  // whatever they hold, repeated or not.
  bool any_duplicate = false;
};

template <class T>
constexpr RecordRules record_rules() {
  if constexpr (requires { T::kRules; }) return T::kRules;
  else return {};
}

// The keys are matched first and the values decoded after, so a repeated field fails before
// any value is decoded (a value is never decoded to be thrown away, however large).
template <class T>
bool read_record_object(Object obj, T& out, Ctx& ctx) {
  constexpr std::size_t n = kFieldCount<T>;
  constexpr RecordRules rules = record_rules<T>();
  static_assert(n <= 64, "a record has at most 64 fields");
  if constexpr (rules.any_duplicate) {
    if (auto key = find_duplicate_key(obj)) {
      const std::size_t i = match_field_key<T>(*key);
      return ctx.duplicate_field(i < n ? kPrimaryKeys<T>[i] : std::string_view{});
    }
  }
  if constexpr (n > 0) {
    std::uint64_t seen = 0;
    std::uint64_t present = 0;  // seen, and not null under `null_is_absent`
    std::array<Element, n> values;
    std::array<std::uint8_t, n> order;
    std::size_t found = 0;
    for (auto kv : obj) {
      const std::size_t i = match_field_key<T>(kv.key);
      if (i >= n) continue;  // unknown key: its value is never looked at
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return ctx.duplicate_field(kPrimaryKeys<T>[i]);
      seen |= bit;
      if (rules.null_is_absent && kv.value.type() == ElementType::NULL_VALUE) continue;
      present |= bit;
      values[i] = kv.value;
      order[found++] = static_cast<std::uint8_t>(i);
    }
    if constexpr (rules.table_order) {
      for (std::size_t i = 0; i < n; ++i) {
        if (present & (std::uint64_t{1} << i)) {
          if (!decode_field_at<T>(i, values[i], out, ctx)) return false;
        } else if (kRequiredMask<T> & (std::uint64_t{1} << i)) {
          return ctx.missing_field(kPrimaryKeys<T>[i]);
        }
      }
    } else {
      for (std::size_t k = 0; k < found; ++k)
        if (!decode_field_at<T>(order[k], values[order[k]], out, ctx)) return false;
      if (const std::uint64_t missing = kRequiredMask<T> & ~present; missing != 0)
        return ctx.missing_field(kPrimaryKeys<T>[std::countr_zero(missing)]);
    }
  }
  return true;
}

template <class T>
bool read_record_array(Array arr, T& out, Ctx& ctx) {
  constexpr std::size_t n = kFieldCount<T>;
  std::size_t i = 0;
  for (Element v : arr) {
    if (i == n) return ctx.invalid_length(arr.size(), Expectation::words("fewer elements in array"));
    if (!decode_field_at<T>(i, v, out, ctx)) return false;
    ++i;
  }
  if constexpr (n > 0) {
    if (i < n) {
      const std::uint64_t rest = ~((std::uint64_t{1} << i) - 1);
      if (kPositionalMask<T> & rest) return ctx.invalid_length(i, record_expectation<T>(true));
    }
  }
  return true;
}

template <class M>
inline constexpr bool kIsOptional = false;
template <class M>
inline constexpr bool kIsOptional<std::optional<M>> = true;

// A record's table is sound: optional fields store an optional, and no key (primary or
// alias) fills two fields.
template <class T>
constexpr bool schema_is_sound() {
  bool sound = true;
  std::apply([&](const auto&... f) {
    ((sound &= (f.presence != Presence::Optional && f.presence != Presence::DefaultedNone) ||
               kIsOptional<typename std::remove_cvref_t<decltype(f)>::Stored>),
     ...);
  }, kFields<T>);
  std::array<std::string_view, kFieldCount<T> * 4> keys{};
  std::size_t n = 0;
  std::apply([&](const auto&... f) {
    ((keys[n++] = f.key, [&] {
       for (std::size_t i = 0; i < f.alias_count; ++i) keys[n++] = f.aliases[i];
     }()),
     ...);
  }, kFields<T>);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) sound &= keys[i] != keys[j];
  return sound;
}

// The record entry point: the object form or the positional form of one record.
template <RecordType T>
bool decode_record_entry(Element e, T& out, Ctx& ctx) {
  static_assert(schema_is_sound<T>(), "an optional field must store an optional, and keys must not repeat");
  switch (e.type()) {
    case ElementType::OBJECT: {
      Object obj = e.get_object().value_unsafe();
      return read_record_object(obj, out, ctx);
    }
    case ElementType::ARRAY:
      if constexpr (!object_only<T>()) {
        Array arr = e.get_array().value_unsafe();
        return read_record_array(arr, out, ctx);
      }
      [[fallthrough]];
    default: return ctx.invalid_type(e, record_expectation<T>(false));
  }
}

template <class T>
struct RecordCodec {
  using Stored = T;
  static bool decode(Element e, T& out, Ctx& ctx) { return decode_record_entry(e, out, ctx); }
};

// A record read through its form: a type derived from the stored one (`using Base = ...`)
// that adds the table, so the stored type itself stays free of reading concerns.
template <RecordType Form>
struct FormCodec {
  using Stored = typename Form::Base;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    Form form{};
    if (!decode_record_entry(e, form, ctx)) return false;
    out = static_cast<Stored&&>(form);
    return true;
  }
};

// The codec of any stored type: its auto codec (the record reader for records).
template <class T>
using CodecOf = Auto<T>;

}  // namespace json
