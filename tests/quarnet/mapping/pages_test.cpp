// The mappers on hand-made replies: each rule that recorded replies do not show, decoded with
// the response model and mapped as the queries map them.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/playlist.h"
#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/response/video_details.h"
#include "tests/quarnet/mapping/map_context.h"

namespace {

using namespace quarnet;
namespace r = quarnet::response;

// Every mapping in this file runs with lang "en" and request visitor data "VDrequest", the value
// the fallback checks below expect.
MapContext context(std::string id = {}) { return quarnet_test::map_context(std::move(id)); }

// A search reply holding `items` (a JSON list body) in one section.
Mapped<SearchResult> search_of(const std::string& items, const std::string& extra = {}) {
  // The items go into one itemSectionRenderer, and `extra` follows it as a sibling section in the
  // same list, which is where a continuation renderer is placed; estimatedResults of 1000 becomes
  // the count only when a continuation is found. EXPECT is used rather than ASSERT because gtest's
  // ASSERT macros only work in functions returning void.
  const std::string body =
      R"({"estimatedResults":"1000","contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)" +
      items + "]}}" + extra + R"(]}}}},"responseContext":{}})";
  auto reply = r::decode_search(body);
  EXPECT_TRUE(reply) << reply.error().message;
  auto mapped = map_response(std::move(*reply), context());
  EXPECT_TRUE(mapped);
  return std::move(*mapped);
}

// std::get throws std::bad_variant_access when item i is of another kind, and at() throws
// std::out_of_range past the end, so a wrong kind or count fails the test with an exception.
template <class T>
const T& nth(const Mapped<SearchResult>& m, std::size_t i) {
  return std::get<T>(m.value.items.items.at(i));
}

// With a browse id, one command run covers the whole text, from start 0 over text.size() bytes, so
// "Chan" gets length 4, and page adds a webPageType when given. The closing "}}" ends both the
// text object and the wrapper opened at the start.
std::string text_part(const std::string& text, const std::string& browse_id = {}, const std::string& page = {}) {
  std::string part = R"({"text":{"content":")" + text + R"(")";
  if (!browse_id.empty()) {
    std::string meta = page.empty() ? "" : R"("commandMetadata":{"webCommandMetadata":{"webPageType":")" + page + R"("}},)";
    part += R"(,"commandRuns":[{"startIndex":0,"length":)" + std::to_string(text.size()) +
            R"(,"onTap":{"innertubeCommand":{)" + meta + R"("browseEndpoint":{"browseId":")" + browse_id + R"("}}}}])";
  }
  return part + "}}";
}

// The title is always "T " followed by the id, so "v1" maps to the name "T v1". With collection
// set, the image is nested under collectionThumbnailViewModel's primaryThumbnail, as the playlist
// and mix lockups here send it; otherwise it sits directly under thumbnailViewModel. In both forms
// the one source gives a single thumbnail.
std::string lockup(const std::string& type, const std::string& id, const std::string& rows, const std::string& badges,
                   bool collection = false) {
  std::string image = R"({"image":{"sources":[{"url":"https://i/x.jpg","width":1,"height":1}]},"overlays":[{"thumbnailOverlayBadgeViewModel":{"thumbnailBadges":[)" +
                      badges + "]}}]}";
  std::string content = collection ? R"({"collectionThumbnailViewModel":{"primaryThumbnail":{"thumbnailViewModel":)" + image + "}}}"
                                   : R"({"thumbnailViewModel":)" + image + "}";
  return R"({"lockupViewModel":{"contentId":")" + id + R"(","contentType":")" + type + R"(","contentImage":)" + content +
         R"(,"metadata":{"lockupMetadataViewModel":{"title":{"content":"T )" + id +
         R"("},"metadata":{"contentMetadataViewModel":{"metadataRows":[)" + rows + "]}}}}}}";
}
std::string badge(const std::string& text) { return R"({"thumbnailBadgeViewModel":{"text":")" + text + R"("}})"; }
std::string row(const std::string& parts) { return R"({"metadataParts":[)" + parts + "]}"; }

// ---- List items

