// Endpoint, common-block, list-item, token and error records.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/list_item.h"
#include "quarnet/src/client/response/oauth.h"
#include "tests/quarnet/response/decode_helpers.h"

namespace r = quarnet::response;
using quarnet_test::decode;
using quarnet_test::error_of;

namespace {

// Unit tests for the quarnet::response decoders: each case feeds a JSON string through
// quarnet_test::decode<T>, then checks either the decoded fields or, through error_of, the exact
// error message. Navigation endpoints are an untagged set of shapes tried in a fixed order, so the
// tests pin both which shape wins and the variant index it lands on. Shared blocks, list-item
// renderers and OAuth replies show which fields are required, which fall back to defaults, and
// which entries a lenient list drops or turns into warnings. browse builds a browseEndpoint with
// an optional music page type, so the endpoint cases differ only in id and page type. Because
// messages are compared exactly, rewording a decoder error breaks these tests.
std::string browse(const char* id, const char* page_type) {
  std::string s = std::string(R"({"browseEndpoint":{"browseId":")") + id + "\"";
  if (page_type)
    s += std::string(R"(,"browseEndpointContextSupportedConfigs":{"browseEndpointContextMusicConfig":{"pageType":)") +
         page_type + "}}";
  return s + "}}";
}

// The "VL" prefix is stripped from browseId only when the page type is Playlist, from either the
// music or the web name; a channel type or no type keeps "VLPL123" whole, and a bare "VL" becomes
// the empty string.
TEST(Endpoints, BrowsePlaylistRuleAndPageTypes) {
  struct Case {
    std::string json;
    const char* browse_id;
    std::optional<r::PageType> page_type;
  };
  const Case cases[] = {
      {browse("VLPL123", R"("MUSIC_PAGE_TYPE_PLAYLIST")"), "PL123", r::PageType::Playlist},
      {browse("VLPL123", R"("WEB_PAGE_TYPE_PLAYLIST")"), "PL123", r::PageType::Playlist},
      {browse("VLPL123", R"("WEB_PAGE_TYPE_CHANNEL")"), "VLPL123", r::PageType::Channel},
      {browse("VLPL123", nullptr), "VLPL123", std::nullopt},
      {browse("VL", R"("MUSIC_PAGE_TYPE_PLAYLIST")"), "", r::PageType::Playlist},
      {browse("UC1", R"("MUSIC_PAGE_TYPE_USER_CHANNEL")"), "UC1", r::PageType::Channel},
      {browse("MPRE1", R"("MUSIC_PAGE_TYPE_AUDIOBOOK")"), "MPRE1", r::PageType::Album},
      // Page types never fail: unknown names, numbers and other kinds are "Unknown".
      {browse("x", R"("SOMETHING_NEW")"), "x", r::PageType::Unknown},
      {browse("x", "42"), "x", r::PageType::Unknown},
      {browse("x", "null"), "x", r::PageType::Unknown},
  };
  // Every case must decode and yield a browse endpoint before its id and page type are compared.
  for (const auto& c : cases) {
    const auto nav = decode<r::NavigationEndpoint>(c.json);
    ASSERT_TRUE(nav.has_value()) << c.json << ": " << nav.error();
    ASSERT_NE(nav->browse(), nullptr) << c.json;
    EXPECT_EQ(nav->browse()->browse_id, c.browse_id) << c.json;
    EXPECT_EQ(nav->browse()->page_type, c.page_type) << c.json;
  }
  // A commandMetadata sibling is kept beside the browse endpoint in NavBrowse, and its webPageType
  // goes through the same page-type mapping, so the user-channel name gives Channel.
  const auto meta = decode<r::NavigationEndpoint>(
      R"({"commandMetadata":{"webCommandMetadata":{"url":"/@c","webPageType":"MUSIC_PAGE_TYPE_USER_CHANNEL"}},"browseEndpoint":{"browseId":"UC9","params":"p"}})");
  ASSERT_TRUE(meta.has_value()) << meta.error();
  const auto& b = std::get<r::NavBrowse>(meta->value);
  EXPECT_EQ(b.browse_endpoint.params, "p");
  ASSERT_TRUE(b.command_metadata.has_value());
  EXPECT_EQ(b.command_metadata->web_command_metadata.web_page_type, r::PageType::Channel);
  // Command metadata is plain optional: when present it must decode.
  EXPECT_EQ(error_of(decode<r::NavigationEndpoint>(R"({"commandMetadata":{"url":"/x"},"browseEndpoint":{"browseId":"UC9"}})")),
            "data did not match any variant of untagged enum NavigationEndpoint");
}

TEST(Endpoints, ShapesAndWatchDefaults) {
  // A bare watchEndpoint has no playlist id, a start time of 0 and default music configs whose
  // type is Video; reelWatchEndpoint with the same videoId decodes to an equal value.
  const auto watch = decode<r::NavigationEndpoint>(R"({"watchEndpoint":{"videoId":"v"}})");
  ASSERT_TRUE(watch.has_value());
  EXPECT_EQ(*watch->watch(), (r::WatchEndpoint{"v", std::nullopt, 0, {}}));
  EXPECT_EQ(watch->watch()->music_configs.watch_endpoint_music_config.music_video_type, r::MusicVideoType::Video);
  EXPECT_EQ(decode<r::NavigationEndpoint>(R"({"reelWatchEndpoint":{"videoId":"v"}})").value(), *watch);

  // startTimeSeconds is read as an unsigned number, and the ATV music video type maps to Track.
  const auto music = decode<r::WatchEndpoint>(R"({"videoId":"v","playlistId":"RD","startTimeSeconds":9,
      "watchEndpointMusicSupportedConfigs":{"watchEndpointMusicConfig":{"musicVideoType":"MUSIC_VIDEO_TYPE_ATV"}}})");
  ASSERT_TRUE(music.has_value()) << music.error();
  EXPECT_EQ(music->playlist_id, "RD");
  EXPECT_EQ(music->start_time_seconds, 9u);
  EXPECT_EQ(music->music_configs.watch_endpoint_music_config.music_video_type, r::MusicVideoType::Track);
  // An unknown music video type falls back to Video instead of failing the decode.
  EXPECT_EQ(decode<r::WatchEndpointConfig>(R"({"musicVideoType":"MUSIC_VIDEO_TYPE_NEW"})").value().music_video_type,
            r::MusicVideoType::Video);

