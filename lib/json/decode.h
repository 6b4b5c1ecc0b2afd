#pragma once
// Strict typed records over the DOM: one decoding discipline for every reader of JSON records.
//
// A record lists its fields (key, aliases, presence, codec) once in a `fields()` table and
// the templates apply the rules to it:
//   - keys are compared by length first, then bytes; unknown keys are skipped;
//   - a repeated field (also through an alias) fails with "duplicate field `k`";
//   - absent fields are settled in field order: the first required one fails with
//     "missing field `k`", optional ones become none, defaulted ones keep their default;
//   - the positional (array) form fills fields in order; a short array takes the defaults of
//     its missing defaulted fields and otherwise fails with the record's expectation text;
//     an extra element fails;
//   - closed value sets, externally keyed (single-key), untagged and internally tagged variant
//     sets, strict and skip lists, member lists, default-on-error fields and decimal-string
//     numbers are codecs;
//   - a record may choose other rules for nulls, the order of its faults and unknown repeated
//     keys (RecordRules), and a fault is worded with the found value or with the field's name
//     (Wording).
//
// Reading is on simdjson's DOM: a text is parsed once (depth capped), and every "buffered
// copy" the rules speak of is just another look at the same DOM element. Values of unknown
// keys are parsed (the DOM holds everything) but never decoded.
//
// A failure is a small `Fault` kept in the decode context; its message is only written when
// it surfaces (untagged trials and skip lists discard most faults, so they must be cheap).
//
// The templates are heavy to compile: include them in the few .cpp files that read records,
// never in a header that many files include. The mechanisms live in one header per concern;
// this header brings them all:
//   decode_fault.h     faults, their wordings, the decode context and its budget
//   decode_values.h    boxes, scalar codecs, options, default-on-error, closed value sets
//   decode_lists.h     strict, skip and member lists
//   decode_record.h    field tables, record rules and the record readers
//   decode_variants.h  untagged, single-key (with or without unit variants) and internally
//                      tagged variant sets

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "lib/json/decode_fault.h"
#include "lib/json/decode_lists.h"
#include "lib/json/decode_record.h"
#include "lib/json/decode_values.h"
#include "lib/json/decode_variants.h"
#include "lib/json/read.h"

namespace json {

// Decodes one value of an already parsed document as T; a failure is its message.
template <class T>
std::expected<T, std::string> decode_element(Element e, Wording wording = Wording::Values) {
  T out{};
  Ctx ctx;
  if (!CodecOf<T>::decode(e, out, ctx)) return std::unexpected(ctx.fault.message(wording));
  return out;
}

// Decodes one whole JSON text as T: one JSON value with nothing but white space after it,
// nested at most kDefaultMaxDepth deep. A text that does not parse fails with the parser's
// message. A padded text is read in place (see Input).
template <class T>
std::expected<T, std::string> decode_text(Input text, Wording wording = Wording::Values) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(std::move(doc).error());
  return decode_element<T>(doc->root(), wording);
}

// Whether the text nests objects and arrays at most `max_depth` levels deep, counting the
// outermost one and those inside values no record reads. Strings are skipped, escapes and all.
bool nesting_within(std::string_view text, std::size_t max_depth) noexcept;

}  // namespace json
