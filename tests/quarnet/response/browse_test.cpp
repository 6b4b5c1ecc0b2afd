// The channel and playlist replies over toy replies, then every recorded channel tab,
// playlist page and browse continuation.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/json/read.h"
#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/playlist.h"
#include "tests/quarnet/response/decode_helpers.h"
#include "tests/quarnet/response/reply_files.h"
#include "tests/support/paths.h"

namespace r = quarnet::response;
using quarnet_test::decode;
using quarnet_test::error_of;

namespace {

// ---- Channel

constexpr const char* kImage = R"({"sources":[{"url":"https://yt3.test/i","width":10,"height":10}]})";

// Wraps a comma-separated list of members (without braces) in the three nested objects of a page
// header, closing all four braces it opens.
std::string page_header(const std::string& members) {
  return R"({"pageHeaderRenderer":{"content":{"pageHeaderViewModel":{)" + members + "}}}}";
}
// The caller's title is prepended as given, so it must end with a comma, or be empty to leave the
// title key out entirely. The metadata holds three rows: one with a handle part followed by an
// unknownPart, one plain {"other":1} object, and one subscriber-count part; the odd entries exist
// so the tests can see lenient lists drop them.
std::string page_header_parts(const char* title, bool banner) {
  std::string s = std::string(title) + R"("image":{"decoratedAvatarViewModel":{"avatar":{"avatarViewModel":{"image":)" +
                  kImage + R"(}}}},"metadata":{"contentMetadataViewModel":{"metadataRows":[
                  {"metadataParts":[{"text":{"content":"@handle"}},{"unknownPart":{}}]},{"other":1},
                  {"metadataParts":[{"text":{"content":"1M subscribers"},"accessibilityLabel":"x"}]}]}})";
  // The banner is appended with its own leading comma because metadata otherwise ends the member
  // list.
  if (banner) s += R"(,"banner":{"imageBannerViewModel":{"image":)" + std::string(kImage) + "}}";
  return s;
}

