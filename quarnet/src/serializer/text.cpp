/*
 * Decoders that turn the reply's JSON text shapes into plain strings or text components. Each
 * decoder returns false once ctx has recorded the failure. PlainTextCodec accepts the simple-text
 * record, the runs record or a bare string. The attributed decoders build components from the
 * content and its runs, then keep all of them, their joined text or only the first.
 */
#include "quarnet/src/serializer/text.h"

namespace quarnet::response {

namespace {
constexpr Expectation kAtLeastOne = Expectation::words("at least 1");
}

// Appends to what `out` already holds, with no separator: ["a","b"] gives "ab". If any element
// fails, the whole array fails. `piece` is reused so each element doesn't allocate a new buffer.
bool JoinedTextsCodec::decode(Element e, std::string& out, Ctx& ctx) {
  json::Array arr;
  if (!expect_array(e, arr, ctx)) return false;
  std::string piece;
  for (Element v : arr) {
    piece.clear();
    if (!PlainTextCodec::decode(v, piece, ctx)) return false;
    out += piece;
  }
  return true;
}

bool PlainTextCodec::decode(Element e, std::string& out, Ctx& ctx) {
  // The three shapes in their order; the first that decodes wins.
  if (e.type() == ElementType::OBJECT) {
    TextSimpleShape simple;
    if (decode_record_entry(e, simple, ctx)) {
      out = std::move(simple.text);
      return true;
    }
    TextRunsShape runs;
    if (decode_record_entry(e, runs, ctx)) {
      out = std::move(runs.joined);
      return true;
    }
  } else if (e.type() == ElementType::STRING) {
    // The type was checked just above, so the unchecked read can't fail here.
    out.assign(e.get_string().value_unsafe());
    return true;
  }
  // Reached when an object fits neither record, or when the element is neither an object nor a
  // string.
  return ctx.no_variant_matched(kName);
}

bool text_as_plain_text(Element e, std::optional<std::string>& out, Ctx& ctx) {
  return OptCodec<PlainTextCodec>::decode(e, out, ctx);
}

bool RichComponentsCodec::decode(Element e, TextComponents& out, Ctx& ctx) {
  RichTextInternal runs;
  if (!decode_record_entry(e, runs, ctx)) return false;
  out = components_from_runs(std::move(runs));
  return true;
}

bool RichFirstCodec::decode(Element e, TextComponent& out, Ctx& ctx) {
  RichTextInternal runs;
  if (!decode_record_entry(e, runs, ctx)) return false;
  // An empty run list has no first component, so it is reported as length 0 against "at least 1".
  if (runs.runs.empty()) return ctx.invalid_length(0, kAtLeastOne);
  out = component_from_run(std::move(runs.runs.front()));
  return true;
}

bool AttributedComponentsCodec::decode(Element e, TextComponents& out, Ctx& ctx) {
  AttributedText text;
  if (!decode_record_entry(e, text, ctx)) return false;
  out = components_from_attributed(text).components;
  return true;
}

bool AttributedPlainCodec::decode(Element e, std::string& out, Ctx& ctx) {
  AttributedText text;
  if (!decode_record_entry(e, text, ctx)) return false;
  // Without command runs the components are the content cut at style changes: joined, that
  // is the content itself.
  if (text.command_runs.empty()) {
    out = std::move(text.content);
    return true;
  }
  // With command runs present, the content is split into components and their texts are joined
  // again.
  out = join_component_texts(components_from_attributed(text).components);
  return true;
}

bool AttributedFirstCodec::decode(Element e, TextComponent& out, Ctx& ctx) {
  AttributedText text;
  if (!decode_record_entry(e, text, ctx)) return false;
  auto comps = components_from_attributed(text).components;
  if (comps.empty()) return ctx.invalid_length(0, kAtLeastOne);
  out = std::move(comps.front());
  return true;
}

}  // namespace quarnet::response
