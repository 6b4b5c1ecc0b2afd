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
//
// Cost follows the reply, whatever its shape: a repeated key fails before any value is
// decoded, a failing element's warning is written only up to its cut, nothing is reserved
// for elements before they are charged, and the records of one reply may take at most
// `record_budget` bytes (a small multiple of its size).
//
// The mechanisms live in one header per concern; this header brings them all:
//   decode_fault.h     faults, the decode context and its budget
//   decode_values.h    boxes, scalar codecs, options, default-on-error, closed value sets
//   decode_lists.h     strict, skip and lenient lists
//   decode_record.h    field tables and the record readers
//   decode_variants.h  untagged, single-key and internally tagged variant sets

#include <cstddef>
#include <expected>
#include <limits>
#include <string_view>

#include "lib/json/read.h"
#include "quarnet/src/client/response/decode_fault.h"
#include "quarnet/src/client/response/decode_lists.h"
#include "quarnet/src/client/response/decode_record.h"
#include "quarnet/src/client/response/decode_values.h"
#include "quarnet/src/client/response/decode_variants.h"

namespace quarnet::response {

// The memory the records of a reply of `size` bytes may take. Real replies use a small
// fraction of it (most of their bytes are keys and values no record keeps); a reply that
// needs more is refused whole (kTooLargeMessage) rather than decoded partly.
inline constexpr std::size_t kRecordBytesPerReplyByte = 4;
inline constexpr std::size_t kRecordBytesBase = std::size_t{1} << 20;
constexpr std::size_t record_budget(std::size_t size) noexcept {
  return size * kRecordBytesPerReplyByte + kRecordBytesBase;
}

// Decodes one whole JSON text as T: the text must hold one JSON value with nothing but white
// space after it, nested at most json::kDefaultMaxDepth deep, whose records fit the budget.
template <class T>
std::expected<T, DecodeError> decode_text(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(DecodeError{std::move(doc).error()});
  T out{};
  Ctx ctx(record_budget(text.size()));
  if (!CodecOf<T>::decode(doc->root(), out, ctx) || ctx.exhausted())
    return std::unexpected(DecodeError{ctx.fault.message()});
  return out;
}

// Decodes one value of an already parsed document as T, its records within `budget` bytes
// (by default, unbounded).
template <class T>
std::expected<T, DecodeError> decode_element(Element e, std::size_t budget = std::numeric_limits<std::size_t>::max()) {
  T out{};
  Ctx ctx(budget);
  if (!CodecOf<T>::decode(e, out, ctx) || ctx.exhausted()) return std::unexpected(DecodeError{ctx.fault.message()});
  return out;
}

}  // namespace quarnet::response
