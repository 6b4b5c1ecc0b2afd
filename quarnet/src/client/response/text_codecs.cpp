#include "quarnet/src/client/response/text_codecs.h"

namespace quarnet::response {

namespace {
constexpr Expectation kAtLeastOne = Expectation::words("at least 1");

// A text made while decoding, kept in the decode's arena for the records to view.
bool keep_made_text(std::string_view text, DocText& out, Ctx& ctx) {
  if (ctx.arena == nullptr) return ctx.custom("no arena to keep a joined text in");
  if (!ctx.charge(text.size())) return false;
  out = ctx.arena->keep(text);
  return true;
}
}  // namespace

bool JoinedTextsCodec::decode(Element e, DocText& out, Ctx& ctx) {
  json::Array arr;
  if (!expect_array(e, arr, ctx)) return false;
  // Most lists hold one run: its text is the joined text, with nothing to copy.
  DocText first;
  std::string joined;
  std::size_t count = 0;
  for (Element v : arr) {
    DocText piece;
    if (!PlainTextCodec::decode(v, piece, ctx)) return false;
    if (count == 0) {
      first = piece;
    } else {
      if (count == 1) joined.assign(first);
      joined += piece;
    }
    ++count;
  }
  if (count <= 1) {
    out = first;
    return true;
  }
  return keep_made_text(joined, out, ctx);
}

bool PlainTextCodec::decode(Element e, DocText& out, Ctx& ctx) {
  // The three shapes in their order; the first that decodes wins. The two object shapes are
  // read in one pass over the keys: the simple shape is one string under exactly one of its
  // keys, the runs shape one "runs" list; other keys are skipped by both.
  if (e.type() == ElementType::OBJECT) {
    std::size_t simple_keys = 0, runs_keys = 0;
    Element simple, runs;
    const json::Object obj = e.get_object().value_unsafe();
    for (auto kv : obj) {
      const std::string_view k = kv.key;
      if (k == "text" || k == "simpleText" || k == "content") {
        ++simple_keys;
        simple = kv.value;
      } else if (k == "runs") {
        ++runs_keys;
        runs = kv.value;
      }
    }
    if (simple_keys == 1 && simple.type() == ElementType::STRING) {
      out = simple.get_string().value_unsafe();
      return true;
    }
    if (runs_keys == 1 && JoinedTextsCodec::decode(runs, out, ctx)) return true;
  } else if (e.type() == ElementType::STRING) {
    out = e.get_string().value_unsafe();
    return true;
  }
  return ctx.no_variant_matched(kName);
}

bool text_as_plain_text(Element e, std::optional<DocText>& out, Ctx& ctx) {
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
  if (runs.runs.empty()) return ctx.invalid_length(0, kAtLeastOne);
  out = component_from_run(std::move(runs.runs.front()));
  return true;
}

bool AttributedComponentsCodec::decode(Element e, TextComponents& out, Ctx& ctx) {
  AttributedText text;
  if (!decode_record_entry(e, text, ctx)) return false;
  out = components_from_attributed(std::move(text)).components;
  return true;
}

bool AttributedPlainCodec::decode(Element e, DocText& out, Ctx& ctx) {
  AttributedText text;
  if (!decode_record_entry(e, text, ctx)) return false;
  // Without command runs the components are the content cut at style changes: joined, that
  // is the content itself.
  if (text.command_runs.empty()) {
    out = text.content;
    return true;
  }
  return keep_made_text(join_component_texts(components_from_attributed(std::move(text)).components), out, ctx);
}

bool AttributedFirstCodec::decode(Element e, TextComponent& out, Ctx& ctx) {
  AttributedText text;
  if (!decode_record_entry(e, text, ctx)) return false;
  auto comps = components_from_attributed(std::move(text), 1).components;
  if (comps.empty()) return ctx.invalid_length(0, kAtLeastOne);
  out = std::move(comps.front());
  return true;
}

}  // namespace quarnet::response