// Covers the three header shapes a channel reply can carry, then the exact messages for headers
// that cannot be decoded.
TEST(ChannelRecords, Headers) {
  // An empty classic renderer decodes with every field left at its default: no subscriber text and
  // empty avatar, banner and badge lists.
  const auto classic = decode<r::channel::Header>(R"({"c4TabbedHeaderRenderer":{}})");
  ASSERT_TRUE(classic.has_value()) << classic.error();
  const auto& empty = std::get<r::channel::HeaderRenderer>(classic->value);
  EXPECT_FALSE(empty.subscriber_count_text.has_value());
  EXPECT_TRUE(empty.avatar.thumbnails.empty() && empty.banner.thumbnails.empty() && empty.badges.empty());

  // Two badges are given, but only the one with the verified style is kept, so the size is 1.
  const auto badges = decode<r::channel::Header>(R"({"c4TabbedHeaderRenderer":{"subscriberCountText":{"simpleText":"5 subscribers"},
      "badges":[{"metadataBadgeRenderer":{"style":"BADGE_STYLE_TYPE_VERIFIED"}},{"metadataBadgeRenderer":{"style":"OTHER"}}],
      "avatar":{"thumbnails":[{"url":"a","width":1,"height":1}]}}})");
  ASSERT_TRUE(badges.has_value()) << badges.error();
  const auto& c4 = std::get<r::channel::HeaderRenderer>(badges->value);
  EXPECT_EQ(c4.subscriber_count_text, "5 subscribers");
  ASSERT_EQ(c4.badges.size(), 1u);
  EXPECT_EQ(c4.badges[0].metadata_badge_renderer.style, r::ChannelBadgeStyle::Verified);
  EXPECT_EQ(c4.avatar.thumbnails.size(), 1u);

  // The carousel's list is accepted under either "contents" or "items". Of its three entries the
  // bare string is dropped, the unknown object becomes Other, and the topic item keeps its
  // subtitle, giving 2 items.
  for (const char* key : {"contents", "items"}) {
    const auto carousel = decode<r::channel::Header>(std::string(R"({"carouselHeaderRenderer":{")") + key + R"(":[
        {"topicChannelDetailsRenderer":{"subtitle":{"simpleText":"Auto-generated"},"avatar":{}}},
        {"carouselItemRenderer":{"x":1}},"topicChannelDetailsRenderer"]}})");
    ASSERT_TRUE(carousel.has_value()) << key << ": " << carousel.error();
    const auto& items = std::get<r::ContentsRenderer<r::channel::CarouselHeaderRendererItem>>(carousel->value).contents;
    ASSERT_EQ(items.size(), 2u) << key;
    EXPECT_EQ(std::get<r::channel::TopicChannelDetailsRenderer>(items[0].value).subtitle, "Auto-generated");
    EXPECT_TRUE(std::holds_alternative<r::channel::CarouselHeaderRendererItem::Other>(items[1].value));
  }

  // The title's attachmentRuns holds one image run and one {"broken":1} object; only the image run
  // survives.
  const auto full = decode<r::channel::Header>(page_header(page_header_parts(R"("title":{"dynamicTextViewModel":{"text":
      {"content":"Name","attachmentRuns":[{"element":{"type":{"imageType":{"image":{"sources":[
      {"clientResource":{"imageName":"CHECK_CIRCLE_FILLED"}}]}}}}},{"broken":1}]}}},)",
                                                                             true)));
  ASSERT_TRUE(full.has_value()) << full.error();
  const auto& inner = std::get<r::channel::PageHeader>(full->value).content.page_header_view_model;
  ASSERT_TRUE(inner.title.has_value());
  EXPECT_EQ(inner.title->dynamic_text_view_model.text.attachment_runs.size(), 1u);
  EXPECT_EQ(inner.image.decorated_avatar_view_model.avatar.avatar_view_model.image.thumbnails.size(), 1u);
  EXPECT_EQ(inner.banner.image_banner_view_model.image.thumbnails.size(), 1u);
  const auto& rows = inner.metadata.content_metadata_view_model.metadata_rows;
  // The {"other":1} row has no metadataParts and is dropped, leaving 2 of the 3 rows.
  ASSERT_EQ(rows.size(), 2u);
  // The unknownPart entry is dropped from the first row, leaving only the handle text.
  ASSERT_EQ(rows[0].metadata_parts.size(), 1u);
  EXPECT_EQ(std::get<quarnet::TextComponent>(rows[0].metadata_parts[0].value).text, "@handle");
  EXPECT_EQ(std::get<quarnet::TextComponent>(rows[1].metadata_parts[0].value).text, "1M subscribers");

  // A title that does not decode is none (the key must be there); no banner is an empty one.
  for (const char* title : {R"("title":{"content":"Name"},)", R"("title":{"dynamicTextViewModel":{"text":{"content":"N"}}},)",
                            R"("title":null,)"}) {
    // Each case here is a title of the wrong shape, a dynamicTextViewModel whose text has no
    // attachmentRuns, or null; the reply still decodes and only the title becomes none.
    const auto d = decode<r::channel::Header>(page_header(page_header_parts(title, false)));
    ASSERT_TRUE(d.has_value()) << title << ": " << d.error();
    const auto& i = std::get<r::channel::PageHeader>(d->value).content.page_header_view_model;
    EXPECT_FALSE(i.title.has_value()) << title;
    EXPECT_TRUE(i.banner.image_banner_view_model.image.thumbnails.empty());
  }

  // Each pair holds an input and the exact error text expected, so any change of wording in the
  // decoder fails these. An empty title argument removes the key and so fails, the array form
  // reports its length against the 4 members of PageHeaderRendererInner, and an unknown header key
  // lists the three accepted ones.
  const std::pair<std::string, const char*> failures[] = {
      {page_header(page_header_parts("", true)), "missing field `title`"},
      {page_header(R"("title":{},"metadata":{"contentMetadataViewModel":{"metadataRows":[]}})"), "missing field `image`"},
      {R"({"pageHeaderRenderer":{"content":{"pageHeaderViewModel":[null,{"decoratedAvatarViewModel":{"avatar":
          {"avatarViewModel":{"image":{}}}}}]}}})",
       "invalid length 2, expected struct PageHeaderRendererInner with 4 elements"},
      {R"({"interactiveTabbedHeaderRenderer":{}})",
       "unknown variant `interactiveTabbedHeaderRenderer`, expected one of `c4TabbedHeaderRenderer`, "
       "`carouselHeaderRenderer`, `pageHeaderRenderer`"},
      {R"({"carouselHeaderRenderer":{"tabs":{}}})", "invalid type: map, expected a sequence"},
  };
  // error_of yields the message of a failed decode so it can be compared as a string.
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::channel::Header>(json)), want) << json;
}

TEST(ChannelRecords, Tabs) {
  // The rich grid has only a header and no contents, so it decodes to none; the section list keeps
  // the one complete video and turns the empty videoRenderer into one warning rather than failing
  // the tab.
  const auto grid = decode<r::TabRendererWrap>(R"({"tabRenderer":{"content":{"richGridRenderer":{"header":{}},
      "sectionListRenderer":{"contents":[{"videoRenderer":{"videoId":"v","thumbnail":{},"title":"T"}},{"videoRenderer":{}}]}},
      "endpoint":{"commandMetadata":{"webCommandMetadata":{"url":"/@c/videos"}}}}})");
  ASSERT_TRUE(grid.has_value()) << grid.error();
  const auto& tab = grid->tab_renderer;
  ASSERT_TRUE(tab.content.has_value());
  EXPECT_FALSE(tab.content->rich_grid_renderer.has_value());
  ASSERT_TRUE(tab.content->section_list_renderer.has_value());
  EXPECT_EQ(tab.content->section_list_renderer->contents.items.size(), 1u);
  EXPECT_EQ(tab.content->section_list_renderer->contents.warnings.size(), 1u);
  EXPECT_EQ(tab.endpoint->command_metadata.web_command_metadata.url, "/@c/videos");

  // An expandableTabRenderer decodes into the same tab_renderer field, with no content and no
  // endpoint.
  const auto expandable = decode<r::TabRendererWrap>(R"({"expandableTabRenderer":{"title":"Search"}})");
  ASSERT_TRUE(expandable.has_value()) << expandable.error();
  EXPECT_FALSE(expandable->tab_renderer.content.has_value());
  EXPECT_FALSE(expandable->tab_renderer.endpoint.has_value());

  // The second case shows that expandableTabRenderer and tabRenderer fill the same field, since
  // giving both is reported as a duplicate tabRenderer.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"tabRenderer":{"endpoint":{"commandMetadata":{"webCommandMetadata":{"webPageType":"x"}}}}})",
       "missing field `url`"},
      {R"({"tabRenderer":{},"expandableTabRenderer":{}})", "duplicate field `tabRenderer`"},
      {R"({"title":"x"})", "missing field `tabRenderer`"},
      {R"({"tabRenderer":[]})", "invalid length 0, expected struct TabRenderer with 2 elements"},
  };
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::TabRendererWrap>(json)), want) << json;
}

