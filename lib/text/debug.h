#pragma once
// Debug forms of values, as the program prints them in diagnostics and test output:
// texts quoted and escaped ("a\"b"), `Some(x)` / `None`, lists `["a", "b"]`, records
// `Video { id: "x", title: "y" }`, tuple forms `Error("m")`, unit forms `Home`.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace text {

// A text in double quotes: \" \\ \n \r \t \0 escaped, other control characters (C0, DEL, C1)
// as \u{hex}; invalid UTF-8 bytes as \x{hex}. Other characters appear as they are.
std::string debug_quote(std::string_view s);
// A code point in single quotes with the same escapes (and \' for the quote).
std::string debug_char(char32_t c);
// Floats: shortest round-trip form, with ".0" on whole numbers; exponent form outside
// [1e-4, 1e16); NaN and inf as "NaN", "inf", "-inf".
std::string debug_float(double v);

template <class T>
concept HasDebugMember = requires(const T& v) {
  { v.debug() } -> std::convertible_to<std::string>;
};

template <class T>
std::string debug(const T& v);

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
}  // namespace detail

template <class T>
std::string debug(const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (HasDebugMember<U>) {
    return v.debug();
  } else if constexpr (std::is_same_v<U, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_same_v<U, char32_t>) {
    return debug_char(v);
  } else if constexpr (std::is_integral_v<U>) {
    return std::to_string(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    return debug_float(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return debug_quote(std::string_view(v));
  } else if constexpr (detail::IsOptional<U>::value) {
    return v ? "Some(" + debug(*v) + ")" : std::string("None");
  } else if constexpr (detail::IsVector<U>::value) {
    std::string out = "[";
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      out += debug(e);
    }
    return out + "]";
  } else if constexpr (detail::IsMap<U>::value) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out += ", ";
      first = false;
      out += debug(k) + ": " + debug(e);
    }
    return out + "}";
  } else {
    static_assert(sizeof(U) == 0, "no debug form for this type: give it a debug() member");
  }
}

// Builds `Name { a: 1, b: "x" }` (or just `Name` with no fields).
class DebugStruct {
 public:
  explicit DebugStruct(std::string_view name) : out_(name) {}
  template <class T>
  DebugStruct& field(std::string_view name, const T& value) {
    return raw_field(name, debug(value));
  }
  // A field whose debug form is already written.
  DebugStruct& raw_field(std::string_view name, std::string_view form);
  std::string finish() const;

 private:
  std::string out_;
  bool any_ = false;
};

// Builds `Name(a, b)`.
class DebugTuple {
 public:
  explicit DebugTuple(std::string_view name) : out_(name) {}
  template <class T>
  DebugTuple& field(const T& value) {
    return raw_field(debug(value));
  }
  DebugTuple& raw_field(std::string_view form);
  std::string finish() const;

 private:
  std::string out_;
  bool any_ = false;
};

}  // namespace text
