/*
 * Supplies pieces of a JSON decoding layer: descriptions of found values, error messages for
 * decode faults, a text arena, a checked decimal parser and a nesting pre-scan. `Fault::message`
 * picks one of two wordings. The field wording goes through `field_message`, which uses plain
 * expectations and only the found kind's name. The other wording combines `describe` with
 * `append_expectation`. `TextArena::keep` copies texts into chunks it owns, so the views it
 * returns stay valid after later calls. Each chunk sits behind its own unique_ptr, so the chunk
 * contents do not move when the list of chunks grows.
 */
#include "lib/json/decode.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "lib/text/debug.h"

namespace json {

// Each accessor's `value_unsafe` is reached only after the switch has matched its type. E.g. an
// INT64 of -3 gives "integer `-3`".
std::string describe_found(Element e) {
  switch (e.type()) {
    case ElementType::NULL_VALUE: return "null";
    case ElementType::BOOL: return e.get_bool().value_unsafe() ? "boolean `true`" : "boolean `false`";
    case ElementType::INT64: return "integer `" + std::to_string(e.get_int64().value_unsafe()) + "`";
    case ElementType::UINT64: return "integer `" + std::to_string(e.get_uint64().value_unsafe()) + "`";
    case ElementType::DOUBLE: return "floating point `" + text::debug_float(e.get_double().value_unsafe()) + "`";
    case ElementType::STRING: return "string " + text::debug_quote(e.get_string().value_unsafe());
    case ElementType::ARRAY: return "sequence";
    case ElementType::OBJECT: return "map";
  }
  return "unknown value";
}

std::string_view TextArena::keep(std::string_view text) {
  // Chunks grow with what the arena holds, so a reply of many texts takes few of them; a text
  // larger than a quarter of the next chunk gets one of its own, leaving the current one open.
  constexpr std::size_t kFirstChunk = 4096;
  constexpr std::size_t kLargestChunk = std::size_t{64} << 10;
  // An empty text returns an empty view and neither allocates nor counts anything.
  if (text.empty()) return {};
  if (text.size() > left_) {
    // Chunk sizes double from 4096 and stop at 64 KiB, so any text over 16 KiB always gets its own
    // allocation.
    const std::size_t next_size = chunk_size_ == 0 ? kFirstChunk : std::min(chunk_size_ * 2, kLargestChunk);
    // E.g. with 8192 next, a 2000-byte text opens a new chunk, while a 3000-byte text is stored
    // alone and the current chunk stays open.
    if (text.size() > next_size / 4) {
      auto& own = chunks_.emplace_back(std::make_unique_for_overwrite<char[]>(text.size()));
      std::memcpy(own.get(), text.data(), text.size());
      held_ += text.size();
      return {own.get(), text.size()};
    }
    // Opening a chunk abandons whatever space was left in the previous one. The memory is left
    // uninitialised, which is fine because only bytes that were written are ever viewed.
    chunk_size_ = next_size;
    next_ = chunks_.emplace_back(std::make_unique_for_overwrite<char[]>(chunk_size_)).get();
    left_ = chunk_size_;
  }
  char* at = next_;
  std::memcpy(at, text.data(), text.size());
  next_ += text.size();
  left_ -= text.size();
  held_ += text.size();
  return {at, text.size()};
}

namespace {

void append_quoted(std::string& out, std::string_view name) {
  out += '`';
  out += name;
  out += '`';
}

// E.g. OneOf with names a, b, c gives "one of `a`, `b`, `c`", and with two names gives "`a` or
// `b`".
void append_expectation(std::string& out, const Expectation& e) {
  using K = Expectation::Kind;
  switch (e.kind) {
    case K::Words: out += e.text; return;
    case K::Struct:
    case K::StructVariant:
      out += e.kind == K::Struct ? "struct " : "struct variant ";
      out += e.text;
      // The element count appears only when `counted` is set, and the plural follows it: 1 gives
      // "element", 2 gives "elements".
      if (e.counted) {
        out += " with " + std::to_string(e.fields) + " element";
        if (e.fields != 1) out += 's';
      }
      return;
    case K::InternallyTagged:
      out += "internally tagged enum ";
      out += e.text;
      return;
    // E.g. 3 gives "variant index 0 <= i < 3".
    case K::VariantIndex: out += "variant index 0 <= i < " + std::to_string(e.fields); return;
    case K::OneOf: {
      const auto& n = e.names;
      if (n.empty()) {
        out += "nothing (there are no variants)";
      } else if (n.size() == 1) {
        append_quoted(out, n[0]);
      } else if (n.size() == 2) {
        append_quoted(out, n[0]);
        out += " or ";
        append_quoted(out, n[1]);
      } else {
        out += "one of ";
        for (std::size_t i = 0; i < n.size(); ++i) {
          if (i) out += ", ";
          append_quoted(out, n[i]);
        }
      }
      return;
    }
  }
}

// What was expected, in the field wording: plain words, and "an object" for anything read
// from one.
void append_plain_expectation(std::string& out, const Expectation& e) {
  using K = Expectation::Kind;
  switch (e.kind) {
    // Falls back to `text` when no plain wording was given.
    case K::Words: out += e.plain.empty() ? e.text : e.plain; return;
    case K::Struct:
    case K::StructVariant:
    case K::InternallyTagged: out += "an object"; return;
    case K::OneOf:
    case K::VariantIndex: append_expectation(out, e); return;
  }
}

std::string describe(const Fault& f) {
  // Unit variants and maps have no element to describe, so they get fixed words.
  switch (f.found_kind) {
    case FoundKind::UnitVariant: return "unit variant";
    case FoundKind::Map: return "map";
    case FoundKind::Element: break;
  }
  return describe_found(f.found);
}

// The found value's kind alone, as the field wording names it ("string", "integer", ...).
std::string_view found_kind_name(const Fault& f) {
  switch (f.found_kind) {
    case FoundKind::UnitVariant: return "unit variant";
    case FoundKind::Map: return "map";
    case FoundKind::Element: break;
  }
  return kind_name(f.found);
}

// "invalid type for `port`: expected a signed 32-bit integer, found string",
// "invalid value for `port`: out of range for a signed 32-bit integer".
std::string field_message(const Fault& f) {
  // Only InvalidType and InvalidValue faults reach this function.
  const bool type = f.kind == FaultKind::InvalidType;
  std::string out = type ? "invalid type" : "invalid value";
  // Without a field name the " for ..." part is left out.
  if (!f.field.empty()) {
    out += " for ";
    append_quoted(out, f.field);
  }
  const bool integer = f.found_kind == FoundKind::Element &&
                       (f.found.type() == ElementType::INT64 || f.found.type() == ElementType::UINT64);
  // An invalid value that is an integer is worded as out of range and names no found kind.
  if (!type && integer) {
    out += ": out of range for ";
    append_plain_expectation(out, f.expected);
    return out;
  }
  out += ": expected ";
  append_plain_expectation(out, f.expected);
  out += ", found ";
  out += found_kind_name(f);
  return out;
}

}  // namespace

// The Fields wording changes only type and value faults; every other kind reads the same in both
// wordings.
std::string Fault::message(Wording wording) const {
  std::string out;
  switch (kind) {
    case FaultKind::None: return "no error";
    case FaultKind::InvalidType:
      if (wording == Wording::Fields) return field_message(*this);
      out = "invalid type: " + describe(*this) + ", expected ";
      append_expectation(out, expected);
      return out;
    case FaultKind::InvalidValue:
      if (wording == Wording::Fields) return field_message(*this);
      out = "invalid value: " + describe(*this) + ", expected ";
      append_expectation(out, expected);
      return out;
    case FaultKind::InvalidLength:
      out = "invalid length " + std::to_string(length) + ", expected ";
      append_expectation(out, expected);
      return out;
    case FaultKind::MissingField:
      out = "missing field ";
      append_quoted(out, word);
      return out;
    // Unlike a missing field, the field name here is optional and left out when empty.
    case FaultKind::DuplicateField:
      out = "duplicate field";
      if (!word.empty()) {
        out += ' ';
        append_quoted(out, word);
      }
      return out;
    case FaultKind::UnknownVariant:
      out = "unknown variant ";
      append_quoted(out, word);
      out += ", expected ";
      append_expectation(out, expected);
      return out;
    case FaultKind::NoVariantMatched: return "data did not match any variant of untagged enum " + std::string(word);
    case FaultKind::Custom: return std::string(word);
  }
  // Reached only for values outside the enum.
  return "unknown error";
}

template <class T>
std::expected<T, std::string_view> parse_decimal(std::string_view s) noexcept {
  static constexpr std::string_view kEmpty = "cannot parse integer from empty string";
  static constexpr std::string_view kInvalidDigit = "invalid digit found in string";
  static constexpr std::string_view kTooLarge = "number too large to fit in target type";
  static constexpr std::string_view kTooSmall = "number too small to fit in target type";
  // A lone sign with no digits is reported as an invalid digit, not as empty input.
  if (s.empty()) return std::unexpected(kEmpty);
  bool negative = false;
  // '+' is allowed for every T, but '-' only for signed T. For unsigned T, "-1" fails at the '-'
  // as an invalid digit.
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
    // This tests acc*10+d > limit without overflowing. E.g. for uint32 with acc 429496729: d=5
    // passes, giving 4294967295, while d=6 fails as too large. Leading zeros are accepted.
    if (acc > (limit - d) / 10) return std::unexpected(negative ? kTooSmall : kTooLarge);
    acc = acc * 10 + d;
  }
  if constexpr (std::is_signed_v<T>) {
    // The subtraction wraps, and since C++20 converting the result to T is modular. So acc 2^63
    // gives the int64 minimum, which the larger negative limit allows.
    if (negative) return static_cast<T>(U{0} - acc);
  }
  return static_cast<T>(acc);
}

// The template body lives in this file, so these three are the instantiations it emits.
template std::expected<std::uint32_t, std::string_view> parse_decimal<std::uint32_t>(std::string_view) noexcept;
template std::expected<std::uint64_t, std::string_view> parse_decimal<std::uint64_t>(std::string_view) noexcept;
template std::expected<std::int64_t, std::string_view> parse_decimal<std::int64_t>(std::string_view) noexcept;

// Only bounds bracket depth and does not check that the JSON is valid. E.g. with max_depth 2,
// "[[1]]" passes while "[[[" fails at the third bracket.
bool nesting_within(std::string_view text, std::size_t max_depth) noexcept {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash skips the next character, so an escaped quote does not end the string, and
      // brackets inside strings are never counted.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        // Stray closing brackets never take the depth below zero.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return true;
}

}  // namespace json