// The members are placed after a comma, so the argument must not be empty; visitorData is set so a
// later check can tell the context was read.
std::string channel_reply(const std::string& members) {
  return R"({"responseContext":{"visitorData":"V"},)" + members + "}";
}
// Two tabs are given and the second is the number 5, which the reply drops, so tabs() has size 1.
// The rich item holds an empty videoRenderer to produce one warning, and the description is the
// empty string, which still counts as present.
constexpr const char* kChannelBody = R"("contents":{"twoColumnBrowseResultsRenderer":{"tabs":[
    {"tabRenderer":{"content":{"richGridRenderer":{"contents":[{"richItemRenderer":{"content":{"videoRenderer":{}}}}]}}}},
    {"tabRenderer":5}]}},
  "metadata":{"channelMetadataRenderer":{"title":"C","externalId":"UCc","description":""}},
  "microformat":{"microformatDataRenderer":{}})";

// Separates the lenient parts of a channel reply (header, tabs, alerts) from the strict ones
// (responseContext, metadata, microformat, contents), whose faults fail the whole reply.
TEST(ChannelReplies, ReplyLevelRules) {
  // A header of another kind, or a null one, is no header; the rest stays.
  for (const char* header : {R"({"interactiveTabbedHeaderRenderer":{}})", "null", "[]",
                             R"({"c4TabbedHeaderRenderer":{"avatar":{"thumbnails":[{"url":"a"}]}}})"}) {
    // The last header is a classic renderer whose thumbnail has only a url; like the unknown key,
    // null and an array, it leaves the reply without a header instead of failing it.
    const auto reply = r::decode_channel(channel_reply(std::string(R"("header":)") + header + "," + kChannelBody));
    ASSERT_TRUE(reply.has_value()) << header << ": " << reply.error().message;
    EXPECT_FALSE(reply->header.has_value()) << header;
    EXPECT_EQ(reply->tabs().size(), 1u);
    const auto& md = reply->metadata->channel_metadata_renderer;
    EXPECT_EQ(md.external_id, "UCc");
    EXPECT_FALSE(md.vanity_channel_url.has_value());
    EXPECT_TRUE(reply->microformat->microformat_data_renderer.tags.empty());
    EXPECT_TRUE(reply->alerts.empty());
    // The broken video inside the rich item is the grid's warning.
    EXPECT_EQ(r::warnings_of(*reply),
              std::vector<std::string>{R"(error deserializing item: {"richItemRenderer":{"content":{"videoRenderer":{}}}})"});
  }

  // Alerts given as a lone object, as an array whose entries all fail, or as a number each end up
  // as an empty list without failing the reply.
  for (const char* alerts : {R"({"alertRenderer":{}})", R"([{"alertRenderer":{"text":"a"}},{"x":1}])", "7"})
    EXPECT_TRUE(r::decode_channel(channel_reply(std::string(R"("alerts":)") + alerts)).value().alerts.empty()) << alerts;
  // A complete alert is kept, and its runs text is joined into the plain string "Gone".
  const auto alert = r::decode_channel(channel_reply(R"("alerts":[{"alertRenderer":{"type":"ERROR","text":{"runs":[{"text":"Gone"}]}}}])"));
  ASSERT_EQ(alert.value().alerts.size(), 1u);
  EXPECT_EQ(alert->alerts[0].alert_renderer.text, "Gone");

  // A reply with nothing but responseContext decodes; tabs() is empty when there are no contents.
  const auto bare = r::decode_channel(R"({"responseContext":{}})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->tabs().empty());
  EXPECT_FALSE(bare->metadata.has_value());

  // Unlike header and alerts, a bad metadata, microformat or contents value fails the whole reply.
  // description is required even though the empty string is accepted for it, and the array form
  // reports 5 elements against the 6 of Channel.
  const std::pair<std::string, const char*> failures[] = {
      {"{}", "missing field `responseContext`"},
      {channel_reply(R"("metadata":{})"), "missing field `channelMetadataRenderer`"},
      {channel_reply(R"("metadata":{"channelMetadataRenderer":{"title":"C","externalId":"UCc"}})"),
       "missing field `description`"},
      {channel_reply(R"("microformat":{"tags":[]})"), "missing field `microformatDataRenderer`"},
      {channel_reply(R"("microformat":{"microformatDataRenderer":{"tags":[1]}})"), "invalid type: integer `1`, expected a string"},
      {channel_reply(R"("contents":{"twoColumnBrowseResultsRenderer":{}})"), "missing field `contents`"},
      {"[null,null,null,null,[]]", "invalid length 5, expected struct Channel with 6 elements"},
  };
  for (const auto& [json, want] : failures) EXPECT_EQ(r::decode_channel(json).error().message, want) << json;
}

// ---- Playlist

constexpr const char* kPhParts = R"("title":{"dynamicTextViewModel":{"text":{"content":"My list"}}},
    "metadata":{"contentMetadataViewModel":{"metadataRows":[]}},
    "actions":{"flexibleActionsViewModel":{"actionsRows":[{"actions":[
      {"buttonViewModel":{"onTap":{"innertubeCommand":{"watchEndpoint":{"videoId":"v1","playlistId":"PL1"}}}}},
      {"buttonViewModel":{"onTap":{"innertubeCommand":{"shareEntityServiceEndpoint":{}}}}},
      {"toggleButtonViewModel":{}}]}]}},
    "description":{"descriptionPreviewViewModel":{"description":{"content":"About it"}}})";
