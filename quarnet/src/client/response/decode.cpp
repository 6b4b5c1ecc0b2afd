#include "quarnet/src/client/response/decode.h"

#include <fmt/format.h>

#include <limits>

#include "lib/text/debug.h"
#include "lib/text/utf8.h"

namespace quarnet::response {

std::string describe_found(Element e) {
  switch (e.type()) {
    case ElementType::NULL_VALUE: return "null";
    case ElementType::BOOL: return e.get_bool().value_unsafe() ? "boolean `true`" : "boolean `false`";
    case ElementType::INT64: return fmt::format("integer `{}`", e.get_int64().value_unsafe());
    case ElementType::UINT64: return fmt::format("integer `{}`", e.get_uint64().value_unsafe());
    case ElementType::DOUBLE:
      return fmt::format("floating point `{}`", text::debug_float(e.get_double().value_unsafe()));
    case ElementType::STRING: return "string " + text::debug_quote(e.get_string().value_unsafe());
    case ElementType::ARRAY: return "sequence";
    case ElementType::OBJECT: return "map";
  }
  return "unknown value";
}

namespace {

void append_expectation(std::string& out, const Expectation& e) {
  using K = Expectation::Kind;
  switch (e.kind) {
    case K::Words: out += e.text; return;
    case K::Struct:
    case K::StructVariant:
      out += e.kind == K::Struct ? "struct " : "struct variant ";
      out += e.text;
      if (e.counted) fmt::format_to(std::back_inserter(out), " with {} element{}", e.fields, e.fields == 1 ? "" : "s");
      return;
    case K::InternallyTagged:
      out += "internally tagged enum ";
      out += e.text;
      return;
    case K::VariantIndex: fmt::format_to(std::back_inserter(out), "variant index 0 <= i < {}", e.fields); return;
    case K::OneOf: {
      const auto& n = e.names;
      if (n.empty()) {
        out += "nothing (there are no variants)";
      } else if (n.size() == 1) {
        fmt::format_to(std::back_inserter(out), "`{}`", n[0]);
      } else if (n.size() == 2) {
        fmt::format_to(std::back_inserter(out), "`{}` or `{}`", n[0], n[1]);
      } else {
        out += "one of ";
        for (std::size_t i = 0; i < n.size(); ++i) {
          if (i) out += ", ";
          fmt::format_to(std::back_inserter(out), "`{}`", n[i]);
        }
      }
      return;
    }
  }
}

std::string describe(const Fault& f) {
  switch (f.found_kind) {
    case FoundKind::UnitVariant: return "unit variant";
    case FoundKind::Map: return "map";
    case FoundKind::Element: break;
  }
  return describe_found(f.found);
}

}  // namespace

std::string Fault::message() const {
  std::string out;
  switch (kind) {
    case FaultKind::None: return "no error";
    case FaultKind::InvalidType:
      out = "invalid type: " + describe(*this) + ", expected ";
      append_expectation(out, expected);
      return out;
    case FaultKind::InvalidValue:
      out = "invalid value: " + describe(*this) + ", expected ";
      append_expectation(out, expected);
      return out;
    case FaultKind::InvalidLength:
      out = fmt::format("invalid length {}, expected ", length);
      append_expectation(out, expected);
      return out;
    case FaultKind::MissingField: return fmt::format("missing field `{}`", word);
    case FaultKind::DuplicateField: return fmt::format("duplicate field `{}`", word);
    case FaultKind::UnknownVariant:
      out = fmt::format("unknown variant `{}`, expected ", word);
      append_expectation(out, expected);
      return out;
    case FaultKind::NoVariantMatched: return fmt::format("data did not match any variant of untagged enum {}", word);
    case FaultKind::Custom: return std::string(word);
  }
  return "unknown error";
}

std::string lenient_warning(Element e) {
  static constexpr std::string_view kCut = "…";
  static constexpr std::size_t kRoom = kMaxWarningBytes - kLenientWarningPrefix.size();
  std::string out(kLenientWarningPrefix);
  // Up to four bytes more than fit: a cut at a character boundary then still tells whether
  // the element was longer than the room.
  const std::string element = json::to_compact(e, kRoom + 4);
  if (element.size() <= kRoom) {
    out += element;
  } else {
    out.append(element, 0, text::prefix_at_boundary(element, kRoom - kCut.size()));
    out += kCut;
  }
  return out;
}

std::string more_warnings(std::size_t n) { return fmt::format("… and {} more", n); }

std::string DecodeError::debug() const { return text::DebugStruct("DecodeError").field("message", message).finish(); }

template <class T>
std::expected<T, std::string_view> parse_decimal(std::string_view s) noexcept {
  static constexpr std::string_view kEmpty = "cannot parse integer from empty string";
  static constexpr std::string_view kInvalidDigit = "invalid digit found in string";
  static constexpr std::string_view kTooLarge = "number too large to fit in target type";
  static constexpr std::string_view kTooSmall = "number too small to fit in target type";
  if (s.empty()) return std::unexpected(kEmpty);
  bool negative = false;
  if (s[0] == '+' || (std::is_signed_v<T> && s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return std::unexpected(kInvalidDigit);
  }
  using U = std::make_unsigned_t<T>;
  // The magnitude limit: T's max, or one more for a negative signed value.
  const U limit = negative ? static_cast<U>(static_cast<U>(std::numeric_limits<T>::max()) + 1)
                           : static_cast<U>(std::numeric_limits<T>::max());
  U acc = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::unexpected(kInvalidDigit);
    const U d = static_cast<U>(c - '0');
    if (acc > (limit - d) / 10) return std::unexpected(negative ? kTooSmall : kTooLarge);
    acc = acc * 10 + d;
  }
  if constexpr (std::is_signed_v<T>) {
    if (negative) return static_cast<T>(U{0} - acc);
  }
  return static_cast<T>(acc);
}

template std::expected<std::uint32_t, std::string_view> parse_decimal<std::uint32_t>(std::string_view) noexcept;
template std::expected<std::uint64_t, std::string_view> parse_decimal<std::uint64_t>(std::string_view) noexcept;
template std::expected<std::int64_t, std::string_view> parse_decimal<std::int64_t>(std::string_view) noexcept;

}  // namespace quarnet::response
