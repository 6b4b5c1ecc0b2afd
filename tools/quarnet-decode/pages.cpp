/*
 * Decodes a watch, comments, channel or playlist reply and turns it into one JSON line that
 * counts, for each named list in the reply, how many elements of each variant it holds.
 * decode_page picks a decoder and a describing function by kind and hands both to run, which turns
 * a decode failure into an error line with status 1, or else gives the describer a fresh Report.
 * Each describer fills one Tally per list, passes them to Report::list in a fixed order and ends
 * with Report::ok_line, which adds the reply's warning count.
 */
#include "tools/quarnet-decode/pages.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "lib/json/write.h"
#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/playlist.h"
#include "quarnet/src/client/response/video_details.h"

namespace quarnet_decode {

namespace r = quarnet::response;

namespace {

// Counts of one list by variant; `names` gives each variant's name by index.
template <std::size_t N>
struct Tally {
  // Held by reference, so the name table must outlive the Tally; callers pass static variant-name
  // tables or the namespace-scope arrays below.
  const std::array<std::string_view, N>& names;
  // Slot i counts the variant named names[i]; add expects an index below N.
  std::array<std::size_t, N> counts{};
  void add(std::size_t variant) { ++counts[variant]; }
};

// Rows are kept in the order list is called, and that order becomes the key order of "lists".
class Report {
 public:
  template <std::size_t N>
  void list(std::string_view name, const Tally<N>& t) {
    // Only nonzero slots make a row, in index order: counts {0,3,1} with names {a,b,c} give
    // [(b,3),(c,1)].
    std::vector<std::pair<std::string_view, std::size_t>> row;
    for (std::size_t i = 0; i < N; ++i)
      if (t.counts[i] != 0) row.emplace_back(t.names[i], t.counts[i]);
    // A list with nothing counted gets no key at all rather than an empty object.
    if (!row.empty()) lists_.emplace_back(name, std::move(row));
  }

  std::string ok_line(std::size_t warnings) const {
    json::Writer w;
    w.begin_object().key("ok").boolean(true).key("lists").begin_object();
    for (const auto& [name, row] : lists_) {
      w.key(name).begin_object();
      for (const auto& [variant, n] : row) w.key(variant).number(static_cast<std::uint64_t>(n));
      w.end_object();
    }
    w.end_object().key("warnings").number(static_cast<std::uint64_t>(warnings)).end_object();
    return std::move(w).take();
  }