// Kept apart from the other parts so the failure list can build a header without heroImage.
constexpr const char* kHero = R"("heroImage":{"contentPreviewImageViewModel":{"image":{"sources":[
    {"url":"https://i.ytimg.test/h","width":168,"height":94}]}}})";

// Covers the newer page header and the classic playlist header, then the exact messages for those
// that fail.
TEST(PlaylistRecords, Headers) {
  const auto page = decode<r::playlist::Header>(std::string(R"({"pageHeaderRenderer":{"content":{"pageHeaderViewModel":{)") +
                                                kPhParts + "," + kHero + "}}}}");
  ASSERT_TRUE(page.has_value()) << page.error();
  const auto& ph = std::get<r::playlist::PageHeader>(page->value).content.page_header_view_model;
  EXPECT_EQ(ph.title.dynamic_text_view_model.text, "My list");
  EXPECT_EQ(ph.description.description_preview_view_model.description, "About it");
  EXPECT_EQ(ph.hero_image.content_preview_image_view_model.image.thumbnails.size(), 1u);
  const auto& rows = ph.actions.flexible_actions_view_model.actions_rows;
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].actions.size(), 1u);  // only the button that links somewhere
  // watch() returns a pointer to the command's watch endpoint, here the one carrying video v1.
  EXPECT_EQ(rows[0].actions[0].button_view_model.on_tap.innertube_command.watch()->video_id, "v1");

  // numVideosText runs are joined into "49 videos", and a descriptionText of the wrong shape
  // becomes none instead of failing the header; with no byline key the byline list is empty.
  const auto classic = decode<r::playlist::Header>(R"({"playlistHeaderRenderer":{"playlistId":"PL1","title":{"simpleText":"T"},
      "numVideosText":{"runs":[{"text":"49"},{"text":" videos"}]},"descriptionText":{"bad":1},
      "ownerText":{"runs":[{"text":"Owner","navigationEndpoint":{"browseEndpoint":{"browseId":"UCo"}}}]},
      "playlistHeaderBanner":{"heroPlaylistThumbnailRenderer":{"thumbnail":{"thumbnails":[{"url":"b","width":1,"height":1}]}}}}})");
  ASSERT_TRUE(classic.has_value()) << classic.error();
  const auto& hr = std::get<r::playlist::HeaderRenderer>(classic->value);
  EXPECT_EQ(hr.title, "T");
  EXPECT_EQ(hr.num_videos_text, "49 videos");
  EXPECT_FALSE(hr.description_text.has_value());
  // The owner run's navigationEndpoint becomes its link, read back through browse().
  EXPECT_EQ(hr.owner_text->at(0).link->browse()->browse_id, "UCo");
  EXPECT_EQ(hr.playlist_header_banner->hero_playlist_thumbnail_renderer.thumbnail.thumbnails.size(), 1u);
  EXPECT_TRUE(hr.byline.empty());
  // Plain strings are accepted wherever run-based text appears in the classic header.
  const auto bylines = decode<r::playlist::Header>(R"({"playlistHeaderRenderer":{"playlistId":"PL1","title":"T",
      "numVideosText":"3","descriptionText":"D","byline":[{"playlistBylineRenderer":{"text":"3 videos"}}]}})");
  ASSERT_TRUE(bylines.has_value()) << bylines.error();
  EXPECT_EQ(std::get<r::playlist::HeaderRenderer>(bylines->value).description_text, "D");
  EXPECT_EQ(std::get<r::playlist::HeaderRenderer>(bylines->value).byline.at(0).playlist_byline_renderer.text, "3 videos");

  // A byline entry without playlistBylineRenderer fails the whole header, whereas action rows drop
  // entries that are not link buttons. The two array cases report against different structs: 7
  // elements for HeaderRenderer and 5 for the playlist PageHeaderRendererInner.
  const std::pair<std::string, const char*> failures[] = {
      {R"({"playlistHeaderRenderer":{"playlistId":"PL1","title":"T"}})", "missing field `numVideosText`"},
      {R"({"playlistHeaderRenderer":{"title":"T"}})", "missing field `playlistId`"},
      {R"({"playlistHeaderRenderer":["PL1","T",null]})", "invalid length 3, expected struct HeaderRenderer with 7 elements"},
      {R"({"playlistHeaderRenderer":{"playlistId":"PL1","title":"T","numVideosText":"3","byline":[{"x":1}]}})",
       "missing field `playlistBylineRenderer`"},
      {std::string(R"({"pageHeaderRenderer":{"content":{"pageHeaderViewModel":{)") + kPhParts + "}}}}",
       "missing field `heroImage`"},
      {R"({"pageHeaderRenderer":{"content":{"pageHeaderViewModel":[{"dynamicTextViewModel":{"text":"t"}}]}}})",
       "invalid length 1, expected struct PageHeaderRendererInner with 5 elements"},
      {R"({"playlistSidebarRenderer":{}})",
       "unknown variant `playlistSidebarRenderer`, expected `playlistHeaderRenderer` or `pageHeaderRenderer`"},
  };
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::playlist::Header>(json)), want) << json;
}