TEST(ListMapper, Lockups) {
  // Six lockups go in: three videos, a playlist, a podcast with no rows or badges, and a mix.
  const auto m = search_of(
      lockup("LOCKUP_CONTENT_TYPE_VIDEO", "v1",
             row(text_part("Berkman")) + "," + row(text_part("21k views") + "," + text_part("11 years ago")),
             badge("24:06")) +
      "," +
      // Channel tabs send no channel row.
      lockup("LOCKUP_CONTENT_TYPE_VIDEO", "v2", row(text_part("201 watching")), badge("LIVE")) + "," +
      lockup("LOCKUP_CONTENT_TYPE_VIDEO", "v3", row(text_part("Chan", "UCc", "WEB_PAGE_TYPE_CHANNEL")), badge("3:17")) +
      "," +
      lockup("LOCKUP_CONTENT_TYPE_PLAYLIST", "PL1", row(text_part("View full playlist", "VLPL1", "WEB_PAGE_TYPE_PLAYLIST")),
             badge("25 videos"), true) +
      "," + lockup("LOCKUP_CONTENT_TYPE_PODCAST", "PX", "", "") + "," +
      lockup("LOCKUP_CONTENT_TYPE_PLAYLIST", "RD1", row(text_part("A, B and more")), badge("Mix"), true));

  ASSERT_EQ(m.value.items.items.size(), 5u);  // the podcast is dropped
  const auto& v1 = nth<VideoItem>(m, 0);
  EXPECT_EQ(v1.name, "T v1");
  ASSERT_TRUE(v1.channel);
  EXPECT_EQ(v1.channel->name, "Berkman");
  EXPECT_EQ(v1.channel->id, "");  // named without a link
  // "21k views" scales by a thousand to 21000, and the "24:06" badge gives 24*60 + 6 = 1446
  // seconds.
  EXPECT_EQ(v1.view_count, 21000u);
  EXPECT_EQ(v1.publish_date_text, "11 years ago");
  EXPECT_EQ(v1.length_seconds, 1446u);
  EXPECT_FALSE(v1.is_live);
  EXPECT_EQ(v1.thumbnail.size(), 1u);

  const auto& v2 = nth<VideoItem>(m, 1);
  EXPECT_FALSE(v2.channel);
  // "201 watching" is taken as the view count, and the LIVE badge sets is_live and leaves no
  // length.
  EXPECT_EQ(v2.view_count, 201u);
  EXPECT_TRUE(v2.is_live);
  EXPECT_FALSE(v2.length_seconds);

  const auto& v3 = nth<VideoItem>(m, 2);
  ASSERT_TRUE(v3.channel);
  EXPECT_EQ(v3.channel->id, "UCc");
  // Its only row is the channel link, so no view count is found.
  EXPECT_FALSE(v3.view_count);

  const auto& p1 = nth<PlaylistItem>(m, 3);
  EXPECT_EQ(p1.id, "PL1");
  EXPECT_FALSE(p1.channel);  // the row links to the playlist, not a channel
  // The "25 videos" badge gives the count.
  EXPECT_EQ(p1.video_count, 25u);
  EXPECT_EQ(p1.thumbnail.size(), 1u);

  const auto& mix = nth<PlaylistItem>(m, 4);
  // The mix's row has no link, so its whole text, commas included, becomes a channel name, and the
  // "Mix" badge gives no count.
  ASSERT_TRUE(mix.channel);
  EXPECT_EQ(mix.channel->name, "A, B and more");
  EXPECT_FALSE(mix.video_count);
}

TEST(ListMapper, RenderersOfEachKind) {
  // Text is read by what it says, not by the field it came in: "@now" in subscriberCountText is
  // taken as the handle, and "2.68k subscribers" in videoCountText as 2680 subscribers, which
  // leaves no video count.
  const auto m = search_of(
      R"({"channelRenderer":{"channelId":"UC1","title":{"simpleText":"Now"},"thumbnail":{"thumbnails":[]},"subscriberCountText":{"simpleText":"@now"},"videoCountText":{"simpleText":"2.68k subscribers"}}},)"
      R"({"channelRenderer":{"channelId":"UC2","title":{"simpleText":"Then"},"thumbnail":{"thumbnails":[]},"subscriberCountText":{"simpleText":"1.2M subscribers"},"videoCountText":{"runs":[{"text":"182"},{"text":" videos"}]},"ownerBadges":[{"metadataBadgeRenderer":{"style":"BADGE_STYLE_TYPE_VERIFIED_ARTIST"}}]}},)"
      R"({"playlistRenderer":{"playlistId":"PL2","title":{"simpleText":"P"},"thumbnail":{"thumbnails":[{"url":"u","width":1,"height":1}]},"videoCountShortText":{"simpleText":"1.2K"}}},)"
      R"({"videoRenderer":{"videoId":"v1","thumbnail":{"thumbnails":[]},"title":{"simpleText":"V"},"shortBylineText":{"runs":[{"text":"C","navigationEndpoint":{"browseEndpoint":{"browseId":"UCv"}}}]},"channelThumbnail":{"thumbnails":[{"url":"a","width":1,"height":1}]},"detailedMetadataSnippets":[{"snippetText":{"runs":[{"text":"snippet"}]}}],"thumbnailOverlays":[{"thumbnailOverlayTimeStatusRenderer":{"text":{"simpleText":"SHORTS"},"style":"SHORTS"}},{"thumbnailOverlayTimeStatusRenderer":{"text":{"simpleText":"4:05"},"style":"DEFAULT"}}]}},)"
      R"({"videoRenderer":{"videoId":"v2","thumbnail":{"thumbnails":[]},"title":{"simpleText":"L"},"thumbnailOverlays":[{"thumbnailOverlayTimeStatusRenderer":{"text":{"simpleText":"LIVE"},"style":"LIVE"}}]}},)"
      R"({"reelItemRenderer":{"videoId":"s1","thumbnail":{"thumbnails":[]},"headline":{"simpleText":"Reel"},"viewCountText":{"simpleText":"3.4M views"}}},)"
      R"({"shortsLockupViewModel":{"entityId":"shorts-shelf-item-s2","thumbnail":{"thumbnails":[]},"overlayMetadata":{"primaryText":{"content":"Short"},"secondaryText":{"content":"12K views"}}}})");
  ASSERT_EQ(m.value.items.items.size(), 7u);

  const auto& now = nth<ChannelItem>(m, 0);
  EXPECT_EQ(now.handle, "@now");
  EXPECT_EQ(now.subscriber_count, 2680u);
  EXPECT_FALSE(now.video_count);
  const auto& then = nth<ChannelItem>(m, 1);
  EXPECT_FALSE(then.handle);
  EXPECT_EQ(then.subscriber_count, 1200000u);
  // The video count is read from the runs "182" and " videos", and the
  // BADGE_STYLE_TYPE_VERIFIED_ARTIST style gives Artist.
  EXPECT_EQ(then.video_count, 182u);
  EXPECT_EQ(then.verification, Verification::Artist);

  const auto& p = nth<PlaylistItem>(m, 2);
  EXPECT_EQ(p.thumbnail.size(), 1u);
  EXPECT_EQ(p.video_count, 1200u);
  EXPECT_FALSE(p.channel);

  // The channel id comes from the byline's browse endpoint and its avatar from channelThumbnail.
  // The SHORTS overlay holds no time, so the length comes from the next overlay: "4:05" is 4*60 +
  // 5 = 245 seconds.
  const auto& v1 = nth<VideoItem>(m, 3);
  ASSERT_TRUE(v1.channel);
  EXPECT_EQ(v1.channel->id, "UCv");
  EXPECT_EQ(v1.channel->avatar.size(), 1u);
  EXPECT_EQ(v1.short_description, "snippet");
  EXPECT_EQ(v1.length_seconds, 245u);
  EXPECT_FALSE(v1.is_live);
  const auto& v2 = nth<VideoItem>(m, 4);
  EXPECT_TRUE(v2.is_live);
  EXPECT_FALSE(v2.channel);
  EXPECT_FALSE(v2.length_seconds);

  // The reel's "3.4M views" gives 3400000. The shorts lockup's id is its entityId with
  // "shorts-shelf-item-" taken off, its name is the primary text, and "12K views" gives 12000.
  EXPECT_EQ(nth<VideoItem>(m, 5).id, "s1");
  EXPECT_EQ(nth<VideoItem>(m, 5).view_count, 3400000u);
  EXPECT_EQ(nth<VideoItem>(m, 6).id, "s2");
  EXPECT_EQ(nth<VideoItem>(m, 6).name, "Short");
  EXPECT_EQ(nth<VideoItem>(m, 6).view_count, 12000u);
}

