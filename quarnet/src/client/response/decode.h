#pragma once
// The one decoding discipline of the reply records.
//
// The video site's replies are large, nested and change without notice, so every record is
// read by the same few templates instead of hand-written code: a record lists its fields
// (key, aliases, presence, codec) once in a `fields()` table and the templates below apply
// the rules to it:
//   - keys are compared by length first, then bytes; unknown keys are skipped;
//   - a repeated field (also through an alias) fails with "duplicate field `k`";
//   - absent fields are settled in field order: the first required one fails with
//     "missing field `k`", optional ones become none, defaulted ones keep their default;
//   - the positional (array) form fills fields in order; a short array takes the defaults of
//     its missing defaulted fields and otherwise fails with the record's expectation text;
//     an extra element fails;
//   - closed value sets, externally keyed (single-key), untagged variant sets, strict, skip
//     and lenient lists, default-on-error fields and decimal-string numbers are codecs.
//
// Reading is on simdjson's DOM: the whole reply is parsed once (depth capped), and every
// "buffered copy" the rules speak of is just another look at the same DOM element, so both
// decoding paths are the same code. Values of unknown keys are parsed (the DOM holds
// everything) but never decoded.
//
// A failure is a small `Fault` kept in the decode context; its message is only written when
// it surfaces (untagged trials and skip lists discard most faults, so they must be cheap).

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lib/json/read.h"

namespace quarnet::response {

using json::Element;
using ElementType = simdjson::dom::element_type;

// ---------------------------------------------------------------------------------------
// Faults

// What a failed decode expected to find, in the words of the error messages.
struct Expectation {
  enum class Kind : std::uint8_t {
    Words,             // the text as it is
    Struct,            // "struct {text}", with " with {fields} element(s)" when counted
    StructVariant,     // "struct variant {text}", likewise
    OneOf,             // the names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
    InternallyTagged,  // "internally tagged enum {text}"
    VariantIndex,      // "variant index 0 <= i < {fields}"
  };
  Kind kind = Kind::Words;
  std::string_view text;                    // Words: the words; Struct*: the type name
  std::size_t fields = 0;                   // Struct*: the field count, when `counted`
  bool counted = false;                     // "struct X with N elements" rather than "struct X"
  std::span<const std::string_view> names;  // OneOf: the accepted spellings, in order

  static constexpr Expectation words(std::string_view w) noexcept { return {Kind::Words, w, 0, false, {}}; }
  static constexpr Expectation one_of(std::span<const std::string_view> n) noexcept {
    return {Kind::OneOf, {}, 0, false, n};
  }
};

enum class FaultKind : std::uint8_t {
  None,
  InvalidType,       // "invalid type: {found}, expected {expected}"
  InvalidValue,      // "invalid value: {found}, expected {expected}"
  InvalidLength,     // "invalid length {length}, expected {expected}"
  MissingField,      // "missing field `{word}`"
  DuplicateField,    // "duplicate field `{word}`"
  UnknownVariant,    // "unknown variant `{word}`, expected {expected}"
  NoVariantMatched,  // "data did not match any variant of untagged enum {word}"
  Custom,            // "{word}"
};

// How the found value is described: by the DOM element itself, or by one of the two words
// the decoding messages use for things that are not plain JSON values.
enum class FoundKind : std::uint8_t { Element, UnitVariant, Map };

struct Fault {
  FaultKind kind = FaultKind::None;
  FoundKind found_kind = FoundKind::Element;
  Element found{};
  std::string_view word;  // key, variant spelling, set name or custom text (static or in the DOM)
  Expectation expected{};
  std::size_t length = 0;

  // The message. The DOM the fault points into must still be alive.
  std::string message() const;
};

// The decode context: the last fault. Every decoder returns false after recording one.
class Ctx {
 public:
  Fault fault;

  bool invalid_type(Element found, Expectation e) noexcept {
    fault = Fault{FaultKind::InvalidType, FoundKind::Element, found, {}, e, 0};
    return false;
  }
  bool invalid_type(FoundKind found, Expectation e) noexcept {
    fault = Fault{FaultKind::InvalidType, found, {}, {}, e, 0};
    return false;
  }
  bool invalid_value(Element found, Expectation e) noexcept {
    fault = Fault{FaultKind::InvalidValue, FoundKind::Element, found, {}, e, 0};
    return false;
  }
  bool invalid_value(FoundKind found, Expectation e) noexcept {
    fault = Fault{FaultKind::InvalidValue, found, {}, {}, e, 0};
    return false;
  }
  bool invalid_length(std::size_t n, Expectation e) noexcept {
    fault = Fault{FaultKind::InvalidLength, FoundKind::Element, {}, {}, e, n};
    return false;
  }
  bool missing_field(std::string_view key) noexcept { return simple(FaultKind::MissingField, key); }
  bool duplicate_field(std::string_view key) noexcept { return simple(FaultKind::DuplicateField, key); }
  bool unknown_variant(std::string_view value, std::span<const std::string_view> names) noexcept {
    fault = Fault{FaultKind::UnknownVariant, FoundKind::Element, {}, value, Expectation::one_of(names), 0};
    return false;
  }
  bool no_variant_matched(std::string_view set_name) noexcept {
    return simple(FaultKind::NoVariantMatched, set_name);
  }
  bool custom(std::string_view static_text) noexcept { return simple(FaultKind::Custom, static_text); }