TEST(PlaylistRecords, SidebarSectionsAndButtons) {
  // The secondary info item is dropped, leaving one entry. The thumbnail is given under
  // playlistCustomThumbnailRenderer and read through playlist_video_thumbnail_renderer, so both
  // keys fill that field. Each stat is flattened to one string.
  const auto sidebar = decode<r::playlist::Sidebar>(R"({"playlistSidebarRenderer":{"items":[
      {"playlistSidebarPrimaryInfoRenderer":{"description":{"runs":[{"text":"D"}]},
        "thumbnailRenderer":{"playlistCustomThumbnailRenderer":{"thumbnail":{"thumbnails":[{"url":"c","width":1,"height":1}]}}},
        "stats":[{"runs":[{"text":"49"},{"text":" videos"}]},{"simpleText":"1 view"}]}},
      {"playlistSidebarSecondaryInfoRenderer":{}}]}})");
  ASSERT_TRUE(sidebar.has_value()) << sidebar.error();
  const auto& items = sidebar->playlist_sidebar_renderer.contents;
  ASSERT_EQ(items.size(), 1u);
  const auto& primary = items[0].playlist_sidebar_primary_info_renderer;
  EXPECT_EQ(primary.description->at(0).text, "D");
  EXPECT_EQ(primary.thumbnail_renderer.playlist_video_thumbnail_renderer.thumbnail.thumbnails.size(), 1u);
  EXPECT_EQ(primary.stats, (std::vector<std::string_view>{"49 videos", "1 view"}));

  // Wraps the members in a bare primary-info object so each field rule can be tested alone.
  const auto primary_of = [](const std::string& members) {
    return decode<r::SidebarItemPrimary>(R"({"playlistSidebarPrimaryInfoRenderer":{)" + members + "}}");
  };
  // With no description key the description is none; with "runs":[] (next case) it is present but
  // empty.
  const auto bare = primary_of(R"("thumbnailRenderer":{"playlistVideoThumbnailRenderer":{}},"stats":[])");
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_FALSE(bare->playlist_sidebar_primary_info_renderer.description.has_value());
  EXPECT_TRUE(bare->playlist_sidebar_primary_info_renderer.stats.empty());
  const auto no_runs = primary_of(R"("description":{"runs":[]},"thumbnailRenderer":{"playlistVideoThumbnailRenderer":{}},"stats":[])");
  ASSERT_TRUE(no_runs.has_value()) << no_runs.error();
  ASSERT_TRUE(no_runs->playlist_sidebar_primary_info_renderer.description.has_value());
  EXPECT_TRUE(no_runs->playlist_sidebar_primary_info_renderer.description->empty());
  // With no members at all, the first error reported is the one for thumbnailRenderer. A stat that
  // is a number matches no form of Text, and an empty thumbnailRenderer object lacks its inner
  // renderer.
  const std::pair<std::string, const char*> failures[] = {
      {"", "missing field `thumbnailRenderer`"},
      {R"("stats":[])", "missing field `thumbnailRenderer`"},
      {R"("thumbnailRenderer":{"playlistVideoThumbnailRenderer":{}})", "missing field `stats`"},
      {R"("thumbnailRenderer":{"playlistVideoThumbnailRenderer":{}},"stats":[5])",
       "data did not match any variant of untagged enum Text"},
      {R"("thumbnailRenderer":{},"stats":[])", "missing field `playlistVideoThumbnailRenderer`"},
  };
  for (const auto& [members, want] : failures) EXPECT_EQ(error_of(primary_of(members)), want) << members;

  // Both list keys decode into playlist_video_list_renderer. The messageRenderer entry is dropped
  // from the section, and the empty playlistVideoRenderer becomes one warning of the list.
  for (const char* key : {"playlistVideoListRenderer", "richGridRenderer"}) {
    const auto section = decode<r::playlist::ItemSection>(std::string(R"({"itemSectionRenderer":{"contents":[{")") + key +
                                                          R"(":{"contents":[{"playlistVideoRenderer":{}}]}},{"messageRenderer":{}}]}})");
    ASSERT_TRUE(section.has_value()) << key << ": " << section.error();
    const auto& lists = section->item_section_renderer.contents;
    ASSERT_EQ(lists.size(), 1u) << key;
    EXPECT_EQ(lists[0].playlist_video_list_renderer.contents.warnings.size(), 1u);
  }
  // The section's contents are required, and a button action must be a buttonViewModel when
  // decoded on its own.
  EXPECT_EQ(error_of(decode<r::playlist::ItemSection>(R"({"itemSectionRenderer":{}})")), "missing field `contents`");
  EXPECT_EQ(error_of(decode<r::ButtonAction>(R"({"toggleButtonViewModel":{}})")), "missing field `buttonViewModel`");
}