TEST(ListMapper, SearchPageCountTokenAndCorrection) {
  // Only three of the five entries are videos; the correction and the unknown renderer yield no
  // item.
  const std::string three =
      R"({"videoRenderer":{"videoId":"a","thumbnail":{},"title":{"simpleText":"A"}}},{"videoRenderer":{"videoId":"b","thumbnail":{},"title":{"simpleText":"B"}}},{"showingResultsForRenderer":{"correctedQuery":{"runs":[{"text":"cats"}]}}},{"unknownRenderer":{}},{"videoRenderer":{"videoId":"c","thumbnail":{},"title":{"simpleText":"C"}}})";
  const auto last = search_of(three);
  EXPECT_EQ(last.value.items.count, 3u);  // no continuation: the items kept
  EXPECT_FALSE(last.value.items.ctoken);
  EXPECT_EQ(last.value.corrected_query, "cats");
  EXPECT_EQ(last.value.visitor_data, "VDrequest");  // the reply sent none
  EXPECT_EQ(last.value.items.visitor_data, "VDrequest");

  // With a continuation, the count becomes estimatedResults' 1000, and the token is taken from the
  // continuationCommand in the executor's command list, past the command of another kind before
  // it.
  const auto more = search_of(
      three,
      R"(,{"continuationItemRenderer":{"continuationEndpoint":{"commandExecutorCommand":{"commands":[{"other":{}},{"continuationCommand":{"token":"T1"}}]}}}})");
  EXPECT_EQ(more.value.items.count, 1000u);
  EXPECT_EQ(more.value.items.ctoken, "T1");

  // A section holding only an unknown renderer gives no items and a count of zero.
  const auto none = search_of(R"({"unknownRenderer":{}})");
  EXPECT_TRUE(none.value.items.items.empty());
  EXPECT_EQ(none.value.items.count, 0u);
}

// ---- Watch page

std::string watch_of(const std::string& contents, const std::string& related = "[]",
                     const std::string& response_context = "{}") {
  // contents goes into the primary results list and related into the secondary results, and
  // response_context lets a case send its own visitor data.
  return R"({"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[)" + contents +
         R"(]}},"secondaryResults":{"secondaryResults":{"results":)" + related +
         R"(}}}},"engagementPanels":[],"responseContext":)" + response_context + "}";
}

