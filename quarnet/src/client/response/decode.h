#pragma once
// The decoding discipline of the reply records: lib/json's strict records (see
// lib/json/decode.h for the rules), with what only the catalogue needs on top of them.
//
// The video site's replies are large, nested and change without notice, so every record is
// read by the same few templates instead of hand-written code. On top of the shared reader
// the catalogue adds lenient lists (elements that fail leave a warning, decode_lists.h) and a
// budget: cost follows the reply, whatever its shape. A repeated key fails before any value
// is decoded, a failing element's warning is written only up to its cut, nothing is reserved
// for elements before they are charged, and the records of one reply may take at most
// `record_budget` bytes (a small multiple of its size).
//
// The shared reader's names are brought into quarnet::response, where every record uses
// them unqualified. Closed value sets and codec choices are declared in namespace json
// (`template <> struct json::ClosedSet<E>`), as the shared templates look them up there.

#include <cstddef>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "lib/json/decode.h"
#include "lib/json/read.h"
#include "quarnet/src/client/response/decode_fault.h"
#include "quarnet/src/client/response/decode_lists.h"

namespace quarnet::response {

using json::Auto;
using json::AutoCodecFor;
using json::Box;
using json::BoolCodec;
using json::BoxCodec;
using json::ClosedSet;
using json::ClosedSetCodec;
using json::ClosedSetEnum;
using json::CodecOf;
using json::Ctx;
using json::DecimalStringCodec;
using json::decode_internally_tagged;
using json::decode_record_entry;
using json::decode_single_key;
using json::decode_untagged;
using json::DefaultOnError;
using json::describe_found;
using json::Element;
using json::ElementType;
using json::expect_array;
using json::Expectation;
using json::Fault;
using json::FaultKind;
using json::field;
using json::FoundKind;
using json::Ignored;
using json::IntCodec;
using json::ListCodec;
using json::OptCodec;
using json::parse_decimal;
using json::Presence;
using json::RecordCodec;
using json::SelfCodec;
using json::SkipList;
using json::StringCodec;
using json::StringViewCodec;
using json::TextArena;
using json::UsizeCodec;

// The memory the records of a reply of `size` bytes may take. Real replies use a small
// fraction of it (most of their bytes are keys and values no record keeps); a reply that
// needs more is refused whole (kTooLargeMessage) rather than decoded partly.
inline constexpr std::size_t kRecordBytesPerReplyByte = 4;
inline constexpr std::size_t kRecordBytesBase = std::size_t{1} << 20;
constexpr std::size_t record_budget(std::size_t size) noexcept {
  return size * kRecordBytesPerReplyByte + kRecordBytesBase;
}

// A decoded text: a view of the reply's own bytes (its parsed document, or the arena of the
// texts made while decoding it). Records hold these rather than strings, so a reply's records
// allocate almost nothing for their texts; they are valid while the reply that holds them
// lives (see Decoded), and a mapper copies the texts the model keeps.
using DocText = std::string_view;

// What the texts of a decoded reply point into: its parsed document and the texts made while
// reading it. Shared by the copies of a reply, and released with the last of them.
struct ReplyBacking {
  std::optional<json::Document> document;
  json::TextArena texts;
};

// A decoded reply: the records, and what their texts point into. A record taken out of it
// (moved to a mapper, say) is valid only while the Decoded it came from lives.
template <class T>
struct Decoded : T {
  std::shared_ptr<const ReplyBacking> backing;
};

// What decoding a T gives: a Decoded<T> for records; numbers and closed sets hold no texts
// and come as they are.
template <class T>
using DecodedOf = std::conditional_t<std::is_class_v<T>, Decoded<T>, T>;

// Decodes one whole JSON text as T: the text must hold one JSON value with nothing but white
// space after it, nested at most json::kDefaultMaxDepth deep, whose records fit the budget.
// A reply that arrives with room after it is read in place (see json::Input).
template <class T>
std::expected<DecodedOf<T>, DecodeError> decode_text(json::Input text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(DecodeError{std::move(doc).error()});
  auto backing = std::make_shared<ReplyBacking>();
  backing->document.emplace(*std::move(doc));
  std::expected<DecodedOf<T>, DecodeError> out(std::in_place);
  Ctx ctx(record_budget(text.size()), kTooLargeMessage);
  ctx.arena = &backing->texts;
  if (!CodecOf<T>::decode(backing->document->root(), static_cast<T&>(*out), ctx) || ctx.exhausted())
    return std::unexpected(DecodeError{ctx.fault.message()});
  if constexpr (std::is_class_v<T>) out->backing = std::move(backing);
  return out;
}

// Decodes one value of an already parsed document as T, its records within `budget` bytes
// (by default, unbounded). Its texts view that document too: it must outlive the result.
template <class T>
std::expected<DecodedOf<T>, DecodeError> decode_element(Element e,
                                                        std::size_t budget = std::numeric_limits<std::size_t>::max()) {
  auto backing = std::make_shared<ReplyBacking>();
  std::expected<DecodedOf<T>, DecodeError> out(std::in_place);
  Ctx ctx(budget, kTooLargeMessage);
  ctx.arena = &backing->texts;
  if (!CodecOf<T>::decode(e, static_cast<T&>(*out), ctx) || ctx.exhausted())
    return std::unexpected(DecodeError{ctx.fault.message()});
  if constexpr (std::is_class_v<T>) out->backing = std::move(backing);
  return out;
}

}  // namespace quarnet::response