 private:
  bool simple(FaultKind k, std::string_view w) noexcept {
    fault = Fault{k, FoundKind::Element, {}, w, {}, 0};
    return false;
  }
};

// A decoding failure as it leaves the response model: one message.
struct DecodeError {
  std::string message;
  bool operator==(const DecodeError&) const = default;
  std::string debug() const;
};

// The JSON kind of an element, as the messages name it ("map", "sequence", ...).
std::string describe_found(Element e);

// ---------------------------------------------------------------------------------------
// Owned boxes and lenient lists

// An owning pointer with value semantics (deep copy, deep equality), for records that hold
// themselves. Empty only before its decode fills it.
template <class T>
class Box {
 public:
  Box() = default;
  explicit Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  bool has_value() const noexcept { return p_ != nullptr; }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  T& operator*() noexcept { return *p_; }
  const T& operator*() const noexcept { return *p_; }
  T* operator->() noexcept { return p_.get(); }
  const T* operator->() const noexcept { return p_.get(); }
  const T* get() const noexcept { return p_.get(); }
  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return a.p_ == b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// The result of a lenient list: the items that decoded, in order, and one warning per
// element that did not ("error deserializing item: " and the element as compact JSON).
template <class T>
struct LenientList {
  std::vector<T> items;
  std::vector<std::string> warnings;
  bool operator==(const LenientList&) const = default;
};

inline constexpr std::string_view kLenientWarningPrefix = "error deserializing item: ";

// ---------------------------------------------------------------------------------------
// Codecs: how one JSON value becomes one stored value.
//
// A codec is a type with `using Stored = ...;` and
// `static bool decode(Element, Stored&, Ctx&)`. The stored value is freshly constructed when
// a codec is called (records rely on this for their defaults).

template <class C>
concept CodecType = requires(Element e, typename C::Stored& s, Ctx& ctx) {
  { C::decode(e, s, ctx) } -> std::same_as<bool>;
};

// A value's default when a default-on-error codec gives up: the codec's own default if it
// names one, else the value-initialised stored value.
template <class C>
typename C::Stored default_of() {
  if constexpr (requires { C::default_value(); })
    return C::default_value();
  else
    return typename C::Stored{};
}

struct StringCodec {
  using Stored = std::string;
  static bool decode(Element e, std::string& out, Ctx& ctx) {
    if (e.type() != ElementType::STRING) return ctx.invalid_type(e, Expectation::words("a string"));
    out.assign(e.get_string().value_unsafe());
    return true;
  }
};

struct BoolCodec {
  using Stored = bool;
  static bool decode(Element e, bool& out, Ctx& ctx) {
    if (e.type() != ElementType::BOOL) return ctx.invalid_type(e, Expectation::words("a boolean"));
    out = e.get_bool().value_unsafe();
    return true;
  }
};

template <class T>
constexpr std::string_view int_kind_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else static_assert(sizeof(T) == 0, "no name for this integer kind");
}

// A strict JSON integer of the stored kind: fractions and quoted numbers are the wrong type,
// integers outside the kind the wrong value.
template <class T, class Name = void>
struct IntCodec {
  using Stored = T;
  static constexpr std::string_view name() {
    if constexpr (std::is_void_v<Name>) return int_kind_name<T>();
    else return Name::kName;
  }
  static bool decode(Element e, T& out, Ctx& ctx) {
    auto v = json::as_int<T>(e);
    if (v) {
      out = *v;
      return true;
    }
    if (v.error() == json::IntError::OutOfRange) return ctx.invalid_value(e, Expectation::words(name()));
    return ctx.invalid_type(e, Expectation::words(name()));
  }
};

// The machine word ("usize") of attributed-text positions.
struct UsizeName {
  static constexpr std::string_view kName = "usize";
};
using UsizeCodec = IntCodec<std::size_t, UsizeName>;

// Parses a decimal integer the way the reply's number-in-a-string fields are read: an
// optional "+" (and "-" for signed kinds), then one or more ASCII digits, in range.
// The error is the integer parser's own message.
template <class T>
std::expected<T, std::string_view> parse_decimal(std::string_view s) noexcept;

extern template std::expected<std::uint32_t, std::string_view> parse_decimal<std::uint32_t>(std::string_view) noexcept;
extern template std::expected<std::uint64_t, std::string_view> parse_decimal<std::uint64_t>(std::string_view) noexcept;
extern template std::expected<std::int64_t, std::string_view> parse_decimal<std::int64_t>(std::string_view) noexcept;

// A decimal integer sent as a JSON string ("12345"). A JSON number is the wrong type.
template <class T>
struct DecimalStringCodec {
  using Stored = T;
  static bool decode(Element e, T& out, Ctx& ctx) {
    if (e.type() != ElementType::STRING) return ctx.invalid_type(e, Expectation::words("a string"));
    auto v = parse_decimal<T>(e.get_string().value_unsafe());
    if (!v) return ctx.custom(v.error());
    out = *v;
    return true;
  }
};

// Absent (handled by the record) or null gives none; anything else must decode as C.
template <class C>
struct OptCodec {
  using Stored = std::optional<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    if (e.type() == ElementType::NULL_VALUE) {
      out.reset();
      return true;
    }
    return C::decode(e, out.emplace(), ctx);
  }
};

