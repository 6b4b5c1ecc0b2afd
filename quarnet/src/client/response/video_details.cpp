/*
 * Holds the single explicit instantiation of decode_text for each record the header declares
 * extern, plus the helpers of the watch reply. ItemSection picks its variant by the internal tag.
 * Two accessors walk the optional chain down to the lists, and warnings_of gathers list warnings
 * in a fixed order.
 */
#include "quarnet/src/client/response/video_details.h"

namespace quarnet::response {

template std::expected<Decoded<VideoDetails>, DecodeError> decode_text<VideoDetails>(json::Input);
template std::expected<Decoded<VideoResultsItem>, DecodeError> decode_text<VideoResultsItem>(json::Input);
template std::expected<Decoded<EngagementPanel>, DecodeError> decode_text<EngagementPanel>(json::Input);

bool ItemSection::decode(Element e, ItemSection& out, Ctx& ctx) {
  return decode_internally_tagged<ItemSection>(e, out.value, ctx);
}

const LenientList<VideoResultsItem>* VideoDetails::primary_results() const noexcept {
  if (!contents) return nullptr;
  return &contents->two_column_watch_next_results.results.results.contents;
}

const LenientList<YouTubeListItem>* VideoDetails::related_items() const noexcept {
  if (!contents) return nullptr;
  const auto& secondary = contents->two_column_watch_next_results.secondary_results;
  // If either level is missing the result is null; a list that is present but empty still gives a
  // pointer.
  if (!secondary || !secondary->secondary_results.results) return nullptr;
  return &*secondary->secondary_results.results;
}

std::expected<Decoded<VideoDetails>, DecodeError> decode_video_details(json::Input body) {
  return response::decode_text<VideoDetails>(body);
}

std::vector<std::string> warnings_of(const VideoDetails& reply) {
  std::vector<std::string> out;
  // Only the primary list's own warnings are copied here; collect_warnings is used for the related
  // items alone.
  if (const auto* primary = reply.primary_results())
    out.insert(out.end(), primary->warnings.begin(), primary->warnings.end());
  if (const auto* related = reply.related_items()) collect_warnings(*related, out);
  out.insert(out.end(), reply.engagement_panels.warnings.begin(), reply.engagement_panels.warnings.end());
  // Only chapter panels add warnings here. Comment panels, other panels and panels the lenient
  // list already dropped are passed over.
  for (const auto& panel : reply.engagement_panels.items) {
    const auto* chapters =
        std::get_if<EngagementPanelMacroMarkersDescriptionChapters>(&panel.engagement_panel_section_list_renderer.value);
    if (!chapters) continue;
    const auto& list = chapters->content.macro_markers_list_renderer.contents;
    out.insert(out.end(), list.warnings.begin(), list.warnings.end());
  }
  return out;
}

}  // namespace quarnet::response