// The response context is left empty here because no playlist check reads it; members must not be
// empty.
std::string playlist_reply(const std::string& members) { return R"({"responseContext":{},)" + members + "}"; }

TEST(PlaylistReplies, ReplyLevelRules) {
  // Entries along their path; a tab without content is dropped.
  const auto reply = r::decode_playlist(playlist_reply(R"("contents":{"twoColumnBrowseResultsRenderer":{"tabs":[
      {"tabRenderer":{"content":{"sectionListRenderer":{"contents":[
        {"itemSectionRenderer":{"contents":[{"playlistVideoListRenderer":{"contents":[
          {"playlistVideoRenderer":{"videoId":"v1","thumbnail":{},"title":"One","shortBylineText":{"runs":[{"text":"C"}]}}},
          {"playlistVideoRenderer":{"videoId":"v2"}},
          {"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":"t"}}}}]}}]}},
        {"continuationItemRenderer":{}}]}}}},
      {"tabRenderer":{"selected":true}}]}},"header":null,"alerts":{"x":1})"));
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_FALSE(reply->header.has_value());
  EXPECT_TRUE(reply->alerts.empty());
  ASSERT_EQ(reply->tabs().size(), 1u);
  std::vector<std::string> ids;
  // for_each_entry_list hands each lenient video list found along the tab path to the callback.
  r::for_each_entry_list(*reply, [&](const r::LenientList<r::YouTubeListItem>& list) {
    for (const auto& i : list.items)
      if (const auto* v = std::get_if<r::PlaylistVideoRenderer>(&i.value)) ids.emplace_back(v->video_id);
  });
  // Only v1 is a decoded video: v2 lacks its thumbnail and title and becomes the single warning,
  // and continuation items are not PlaylistVideoRenderer.
  EXPECT_EQ(ids, std::vector<std::string>{"v1"});
  EXPECT_EQ(r::warnings_of(*reply), std::vector<std::string>{R"(error deserializing item: {"playlistVideoRenderer":{"videoId":"v2"}})"});

  // For a playlist a header of the wrong kind fails the whole reply, where a channel reply would
  // only drop its header; the array form reports 4 elements against the 5 of Playlist.
  const std::pair<std::string, const char*> failures[] = {
      {R"({"header":null})", "missing field `responseContext`"},
      {playlist_reply(R"("header":{"playlistHeaderRenderer":{"playlistId":"p","title":"t"}})"), "missing field `numVideosText`"},
      {playlist_reply(R"("header":{"c4TabbedHeaderRenderer":{}})"),
       "unknown variant `c4TabbedHeaderRenderer`, expected `playlistHeaderRenderer` or `pageHeaderRenderer`"},
      {playlist_reply(R"("sidebar":{})"), "missing field `playlistSidebarRenderer`"},
      {playlist_reply(R"("contents":{"twoColumnBrowseResultsRenderer":{}})"), "missing field `contents`"},
      {"[null,null,null,[]]", "invalid length 4, expected struct Playlist with 5 elements"},
  };
  for (const auto& [json, want] : failures) EXPECT_EQ(r::decode_playlist(json).error().message, want) << json;
}

// ---- Recorded browse replies

std::string browse_id_of(const std::string& request) {
  // Takes the text after "browseId=" up to the next space or the end of the string, with 9 being
  // the length of that key; for example "GET /browse?browseId=UCc rest" yields "UCc". Without the
  // key it returns an empty string.
  const auto start = request.find("browseId=");
  if (start == std::string::npos) return {};
  const auto end = request.find(' ', start);
  return request.substr(start + 9, end == std::string::npos ? std::string::npos : end - start - 9);
}