// Any failure, of any kind, gives the default instead; the fault is dropped.
template <class C>
struct DefaultOnError {
  using Stored = typename C::Stored;
  static Stored default_value() { return default_of<C>(); }
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    if (!C::decode(e, out, ctx)) out = default_of<C>();
    return true;
  }
};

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
    out.reserve(arr.size());
    for (Element v : arr)
      if (!C::decode(v, out.emplace_back(), ctx)) return false;
    return true;
  }
};

// A skip list: elements that fail are dropped without a trace.
template <class C>
struct SkipList {
  using Stored = std::vector<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    json::Array arr;
    if (!expect_array(e, arr, ctx)) return false;
    out.reserve(arr.size());
    for (Element v : arr)
      if (!C::decode(v, out.emplace_back(), ctx)) out.pop_back();
    return true;
  }
};

// A lenient list: elements that fail are dropped and leave one warning each.
template <class C>
struct LenientCodec {
  using Stored = LenientList<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    json::Array arr;
    if (!expect_array(e, arr, ctx)) return false;
    out.items.reserve(arr.size());
    for (Element v : arr) {
      if (C::decode(v, out.items.emplace_back(), ctx)) continue;
      out.items.pop_back();
      std::string w(kLenientWarningPrefix);
      w += json::to_compact(v);
      out.warnings.push_back(std::move(w));
    }
    return true;
  }
};

template <class C>
struct BoxCodec {
  using Stored = Box<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) { return C::decode(e, out.emplace(), ctx); }
};

// A type that reads itself (variant sets, converted records).
template <class T>
struct SelfCodec {
  using Stored = T;
  static bool decode(Element e, T& out, Ctx& ctx) { return T::decode(e, out, ctx); }
};

// ---------------------------------------------------------------------------------------
// Closed value sets: a JSON string naming one member (several spellings may name the same
// member), with or without a catch-all member for other strings.
//
// Specialise `ClosedSet<E>` with `kSpellings` (every accepted spelling, in order, as the
// unknown-variant message lists them), `kValues` (the member of each spelling) and, as the
// set has them, `kCatchAll` (the member for other strings) and `kDefault` (the member a
// defaulted or default-on-error field takes).
template <class E>
struct ClosedSet;

template <class E>
concept ClosedSetEnum = std::is_enum_v<E> && requires {
  ClosedSet<E>::kSpellings;
  ClosedSet<E>::kValues;
};

template <ClosedSetEnum E>
constexpr std::optional<E> match_closed_set(std::string_view s) noexcept {
  const auto& sp = ClosedSet<E>::kSpellings;
  for (std::size_t i = 0; i < sp.size(); ++i)
    if (sp[i] == s) return ClosedSet<E>::kValues[i];
  if constexpr (requires { ClosedSet<E>::kCatchAll; }) return ClosedSet<E>::kCatchAll;
  return std::nullopt;
}

template <ClosedSetEnum E>
struct ClosedSetCodec {
  using Stored = E;
  static E default_value() {
    if constexpr (requires { ClosedSet<E>::kDefault; })
      return ClosedSet<E>::kDefault;
    else
      return E{};
  }
  static bool decode(Element e, E& out, Ctx& ctx) {
    if (e.type() != ElementType::STRING) return ctx.invalid_type(e, Expectation::words("a string"));
    const std::string_view s = e.get_string().value_unsafe();
    if (auto m = match_closed_set<E>(s)) {
      out = *m;
      return true;
    }
    return ctx.unknown_variant(s, ClosedSet<E>::kSpellings);
  }
};

