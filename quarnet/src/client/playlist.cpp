// The playlist query and the playlist reply's mapping.

#include <string_view>

#include "quarnet/src/client/list_mapper.h"
#include "quarnet/src/client/map_readers.h"
#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/query_support.h"
#include "quarnet/src/client/response/playlist.h"

namespace quarnet {
namespace {

namespace r = response;

// Browse ids of playlists are this prefix followed by the id exactly as given, so "PLxyz" is
// browsed as "VLPLxyz".
constexpr std::string_view kPlaylistBrowsePrefix = "VL";
constexpr std::string_view kOwnerPrefix = "by ";

// The owner as the avatar stack names it ("by X", linked to X's channel).
ChannelTag owner_from_stack(const TextComponent& text) {
  ChannelTag tag = channel_from_component(text);
  // Only a leading "by " is removed: "by X" becomes "X", while "X" or "Made by X" stay as they
  // are.
  if (std::string_view(tag.name).starts_with(kOwnerPrefix)) tag.name.erase(0, kOwnerPrefix.size());
  return tag;
}

// The owner in the classic header: the first linked run, else the first run.
std::optional<ChannelTag> owner_from_runs(const TextComponents& runs) {
  // A run that links to a channel page wins even when it is not first. With no such run the first
  // run is used, and with no runs there is no owner.
  for (const auto& c : runs)
    if (c.link && is_channel_link(*c.link)) return channel_from_component(c);
  if (runs.empty()) return std::nullopt;
  return channel_from_component(runs.front());
}

void read_classic_header(const r::playlist::HeaderRenderer& h, Playlist& p) {
  p.id = h.playlist_id;
  p.name = h.title;
  p.description = h.description_text;
  p.video_count = parse_count(h.num_videos_text);
  if (h.owner_text) p.channel = owner_from_runs(*h.owner_text);
  // The banner's hero thumbnail is only a first choice; a non-empty sidebar cover read later
  // replaces it.
  if (h.playlist_header_banner) p.thumbnail = to_thumbnails(h.playlist_header_banner->hero_playlist_thumbnail_renderer.thumbnail);
}

// This header form carries no playlist id, so map_response falls back to the requested id.
void read_page_header(const r::playlist::PageHeaderRendererInner& h, Playlist& p) {
  p.name = h.title.dynamic_text_view_model.text;
  p.description = h.description.description_preview_view_model.description;
  for (const auto& row : h.metadata.content_metadata_view_model.metadata_rows) {
    for (const auto& part : row.metadata_parts) {
      // Only the first avatar stack names the owner, and only the first text that reads as a video
      // count sets the count; later matches are ignored.
      if (const auto* stack = std::get_if<r::AvatarStack>(&part.value)) {
        if (!p.channel) p.channel = owner_from_stack(stack->avatar_stack_view_model.text);
      } else if (const auto& text = std::get<TextComponent>(part.value).text; !p.video_count && is_video_count_text(text)) {
        p.video_count = parse_count(text);
      }
    }
  }
  p.thumbnail = to_thumbnails(h.hero_image.content_preview_image_view_model.image);
}

}  // namespace

// Gathers the video lists, checks that a playlist was found, reads whichever header form came,
// fills the gaps from the sidebar, then copies the count and visitor data into the page.
std::expected<Mapped<Playlist>, Error> map_response(r::Playlist&& reply, const MapContext& ctx) {
  Mapped<Playlist> out;
  out.warnings = r::warnings_of(reply);  // before the lists are taken apart
  Playlist& p = out.value;
  if (reply.contents) {
    for (auto& tab : reply.contents->two_column_browse_results_renderer.contents)
      for (auto& section : tab.tab_renderer.content.section_list_renderer.contents)
        for (auto& list : section.item_section_renderer.contents) {
          // The videos of every list are appended into one page. When several lists carry a
          // continuation token, the last one seen is kept.
          Paginator<VideoItem> page = YouTubeListMapper::videos(std::move(list.playlist_video_list_renderer.contents));
          for (auto& v : page.items) p.videos.items.push_back(std::move(v));
          if (page.ctoken) p.videos.ctoken = std::move(page.ctoken);
        }
  }
  // A reply with videos but no header still maps. Only a reply with neither fails, carrying the
  // first alert's text or the fixed message.
  if (!reply.header && p.videos.items.empty())
    return std::unexpected(Error::extraction(first_alert_or(reply.alerts, kNoPlaylistHeader)));

  if (reply.header) {
    if (const auto* classic = std::get_if<r::playlist::HeaderRenderer>(&reply.header->value))
      read_classic_header(*classic, p);
    else
      read_page_header(std::get<r::playlist::PageHeader>(reply.header->value).content.page_header_view_model, p);
  }
  // For example, a page-header reply for "PLxyz" leaves the id empty, and it becomes "PLxyz" here.
  if (p.id.empty()) p.id = ctx.id;

  const r::SidebarPrimaryInfoRenderer* sidebar = nullptr;
  if (reply.sidebar && !reply.sidebar->playlist_sidebar_renderer.contents.empty())
    sidebar = &reply.sidebar->playlist_sidebar_renderer.contents.front().playlist_sidebar_primary_info_renderer;
  if (sidebar != nullptr) {
    // The sidebar only fills gaps: its first stat gives the count when the header gave none, and
    // its description is used only when none was read. Its cover, when non-empty, always wins.
    if (!p.video_count && !sidebar->stats.empty()) p.video_count = parse_count(sidebar->stats.front());
    auto cover = to_thumbnails(sidebar->thumbnail_renderer.playlist_video_thumbnail_renderer.thumbnail);
    if (!cover.empty()) p.thumbnail = std::move(cover);
    if (!p.description && sidebar->description) p.description = join_component_texts(*sidebar->description);
  }
  // The page's total is the playlist's count, and its continuation goes with the reply's visitor
  // data, else the one this request used.
  p.videos.count = p.video_count;
  p.videos.visitor_data = reply.response_context.visitor_data.value_or(ctx.visitor_data);
  return out;
}

// Runs in a span that names the id, sends a Desktop browse request, and hands the decoded reply to
// map_response with the request's context.
QueryResult<Playlist> QuarnetQuery::playlist(std::string_view playlist_id) const {
  const QuarnetQuery q = in_span(query_span("playlist", {{"playlist_id", playlist_id}}));
  const std::string browse_id = std::string(kPlaylistBrowsePrefix) + std::string(playlist_id);
  return execute_request_ctx<Playlist>(
      q, desktop_request("playlist", playlist_id, "browse", browse_body(browse_id)), r::decode_playlist,
      [](r::Playlist&& reply, const MapContext& ctx) { return map_response(std::move(reply), ctx); });
}

}  // namespace quarnet