 private:
  // Views into string literals and static name tables, which stay valid for the Report's life.
  std::vector<std::pair<std::string_view, std::vector<std::pair<std::string_view, std::size_t>>>> lists_;
};

using ItemTally = Tally<r::YouTubeListItem::kVariantKeys.size()>;

void count_items(const r::LenientList<r::YouTubeListItem>& list, ItemTally& t) {
  // Each item that for_each_item visits adds one to the slot of its variant index.
  r::for_each_item(list, [&](const r::YouTubeListItem& i) { t.add(i.value.index()); });
}

// One-name tables for lists whose elements are counted without telling variants apart; only slot 0
// is used.
constexpr std::array<std::string_view, 1> kTab{"tab"};
constexpr std::array<std::string_view, 1> kAlert{"alertRenderer"};
constexpr std::array<std::string_view, 1> kSidebar{"playlistSidebarPrimaryInfoRenderer"};

std::string watch(const r::VideoDetails& reply, Report& report) {
  Tally<r::VideoResultsItem::kVariantNames.size()> results{r::VideoResultsItem::kVariantNames};
  // Without primary results the tally stays empty and "results" is left out.
  if (const auto* primary = reply.primary_results())
    for (const auto& i : primary->items) results.add(i.value.index());
  ItemTally related{r::YouTubeListItem::kVariantKeys};
  if (const auto* items = reply.related_items()) count_items(*items, related);
  Tally<r::EngagementPanelRenderer::kVariantNames.size()> panels{r::EngagementPanelRenderer::kVariantNames};
  // Panels are counted by the variant inside each panel's section list renderer.
  for (const auto& p : reply.engagement_panels.items) panels.add(p.engagement_panel_section_list_renderer.value.index());
  report.list("results", results);
  report.list("related", related);
  report.list("panels", panels);
  return report.ok_line(r::warnings_of(reply).size());
}

std::string comments(const r::VideoComments& reply, Report& report) {
  Tally<r::CommentListItem::kVariantKeys.size()> items{r::CommentListItem::kVariantKeys};
  // Items from every endpoint's continuation action go into one tally.
  for (const auto& endpoint : reply.on_response_received_endpoints.items)
    for (const auto& i : endpoint.append_continuation_items_action.continuation_items.items) items.add(i.value.index());
  Tally<r::Payload::kVariantNames.size()> mutations{r::Payload::kVariantNames};
  for (const auto& m : reply.mutations().items) mutations.add(m.payload.value.index());
  report.list("items", items);
  report.list("mutations", mutations);
  return report.ok_line(r::warnings_of(reply).size());
}

std::string channel(const r::Channel& reply, Report& report) {
  Tally<1> tabs{kTab};
  ItemTally items{r::YouTubeListItem::kVariantKeys};
  // A tab counts even with no content; its section list and rich grid, when present, both feed the
  // same "items" tally.
  for (const auto& tab : reply.tabs()) {
    tabs.add(0);
    const auto& content = tab.tab_renderer.content;
    if (!content) continue;
    if (content->section_list_renderer) count_items(content->section_list_renderer->contents, items);
    if (content->rich_grid_renderer) count_items(content->rich_grid_renderer->contents, items);
  }
  Tally<1> alerts{kAlert};
  for (std::size_t i = 0; i < reply.alerts.size(); ++i) alerts.add(0);
  report.list("tabs", tabs);
  report.list("items", items);
  report.list("alerts", alerts);
  return report.ok_line(r::warnings_of(reply).size());
}

std::string playlist(const r::Playlist& reply, Report& report) {
  Tally<1> tabs{kTab};
  // Tabs and alerts are counted by number only, with no variants.
  for (std::size_t i = 0; i < reply.tabs().size(); ++i) tabs.add(0);
  ItemTally items{r::YouTubeListItem::kVariantKeys};
  // for_each_entry_list hands each entry list of the playlist to count_items, all into one tally.
  r::for_each_entry_list(reply, [&](const r::LenientList<r::YouTubeListItem>& list) { count_items(list, items); });
  Tally<1> sidebar{kSidebar};
  // An absent sidebar leaves the "sidebar" list out.
  if (reply.sidebar)
    for (std::size_t i = 0; i < reply.sidebar->playlist_sidebar_renderer.contents.size(); ++i) sidebar.add(0);
  Tally<1> alerts{kAlert};
  for (std::size_t i = 0; i < reply.alerts.size(); ++i) alerts.add(0);
  report.list("tabs", tabs);
  report.list("items", items);
  report.list("sidebar", sidebar);
  report.list("alerts", alerts);
  return report.ok_line(r::warnings_of(reply).size());
}

std::string error_line(std::string_view message) {
  json::Writer w;
  w.begin_object().key("ok").boolean(false).key("error").string(message).end_object();
  return std::move(w).take();
}

template <class Decode, class Describe>
std::string run(std::string_view body, Decode decode, Describe describe, int& status) {
  auto reply = decode(body);
  if (!reply) {
    status = 1;
    return error_line(reply.error().message);
  }
  status = 0;
  Report report;
  return describe(*reply, report);
}

}  // namespace

bool is_page_kind(std::string_view kind) noexcept {
  return kind == "watch" || kind == "comments" || kind == "channel" || kind == "playlist";
}

// kind is expected to have passed is_page_kind; any other value is decoded as a playlist.
std::string decode_page(std::string_view kind, std::string_view body, int& status) {
  if (kind == "watch") return run(body, r::decode_video_details, watch, status);
  if (kind == "comments") return run(body, r::decode_video_comments, comments, status);
  if (kind == "channel") return run(body, r::decode_channel, channel, status);
  return run(body, r::decode_playlist, playlist, status);
}

}  // namespace quarnet_decode