// ---------------------------------------------------------------------------------------
// Records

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
struct AutoCodecFor<LenientList<T>> {
  using type = LenientCodec<Auto<T>>;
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
  constexpr bool matches(std::string_view k) const noexcept {
    // std::string_view's equality compares lengths before bytes.
    if (k == key) return true;
    for (std::size_t i = 0; i < alias_count; ++i)
      if (k == aliases[i]) return true;
    return false;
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

// The position of the field that `key` fills (an alias gives its field's position), or the
// skip position (the field count) for any other key.
template <RecordType T>
constexpr std::size_t match_field_key(std::string_view key) noexcept {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = sizeof...(I);
    (void)((std::get<I>(kFields<T>).matches(key) ? (found = I, true) : false) || ...);
    return found;
  }(std::make_index_sequence<kFieldCount<T>>{});
}

template <class T, std::size_t I>
bool decode_field(Element v, T& out, Ctx& ctx) {
  using F = std::remove_cvref_t<decltype(std::get<I>(kFields<T>))>;
  return F::Codec::decode(v, out.*(F::member), ctx);
}

template <class T>
bool decode_field_at(std::size_t index, Element v, T& out, Ctx& ctx) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = true;
    (void)((index == I ? (ok = decode_field<T, I>(v, out, ctx), true) : false) || ...);
    return ok;
  }(std::make_index_sequence<kFieldCount<T>>{});
}

template <class T>
bool read_record_object(json::Object obj, T& out, Ctx& ctx) {
  constexpr std::size_t n = kFieldCount<T>;
  static_assert(n <= 64, "a record has at most 64 fields");
  std::uint64_t seen = 0;
  if constexpr (n > 0) {
    for (auto kv : obj) {
      const std::size_t i = match_field_key<T>(kv.key);
      if (i >= n) continue;  // unknown key: its value is never looked at
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return ctx.duplicate_field(kPrimaryKeys<T>[i]);
      seen |= bit;
      if (!decode_field_at<T>(i, kv.value, out, ctx)) return false;
    }
    if (const std::uint64_t missing = kRequiredMask<T> & ~seen; missing != 0)
      return ctx.missing_field(kPrimaryKeys<T>[std::countr_zero(missing)]);
  }
  return true;
}

template <class T>
bool read_record_array(json::Array arr, T& out, Ctx& ctx) {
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
      json::Object obj = e.get_object().value_unsafe();
      return read_record_object(obj, out, ctx);
    }
    case ElementType::ARRAY:
      if constexpr (!object_only<T>()) {
        json::Array arr = e.get_array().value_unsafe();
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

// The codec of any stored type: its auto codec (the record reader for records).
template <class T>
using CodecOf = Auto<T>;

// ---------------------------------------------------------------------------------------
// Untagged variant sets: the shapes are tried in order on the same value; the first that
// decodes wins; when none does, "data did not match any variant of untagged enum {Name}".

template <class... Codecs>
bool decode_untagged(Element e, std::variant<typename Codecs::Stored...>& out, std::string_view set_name,
                     Ctx& ctx) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    const bool ok = ((Codecs::decode(e, out.template emplace<I>(), ctx)) || ...);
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
  for (std::size_t i = 0; i < Set::kKeys.size(); ++i)
    if (Set::kKeys[i] == key) return Set::kKeyVariant[i];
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
      json::Object obj = e.get_object().value_unsafe();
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
  json::Object obj = e.get_object().value_unsafe();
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
    auto pos = json::as_int<std::uint64_t>(*tag);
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
// Whole documents

// Decodes one whole JSON text as T: the text must hold one JSON value with nothing but white
// space after it, nested at most json::kDefaultMaxDepth deep.
template <class T>
std::expected<T, DecodeError> decode_text(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(DecodeError{std::move(doc).error()});
  T out{};
  Ctx ctx;
  if (!CodecOf<T>::decode(doc->root(), out, ctx)) return std::unexpected(DecodeError{ctx.fault.message()});
  return out;
}

// Decodes one value of an already parsed document as T.
template <class T>
std::expected<T, DecodeError> decode_element(Element e) {
  T out{};
  Ctx ctx;
  if (!CodecOf<T>::decode(e, out, ctx)) return std::unexpected(DecodeError{ctx.fault.message()});
  return out;
}

}  // namespace quarnet::response