TEST(DetailsMapper, LikeFormsDescriptionAndFailures) {
  // The like count is read from the LIKE button's label, so "1,234 likes" gives 1234.
  const std::string primary =
      R"({"videoPrimaryInfoRenderer":{"title":{"simpleText":"T"},"videoActions":{"menuRenderer":{"topLevelButtons":[{"toggleButtonRenderer":{"defaultIcon":{"iconType":"LIKE"},"accessibilityData":{"accessibilityData":{"label":"1,234 likes"}}}}]}}}})";
  // The owner block misses its title: it fails, and the details have no channel.
  const std::string broken_secondary = R"({"videoSecondaryInfoRenderer":{"owner":{"videoOwnerRenderer":{"thumbnail":{}}}}})";
  auto reply = r::decode_video_details(watch_of(primary + "," + broken_secondary));
  ASSERT_TRUE(reply);
  auto m = map_response(std::move(*reply), context("asked"));
  ASSERT_TRUE(m);
  // The id is the one in the context, since the reply carries none.
  EXPECT_EQ(m->value.id, "asked");
  EXPECT_EQ(m->value.like_count, 1234u);
  EXPECT_FALSE(m->value.view_count);
  EXPECT_FALSE(m->value.channel);
  // The failed owner block turns into one warning instead of failing the whole mapping.
  EXPECT_EQ(m->warnings.size(), 1u);
  EXPECT_EQ(m->value.visitor_data, "VDrequest");
  EXPECT_FALSE(m->value.top_comments.ctoken);

  const std::string secondary =
      R"({"videoSecondaryInfoRenderer":{"owner":{"videoOwnerRenderer":{"title":{"runs":[{"text":"C"}]},"thumbnail":{}}},"description":{"runs":[{"text":"from runs"}]}}})";
  reply = r::decode_video_details(watch_of(primary + "," + secondary));
  ASSERT_TRUE(reply);
  m = map_response(std::move(*reply), context("asked"));
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->value.channel);
  EXPECT_EQ(m->value.channel->name, "C");
  EXPECT_EQ(m->value.description.to_plaintext(), "from runs");


  // The reply's own visitor data wins over the request's, for the page and both of its lists.
  reply = r::decode_video_details(watch_of(primary, "[]", R"({"visitorData":"VDreply"})"));
  ASSERT_TRUE(reply);
  m = map_response(std::move(*reply), context("asked"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->value.visitor_data, "VDreply");
  EXPECT_EQ(m->value.related.visitor_data, "VDreply");
  EXPECT_EQ(m->value.top_comments.visitor_data, "VDreply");

  // Without videoPrimaryInfoRenderer the mapping fails with an Extraction error, which
  // should_retry declines.
  reply = r::decode_video_details(watch_of(secondary));
  ASSERT_TRUE(reply);
  auto none = map_response(std::move(*reply), context("asked"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::Extraction);
  EXPECT_EQ(none.error().display(), "could not extract data: no video details");
  EXPECT_FALSE(should_retry(none.error()));
}

// ---- Comments

std::string comments_of(const std::string& items, const std::string& mutations) {
  // Items go into a reloadContinuationItemsCommand and mutations into frameworkUpdates, where
  // keyed comments look up their entities.
  return R"({"onResponseReceivedEndpoints":[{"reloadContinuationItemsCommand":{"continuationItems":[)" + items +
         R"(]}}],"frameworkUpdates":{"entityBatchUpdate":{"mutations":[)" + mutations + "]}}}";
}
// View model n points at its comment entity by "ckn" and its toolbar entity by "tkn", and its
// comment id is "idn".
std::string view_model(const std::string& n) {
  return R"({"commentViewModel":{"commentId":"id)" + n + R"(","commentKey":"ck)" + n + R"(","commentSurfaceKey":"sk)" + n +
         R"(","toolbarStateKey":"tk)" + n + R"("}})";
}
// The entity is keyed "ckn", reads "text n" and is written by "@ann", marked verified and creator;
// likes and replies are passed as text so that empty and oversized values can be tried.
std::string comment_entity(const std::string& n, const std::string& likes, const std::string& replies) {
  return R"({"entityKey":"ck)" + n +
         R"(","payload":{"commentEntityPayload":{"properties":{"content":{"content":"text )" + n +
         R"("},"publishedTime":"1 day ago"},"author":{"channelId":"UCa","displayName":"@ann","isVerified":true,"isCreator":true},"toolbar":{"likeCountNotliked":")" +
         likes + R"(","replyCount":")" + replies + R"("}}}})";
}
// Keyed "tkn" to match view_model's toolbarStateKey.
std::string toolbar_entity(const std::string& n, const std::string& state) {
  return R"({"entityKey":"tk)" + n + R"(","payload":{"engagementToolbarStateEntityPayload":{"heartState":")" + state +
         R"("}}})";
}

