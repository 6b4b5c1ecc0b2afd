/*
 * Turns reply text into components, each a piece of text with an optional link and a style, and
 * renders them as plain text. For attributed text, a Cursor walks the UTF-8 content counting
 * UTF-16 code units, so that command-run and style-run positions, which are in UTF-16 units, map
 * onto byte slices. A StyleCursor answers the style at each position. It must be asked in
 * increasing order, which holds because the Cursor only moves forward. Stretches between command
 * runs are split at style changes by process_txt_before, and each command run becomes one linked
 * component. endpoint_address turns a link into a site address, and to_plaintext_yt_host shows
 * that address in place of the link's text.
 */
#include "quarnet/src/client/response/rich_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "lib/text/debug.h"
#include "lib/text/utf8.h"

namespace quarnet {

namespace {

// Resolves against an empty host, so site links show only their path; a link with no address shows
// as Some with an empty quoted string.
std::string debug_link(const std::optional<response::NavigationEndpoint>& link) {
  if (!link) return "None";
  return "Some(" + text::debug_quote(endpoint_address(*link, "").value_or("")) + ")";
}

// Code points from U+10000 up take a surrogate pair in UTF-16: U+1F600 counts 2, U+00E9 counts 1.
std::size_t utf16_units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// Steps over the character at `byte` of `s` (a byte that starts none counts as one
// replacement character), counting its UTF-16 code units into `pos`. Most text is ASCII: one
// byte, one unit, no decoding.
inline void step_char(std::string_view s, std::size_t& byte, std::size_t& pos) noexcept {
  if (static_cast<unsigned char>(s[byte]) < 0x80) {
    ++byte;
    ++pos;
    return;
  }
  const auto d = text::decode_at(s, byte);
  byte += d ? d->length : 1;
  pos += utf16_units(d ? d->code_point : text::kReplacementChar);
}

// Walks a UTF-8 text while counting UTF-16 code units.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  std::size_t position() const noexcept { return pos_; }
  // The text from here up to the UTF-16 position `end` (characters whose position is below
  // it); stops at the end of the text.
  std::string_view take_until(std::size_t end) {
    const std::size_t from = byte_;
    while (byte_ < s_.size() && pos_ < end) {
      // Eight ASCII bytes at once, when all of them are wanted: one unit each.
      if (s_.size() - byte_ >= 8 && end - pos_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, s_.data() + byte_, sizeof word);
        // The mask tests the high bit of each byte, so byte order does not matter; one non-ASCII
        // byte sends this step to the per-character path. memcpy avoids an unaligned load.
        if ((word & 0x8080808080808080u) == 0) {
          byte_ += 8;
          pos_ += 8;
          continue;
        }
      }
      step_char(s_, byte_, pos_);
    }
    return s_.substr(from, byte_ - from);
  }
  // The rest of the text; the position is left behind (nothing is taken after the rest).
  std::string_view take_rest() {
    const std::size_t from = byte_;
    byte_ = s_.size();
    return s_.substr(from);
  }

 private:
  std::string_view s_;
  std::size_t byte_ = 0;
  std::size_t pos_ = 0;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' becomes a space and "%41" becomes 'A'; a '%' not followed by two hex digits, as in "%zz", is
// kept as it is. Decoded bytes may form any value, including NUL or invalid UTF-8.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The target of the site's outbound redirect ("/redirect?...&q=TARGET"), if `url` is one.
std::optional<std::string> redirect_target(std::string_view url, std::string_view web_address) {
  if (!web_address.empty() && url.starts_with(web_address)) url.remove_prefix(web_address.size());
  if (!url.starts_with("/redirect?")) return std::nullopt;
  std::string_view query = url.substr(std::string_view("/redirect?").size());
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.starts_with("q=")) {
      std::string target = percent_decode(pair.substr(2));
      if (target.starts_with("http://") || target.starts_with("https://")) return target;
      return std::nullopt;
    }
    // The last pair held no q.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string TextComponent::debug() const {
  return text::DebugStruct("TextComponent")
      .field("text", text)
      .raw_field("link", debug_link(link))
      .field("bold", bold)
      .field("italic", italic)
      .field("strikethrough", strikethrough)
      .finish();
}

