#pragma once
// The text codecs: they read the reply's text shapes into the strings and rich text the
// records store.
//
// `Text` is an untagged set of three shapes, tried in this order: an object with "text"
// (also spelled "simpleText" or "content"); an object with "runs", each run itself a `Text`;
// a bare string. Its plain text is the string, or the run strings joined with nothing
// between them.

#include <optional>
#include <string>

#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/text.h"

namespace quarnet::response {

struct PlainTextCodec;

// The plain text of a "runs" list: each run read as `Text` and appended. One run is its own
// text; several are joined into the decode's arena.
struct JoinedTextsCodec {
  using Stored = DocText;
  static bool decode(Element e, DocText& out, Ctx& ctx);
};

// A `Text` stored as its plain text.
struct PlainTextCodec {
  using Stored = DocText;
  static constexpr std::string_view kName = "Text";
  static bool decode(Element e, DocText& out, Ctx& ctx);
};

// The optional-text conversion behind the text fields: a `Text` as its plain text; null
// gives none (an absent key is the record's business). The `Text` error is returned as is.
bool text_as_plain_text(Element e, std::optional<DocText>& out, Ctx& ctx);

struct OptPlainTextCodec {
  using Stored = std::optional<DocText>;
  static bool decode(Element e, Stored& out, Ctx& ctx) { return text_as_plain_text(e, out, ctx); }
};

// A `Text` value on its own (for reading a whole document or list as text).
struct Text {
  DocText value;
  static bool decode(Element e, Text& out, Ctx& ctx) { return PlainTextCodec::decode(e, out.value, ctx); }
  bool operator==(const Text&) const = default;
};

// Runs (`RichTextInternal`) as every run's component, in order.
struct RichComponentsCodec {
  using Stored = TextComponents;
  static bool decode(Element e, TextComponents& out, Ctx& ctx);
};

// Runs (`RichTextInternal`) as the first run's component; no run is an invalid length
// ("at least 1").
struct RichFirstCodec {
  using Stored = TextComponent;
  static bool decode(Element e, TextComponent& out, Ctx& ctx);
};

// Attributed text as its components.
struct AttributedComponentsCodec {
  using Stored = TextComponents;
  static bool decode(Element e, TextComponents& out, Ctx& ctx);
};

// Attributed text as one plain string: its component texts joined (into the decode's arena
// when they are not the content itself).
struct AttributedPlainCodec {
  using Stored = DocText;
  static bool decode(Element e, DocText& out, Ctx& ctx);
};

// Attributed text as its first component; none is an invalid length ("at least 1").
struct AttributedFirstCodec {
  using Stored = TextComponent;
  static bool decode(Element e, TextComponent& out, Ctx& ctx);
};

}  // namespace quarnet::response