TEST(CommentsMapper, KeyedInlineAndMissing) {
  const std::string inline_comment =
      R"({"commentRenderer":{"authorText":{"simpleText":"Bob"},"contentText":{"runs":[{"text":"inline"}]},"publishedTimeText":{"simpleText":"2 days ago"},"commentId":"in","authorIsChannelOwner":false,"replyCount":99999999999,"voteCount":{"simpleText":"7"},"actionButtons":{"commentActionButtonsRenderer":{}}}})";
  // Comment 1 is pinned through renderingPriority. Comment 4's key is ck4, but the only entity
  // near it is keyed ck4x, so it finds nothing.
  const std::string items =
      R"({"commentThreadRenderer":{"commentViewModel":)" + view_model("1") +
      R"(,"renderingPriority":"RENDERING_PRIORITY_PINNED_COMMENT"}},)"
      R"({"commentThreadRenderer":{"commentViewModel":)" + view_model("2") + "}}," +
      // No entity for this one, but an inline form beside it.
      R"({"commentThreadRenderer":{"commentViewModel":)" + view_model("3") + R"(,"comment":)" + inline_comment + "}}," +
      // No entity and nothing else: dropped with a warning.
      R"({"commentThreadRenderer":{"commentViewModel":)" + view_model("4") + "}}," +
      R"({"commentThreadRenderer":{"commentViewModel":)" + view_model("5") + "}}," +
      R"({"continuationItemRenderer":{"button":{"buttonRenderer":{"command":{"continuationCommand":{"token":"NEXT"}}}}}})";
  // Only comment 1 gets a toolbar entity. Comment 2's entity has empty like and reply texts, and
  // comment 5's reply text is too big for 32 bits.
  const std::string mutations = comment_entity("1", "2.9K", "1.2K") + "," + toolbar_entity("1", "TOOLBAR_HEART_STATE_HEARTED") +
                                "," + comment_entity("2", "", "") + "," + comment_entity("4x", "1", "1") + "," +
                                comment_entity("5", "1", "99999999999");
  auto reply = r::decode_video_comments(comments_of(items, mutations));
  ASSERT_TRUE(reply) << reply.error().message;
  auto m = map_response(std::move(*reply), context());
  ASSERT_TRUE(m);
  const auto& page = m->value;
  // Comments 1, 2, 3 and 5 remain; only comment 4 is dropped, and its warning is the only one.
  ASSERT_EQ(page.items.size(), 4u);
  EXPECT_EQ(page.ctoken, "NEXT");
  EXPECT_EQ(m->warnings, std::vector<std::string>{"comment entity missing: ck4"});

  const Comment& c1 = page.items[0];
  EXPECT_EQ(c1.id, "id1");
  ASSERT_TRUE(c1.author);
  EXPECT_EQ(c1.author->name, "@ann");
  // isVerified gives Verified and isCreator gives by_owner; "2.9K" and "1.2K" scale to 2900 and
  // 1200, and hearted comes from the toolbar entity tk1.
  EXPECT_EQ(c1.author->verification, Verification::Verified);
  EXPECT_TRUE(c1.by_owner);
  EXPECT_EQ(c1.text.to_plaintext(), "text 1");
  EXPECT_EQ(c1.like_count, 2900u);
  EXPECT_EQ(c1.reply_count, 1200u);
  EXPECT_TRUE(c1.pinned);
  EXPECT_TRUE(c1.hearted);

  const Comment& c2 = page.items[1];
  EXPECT_FALSE(c2.pinned);
  EXPECT_FALSE(c2.hearted);  // no toolbar entity
  // An empty like text gives no like count, while an empty reply text gives zero.
  EXPECT_FALSE(c2.like_count);
  EXPECT_EQ(c2.reply_count, 0u);

  const Comment& c3 = page.items[2];
  // With no ck3 entity, the inline commentRenderer supplies the id "in", the text and the vote
  // count 7; its reply count of 99999999999 exceeds 32 bits and is held at 4294967295.
  EXPECT_EQ(c3.id, "in");
  EXPECT_EQ(c3.text.to_plaintext(), "inline");
  EXPECT_EQ(c3.like_count, 7u);
  EXPECT_EQ(c3.reply_count, 0xFFFFFFFFu);  // saturates

  // The form every recorded page uses saturates too.
  EXPECT_EQ(page.items[3].id, "id5");
  EXPECT_EQ(page.items[3].reply_count, 0xFFFFFFFFu);
}