// Every recorded channel tab must decode with no warnings and a header, then is checked by the
// kind of header it carries.
TEST(ChannelReplies, EveryRecordedChannelTab) {
  ORBA_REQUIRE_SHARED(shared);
  const auto root = shared / "fixtures/innertube";
  const auto requests = quarnet_test::recorded_requests(root / "index.tsv");
  const auto files = quarnet_test::json_files(root / "browse_channel_tab");
  // Fixing the count at 7 makes a lost or extra recording fail here instead of quietly changing
  // what is tested.
  ASSERT_EQ(files.size(), 7u);
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const auto reply = r::decode_channel(orba_test::read_file(path));
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    EXPECT_EQ(r::warnings_of(*reply), std::vector<std::string>{});
    ASSERT_TRUE(reply->header.has_value());
    // The channel id in metadata must equal the browseId of the request recorded for this file;
    // requests.at throws if the index has no entry for it.
    if (reply->metadata) {
      EXPECT_EQ(reply->metadata->channel_metadata_renderer.external_id,
                browse_id_of(requests.at("browse_channel_tab/" + name)));
    }

    const auto& header = reply->header->value;
    // A recording named notavailable carries a classic header, exactly one alert and no tabs, so
    // the item counts below are skipped for it.
    if (name.find("notavailable") != std::string::npos) {
      EXPECT_TRUE(std::holds_alternative<r::channel::HeaderRenderer>(header));
      EXPECT_EQ(reply->alerts.size(), 1u);
      EXPECT_TRUE(reply->tabs().empty());
      continue;
    }
    EXPECT_FALSE(reply->tabs().empty());
    std::size_t items = 0, catch_all = 0, video_lockups = 0, with_badge = 0;
    for (const auto& tab : reply->tabs()) {
      const auto& content = tab.tab_renderer.content;
      if (!content) continue;
      // Both list forms of a tab are visited, and either may be absent.
      for (const auto* list : {&content->section_list_renderer, &content->rich_grid_renderer}) {
        if (!*list) continue;
        r::for_each_item((*list)->contents, [&](const r::YouTubeListItem& i) {
          ++items;
          // A bool added to a count adds 0 or 1, counting catch-all items and badged lockups.
          catch_all += std::holds_alternative<r::UnknownListItem>(i.value);
          const auto* l = std::get_if<r::LockupViewModel>(&i.value);
          if (!l || l->content_type != r::LockupContentType::Video) return;
          ++video_lockups;
          bool badge = false;
          // Each video lockup's content image is taken as ImageViewOl, and the lockup counts as
          // badged when any overlay holds at least one badge.
          for (const auto& o : std::get<r::ImageViewOl>(l->content_image.value).overlays)
            badge |= !o.thumbnail_overlay_badge_view_model.thumbnail_badges.empty();
          with_badge += badge;
        });
      }
    }
    // Uploads in the lockup form keep their duration badge.
    EXPECT_EQ(with_badge, video_lockups);
    // Only the recording named videos_3 holds video lockups, exactly 30 of them; every other
    // channel recording holds none.
    EXPECT_EQ(video_lockups, name.find("videos_3") != std::string::npos ? 30u : 0u);
    if (const auto* carousel = std::get_if<r::ContentsRenderer<r::channel::CarouselHeaderRendererItem>>(&header)) {
      // Topic channels: the topic item and a catch-all; their grids hold only shelves of
      // other kinds, so no upload surfaces.
      ASSERT_EQ(carousel->contents.size(), 2u);
      // In the recordings the catch-all comes first and the topic item second, the reverse of the
      // toy carousel above.
      EXPECT_TRUE(std::holds_alternative<r::channel::CarouselHeaderRendererItem::Other>(carousel->contents[0].value));
      const auto& topic = std::get<r::channel::TopicChannelDetailsRenderer>(carousel->contents[1].value);
      EXPECT_FALSE(topic.avatar.thumbnails.empty());
      EXPECT_GT(items, 0u);
      // Every item visited in a topic channel is UnknownListItem, so none of them is a known item.
      EXPECT_EQ(catch_all, items);
      continue;
    }
    // Any header that is neither classic nor carousel is taken as a page header here.
    const auto& inner = std::get<r::channel::PageHeader>(header).content.page_header_view_model;
    EXPECT_FALSE(inner.image.decorated_avatar_view_model.avatar.avatar_view_model.image.thumbnails.empty());
    EXPECT_FALSE(inner.banner.image_banner_view_model.image.thumbnails.empty());
    // The videos_3 recording is the one whose title does not decode, so it alone has none.
    EXPECT_EQ(inner.title.has_value(), name.find("videos_3") == std::string::npos);
    std::vector<std::string> parts;
    for (const auto& row : inner.metadata.content_metadata_view_model.metadata_rows)
      for (const auto& part : row.metadata_parts)
        if (const auto* t = std::get_if<quarnet::TextComponent>(&part.value)) parts.push_back(t->text);
    ASSERT_FALSE(parts.empty());
    // Only text parts are collected; the first must be the handle, and one of them must end in
    // "subscribers".
    EXPECT_TRUE(parts[0].starts_with("@")) << parts[0];
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.ends_with("subscribers"); }));
    // At least 30 items of known kinds must remain after catch-alls are set aside.
    EXPECT_GE(items - catch_all, 30u);
  }
}

