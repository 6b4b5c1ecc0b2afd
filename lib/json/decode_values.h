#pragma once
// Values: owned boxes, scalar codecs, options, default-on-error fields, expectation and range
// wrappers, and closed value sets.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lib/json/decode_fault.h"
#include "lib/json/read.h"

namespace json {

// ---------------------------------------------------------------------------------------
// Owned boxes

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


// ---------------------------------------------------------------------------------------
// Matching texts against the constant keys and spellings of a table.

// Whether `k` is the N bytes at `text`. N is a constant, so the comparison is a few loads
// and compares rather than a call: records compare every key of every object they read.
template <std::size_t N>
constexpr bool key_equals(std::string_view k, const char* text) noexcept {
  if consteval {
    return k == std::string_view(text, N);
  } else {
    return k.size() == N && std::memcmp(k.data(), text, N) == 0;
  }
}

// The position of `k` in `Keys` (a constant array of texts), or Keys.size() when it is none of
// them. The first equal key wins.
template <const auto& Keys>
constexpr std::size_t position_of_key(std::string_view k) noexcept {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = sizeof...(I);
    (void)((key_equals<Keys[I].size()>(k, Keys[I].data()) ? (found = I, true) : false) || ...);
    return found;
  }(std::make_index_sequence<Keys.size()>{});
}

// Whether `Keys` can be read at compile time (a constexpr array of at least one text), so that
// position_of_key applies; tables filled at run time are searched by a plain loop.
template <const auto& Keys>
concept ConstantKeys = requires { typename std::integral_constant<std::size_t, Keys[0].size()>; };

// The position of `k` in `Keys`, or Keys.size(), whichever way the keys can be read.
template <const auto& Keys>
constexpr std::size_t find_key(std::string_view k) noexcept {
  if constexpr (ConstantKeys<Keys>) {
    return position_of_key<Keys>(k);
  } else {
    std::size_t i = 0;
    while (i < Keys.size() && Keys[i] != k) ++i;
    return i;
  }
}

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

// Texts up to this length live inside std::string itself (no allocation to charge).
inline constexpr std::size_t kInlineText = 15;

struct StringCodec {
  using Stored = std::string;
  static bool decode(Element e, std::string& out, Ctx& ctx) {
    if (e.type() != ElementType::STRING) return ctx.invalid_type(e, Expectation::words("a string"));
    const std::string_view s = e.get_string().value_unsafe();
    if (s.size() > kInlineText && !ctx.charge(s.size() + 1)) return false;
    out.assign(s);
    return true;
  }
};

// A text as a view of the parsed document's own copy (unescaped, NUL-terminated, fixed while
// the document lives): nothing is allocated, so nothing is charged. The records that store
// one must not outlive their document.
struct StringViewCodec {
  using Stored = std::string_view;
  static bool decode(Element e, std::string_view& out, Ctx& ctx) {
    if (e.type() != ElementType::STRING) return ctx.invalid_type(e, Expectation::words("a string"));
    out = e.get_string().value_unsafe();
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

// The same kind in the field wording.
template <class T>
constexpr std::string_view int_kind_words() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "an unsigned 8-bit integer";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "an unsigned 16-bit integer";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "an unsigned 32-bit integer";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "an unsigned 64-bit integer";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "a signed 32-bit integer";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "a signed 64-bit integer";
  else static_assert(sizeof(T) == 0, "no name for this integer kind");
}

// A strict JSON integer of the stored kind: fractions and quoted numbers are the wrong type,
// integers outside the kind the wrong value. `Name` (with `kName`) names a kind of its own.
template <class T, class Name = void>
struct IntCodec {
  using Stored = T;
  static constexpr Expectation expected() {
    if constexpr (std::is_void_v<Name>) return Expectation::words(int_kind_name<T>(), int_kind_words<T>());
    else return Expectation::words(Name::kName);
  }
  static bool decode(Element e, T& out, Ctx& ctx) {
    auto v = as_int<T>(e);
    if (v) {
      out = *v;
      return true;
    }
    if (v.error() == IntError::OutOfRange) return ctx.invalid_value(e, expected());
    return ctx.invalid_type(e, expected());
  }
};

// The machine word ("usize"), for positions and counts.
struct UsizeName {
  static constexpr std::string_view kName = "usize";
};
using UsizeCodec = IntCodec<std::size_t, UsizeName>;

// Parses a decimal integer the way number-in-a-string fields are read: an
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

// Any failure, of any kind, gives the default instead; the fault is dropped. (A spent
// decode budget is not a failure of the value: it ends the decode.)
template <class C>
struct DefaultOnError {
  using Stored = typename C::Stored;
  static Stored default_value() { return default_of<C>(); }
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    const std::size_t mark = ctx.mark();
    if (C::decode(e, out, ctx)) return true;
    if (ctx.exhausted()) return false;
    ctx.release_to(mark);
    out = default_of<C>();
    return true;
  }
};

template <class C>
struct BoxCodec {
  using Stored = Box<typename C::Stored>;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    if (!ctx.charge(sizeof(typename C::Stored))) return false;
    return C::decode(e, out.emplace(), ctx);
  }
};

// A type that reads itself (variant sets, converted records).
template <class T>
struct SelfCodec {
  using Stored = T;
  static bool decode(Element e, T& out, Ctx& ctx) { return T::decode(e, out, ctx); }
};

// A literal text as a template argument: `Expecting<StringCodec, "a string or null">`.
template <std::size_t N>
struct Literal {
  char text[N];
  constexpr Literal(const char (&s)[N]) noexcept {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const noexcept { return {text, N - 1}; }
};

// C, saying `W` for what it expected when the value has the wrong type: for a value that is
// part of something larger ("an array of strings" for an element of one). C is a codec of
// single values, so every type fault it records is about the value it was given.
template <class C, Literal W>
struct Expecting {
  using Stored = typename C::Stored;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    if (C::decode(e, out, ctx)) return true;
    if (ctx.fault.kind == FaultKind::InvalidType && !ctx.exhausted()) ctx.fault.expected = Expectation::words(W.view());
    return false;
  }
};

// Absent or null gives none, and a value of the wrong type says both were expected.
using StringOrNullCodec = OptCodec<Expecting<StringCodec, "a string or null">>;

// C, with a value out of its range reported as a value of the wrong type: for records whose
// messages do not tell the two apart.
template <class C>
struct RangeAsType {
  using Stored = typename C::Stored;
  static bool decode(Element e, Stored& out, Ctx& ctx) {
    if (C::decode(e, out, ctx)) return true;
    if (ctx.fault.kind == FaultKind::InvalidValue && !ctx.exhausted()) ctx.fault.kind = FaultKind::InvalidType;
    return false;
  }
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
  const std::size_t i = find_key<ClosedSet<E>::kSpellings>(s);
  if (i < ClosedSet<E>::kSpellings.size()) return ClosedSet<E>::kValues[i];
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

}  // namespace json