// Two comments may name one entity; each gets all of it (texts, author, avatar, age), and so
// does a comment whose entity no other comment names.
TEST(CommentsMapper, CommentsSharingAnEntityEachGetAllOfIt) {
  // The link run starts at byte 19 and is 4 bytes long, so the text splits into "shared text with
  // a " and "link", and only the second part carries the link.
  const std::string entity =
      R"({"entityKey":"ck1","payload":{"commentEntityPayload":{"properties":{"content":{"content":"shared text with a link","commandRuns":[{"startIndex":19,"length":4,"onTap":{"innertubeCommand":{"watchEndpoint":{"videoId":"vid"}}}}]},"publishedTime":"3 days ago"},"author":{"channelId":"UCshared","displayName":"@shared"},"toolbar":{"likeCountNotliked":"5","replyCount":"2"},"avatar":{"image":{"sources":[{"url":"https://yt3.example/a.jpg","width":88,"height":88}]}}}}})";
  const std::string thread = R"({"commentThreadRenderer":{"commentViewModel":)" + view_model("1") + "}}";
  struct Case {
    std::string items;
    std::size_t comments;
  };
  // The third case also places a bare commentViewModel between two threads, and it maps to a
  // comment of its own, so three comments all read entity ck1.
  const Case cases[] = {
      {thread, 1},
      {thread + "," + thread, 2},
      {thread + "," + view_model("1") + "," + thread, 3},
  };
  for (const Case& c : cases) {
    // Failures are labelled with the case's expected comment count.
    SCOPED_TRACE(c.comments);
    auto reply = r::decode_video_comments(comments_of(c.items, entity));
    ASSERT_TRUE(reply) << reply.error().message;
    auto m = map_response(std::move(*reply), context());
    ASSERT_TRUE(m);
    ASSERT_EQ(m->value.items.size(), c.comments);
    for (const Comment& comment : m->value.items) {
      EXPECT_EQ(comment.id, "id1");
      EXPECT_EQ(comment.text.to_plaintext(), "shared text with a link");
      ASSERT_EQ(comment.text.components.size(), 2u);
      EXPECT_TRUE(comment.text.components[1].link);
      EXPECT_EQ(comment.publish_date_txt, "3 days ago");
      EXPECT_EQ(comment.like_count, 5u);
      EXPECT_EQ(comment.reply_count, 2u);
      ASSERT_TRUE(comment.author);
      EXPECT_EQ(comment.author->id, "UCshared");
      EXPECT_EQ(comment.author->name, "@shared");
      ASSERT_EQ(comment.author->avatar.size(), 1u);
      EXPECT_EQ(comment.author->avatar[0].url, "https://yt3.example/a.jpg");
    }
  }
}

// Which entity a key finds: the last mutation of that key, whatever its kind, among a few
// entities or many; a comment alone in naming its entity gets the same as comments sharing one.
TEST(CommentsMapper, KeysFindTheirLastMutation) {
  const auto thread = [](const std::string& n) {
    return R"({"commentThreadRenderer":{"commentViewModel":)" + view_model(n) + "}}";
  };
  // Each comment is reduced to "id:text[+heart]:author", with "-" when there is no author, so
  // whole pages compare as lists of strings.
  const auto texts = [](const Mapped<Paginator<Comment>>& m) {
    std::vector<std::string> out;
    for (const Comment& c : m.value.items)
      out.push_back(c.id + ":" + c.text.to_plaintext() + (c.hearted ? "+heart" : "") + ":" +
                    (c.author ? c.author->name : "-"));
    return out;
  };
  // Entity 9's content under entity 1's key.
  std::string nine_as_one = comment_entity("9", "1", "0");
  // find hits the entity key, the first place "ck9" occurs, so the entity keeps "text 9" under key
  // ck1.
  nine_as_one.replace(nine_as_one.find("ck9"), 3, "ck1");
  const std::string other_kind = R"({"entityKey":"ck1","payload":{"triStateButtonStateEntityPayload":{}}})";
  std::string many_items, many_mutations;
  std::vector<std::string> many_expected;
  // Three hundred comments, each with a comment entity and a toolbar entity; every third one,
  // counting from i = 0, is hearted.
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) {
      many_items += ',';
      many_mutations += ',';
    }
    many_items += thread(n);
    many_mutations += comment_entity(n, "1", "0") + "," +
                      toolbar_entity(n, i % 3 == 0 ? "TOOLBAR_HEART_STATE_HEARTED" : "TOOLBAR_HEART_STATE_UNHEARTED");
    many_expected.push_back("id" + n + ":text " + n + (i % 3 == 0 ? "+heart" : "") + ":@ann");
  }
  struct Case {
    std::string name, items, mutations;
    std::vector<std::string> comments;
    std::vector<std::string> warnings;
  };
  // In the first case the later ck1 entity wins, so id1 reads "text 9". In the second, the later
  // entity is of another kind, so ck1 has no comment entity and the comment is dropped with a
  // warning.
  const Case cases[] = {
      {"replaced by a later one of its kind", thread("1"),
       comment_entity("1", "1", "0") + "," + nine_as_one,
       {"id1:text 9:@ann"},
       {}},
      {"replaced by a later one of another kind", thread("1"), comment_entity("1", "1", "0") + "," + other_kind,
       {},
       {"comment entity missing: ck1"}},
      {"shared and alone side by side", thread("1") + "," + thread("2") + "," + thread("1"),
       comment_entity("1", "1", "0") + "," + comment_entity("2", "1", "0"),
       {"id1:text 1:@ann", "id2:text 2:@ann", "id1:text 1:@ann"},
       {}},
      {"more entities than a small table holds", many_items, many_mutations, many_expected, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = r::decode_video_comments(comments_of(c.items, c.mutations));
    ASSERT_TRUE(reply) << reply.error().message;
    auto m = map_response(std::move(*reply), context());
    ASSERT_TRUE(m);
    EXPECT_EQ(texts(*m), c.comments);
    EXPECT_EQ(m->warnings, c.warnings);
  }
}