  // Each index is the position of the matching alternative in the NavigationEndpoint variant, so
  // reordering the alternatives changes these numbers and fails the loop.
  const std::pair<const char*, std::size_t> shapes[] = {
      {R"({"urlEndpoint":{"url":"https://e.org"},"commandMetadata":{"webCommandMetadata":{}}})", 2},
      {R"({"watchPlaylistEndpoint":{"playlistId":"PL"}})", 3},
      {R"({"createPlaylistEndpoint":{"videoIds":["a"]}})", 4},
      // Without "videoId" the watch shape fails and the next shapes are tried.
      {R"({"watchEndpoint":{"playlistId":"PL"},"urlEndpoint":{"url":"u"}})", 2},
  };
  for (const auto& [json, index] : shapes) {
    const auto nav = decode<r::NavigationEndpoint>(json);
    ASSERT_TRUE(nav.has_value()) << json << ": " << nav.error();
    EXPECT_EQ(nav->value.index(), index) << json;
  }

  // Each input must fail with the untagged-enum message: metadata with no endpoint, a negative or
  // fractional start time, watch and reel endpoints together, a createPlaylistEndpoint that is an
  // array, a top-level array and a plain string.
  for (const char* bad : {R"({"commandMetadata":{"webCommandMetadata":{}}})",
                          R"({"watchEndpoint":{"videoId":"v","startTimeSeconds":-1}})",
                          R"({"watchEndpoint":{"videoId":"v","startTimeSeconds":1.5}})",
                          R"({"watchEndpoint":{"videoId":"a"},"reelWatchEndpoint":{"videoId":"b"}})",
                          R"({"createPlaylistEndpoint":[1]})", R"([{"videoId":"v"}])", R"("watchEndpoint")"})
    EXPECT_EQ(error_of(decode<r::NavigationEndpoint>(bad)),
              "data did not match any variant of untagged enum NavigationEndpoint")
        << bad;
}

TEST(CommonBlocks, ImagesContinuationsAndBadges) {
  // Thumbnails accepts its list under either "sources" or "thumbnails", with equal results; an
  // empty object gives an empty list, but every thumbnail still needs url, width and height.
  const auto sources = decode<r::Thumbnails>(R"({"sources":[{"url":"u","width":1,"height":2}]})");
  ASSERT_TRUE(sources.has_value());
  EXPECT_EQ(sources->thumbnails, (std::vector<r::Thumbnail>{{"u", 1, 2}}));
  EXPECT_EQ(decode<r::Thumbnails>(R"({"thumbnails":[{"url":"u","width":1,"height":2}]})").value(), *sources);
  EXPECT_TRUE(decode<r::Thumbnails>("{}").value().thumbnails.empty());
  EXPECT_TRUE(decode<r::ThumbnailsWrap>("{}").value().thumbnail.thumbnails.empty());
  EXPECT_EQ(error_of(decode<r::Thumbnails>(R"({"thumbnails":[{"url":"u","width":1}]})")), "missing field `height`");

  // The overlay list is lenient: the hover overlay and the badge entry without
  // thumbnailBadgeViewModel are dropped, leaving one overlay with the single "102 videos" badge.
  const auto overlays = decode<r::ImageViewOl>(R"({"image":{},"overlays":[
      {"thumbnailHoverOverlayViewModel":{}},
      {"thumbnailOverlayBadgeViewModel":{"thumbnailBadges":[{"thumbnailBadgeViewModel":{"text":"102 videos"}},{"x":1}]}}]})");
  ASSERT_TRUE(overlays.has_value()) << overlays.error();
  ASSERT_EQ(overlays->overlays.size(), 1u);
  ASSERT_EQ(overlays->overlays[0].thumbnail_overlay_badge_view_model.thumbnail_badges.size(), 1u);
  EXPECT_EQ(overlays->overlays[0].thumbnail_overlay_badge_view_model.thumbnail_badges[0].thumbnail_badge_view_model.text,
            "102 videos");

  // Of the three commands, showPanel and the continuationCommand without a token are skipped, so
  // only the entry with token "T2" remains.
  const auto exec = decode<r::ContinuationItemRenderer>(R"({"continuationEndpoint":{"commandExecutorCommand":{"commands":[
      {"showPanel":{}},{"continuationCommand":{"token":"T2"}},{"continuationCommand":{}}]}}})");
  ASSERT_TRUE(exec.has_value()) << exec.error();
  const auto& commands =
      std::get<r::CommandExecutorCommandWrap>(exec->continuation_endpoint.value).command_executor_command.commands;
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].continuation_command.token, "T2");

  EXPECT_EQ(decode<r::MusicContinuationData>(R"({"nextRadioContinuationData":{"continuation":"c"}})")
                .value()
                .next_continuation_data.continuation,
            "c");
  // nextRadioContinuationData fills the same field as nextContinuationData, so giving both is
  // rejected as a duplicate rather than one of them being chosen.
  EXPECT_EQ(error_of(decode<r::MusicContinuationData>(
                R"({"nextContinuationData":{"continuation":"a"},"nextRadioContinuationData":{"continuation":"b"}})")),
            "duplicate field `nextContinuationData`");

  EXPECT_EQ(decode<r::Icon>(R"({"iconType":"LIKE"})").value().icon_type, r::IconType::Like);
  EXPECT_EQ(decode<r::ChannelBadge>(R"({"metadataBadgeRenderer":{"style":"BADGE_STYLE_TYPE_VERIFIED_ARTIST","tooltip":"Official"}})")
                .value()
                .metadata_badge_renderer.style,
            r::ChannelBadgeStyle::VerifiedArtist);
  // Alert text joins its runs in order: "This channel " followed by "does not exist." gives the
  // full sentence.
  EXPECT_EQ(decode<r::Alert>(R"({"alertRenderer":{"text":{"runs":[{"text":"This channel "},{"text":"does not exist."}]}}})")
                .value()
                .alert_renderer.text,
            "This channel does not exist.");
  // visitorData is optional: a context without it decodes with nullopt.
  EXPECT_EQ(decode<r::ResponseContext>(R"({"serviceTrackingParams":[]})").value().visitor_data, std::nullopt);
  EXPECT_EQ(decode<r::ResponseContext>(R"({"visitorData":"Cgt"})").value().visitor_data, "Cgt");
}

