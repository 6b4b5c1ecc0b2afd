#pragma once
// Decoding faults, their two wordings, and the decode context (the last fault and the memory
// budget).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/read.h"

namespace json {

using ElementType = simdjson::dom::element_type;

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
  // Words: what the field wording says instead, where it says something else ("a signed
  // 32-bit integer" for "i32", "an array" for "a sequence"); empty where both say `text`.
  std::string_view plain = {};

  static constexpr Expectation words(std::string_view w, std::string_view plain = {}) noexcept {
    return {Kind::Words, w, 0, false, {}, plain};
  }
  static constexpr Expectation one_of(std::span<const std::string_view> n) noexcept {
    return {Kind::OneOf, {}, 0, false, n, {}};
  }
};

enum class FaultKind : std::uint8_t {
  None,
  InvalidType,       // "invalid type: {found}, expected {expected}"
  InvalidValue,      // "invalid value: {found}, expected {expected}"
  InvalidLength,     // "invalid length {length}, expected {expected}"
  MissingField,      // "missing field `{word}`"
  DuplicateField,    // "duplicate field `{word}`" ("duplicate field" for a key no table lists)
  UnknownVariant,    // "unknown variant `{word}`, expected {expected}"
  NoVariantMatched,  // "data did not match any variant of untagged enum {word}"
  Custom,            // "{word}"
};

// How the found value is described: by the DOM element itself, or by one of the two words
// the decoding messages use for things that are not plain JSON values.
enum class FoundKind : std::uint8_t { Element, UnitVariant, Map };

// The two ways a fault is put into words. They differ only for values of the wrong type or
// out of range:
//   Values: the found value itself, then what was expected
//           ("invalid type: string \"1\", expected i32");
//   Fields: the field that held it, what was expected, and only the kind of what was found
//           ("invalid type for `port`: expected a signed 32-bit integer, found string"), so
//           that a failing record never echoes what a peer or a file held.
enum class Wording : std::uint8_t { Values, Fields };

struct Fault {
  FaultKind kind = FaultKind::None;
  FoundKind found_kind = FoundKind::Element;
  Element found{};
  std::string_view word;  // key, variant spelling, set name or custom text (static or in the DOM)
  Expectation expected{};
  std::size_t length = 0;
  // The field whose value is at fault (the innermost one), for the field wording; empty at
  // the top level and for a record that is not an object (named by its own shape).
  std::string_view field;

  // The message. The DOM the fault points into must still be alive.
  std::string message(Wording wording = Wording::Values) const;
};

// Texts made while decoding (pieces joined into one) for records that hold views: each kept
// text is copied once into chunks that never move, so a view of it stays valid while the
// arena lives, wherever the arena itself is moved.
class TextArena {
 public:
  // A copy of `text` that lives as long as the arena.
  std::string_view keep(std::string_view text);
  // The bytes of the texts kept.
  std::size_t size() const noexcept { return held_; }

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  std::size_t chunk_size_ = 0;
  std::size_t held_ = 0;
};

// The decode context: the last fault, and what the decoded records may still take.
//
// Every decoder returns false after recording a fault. The budget bounds the memory of what
// is built (list elements, boxes, texts, warnings); a caller that decodes untrusted input
// sets it to a multiple of the input's size, so a small input cannot claim a large share of
// memory.
// A decoder that drops what it built (a failing skip element, a default-on-error field, an
// untagged trial) gives back its charges with `release_to`. Once the budget is spent the
// context stays exhausted: its fault (the caller's `exhausted_message`) is kept whatever later
// decoders record, and the whole decode fails.
class Ctx {
 public:
  Fault fault;
  // Where codecs that store views keep the texts they make; without one they cannot decode.
  TextArena* arena = nullptr;

  Ctx() = default;
  // `exhausted_message` must outlive the context (a static text).
  Ctx(std::size_t budget, std::string_view exhausted_message) noexcept
      : left_(budget), exhausted_message_(exhausted_message) {}

  bool charge(std::size_t bytes) noexcept {
    if (bytes <= left_) {
      left_ -= bytes;
      return true;
    }
    left_ = 0;
    fault = Fault{FaultKind::Custom, FoundKind::Element, {}, exhausted_message_, {}, 0, {}};
    exhausted_ = true;
    return false;
  }
  // Takes `bytes` from the budget when it has them; otherwise takes nothing and records no
  // fault: for room a decoder may do without.
  bool try_charge(std::size_t bytes) noexcept {
    if (exhausted_ || bytes > left_) return false;
    left_ -= bytes;
    return true;
  }
  // Returns `bytes` taken earlier (room that was not used after all).
  void give_back(std::size_t bytes) noexcept {
    if (!exhausted_) left_ += bytes;
  }
  std::size_t mark() const noexcept { return left_; }
  void release_to(std::size_t mark) noexcept {
    if (!exhausted_) left_ = mark;
  }
  bool exhausted() const noexcept { return exhausted_; }

  bool invalid_type(Element found, Expectation e) noexcept {
    return record({FaultKind::InvalidType, FoundKind::Element, found, {}, e, 0, {}});
  }
  bool invalid_type(FoundKind found, Expectation e) noexcept {
    return record({FaultKind::InvalidType, found, {}, {}, e, 0, {}});
  }
  bool invalid_value(Element found, Expectation e) noexcept {
    return record({FaultKind::InvalidValue, FoundKind::Element, found, {}, e, 0, {}});
  }
  bool invalid_value(FoundKind found, Expectation e) noexcept {
    return record({FaultKind::InvalidValue, found, {}, {}, e, 0, {}});
  }
  bool invalid_length(std::size_t n, Expectation e) noexcept {
    return record({FaultKind::InvalidLength, FoundKind::Element, {}, {}, e, n, {}});
  }
  bool missing_field(std::string_view key) noexcept { return simple(FaultKind::MissingField, key); }
  bool duplicate_field(std::string_view key) noexcept { return simple(FaultKind::DuplicateField, key); }
  bool unknown_variant(std::string_view value, std::span<const std::string_view> names) noexcept {
    return record({FaultKind::UnknownVariant, FoundKind::Element, {}, value, Expectation::one_of(names), 0, {}});
  }
  bool no_variant_matched(std::string_view set_name) noexcept {
    return simple(FaultKind::NoVariantMatched, set_name);
  }
  bool custom(std::string_view static_text) noexcept { return simple(FaultKind::Custom, static_text); }

  // Names the field whose value just failed, unless a field inside it already is. Only the
  // faults of a value (wrong type, out of range) name one, and a record that is not an object
  // names none: its message is about the record's shape, wherever it sits.
  bool in_field(std::string_view key) noexcept {
    const bool of_value = fault.kind == FaultKind::InvalidType || fault.kind == FaultKind::InvalidValue;
    const Expectation::Kind k = fault.expected.kind;
    const bool record_shape = k == Expectation::Kind::Struct || k == Expectation::Kind::StructVariant;
    if (!exhausted_ && of_value && !record_shape && fault.field.empty()) fault.field = key;
    return false;
  }

 private:
  bool record(const Fault& f) noexcept {
    if (!exhausted_) fault = f;
    return false;
  }
  bool simple(FaultKind k, std::string_view w) noexcept { return record({k, FoundKind::Element, {}, w, {}, 0, {}}); }

  std::size_t left_ = std::numeric_limits<std::size_t>::max();
  bool exhausted_ = false;
  std::string_view exhausted_message_ = "records would need more memory than allowed";
};

// The JSON kind of an element, as the value wording names it ("map", "sequence", ...).
std::string describe_found(Element e);

}  // namespace json