std::string_view verification_name(Verification v) noexcept {
  switch (v) {
    case Verification::None: return "None";
    case Verification::Verified: return "Verified";
    case Verification::Artist: return "Artist";
  }
  // Reached only for values outside the listed enumerators.
  return "None";
}

// Links are checked as watch, browse, url, then watch_playlist. A watch of video "abc" in playlist
// "PL1" from 90 s gives host/watch?v=abc&list=PL1&t=90s; a start time of zero or less adds no t.
std::optional<std::string> endpoint_address(const response::NavigationEndpoint& link, std::string_view web_address) {
  const std::string host(web_address);
  if (const auto* w = link.watch()) {
    std::string out = host + "/watch?v=" + w->video_id;
    if (w->playlist_id) out += "&list=" + *w->playlist_id;
    if (w->start_time_seconds > 0) out += fmt::format("&t={}s", w->start_time_seconds);
    return out;
  }
  if (const auto* b = link.browse()) {
    if (b->page_type == response::PageType::Playlist) return host + "/playlist?list=" + b->browse_id;
    // A browse id starting with "UC" counts as a channel even without the Channel page type; the
    // Playlist page type is checked first.
    if (b->page_type == response::PageType::Channel || b->browse_id.starts_with("UC"))
      return host + "/channel/" + b->browse_id;
    return host + "/browse/" + b->browse_id;
  }
  if (const auto* u = link.url()) {
    // A redirect target is returned without the host; a path starting with '/' gets the host, and
    // anything else is returned verbatim.
    if (auto target = redirect_target(u->url, web_address)) return target;
    if (u->url.starts_with("/")) return host + u->url;
    return u->url;
  }
  if (const auto* p = link.watch_playlist()) return host + "/playlist?list=" + p->playlist_id;
  return std::nullopt;
}

std::string join_component_texts(const TextComponents& components) {
  std::size_t n = 0;
  for (const auto& c : components) n += c.text.size();
  std::string out;
  // Reserving the summed length lets the joins below fill the buffer without regrowing it.
  out.reserve(n);
  for (const auto& c : components) out += c.text;
  return out;
}

std::string RichText::to_plaintext() const { return join_component_texts(components); }

std::string RichText::to_plaintext_yt_host(std::string_view web_address) const {
  std::string out;
  for (const auto& c : components) {
    std::optional<std::string> address;
    // Components without a link, or whose link leads to no page, keep their text.
    if (c.link) address = endpoint_address(*c.link, web_address);
    // An address is shown only when it is valid UTF-8 without control characters; a
    // percent-decoded redirect target can be anything.
    out += address && text::is_clean_text(*address) ? *address : c.text;
  }
  return out;
}

// Each nonempty span becomes a +1 event at its start and a -1 event at its end. The end saturates
// at the largest size_t when start plus length would overflow. The sort is not stable, which does
// not matter because `at` applies every event at a position before answering.
StyleCursor::StyleCursor(std::span<const StyleSpan> spans) {
  events_.reserve(spans.size() * 2);
  for (const auto& sp : spans) {
    if (sp.length == 0) continue;
    // The bool casts give 0 or 1, so negating them gives the matching -1 or 0.
    const auto b = static_cast<std::int8_t>(sp.bold), i = static_cast<std::int8_t>(sp.italic),
               k = static_cast<std::int8_t>(sp.strikethrough);
    const std::size_t end = sp.length > std::numeric_limits<std::size_t>::max() - sp.start
                                ? std::numeric_limits<std::size_t>::max()
                                : sp.start + sp.length;
    events_.push_back({sp.start, b, i, k});
    events_.push_back({end, static_cast<std::int8_t>(-b), static_cast<std::int8_t>(-i), static_cast<std::int8_t>(-k)});
  }
  std::sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) { return a.position < b.position; });
}