// A metadata part holds either text or avatarStack; keys beside them such as accessibilityLabel,
// maxLines and enableTruncation are allowed. In the first row only the text part and the avatar
// part survive out of six, so the row keeps two parts, and the subscriber row becomes the second
// row.
TEST(CommonBlocks, MetadataPartsKeepTheirSiblingKeys) {
  const auto rows = decode<r::PhMetadataView>(R"({"contentMetadataViewModel":{"metadataRows":[
      {"metadataParts":[
        {"text":{"content":"@handle"},"accessibilityLabel":"handle","maxLines":1},
        {"enableTruncation":true,"avatarStack":{"avatarStackViewModel":{"text":{"content":"by A and B"}}}},
        {"badge":{}},
        {"text":{"content":"a"},"avatarStack":{"avatarStackViewModel":{"text":{"content":"b"}}}},
        {"maxLines":2},
        "text"]},
      {"isSpacerRow":true},
      {"metadataParts":[{"text":{"content":"1.2M subscribers"}}]}]}})");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  const auto& r0 = rows->content_metadata_view_model.metadata_rows;
  ASSERT_EQ(r0.size(), 2u);  // the spacer row has no parts and is dropped
  ASSERT_EQ(r0[0].metadata_parts.size(), 2u);
  EXPECT_EQ(std::get<quarnet::TextComponent>(r0[0].metadata_parts[0].value).text, "@handle");
  EXPECT_EQ(std::get<r::AvatarStack>(r0[0].metadata_parts[1].value).avatar_stack_view_model.text.text, "by A and B");
  EXPECT_EQ(std::get<quarnet::TextComponent>(r0[1].metadata_parts[0].value).text, "1.2M subscribers");

  // Each rejected form is pinned to the exact message the standalone MetadataPart decoder reports
  // for it.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"badge":{}})", "unknown variant `badge`, expected `text` or `avatarStack`"},
      {R"({"maxLines":1,"x":2})", "invalid value: map, expected map with a single key"},
      {R"({"text":{"content":"a"},"text":{"content":"b"}})", "invalid value: map, expected map with a single key"},
      {R"("avatarStack")", "invalid type: unit variant, expected struct variant"},
      {R"(7)", "invalid type: integer `7`, expected string or map"},
  };
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::MetadataPart>(json)), want) << json;
}

