/*
 * Decodes MetadataPart by scanning a map's keys for exactly one of kKinds and passing that key's
 * value to the matching alternative's codec, and turns an error reply body into an ErrorResponse.
 */
#include "quarnet/src/client/response/common.h"

namespace quarnet::response {

bool MetadataPart::decode(Element e, MetadataPart& out, Ctx& ctx) {
  static constexpr Expectation kSingleKey = Expectation::words("map with a single key");
  switch (e.type()) {
    case ElementType::STRING: {
      const std::string_view name = e.get_string().value_unsafe();
      // A bare kind string carries no content, so a known name fails as a unit variant where
      // content was expected.
      if (name == kKinds[0]) return ctx.invalid_type(FoundKind::UnitVariant, Expectation::words("newtype variant"));
      if (name == kKinds[1]) return ctx.invalid_type(FoundKind::UnitVariant, Expectation::words("struct variant"));
      return ctx.unknown_variant(name, kKinds);
    }
    case ElementType::OBJECT: break;
    default: return ctx.invalid_type(e, Expectation::words("string or map"));
  }
  json::Object obj = e.get_object().value_unsafe();
  std::optional<std::size_t> kind;
  Element content;
  std::size_t keys = 0;
  std::string_view first_key;
  for (auto kv : obj) {
    if (keys++ == 0) first_key = kv.key;
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
      if (kv.key != kKinds[i]) continue;
      // A second kind key, as in {"text":1,"avatarStack":2}, fails here; other keys are only
      // counted.
      if (kind) return ctx.invalid_value(FoundKind::Map, kSingleKey);
      kind = i;
      content = kv.value;
    }
  }
  if (!kind) {
    // With no kind key, a one-key map names an unknown variant by that key; maps of other sizes
    // fail as not single-key.
    if (keys == 1) return ctx.unknown_variant(first_key, kKinds);
    return ctx.invalid_value(FoundKind::Map, kSingleKey);
  }
  if (*kind == 0) return AttributedFirstCodec::decode(content, out.value.emplace<0>(), ctx);
  return RecordCodec<AvatarStack>::decode(content, out.value.emplace<1>(), ctx);
}

std::expected<ErrorResponse, DecodeError> decode_error_response(std::string_view body) {
  // The error reply keeps its own texts, so it may leave its document behind.
  auto reply = decode_text<ErrorResponse>(body);
  if (!reply) return std::unexpected(std::move(reply).error());
  return ErrorResponse(std::move(*reply));
}

}  // namespace quarnet::response