TEST(CommentsMapper, MissingEntityWarningsKeepTheDecodersBounds) {
  // Seventy keyed comments without their entity, the first with a key longer than a warning
  // may be, whose cut falls inside a two-byte character.
  std::string long_key = "ck" + std::string(480, 'k');
  // Each "é" is two bytes in UTF-8, so the key is 2 + 480 + 100 = 582 bytes long.
  for (int i = 0; i < 50; ++i) long_key += "é";
  std::string items = R"({"commentThreadRenderer":{"commentViewModel":{"commentViewModel":{"commentId":"x","commentKey":")" +
                      long_key + R"(","commentSurfaceKey":"s","toolbarStateKey":"t"}}}})";
  // Comments 1 to 69 follow, keyed ck1 onward, making seventy missing entities in all.
  for (int i = 1; i < 70; ++i) items += R"(,{"commentThreadRenderer":{"commentViewModel":)" + view_model(std::to_string(i)) + "}}";
  auto reply = r::decode_video_comments(comments_of(items, ""));
  ASSERT_TRUE(reply) << reply.error().message;
  auto m = map_response(std::move(*reply), context());
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->value.items.empty());
  // Warnings stop at kMaxWarnings, and one summary line is added after them. warnings[1] is ck1,
  // so ck63 at index kMaxWarnings - 1 means 64 are listed, and the remaining 70 - 64 = 6 are
  // counted in "… and 6 more".
  ASSERT_EQ(m->warnings.size(), r::kMaxWarnings + 1);
  const std::string& first = m->warnings.front();
  // The long key is cut to fit kMaxWarningBytes, keeping the whole character before the cut and
  // ending in "…" rather than in half an "é".
  EXPECT_EQ(first, "comment entity missing: ck" + std::string(480, 'k') + "é…");
  EXPECT_LE(first.size(), r::kMaxWarningBytes);
  EXPECT_EQ(m->warnings[1], "comment entity missing: ck1");
  EXPECT_EQ(m->warnings[r::kMaxWarnings - 1], "comment entity missing: ck63");
  EXPECT_EQ(m->warnings.back(), "… and 6 more");
}

// ---- Channel

std::string channel_of(const std::string& metadata, const std::string& tabs, const std::string& alerts = "[]") {
  // metadata must end with a comma, since it is pasted straight before "contents"; every reply
  // built here carries the visitor data "VDreply".
  return R"({)" + metadata + R"("contents":{"twoColumnBrowseResultsRenderer":{"tabs":[)" + tabs + R"(]}},"alerts":)" + alerts +
         R"(,"responseContext":{"visitorData":"VDreply"}})";
}
// Each tab holds its url and a rich grid with one video of the given id.
std::string tab(const std::string& url, const std::string& video_id) {
  return R"({"tabRenderer":{"endpoint":{"commandMetadata":{"webCommandMetadata":{"url":")" + url +
         R"("}}},"content":{"richGridRenderer":{"contents":[{"richItemRenderer":{"content":{"videoRenderer":{"videoId":")" + video_id +
         R"(","thumbnail":{},"title":{"simpleText":"x"}}}}}]}}}})";
}

TEST(ChannelMapper, UploadsHandleAndFailures) {
  const std::string metadata =
      R"("metadata":{"channelMetadataRenderer":{"title":"Chan","externalId":"UCx","description":"d","vanityChannelUrl":"http://www.youtube.com/@chan"}},)";
  // The tab whose url ends in /videos is chosen over the featured tab, even though featured comes
  // first.
  auto reply = r::decode_channel(channel_of(metadata, tab("/@chan/featured", "f1") + "," + tab("/@chan/videos", "u1")));
  ASSERT_TRUE(reply) << reply.error().message;
  auto m = map_response(std::move(*reply), context());
  ASSERT_TRUE(m);
  const Channel& c = m->value;
  EXPECT_EQ(c.id, "UCx");
  EXPECT_EQ(c.handle, "@chan");  // from the vanity address: no header came
  ASSERT_EQ(c.content.items.size(), 1u);
  EXPECT_EQ(c.content.items[0].id, "u1");
  // Items in the tab take the channel's own id, UCx, as their channel.
  ASSERT_TRUE(c.content.items[0].channel);
  EXPECT_EQ(c.content.items[0].channel->id, "UCx");
  EXPECT_EQ(c.content.visitor_data, "VDreply");

  // Without a videos tab, the tab that came with content.
  reply = r::decode_channel(channel_of(metadata, tab("/@chan/featured", "f1")));
  ASSERT_TRUE(reply);
  EXPECT_EQ(map_response(std::move(*reply), context())->value.content.items.at(0).id, "f1");

  // With neither metadata nor tabs, the alert's text becomes the message of the extraction error.
  reply = r::decode_channel(channel_of("", "", R"([{"alertRenderer":{"text":{"simpleText":"This channel does not exist."}}}])"));
  ASSERT_TRUE(reply);
  auto gone = map_response(std::move(*reply), context());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().display(), "could not extract data: This channel does not exist.");

  reply = r::decode_channel(channel_of("", ""));
  ASSERT_TRUE(reply);
  EXPECT_EQ(map_response(std::move(*reply), context()).error().display(), "could not extract data: no channel metadata");
}

// ---- Playlist