// videoId, thumbnail and title are the fields a VideoRenderer needs; leaving out title is rejected
// below.
constexpr const char* kMinimalVideo = R"({"videoId":"v1","thumbnail":{},"title":"T"})";

TEST(ListItems, VideoRecord) {
  // With only those fields, the optional text fields are nullopt and badges is an empty list
  // rather than a failure.
  const auto minimal = decode<r::VideoRenderer>(kMinimalVideo);
  ASSERT_TRUE(minimal.has_value()) << minimal.error();
  EXPECT_EQ(minimal->length_text, std::nullopt);
  EXPECT_EQ(minimal->detailed_metadata_snippets, std::nullopt);
  EXPECT_TRUE(minimal->badges.empty());

  // The title runs "Ti" and "tle" are joined into "Title". Of the four overlays, the first is
  // kept, the UPCOMING one and the now-playing one are dropped, and the one with no style is kept
  // with Default, which is why index 1 holds Default. The string startTime "-5" is read as a
  // signed -5, and one of the two snippets survives.
  const auto full = decode<r::VideoRenderer>(R"({"videoId":"v","thumbnail":{"thumbnails":[{"url":"u","width":1,"height":1}]},
      "title":{"runs":[{"text":"Ti"},{"text":"tle"}]},
      "shortBylineText":{"runs":[{"text":"Chan","navigationEndpoint":{"browseEndpoint":{"browseId":"UC1"}}},{"text":" more"}]},
      "channelThumbnailSupportedRenderers":{"channelThumbnailWithLinkRenderer":{"thumbnail":{"thumbnails":[]}}},
      "publishedTimeText":{"simpleText":"2 hours ago"},"lengthText":{"simpleText":"2:16"},"viewCountText":{"simpleText":"1,862 views"},
      "thumbnailOverlays":[{"thumbnailOverlayTimeStatusRenderer":{"text":{"simpleText":"2:16"},"style":"DEFAULT"}},
                           {"thumbnailOverlayTimeStatusRenderer":{"text":"LIVE","style":"UPCOMING"}},
                           {"thumbnailOverlayNowPlayingRenderer":{}},
                           {"thumbnailOverlayTimeStatusRenderer":{"text":"S"}}],
      "descriptionSnippet":{"runs":[{"text":"desc"}]},
      "detailedMetadataSnippets":[{"snippetText":{"runs":[{"text":"snip"}]}},{"other":1}],
      "upcomingEventData":{"startTime":"-5"}})");
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->title, "Title");
  ASSERT_TRUE(full->short_byline_text.has_value());
  EXPECT_EQ(full->short_byline_text->text, "Chan");  // only the first run
  EXPECT_EQ(full->short_byline_text->link->browse()->browse_id, "UC1");
  ASSERT_EQ(full->thumbnail_overlays.size(), 2u);  // an unknown style fails its overlay
  EXPECT_EQ(full->thumbnail_overlays[1].thumbnail_overlay_time_status_renderer.style, r::TimeOverlayStyle::Default);
  ASSERT_TRUE(full->detailed_metadata_snippets.has_value());
  EXPECT_EQ(full->detailed_metadata_snippets->size(), 1u);
  EXPECT_EQ(full->upcoming_event_data->start_time, -5);
  EXPECT_EQ(full->view_count_text, "1,862 views");

  EXPECT_EQ(error_of(decode<r::VideoRenderer>(R"({"videoId":"v","thumbnail":{}})")), "missing field `title`");
  // A byline present with an empty runs list fails the whole record instead of being treated as
  // absent.
  EXPECT_EQ(error_of(decode<r::VideoRenderer>(R"({"videoId":"v","thumbnail":{},"title":"T","shortBylineText":{"runs":[]}})")),
            "invalid length 0, expected at least 1");
}