// The recorded playlist pages fail as whole replies, yet the header and sidebar of each still
// decode on their own.
TEST(PlaylistReplies, EveryRecordedPlaylistPage) {
  ORBA_REQUIRE_SHARED(shared);
  const auto dir = shared / "fixtures/innertube/browse_playlist";
  const auto files = quarnet_test::json_files(dir);
  // Four recordings are expected, three of them with a header and sidebar, as the final count
  // checks.
  ASSERT_EQ(files.size(), 4u);
  std::size_t with_header = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string body = orba_test::read_file(path);
    // The recordings lack "responseContext" (and "contents"): the reply fails cleanly.
    const auto reply = r::decode_playlist(body);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().message, "missing field `responseContext`");

    // Their header and sidebar still decode on their own.
    const auto doc = json::parse(body);
    ASSERT_TRUE(doc.has_value());
    // The root is taken as an object; header and sidebar are read as raw members so they can be
    // decoded apart from the reply.
    const auto header_json = json::member(doc->root().get_object().value(), "header");
    const auto sidebar_json = json::member(doc->root().get_object().value(), "sidebar");
    // Header and sidebar come together or not at all; a page with neither is counted out of
    // with_header.
    ASSERT_EQ(header_json.has_value(), sidebar_json.has_value());
    if (!header_json) continue;
    ++with_header;
    // decode_element applies the same decoder to an already parsed element instead of to text.
    const auto header = r::decode_element<r::playlist::Header>(*header_json);
    ASSERT_TRUE(header.has_value()) << header.error().message;
    const auto& ph = std::get<r::playlist::PageHeader>(header->value).content.page_header_view_model;
    EXPECT_FALSE(ph.title.dynamic_text_view_model.text.empty());
    EXPECT_TRUE(ph.description.description_preview_view_model.description.has_value());
    EXPECT_FALSE(ph.hero_image.content_preview_image_view_model.image.thumbnails.empty());
    std::size_t actions = 0;
    for (const auto& row : ph.actions.flexible_actions_view_model.actions_rows) {
      actions += row.actions.size();
      // Each action kept in a row must link to a watch endpoint.
      for (const auto& a : row.actions) EXPECT_NE(a.button_view_model.on_tap.innertube_command.watch(), nullptr);
    }
    EXPECT_EQ(actions, 1u);  // play all; the other three buttons are no links

    const auto sidebar = r::decode_element<r::playlist::Sidebar>(*sidebar_json);
    ASSERT_TRUE(sidebar.has_value()) << sidebar.error().message;
    ASSERT_EQ(sidebar->playlist_sidebar_renderer.contents.size(), 1u);
    const auto& primary = sidebar->playlist_sidebar_renderer.contents[0].playlist_sidebar_primary_info_renderer;
    // The primary sidebar item of each page carries three stats.
    EXPECT_EQ(primary.stats.size(), 3u);
    EXPECT_FALSE(primary.thumbnail_renderer.playlist_video_thumbnail_renderer.thumbnail.thumbnails.empty());
  }
  EXPECT_EQ(with_header, 3u);
}

// Browse continuations decode with the channel and playlist decoders, keeping only the parts each
// shape holds.
TEST(BrowseReplies, RecordedContinuations) {
  ORBA_REQUIRE_SHARED(shared);
  const auto dir = shared / "fixtures/innertube/browse_cont";

  // A channel-videos continuation carries its items elsewhere: as a channel reply it is only
  // its context.
  const auto videos = r::decode_channel(orba_test::read_file(dir / "youtubechanneltabextractor_videos_4.json"));
  ASSERT_TRUE(videos.has_value()) << videos.error().message;
  EXPECT_FALSE(videos->header.has_value());
  EXPECT_FALSE(videos->contents.has_value());
  EXPECT_FALSE(videos->metadata.has_value());
  EXPECT_FALSE(videos->microformat.has_value());
  EXPECT_TRUE(videos->alerts.empty());
  // The response context still decodes and keeps its visitorData.
  EXPECT_TRUE(videos->response_context.visitor_data.has_value());

  // A playlist continuation: its only tab has no content and is dropped; the sidebar stays.
  const auto huge = r::decode_playlist(orba_test::read_file(dir / "youtubeplaylistextractor_hugeplaylist_3.json"));
  ASSERT_TRUE(huge.has_value()) << huge.error().message;
  ASSERT_TRUE(huge->contents.has_value());
  // contents is present, but tabs() leaves out the tab with no content, so it is empty.
  EXPECT_TRUE(huge->tabs().empty());
  EXPECT_FALSE(huge->header.has_value());
  ASSERT_TRUE(huge->sidebar.has_value());
  ASSERT_EQ(huge->sidebar->playlist_sidebar_renderer.contents.size(), 1u);
  EXPECT_EQ(r::warnings_of(*huge), std::vector<std::string>{});
}

}  // namespace