std::string playlist_entries() {
  // The first entry carries lengthSeconds and a videoInfo row split by a bullet run; the second
  // has neither and only an overlay time; a continuation item ends the list.
  return R"("contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"content":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[{"playlistVideoListRenderer":{"contents":[)"
         R"({"playlistVideoRenderer":{"videoId":"e1","thumbnail":{},"title":{"simpleText":"E1"},"shortBylineText":{"runs":[{"text":"Up","navigationEndpoint":{"browseEndpoint":{"browseId":"UCu"}}}]},"lengthSeconds":"61","videoInfo":{"runs":[{"text":"2.3bn views"},{"text":" \u2022 "},{"text":"16 years ago"}]}}},)"
         R"({"playlistVideoRenderer":{"videoId":"e2","thumbnail":{},"title":{"simpleText":"E2"},"shortBylineText":{"runs":[{"text":"Up"}]},"thumbnailOverlays":[{"thumbnailOverlayTimeStatusRenderer":{"text":{"simpleText":"1:00:00"}}}]}},)"
         R"({"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":"MORE"}}}})"
         R"(]}}]}}]}}}}]}},)";
}
std::string page_header() {
  // The avatar stack's run covers all 8 bytes of "by Owner" and links to UCo.
  return R"("header":{"pageHeaderRenderer":{"content":{"pageHeaderViewModel":{"title":{"dynamicTextViewModel":{"text":{"content":"Best"}}},)"
         R"("metadata":{"contentMetadataViewModel":{"metadataRows":[{"metadataParts":[{"avatarStack":{"avatarStackViewModel":{"text":{"content":"by Owner","commandRuns":[{"startIndex":0,"length":8,"onTap":{"innertubeCommand":{"browseEndpoint":{"browseId":"UCo"}}}}]}}}}]}]}},)"
         R"("actions":{"flexibleActionsViewModel":{"actionsRows":[]}},"description":{"descriptionPreviewViewModel":{}},)"
         R"("heroImage":{"contentPreviewImageViewModel":{"image":{"sources":[{"url":"h","width":1,"height":1}]}}}}}}},)";
}
std::string sidebar() {
  // The cover has two sources, and the first stat's runs are "150" and " videos".
  return R"("sidebar":{"playlistSidebarRenderer":{"items":[{"playlistSidebarPrimaryInfoRenderer":{"thumbnailRenderer":{"playlistVideoThumbnailRenderer":{"thumbnail":{"thumbnails":[{"url":"s1","width":1,"height":1},{"url":"s2","width":2,"height":2}]}}},"stats":[{"runs":[{"text":"150"},{"text":" videos"}]}]}}]}},)";
}

TEST(PlaylistMapper, EntriesHeaderAndSidebar) {
  // Only the entries are sent, with no header or sidebar.
  auto reply = r::decode_playlist("{" + playlist_entries() + R"("responseContext":{}})");
  ASSERT_TRUE(reply) << reply.error().message;
  auto m = map_response(std::move(*reply), context("PLasked"));
  ASSERT_TRUE(m);
  const Playlist& p = m->value;
  EXPECT_EQ(p.id, "PLasked");  // no header: the id asked for
  ASSERT_EQ(p.videos.items.size(), 2u);
  EXPECT_EQ(p.videos.ctoken, "MORE");
  const VideoItem& e1 = p.videos.items[0];
  EXPECT_EQ(e1.length_seconds, 61u);
  // "2.3bn views" scales by a billion to 2300000000, and the run after the bullet becomes the date
  // text.
  EXPECT_EQ(e1.view_count, 2300000000u);
  EXPECT_EQ(e1.publish_date_text, "16 years ago");
  ASSERT_TRUE(e1.channel);
  EXPECT_EQ(e1.channel->id, "UCu");
  EXPECT_EQ(p.videos.items[1].length_seconds, 3600u);  // from the overlay

  // Now the header and sidebar are sent alone, with no entries.
  reply = r::decode_playlist("{" + page_header() + sidebar() + R"("responseContext":{}})");
  ASSERT_TRUE(reply) << reply.error().message;
  m = map_response(std::move(*reply), context("PLasked"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->value.name, "Best");
  ASSERT_TRUE(m->value.channel);
  // The "by " before the owner's name is left out of the channel name.
  EXPECT_EQ(m->value.channel->name, "Owner");
  EXPECT_EQ(m->value.channel->id, "UCo");
  EXPECT_EQ(m->value.video_count, 150u);  // the first stat
  EXPECT_EQ(m->value.thumbnail.size(), 2u);  // the sidebar's cover before the header image

  // With an alert and no header, the alert's text becomes the error; with neither, the error is
  // "no playlist header".
  reply = r::decode_playlist(R"({"alerts":[{"alertRenderer":{"text":{"runs":[{"text":"This playlist type is unviewable."}]}}}],"responseContext":{}})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(map_response(std::move(*reply), context()).error().display(),
            "could not extract data: This playlist type is unviewable.");
  reply = r::decode_playlist(R"({"responseContext":{}})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(map_response(std::move(*reply), context()).error().display(), "could not extract data: no playlist header");
}

}  // namespace