TEST(ListItems, OtherItemRecords) {
  // lengthSeconds is a string parsed as unsigned, so "+125" gives 125; a videoInfo of the wrong
  // type becomes nullopt instead of failing, and unlike VideoRenderer a shortBylineText is
  // required.
  const auto entry = decode<r::PlaylistVideoRenderer>(R"({"videoId":"v","thumbnail":{},"title":"T",
      "shortBylineText":{"runs":[{"text":"Owner"},{"text":"x"}]},"lengthSeconds":"+125","videoInfo":42})");
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_EQ(entry->length_seconds, 125u);
  EXPECT_EQ(entry->video_info, std::nullopt);  // default on error
  EXPECT_EQ(entry->short_byline_text.text, "Owner");
  // "1:05" and "-1" fail the digit parse, and a bare integer is refused because the field must be
  // a string.
  const std::pair<const char*, const char*> entry_failures[] = {
      {R"({"videoId":"v","thumbnail":{},"title":"T"})", "missing field `shortBylineText`"},
      {R"({"videoId":"v","thumbnail":{},"title":"T","shortBylineText":{"runs":[]}})",
       "invalid length 0, expected at least 1"},
      {R"({"videoId":"v","thumbnail":{},"title":"T","shortBylineText":{"runs":[{"text":"o"}]},"lengthSeconds":"1:05"})",
       "invalid digit found in string"},
      {R"({"videoId":"v","thumbnail":{},"title":"T","shortBylineText":{"runs":[{"text":"o"}]},"lengthSeconds":"-1"})",
       "invalid digit found in string"},
      {R"({"videoId":"v","thumbnail":{},"title":"T","shortBylineText":{"runs":[{"text":"o"}]},"lengthSeconds":65})",
       "invalid type: integer `65`, expected a string"},
  };
  for (const auto& [json, want] : entry_failures) EXPECT_EQ(error_of(decode<r::PlaylistVideoRenderer>(json)), want) << json;

  // videoCount "12" is parsed to 12, and both thumbnail sets are kept even though the second is
  // empty.
  const auto playlist = decode<r::PlaylistRenderer>(R"({"playlistId":"PL","title":{"simpleText":"P"},"videoCount":"12",
      "thumbnails":[{"thumbnails":[{"url":"a","width":1,"height":1}]},{"thumbnails":[]}]})");
  ASSERT_TRUE(playlist.has_value()) << playlist.error();
  EXPECT_EQ(playlist->video_count, 12u);
  EXPECT_EQ(playlist->thumbnails->size(), 2u);
  // A thumbnail missing its width fails the whole playlist renderer instead of being dropped from
  // the list.
  EXPECT_EQ(error_of(decode<r::PlaylistRenderer>(R"({"playlistId":"PL","title":"P","thumbnails":[{"thumbnails":[{"url":"a"}]}]})")),
            "missing field `width`");

  // With only id, title and thumbnail, descriptionSnippet defaults to the empty string and
  // subscriberCountText to nullopt.
  const auto channel = decode<r::ChannelRenderer>(R"({"channelId":"UC","title":"C","thumbnail":{}})");
  ASSERT_TRUE(channel.has_value());
  EXPECT_EQ(channel->description_snippet, "");
  EXPECT_EQ(channel->subscriber_count_text, std::nullopt);

  // The timestamp is read from the reel watch endpoint's overlay header; when the navigation
  // endpoint is a plain watchEndpoint, the field is nullopt and the renderer still decodes.
  const auto reel = decode<r::ReelItemRenderer>(R"({"videoId":"v","thumbnail":{},"headline":"H",
      "navigationEndpoint":{"reelWatchEndpoint":{"overlay":{"reelPlayerOverlayRenderer":{"reelPlayerHeaderSupportedRenderers":
        {"reelPlayerHeaderRenderer":{"timestampText":{"simpleText":"3 days ago"}}}}}}}})");
  ASSERT_TRUE(reel.has_value()) << reel.error();
  EXPECT_EQ(reel->navigation_endpoint->reel_watch_endpoint.overlay.reel_player_overlay_renderer
                .reel_player_header_supported_renderers.reel_player_header_renderer.timestamp_text,
            "3 days ago");
  EXPECT_EQ(decode<r::ReelItemRenderer>(R"({"videoId":"v","thumbnail":{},"headline":"H","navigationEndpoint":{"watchEndpoint":{"videoId":"v"}}})")
                .value()
                .navigation_endpoint,
            std::nullopt);

  const auto shorts = decode<r::ShortsLockupViewModel>(R"({"entityId":"e","thumbnail":{},
      "overlayMetadata":{"primaryText":{"content":"Short"},"secondaryText":{"content":"1M views"}}})");
  ASSERT_TRUE(shorts.has_value()) << shorts.error();
  EXPECT_EQ(shorts->overlay_metadata.primary_text, "Short");
  EXPECT_EQ(shorts->overlay_metadata.secondary_text, "1M views");

  // An unrecognized contentType becomes Unknown, and a collection thumbnail lands at index 1 of
  // the content image variant.
  const auto lockup = decode<r::LockupViewModel>(R"({"contentId":"PL","contentType":"LOCKUP_CONTENT_TYPE_PODCAST",
      "contentImage":{"collectionThumbnailViewModel":{"primaryThumbnail":{"thumbnailViewModel":{"image":{},"overlays":[]}}}},
      "metadata":{"lockupMetadataViewModel":{"title":{"content":"Mix"},"metadata":{"contentMetadataViewModel":{"metadataRows":[]}}}}})");
  ASSERT_TRUE(lockup.has_value()) << lockup.error();
  EXPECT_EQ(lockup->content_type, r::LockupContentType::Unknown);
  EXPECT_EQ(lockup->content_image.value.index(), 1u);
  EXPECT_EQ(lockup->metadata.lockup_metadata_view_model.title, "Mix");
}