// The counters count open spans, so a style holds while any span covering it is open. With bold
// spans [0,5) and [3,8), position 5 still has a count of 1 and is bold. A span's end is exclusive:
// its -1 applies at position == end. next_ never moves back, so a smaller position than before is
// answered with the later style.
StyleCursor::Style StyleCursor::at(std::size_t position) noexcept {
  for (; next_ < events_.size() && events_[next_].position <= position; ++next_) {
    bold_ += events_[next_].bold;
    italic_ += events_[next_].italic;
    strikethrough_ += events_[next_].strikethrough;
  }
  return Style{bold_ > 0, italic_ > 0, strikethrough_ > 0};
}

std::string replace_nbsp_with_space(std::string_view s) {
  // Most texts hold no no-break space: they are copied whole, and the others piece by piece
  // between the spaces.
  static constexpr std::string_view kNbsp = "\xC2\xA0";
  std::size_t at = s.find(kNbsp);
  if (at == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t from = 0;
  do {
    out.append(s.substr(from, at - from));
    out += ' ';
    // Skips both bytes of the no-break space.
    from = at + kNbsp.size();
    at = s.find(kNbsp, from);
  } while (at != std::string_view::npos);
  out.append(s.substr(from));
  return out;
}

TextComponent map_text_component(std::string text, std::optional<response::NavigationEndpoint> link,
                                 StyleCursor& styles, std::size_t position) {
  // Only the style at the run's start counts, so a style change inside a command run does not
  // split it.
  const StyleCursor::Style s = styles.at(position);
  return TextComponent{std::move(text), std::move(link), s.bold, s.italic, s.strikethrough};
}

void process_txt_before(TextComponents& out, std::string_view text, std::size_t position, StyleCursor& styles) {
  if (text.empty()) return;
  // With no style spans the whole text is one component with every style flag false.
  if (styles.empty()) {
    out.push_back(TextComponent{std::string(text), std::nullopt});
    return;
  }
  std::size_t piece_start = 0;
  // Always the style `styles` gave last: before its next change, every position has it.
  StyleCursor::Style piece_style = styles.at(position);
  std::size_t byte = 0;
  std::size_t pos = position;
  while (byte < text.size()) {
    // The style is looked up only once the walk reaches the next possible change, so most
    // characters cost one comparison. A lookup that yields the same style does not split. Text
    // "abcdef" at position 10 with a bold span [12,14) gives "ab" plain, "cd" bold and "ef" plain.
    if (pos >= styles.next_change()) {
      const StyleCursor::Style s = styles.at(pos);
      if (s != piece_style) {
        out.push_back(TextComponent{std::string(text.substr(piece_start, byte - piece_start)), std::nullopt,
                                    piece_style.bold, piece_style.italic, piece_style.strikethrough});
        piece_start = byte;
        piece_style = s;
      }
    }
    step_char(text, byte, pos);
  }
  out.push_back(TextComponent{std::string(text.substr(piece_start)), std::nullopt, piece_style.bold,
                              piece_style.italic, piece_style.strikethrough});
}

TextComponent component_from_run(response::RichTextRun run) {
  return TextComponent{std::move(run.text), std::move(run.navigation_endpoint), run.bold, run.italic,
                       run.strikethrough};
}

TextComponents components_from_runs(response::RichTextInternal runs) {
  TextComponents out;
  out.reserve(runs.runs.size());
  for (auto& r : runs.runs) out.push_back(component_from_run(std::move(r)));
  return out;
}

// Only the first image source is read; any icon other than the two listed gives None.
Verification verification_from_attachment(const response::AttachmentRun& run) {
  const auto& sources = run.element.type.image_type.image.sources;
  if (sources.empty()) return Verification::None;
  switch (sources.front().client_resource.image_name) {
    case response::IconName::CheckCircleFilled: return Verification::Verified;
    case response::IconName::MusicFilled: return Verification::Artist;
  }
  return Verification::None;
}

namespace {

// The components of attributed text, at most `limit` of them. `Text` is const for a text that
// stays as it is, whose links are copied; otherwise each link is moved out of its run.
template <class Text>
AttributedComponents attributed_components(Text& text, std::size_t limit) {
  constexpr bool kTake = !std::is_const_v<Text>;
  AttributedComponents out;
  // Only the first attachment run sets the mark.
  if (!text.attachment_runs.empty()) out.verification = verification_from_attachment(text.attachment_runs.front());

  std::vector<StyleSpan> spans;
  for (const auto& r : text.style_runs) {
    const StyleSpan s{r.start_index, r.length, r.weight_label == response::WeightLabel::Medium, r.italic,
                      r.strikethrough == response::Strikethrough::Single};
    // Bold means the Medium weight label. Spans carrying no style are dropped, so the StyleCursor
    // sees only spans that style something.
    if (s.bold || s.italic || s.strikethrough) spans.push_back(s);
  }

  using Run = std::conditional_t<kTake, response::CommandRun, const response::CommandRun>;
  const auto by_start = [](const auto& a, const auto& b) { return a.start_index < b.start_index; };
  // Runs are visited in position order (equal positions in their own order). They nearly
  // always arrive in it, and are then visited where they lie.
  std::vector<Run*> sorted;
  const bool in_order = std::is_sorted(text.command_runs.begin(), text.command_runs.end(), by_start);
  if (!in_order) {
    sorted.reserve(text.command_runs.size());
    for (auto& r : text.command_runs) sorted.push_back(&r);
    // The stable sort keeps runs with equal starts in their given order; when the runs are already
    // in order, no pointer list is built.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Run* a, const Run* b) { return by_start(*a, *b); });
  }
  const std::size_t run_count = text.command_runs.size();

  StyleCursor styles(spans);
  Cursor cur(text.content);
  // Room for a stretch before each run, the run, and the rest: more only where styles change.
  out.components.reserve(std::min(limit, 2 * run_count + 1));
  for (std::size_t i = 0; i < run_count && out.components.size() < limit; ++i) {
    Run* r = in_order ? &text.command_runs[i] : sorted[i];
    // A gap before the run becomes unlinked text. A run starting before the cursor, because it
    // overlaps an earlier run, is clipped to begin at the cursor.
    if (r->start_index > cur.position()) {
      const std::size_t before_pos = cur.position();
      process_txt_before(out.components, cur.take_until(r->start_index), before_pos, styles);
      if (out.components.size() >= limit) break;
    }
    const std::size_t run_pos = cur.position();
    // The run's end saturates like a span's end.
    const std::size_t end = r->length > std::numeric_limits<std::size_t>::max() - r->start_index
                                ? std::numeric_limits<std::size_t>::max()
                                : r->start_index + r->length;
    const std::string_view piece = cur.take_until(end);
    // A run lying wholly inside text already taken adds nothing, and its link is neither moved nor
    // copied.
    if (piece.empty()) continue;
    std::optional<response::NavigationEndpoint> link;
    // The rvalue overload moves each link out of its run; the const overload copies it.
    if constexpr (kTake) link.emplace(std::move(r->on_tap.innertube_command));
    else link.emplace(r->on_tap.innertube_command);
    // No-break spaces are replaced only in run text, not in the unlinked stretches.
    out.components.push_back(map_text_component(replace_nbsp_with_space(piece), std::move(link), styles, run_pos));
  }
  // process_txt_before can append several components, so the count may pass `limit` here or inside
  // the loop; the erase below trims it back to `limit`.
  if (out.components.size() < limit) {
    const std::size_t rest_pos = cur.position();
    process_txt_before(out.components, cur.take_rest(), rest_pos, styles);
  }
  if (out.components.size() > limit)
    out.components.erase(out.components.begin() + static_cast<std::ptrdiff_t>(limit), out.components.end());
  return out;
}

}  // namespace

AttributedComponents components_from_attributed(const response::AttributedText& text) {
  // The largest size_t acts as no limit.
  return attributed_components(text, std::numeric_limits<std::size_t>::max());
}

AttributedComponents components_from_attributed(response::AttributedText&& text, std::size_t limit) {
  return attributed_components(text, limit);
}

}  // namespace quarnet
