#pragma once
// The catalogue client's rich text: a list of components, each a piece of text with an
// optional link and its style, built from the reply's runs and attributed text while the
// reply decodes; and its plain-text renderings.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/src/client/response/endpoint.h"
#include "quarnet/src/client/response/text.h"

namespace quarnet {

struct TextComponent {
  std::string text;
  std::optional<response::NavigationEndpoint> link;  // where the component links, if it does
  bool bold = false;
  bool italic = false;
  bool strikethrough = false;

  bool operator==(const TextComponent&) const = default;
  std::string debug() const;
};

using TextComponents = std::vector<TextComponent>;

// A channel's verification mark, as inline attachment images show it.
enum class Verification : std::uint8_t { None, Verified, Artist };
std::string_view verification_name(Verification v) noexcept;

// A span of attributed text that is bold, italic or struck through (UTF-16 positions).
struct StyleSpan {
  std::size_t start = 0;
  std::size_t length = 0;
  bool bold = false;
  bool italic = false;
  bool strikethrough = false;
};

// Rich text with its renderings.
struct RichText {
  TextComponents components;

  // The component texts joined with nothing between them.
  std::string to_plaintext() const;
  // The same, with every link rendered by its address resolved against `web_address` (the
  // site's address: https scheme, www host, no trailing slash): outside links by their
  // target (unwrapping the site's redirect), videos, time stamps, pages, mentions and
  // playlists by their address on the site. A link that leads to no page keeps its text.
  // An address that is not valid UTF-8 or holds a control character is never shown: the
  // component's text stands instead. Never fails.
  std::string to_plaintext_yt_host(std::string_view web_address) const;
  bool operator==(const RichText&) const = default;
};

// The address a link leads to, resolved against `web_address`; none for links that lead to
// no page (creating a playlist).
std::optional<std::string> endpoint_address(const response::NavigationEndpoint& link, std::string_view web_address);

// A copy of `s` with every U+00A0 no-break space as a plain space.
std::string replace_nbsp_with_space(std::string_view s);

// The style along a text, for positions asked in increasing order: each span's start and end
// is passed once, so a walk over the whole text costs the text plus the spans (not their
// product).
class StyleCursor {
 public:
  struct Style {
    bool bold = false;
    bool italic = false;
    bool strikethrough = false;
    bool operator==(const Style&) const = default;
  };

  explicit StyleCursor(std::span<const StyleSpan> spans);
  bool empty() const noexcept { return events_.empty(); }
  // The style at `position`, which is at least every position asked before.
  Style at(std::size_t position) noexcept;
  // The first position past those asked where the style may change (the largest position
  // when none is left): below it, `at` answers what it answered last.
  std::size_t next_change() const noexcept {
    return next_ < events_.size() ? events_[next_].position : std::numeric_limits<std::size_t>::max();
  }

 private:
  struct Event {
    std::size_t position;
    std::int8_t bold, italic, strikethrough;  // +1 where a span starts, -1 where it ends
  };
  std::vector<Event> events_;
  std::size_t next_ = 0;
  int bold_ = 0, italic_ = 0, strikethrough_ = 0;
};

// One component for the text of a command run: its link and the style at its position.
TextComponent map_text_component(std::string text, std::optional<response::NavigationEndpoint> link,
                                 StyleCursor& styles, std::size_t position);

// Appends the components of plain (unlinked) text that starts at UTF-16 `position`: one per
// stretch of equal style. Empty text appends nothing.
void process_txt_before(TextComponents& out, std::string_view text, std::size_t position, StyleCursor& styles);

// One run as one component: its text, its link and its styles.
TextComponent component_from_run(response::RichTextRun run);
TextComponents components_from_runs(response::RichTextInternal runs);

// The verification mark an attachment run shows (its first image source decides).
Verification verification_from_attachment(const response::AttachmentRun& run);

struct AttributedComponents {
  TextComponents components;
  Verification verification = Verification::None;
};
// Attributed text as components: unlinked stretches and one component per command run, in
// position order, styled by the bold, italic and struck-through style runs; plus the
// verification mark of its first attachment run.
AttributedComponents components_from_attributed(const response::AttributedText& text);
// The same from a text that is used up: its links are moved into the components, and no more
// than the first `limit` components are made.
AttributedComponents components_from_attributed(response::AttributedText&& text,
                                                std::size_t limit = std::numeric_limits<std::size_t>::max());

std::string join_component_texts(const TextComponents& components);

}  // namespace quarnet