TEST(ListItems, NestedItems) {
  // A shelfRenderer decodes as a RichItemRenderer whose content is an ItemSectionRenderer holding
  // the shelf's items; the empty videoRenderer is dropped from that inner list and kept as its
  // warning.
  const auto shelf = decode<r::YouTubeListItem>(std::string(R"({"shelfRenderer":{"title":"S","content":
      {"expandedShelfContentsRenderer":{"items":[{"videoRenderer":)") + kMinimalVideo + R"(},{"videoRenderer":{}}]}}}})");
  ASSERT_TRUE(shelf.has_value()) << shelf.error();
  const auto& inner = *std::get<r::RichItemRenderer>(shelf->value).content;
  const auto& section = std::get<r::ItemSectionRenderer>(inner.value);
  EXPECT_EQ(section.contents.items.size(), 1u);
  EXPECT_EQ(section.contents.warnings.size(), 1u);  // the bad entry is a warning of the inner list

  // for_each_item visits each item and then its nested items, giving the shelf, its section and
  // the video in that order; collect_warnings gathers warnings from the nested lists, each holding
  // the raw JSON of the entry that failed.
  std::vector<std::string_view> names;
  r::LenientList<r::YouTubeListItem> outer;
  outer.items.push_back(*shelf);
  r::for_each_item(outer, [&](const r::YouTubeListItem& i) { names.push_back(i.variant_name()); });
  EXPECT_EQ(names, (std::vector<std::string_view>{"richItemRenderer", "itemSectionRenderer", "videoRenderer"}));
  std::vector<std::string> warnings;
  r::collect_warnings(outer, warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{R"(error deserializing item: {"videoRenderer":{}})"});

  // A richItemRenderer without content is a hard error for that item.
  EXPECT_EQ(error_of(decode<r::YouTubeListItem>(R"({"richItemRenderer":{}})")), "missing field `content`");
  // The corrected query joins its runs, so "pew" and "diepie" give "pewdiepie".
  const auto corrected = decode<r::YouTubeListItem>(R"({"showingResultsForRenderer":{"correctedQuery":{"runs":[{"text":"pew"},{"text":"diepie"}]}}})");
  EXPECT_EQ(std::get<r::ShowingResultsForRenderer>(corrected.value().value).corrected_query, "pewdiepie");
  const auto gate = decode<r::YouTubeListItem>(R"({"channelAgeGateRenderer":{"channelTitle":"C","mainText":{"simpleText":"Age-restricted"}}})");
  EXPECT_EQ(std::get<r::ChannelAgeGateRenderer>(gate.value().value).main_text, "Age-restricted");
}

