// The channel query and the channel reply's mapping.

#include <string_view>

#include "quarnet/src/client/list_mapper.h"
#include "quarnet/src/client/map_readers.h"
#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/query_support.h"
#include "quarnet/src/client/response/channel.h"

namespace quarnet {
namespace {

namespace r = response;

// Compared with the end of each tab's command URL in `uploads_list`. A tab whose address ends this
// way is chosen even when another tab with content comes before it.
constexpr std::string_view kVideosTabSuffix = "/videos";

// Picks out the metadata part that carries the subscriber count in the page-header layout. Both
// the plural and the singular ending match, so "1 subscriber" and "2.4M subscribers" are both
// handed to `parse_count`.
bool is_subscribers_text(std::string_view s) noexcept {
  return s.ends_with(" subscribers") || s.ends_with(" subscriber");
}

// What the header of whichever layout came says about the channel.
struct HeaderFacts {
  std::optional<std::string> handle;
  std::optional<std::uint64_t> subscriber_count;
  std::vector<Thumbnail> avatar;
  std::vector<Thumbnail> banner;
  Verification verification = Verification::None;
};

// Chooses the layout from the variant's alternative: the classic renderer first, then the
// carousel, otherwise the page-header view model. Any fact a layout does not carry keeps its
// default: no handle, no count, empty pictures and `Verification::None`. Only the page-header
// layout can supply a handle.
HeaderFacts read_header(const r::channel::Header& header) {
  HeaderFacts f;
  if (const auto* c4 = std::get_if<r::channel::HeaderRenderer>(&header.value)) {
    if (c4->subscriber_count_text) f.subscriber_count = parse_count(*c4->subscriber_count_text);
    f.avatar = to_thumbnails(c4->avatar);
    f.banner = to_thumbnails(c4->banner);
    f.verification = verification_from_badges(c4->badges);
  } else if (const auto* carousel = std::get_if<r::ContentsRenderer<r::channel::CarouselHeaderRendererItem>>(&header.value)) {
    // Only the first topic-details item is read, because the loop breaks after it. The carousel
    // layout gives no banner and no verification.
    for (const auto& item : carousel->contents) {
      const auto* topic = std::get_if<r::channel::TopicChannelDetailsRenderer>(&item.value);
      if (topic == nullptr) continue;
      if (topic->subscriber_count_text) f.subscriber_count = parse_count(*topic->subscriber_count_text);
      f.avatar = to_thumbnails(topic->avatar);
      break;
    }
  } else {
    // Reached when neither of the first two layouts matched. `std::get` throws
    // `std::bad_variant_access` if the header holds any other alternative.
    const auto& inner = std::get<r::channel::PageHeader>(header.value).content.page_header_view_model;
    f.avatar = to_thumbnails(inner.image.decorated_avatar_view_model.avatar.avatar_view_model.image);
    f.banner = to_thumbnails(inner.banner.image_banner_view_model.image);
    // Verification is read only from the title's first attachment run. A missing title or an empty
    // run list leaves it at None.
    if (inner.title && !inner.title->dynamic_text_view_model.text.attachment_runs.empty())
      f.verification = verification_from_attachment(inner.title->dynamic_text_view_model.text.attachment_runs.front());
    // Scans every part of every row; parts that are not text are skipped. The first text starting
    // with "@" becomes the handle, and the first text with a subscriber ending becomes the count.
    // For example, the parts "@name" and "1.2K subscribers" fill both, and later matches are
    // ignored.
    for (const auto& row : inner.metadata.content_metadata_view_model.metadata_rows) {
      for (const auto& part : row.metadata_parts) {
        const auto* text = std::get_if<TextComponent>(&part.value);
        if (text == nullptr) continue;
        if (!f.handle && text->text.starts_with("@")) f.handle = text->text;
        if (!f.subscriber_count && is_subscribers_text(text->text)) f.subscriber_count = parse_count(text->text);
      }
    }
  }
  return f;
}

// The last segment of the vanity address, when it is a handle.
std::optional<std::string> handle_from_vanity(const std::optional<r::DocText>& url) {
  // Takes the text after the last slash, or the whole text when there is no slash. An address
  // ending in "/@name" gives "@name", one ending in "/c/Name" gives nothing, and a missing address
  // gives nothing.
  if (!url) return std::nullopt;
  const std::size_t slash = url->rfind('/');
  std::string_view last = slash == std::string::npos ? std::string_view(*url) : std::string_view(*url).substr(slash + 1);
  if (!last.starts_with("@")) return std::nullopt;
  return std::string(last);
}

// Prefers the tab's rich grid over its section list. A tab with no content, or with neither list,
// gives null, and `uploads_list` skips it.
r::YouTubeListRenderer* tab_list(r::TabRenderer& tab) {
  if (!tab.content) return nullptr;
  if (tab.content->rich_grid_renderer) return &*tab.content->rich_grid_renderer;
  if (tab.content->section_list_renderer) return &*tab.content->section_list_renderer;
  return nullptr;
}

// The videos tab when it came with content, else the tab that did (the selected one).
r::YouTubeListRenderer* uploads_list(std::vector<r::TabRendererWrap>& tabs) {
  r::YouTubeListRenderer* first = nullptr;
  for (auto& wrap : tabs) {
    auto& tab = wrap.tab_renderer;
    r::YouTubeListRenderer* list = tab_list(tab);
    if (list == nullptr) continue;
    // The videos tab is returned as soon as it is found. Otherwise the first tab that has a list
    // is remembered: with tabs [Home with a list, Videos without one], the Home list is returned.
    if (tab.endpoint && tab.endpoint->command_metadata.web_command_metadata.url.ends_with(kVideosTabSuffix)) return list;
    if (first == nullptr) first = list;
  }
  return first;
}

}  // namespace

// Fails only when the reply has no channel metadata. In that case the error carries the first
// alert's text, or `kNoChannelMetadata` when there are no alerts. Otherwise fields are moved out
// of the reply in order: metadata, tags, header facts, the handle fallback, uploads, then visitor
// data.
std::expected<Mapped<Channel>, Error> map_response(r::Channel&& reply, const MapContext& ctx) {
  if (!reply.metadata) return std::unexpected(Error::extraction(first_alert_or(reply.alerts, kNoChannelMetadata)));
  Mapped<Channel> out;
  out.warnings = r::warnings_of(reply);
  Channel& c = out.value;
  auto& meta = reply.metadata->channel_metadata_renderer;
  c.id = std::move(meta.external_id);
  c.name = std::move(meta.title);
  c.description = std::move(meta.description);
  if (reply.microformat) {
    const auto& tags = reply.microformat->microformat_data_renderer.tags;
    c.tags.assign(tags.begin(), tags.end());
  }
  if (reply.header) {
    HeaderFacts f = read_header(*reply.header);
    c.handle = std::move(f.handle);
    c.subscriber_count = f.subscriber_count;
    c.avatar = std::move(f.avatar);
    c.banner = std::move(f.banner);
    c.verification = f.verification;
  }
  // The header's handle wins. The vanity address is consulted only when the header gave none or
  // there was no header.
  if (!c.handle) c.handle = handle_from_vanity(meta.vanity_channel_url);

  // Uploads are mapped after the header so that the id, name and avatar are already set when the
  // loop below copies them into each video lacking a channel. A reply without contents leaves the
  // list empty.
  if (reply.contents) {
    if (auto* list = uploads_list(reply.contents->two_column_browse_results_renderer.contents))
      c.content = YouTubeListMapper::videos(std::move(list->contents));
  }
  // Channel pages name no channel beside each upload: the page's own is theirs.
  for (auto& v : c.content.items)
    if (!v.channel) v.channel = VideoItemChannel{c.id, c.name, c.avatar};
  // Prefers the visitor data from the reply's own context and falls back to the mapping context's
  // value.
  c.content.visitor_data = reply.response_context.visitor_data.value_or(ctx.visitor_data);
  return out;
}

// Runs inside a span tagged with the channel id. The request is a desktop browse for the Videos
// tab with the optional browse argument left empty. `decode_channel` parses the reply and
// `map_response` maps it.
QueryResult<Channel> QuarnetQuery::channel_videos(std::string_view channel_id) const {
  const QuarnetQuery q = in_span(query_span("channel_videos", {{"channel_id", channel_id}}));
  return execute_request_ctx<Channel>(
      q, desktop_request("channel_videos", channel_id, "browse", channel_browse_body(channel_id, ChannelTab::Videos, std::nullopt)),
      r::decode_channel, [](r::Channel&& reply, const MapContext& ctx) { return map_response(std::move(reply), ctx); });
}

}  // namespace quarnet