TEST(TokenAndErrorReplies, OauthTokenForms) {
  // The token form wins whenever its fields are valid, so an extra "error" key is ignored; a null
  // refresh_token gives nullopt, and the array form is read as access token, refresh token,
  // expiry.
  auto token = [](const char* json) { return std::get<r::OauthTokenResponseInner>(decode<r::OauthTokenResponse>(json).value().value); };
  const auto full = token(R"({"access_token":"A","expires_in":3599,"refresh_token":"R","scope":"s","error":"ignored"})");
  EXPECT_EQ(full.access_token, "A");
  EXPECT_EQ(full.refresh_token, "R");
  EXPECT_EQ(full.expires_in, 3599u);
  EXPECT_EQ(token(R"({"access_token":"A","expires_in":1,"refresh_token":null})").refresh_token, std::nullopt);
  EXPECT_EQ(token(R"(["A","R",60])").refresh_token, "R");

  // The error form is used when the token form fails: error_description defaults to empty, and an
  // expires_in given as a string sends an otherwise token-like reply here.
  auto oauth_error = [](const char* json) { return std::get<r::OauthTokenError>(decode<r::OauthTokenResponse>(json).value().value); };
  EXPECT_EQ(oauth_error(R"({"error":"invalid_grant"})"), (r::OauthTokenError{"invalid_grant", ""}));
  EXPECT_EQ(oauth_error(R"({"error":"invalid_grant","error_description":"Bad Request"})").error_description, "Bad Request");
  EXPECT_EQ(oauth_error(R"({"access_token":"A","expires_in":"3599","error":"e"})").error, "e");

  // All of these fail both forms: an empty object, a two-element array, a string expires_in
  // without an error key, an expires_in of 4294967296 (one past the largest 32-bit unsigned value)
  // and a one-element array.
  for (const char* bad : {"{}", R"(["A",60])", R"({"access_token":"A","expires_in":"3599"})",
                          R"({"access_token":"A","expires_in":4294967296})", R"(["e"])"})
    EXPECT_EQ(error_of(decode<r::OauthTokenResponse>(bad)), "data did not match any variant of untagged enum OauthTokenResponse")
        << bad;

  // The tokens never show in the debug form.
  const std::string shown = decode<r::OauthTokenResponse>(R"({"access_token":"secret-a","refresh_token":"secret-r","expires_in":5})")
                                .value()
                                .debug();
  // The debug form must leave out both token values while still showing the expiry.
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
  EXPECT_NE(shown.find("expires_in: 5"), std::string::npos) << shown;
}

TEST(TokenAndErrorReplies, ErrorReply) {
  // decode_error_response needs error.message and ignores other keys such as errors and status; a
  // missing message or a missing error object each give their own exact message.
  const auto e = r::decode_error_response(R"({"error":{"code":404,"message":"Requested entity was not found.","errors":[],"status":"NOT_FOUND"}})");
  ASSERT_TRUE(e.has_value()) << e.error().message;
  EXPECT_EQ(e->error.message, "Requested entity was not found.");
  EXPECT_EQ(r::decode_error_response(R"({"error":{"code":400}})").error().message, "missing field `message`");
  EXPECT_EQ(r::decode_error_response(R"({"responseContext":{}})").error().message, "missing field `error`");
}

}  // namespace
