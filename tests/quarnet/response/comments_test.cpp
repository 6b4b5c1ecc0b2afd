// The comments reply and its entity mutations over toy replies, then every recorded
// comments page.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/entity.h"
#include "tests/quarnet/response/decode_helpers.h"
#include "tests/quarnet/response/reply_files.h"
#include "tests/support/paths.h"

namespace r = quarnet::response;
using quarnet_test::decode;
using quarnet_test::error_of;

namespace {

// Checks how comment replies decode from JSON, first on small hand-written inputs and then on
// every recorded comments page. The list items, the items received through continuation commands,
// the entity mutations and the whole reply are each decoded through `decode` or
// `decode_video_comments`. Tests compare error text exactly, so any change to a message in the
// decoders shows up here. Broken list items and mutations in a batch are not fatal: they are
// dropped and collected as warnings, and `warnings_of` returns them in order. `kRenderer` holds
// only the members a `commentRenderer` needs before any optional one is added.
constexpr const char* kRenderer = R"("contentText":{"runs":[{"text":"hi"}]},"publishedTimeText":{"simpleText":"1 day ago"},
    "commentId":"c1","authorIsChannelOwner":false,"actionButtons":{"commentActionButtonsRenderer":{}})";

// Wraps a comma-separated member list in a `commentRenderer` object, so callers can append extra
// members or a second copy of one to `kRenderer`.
std::string renderer(const std::string& members) { return R"({"commentRenderer":{)" + members + "}}"; }

TEST(CommentRecords, InlineComments) {
  // With only the needed members, optional fields come back empty and `reply_count` defaults to 0
  // rather than failing.
  const auto plain = decode<r::CommentListItem>(renderer(kRenderer));
  ASSERT_TRUE(plain.has_value()) << plain.error();
  const auto& c = std::get<r::CommentRenderer>(plain->value);
  EXPECT_FALSE(c.author_text.has_value());
  EXPECT_FALSE(c.author_endpoint.has_value());
  EXPECT_EQ(c.reply_count, 0u);
  EXPECT_FALSE(c.vote_count.has_value());
  EXPECT_EQ(c.content_text.at(0).text, "hi");
  EXPECT_EQ(c.published_time_text, "1 day ago");
  EXPECT_FALSE(c.action_buttons.comment_action_buttons_renderer.creator_heart.has_value());

  // `replyCount` is set to 18446744073709551615, which is 2^64 - 1, the largest u64, to show the
  // count holds the full unsigned range without overflow.
  const auto full = decode<r::CommentListItem>(renderer(std::string(kRenderer) + R"(,
      "authorText":{"simpleText":"@a"},"authorEndpoint":{"browseEndpoint":{"browseId":"UCa"}},
      "authorCommentBadge":{"authorCommentBadgeRenderer":{"icon":{"iconType":"CHECK"}}},
      "replyCount":18446744073709551615,"voteCount":{"simpleText":"1.2K"})"));
  ASSERT_TRUE(full.has_value()) << full.error();
  const auto& f = std::get<r::CommentRenderer>(full->value);
  EXPECT_EQ(f.author_text, "@a");
  EXPECT_EQ(f.author_endpoint->browse_endpoint.browse_id, "UCa");
  EXPECT_EQ(f.reply_count, 18446744073709551615u);
  EXPECT_EQ(f.vote_count, "1.2K");

  // Author name and link fall back to none on any failure.
  for (const char* bad : {R"("authorText":5)", R"("authorText":{"x":1})", R"("authorEndpoint":{"browseEndpoint":{}})",
                          R"("authorEndpoint":"x")"}) {
    const auto d = decode<r::CommentListItem>(renderer(std::string(kRenderer) + "," + bad));
    ASSERT_TRUE(d.has_value()) << bad << ": " << d.error();
    EXPECT_FALSE(std::get<r::CommentRenderer>(d->value).author_text.has_value()) << bad;
    EXPECT_FALSE(std::get<r::CommentRenderer>(d->value).author_endpoint.has_value()) << bad;
  }

  // The first case also shows that empty `runs` and a plain-string `publishedTimeText` get past
  // their own fields. The only error left is the absent owner flag.
  const std::pair<std::string, const char*> failures[] = {
      {renderer(R"("contentText":{"runs":[]},"publishedTimeText":"x","commentId":"c","actionButtons":{"commentActionButtonsRenderer":{}})"),
       "missing field `authorIsChannelOwner`"},
      {renderer(std::string(kRenderer) + R"(,"replyCount":-1)"), "invalid value: integer `-1`, expected u64"},
      {renderer(std::string(kRenderer) + R"(,"replyCount":"3")"), R"(invalid type: string "3", expected u64)"},
      {renderer(std::string(kRenderer) + R"(,"authorCommentBadge":{"authorCommentBadgeRenderer":{"icon":{"iconType":"X"}}})"),
       "unknown variant `X`, expected one of `CHECK`, `OFFICIAL_ARTIST_BADGE`, `LIKE`"},
      {renderer(std::string(kRenderer) +
                R"(,"actionButtons":{"commentActionButtonsRenderer":{"creatorHeart":{"creatorHeartRenderer":{}}}})"),
       "duplicate field `actionButtons`"},
      {R"({"commentRenderer":[null,{},null,{"runs":[]}]})", "invalid length 4, expected struct CommentRenderer with 11 elements"},
  };
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::CommentListItem>(json)), want) << json;

  // Shows that `contentText` accepts an empty object and `publishedTimeText` a bare string. A
  // heart is present only when the creator-heart renderer is given.
  const auto hearted = decode<r::CommentListItem>(renderer(R"("contentText":{},"publishedTimeText":"x","commentId":"c",
      "authorIsChannelOwner":true,"actionButtons":{"commentActionButtonsRenderer":{"creatorHeart":
      {"creatorHeartRenderer":{"isHearted":true}}}})"));
  ASSERT_TRUE(hearted.has_value()) << hearted.error();
  EXPECT_TRUE(std::get<r::CommentRenderer>(hearted->value)
                  .action_buttons.comment_action_buttons_renderer.creator_heart->creator_heart_renderer.is_hearted);
}

TEST(CommentRecords, ThreadsRepliesAndContinuations) {
  // An empty thread decodes: both comment forms are none, replies default to empty contents, and
  // priority defaults to `Unknown`.
  const auto empty = decode<r::CommentListItem>(R"({"commentThreadRenderer":{}})");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  const auto& t = std::get<r::CommentThreadRenderer>(empty->value);
  EXPECT_FALSE(t.comment.has_value());
  EXPECT_FALSE(t.comment_view_model.has_value());
  EXPECT_TRUE(t.replies.comment_replies_renderer.contents.empty());
  EXPECT_EQ(t.rendering_priority, r::CommentPriority::Unknown);

  // The pin state never fails the thread.
  const std::pair<const char*, r::CommentPriority> priorities[] = {
      {R"("RENDERING_PRIORITY_PINNED_COMMENT")", r::CommentPriority::PinnedComment},
      {R"("RENDERING_PRIORITY_UNKNOWN")", r::CommentPriority::Unknown},
      {R"("RENDERING_PRIORITY_SOMETHING")", r::CommentPriority::Unknown},
      {"1", r::CommentPriority::Unknown},
      {"null", r::CommentPriority::Unknown},
  };
  for (const auto& [value, want] : priorities) {
    // Unrecognised strings, numbers and null all map to `Unknown` instead of an error, as the
    // table above lists.
    const auto d = decode<r::CommentListItem>(std::string(R"({"commentThreadRenderer":{"renderingPriority":)") + value + "}}");
    ASSERT_TRUE(d.has_value()) << value;
    EXPECT_EQ(std::get<r::CommentThreadRenderer>(d->value).rendering_priority, want) << value;
  }

  // Replies: a broken reply is dropped silently; the request for more stays.
  const auto thread = decode<r::CommentListItem>(R"({"commentThreadRenderer":{
      "commentViewModel":{"commentViewModel":{"commentId":"c","commentKey":"k1","commentSurfaceKey":"k2","toolbarStateKey":"k3"}},
      "comment":)" + renderer(kRenderer) + R"(,
      "replies":{"commentRepliesRenderer":{"contents":[{"commentRenderer":{}},
        {"commentViewModel":{"commentId":"r","commentKey":"a","commentSurfaceKey":"b","toolbarStateKey":"c"}},
        {"continuationItemRenderer":{"button":{"buttonRenderer":{"command":{"continuationCommand":{"token":"more"}}}}}}]}}}})");
  ASSERT_TRUE(thread.has_value()) << thread.error();
  const auto& both = std::get<r::CommentThreadRenderer>(thread->value);
  EXPECT_EQ(both.comment_view_model->comment_view_model.comment_key, "k1");
  EXPECT_EQ(both.comment->comment_renderer.comment_id, "c1");
  const auto& replies = both.replies.comment_replies_renderer.contents;
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(std::get<r::CommentViewModel>(replies[0].value).comment_id, "r");
  const auto& more = std::get<r::ContinuationItemVariants>(replies[1].value);
  EXPECT_TRUE(std::holds_alternative<r::ContinuationItemButton>(more.value));
  // `endpoint()` yields the continuation command whichever form the item took; here it is the
  // button form.
  EXPECT_EQ(std::get<r::ContinuationCommandWrap>(more.endpoint().value).continuation_command.token, "more");

  // Both forms of the continuation item: "continuationEndpoint" wins when both are there.
  const auto both_forms = decode<r::CommentListItem>(R"({"continuationItemRenderer":{
      "button":{"buttonRenderer":{"command":{"continuationCommand":{"token":"b"}}}},
      "continuationEndpoint":{"continuationCommand":{"token":"e"}}}})");
  ASSERT_TRUE(both_forms.has_value()) << both_forms.error();
  EXPECT_TRUE(std::holds_alternative<r::ContinuationItemEndpoint>(std::get<r::ContinuationItemVariants>(both_forms->value).value));

  // The header's runs are joined in order, so "1,234" plus " Comments" gives "1,234 Comments".
  const auto header = decode<r::CommentListItem>(R"({"commentsHeaderRenderer":{"countText":{"runs":[{"text":"1,234"},{"text":" Comments"}]}}})");
  ASSERT_TRUE(header.has_value()) << header.error();
  EXPECT_EQ(std::get<r::CommentsHeaderRenderer>(header->value).count_text, "1,234 Comments");

  // Covers these cases in order: a continuation item that fits neither form, a view model missing
  // its toolbar key, too short a positional thread, replies without contents, an item map with two
  // tags, an unknown tag, a non-object, and a bare tag string for a struct variant.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"continuationItemRenderer":{"trigger":"x"}})",
       "data did not match any variant of untagged enum ContinuationItemVariants"},
      {R"({"continuationItemRenderer":[{"continuationCommand":{"token":"e"}}]})",
       "data did not match any variant of untagged enum ContinuationItemVariants"},
      {R"({"commentViewModel":{"commentId":"c","commentKey":"k1","commentSurfaceKey":"k2"}})",
       "missing field `toolbarStateKey`"},
      {R"({"commentThreadRenderer":[null]})", "invalid length 1, expected struct CommentThreadRenderer with 4 elements"},
      {R"({"commentThreadRenderer":{"replies":{"commentRepliesRenderer":{}}}})", "missing field `contents`"},
      {R"({"commentsHeaderRenderer":{},"commentRenderer":{}})", "invalid value: map, expected map with a single key"},
      {R"({"sponsorCommentRenderer":{}})",
       "unknown variant `sponsorCommentRenderer`, expected one of `commentThreadRenderer`, `commentRenderer`, "
       "`commentViewModel`, `continuationItemRenderer`, `commentsHeaderRenderer`"},
      {"0", "invalid type: integer `0`, expected string or map"},
      {R"("commentsHeaderRenderer")", "invalid type: unit variant, expected struct variant"},
  };
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::CommentListItem>(json)), want) << json;
  EXPECT_TRUE(decode<r::CommentListItem>(R"({"commentThreadRenderer":[null,null]})").has_value());
}

TEST(CommentRecords, ReceivedEndpoints) {
  const auto reload = decode<r::CommentsContItem>(R"({"reloadContinuationItemsCommand":{"continuationItems":[]}})");
  ASSERT_TRUE(reload.has_value()) << reload.error();
  EXPECT_TRUE(reload->append_continuation_items_action.continuation_items.items.empty());

  // `clickTrackingParams` is ignored. The unknown `adSlotRenderer` item is skipped and recorded as
  // a warning holding its raw JSON, so two of the three items remain.
  const auto page = decode<r::CommentsContItem>(R"({"clickTrackingParams":"x","appendContinuationItemsAction":{
      "continuationItems":[{"commentThreadRenderer":{}},{"adSlotRenderer":{"x":1}},
      {"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":"next"}}}}]}})");
  ASSERT_TRUE(page.has_value()) << page.error();
  const auto& items = page->append_continuation_items_action.continuation_items;
  ASSERT_EQ(items.items.size(), 2u);
  // `variant_name` returns the JSON tag of the item, not a C++ type name.
  EXPECT_EQ(items.items[1].variant_name(), "continuationItemRenderer");
  EXPECT_EQ(items.warnings, std::vector<std::string>{R"(error deserializing item: {"adSlotRenderer":{"x":1}})"});

  EXPECT_EQ(error_of(decode<r::CommentsContItem>(
                R"({"appendContinuationItemsAction":{"continuationItems":[]},"reloadContinuationItemsCommand":{"continuationItems":[]}})")),
            "duplicate field `appendContinuationItemsAction`");
  // `continuationItems` is required even though an empty list is accepted.
  EXPECT_EQ(error_of(decode<r::CommentsContItem>(R"({"appendContinuationItemsAction":{}})")),
            "missing field `continuationItems`");
}

// Builds a REPLACE entity mutation around a raw payload. The key is pasted in unescaped, so a
// caller can pass JSON escape sequences that the decoder will interpret.
std::string mutation(const std::string& payload, const char* key = "Eg0%3D") {
  return std::string(R"({"entityKey":")") + key + R"(","type":"ENTITY_MUTATION_TYPE_REPLACE","payload":)" + payload + "}";
}

TEST(EntityMutations, PayloadsAndEntries) {
  const auto comment = decode<r::EntityMutation>(mutation(R"({"commentEntityPayload":{
      "properties":{"content":{"content":"Nice @x","commandRuns":[{"startIndex":5,"length":2,
        "onTap":{"innertubeCommand":{"browseEndpoint":{"browseId":"UCx"}}}}]},"publishedTime":"2 days ago"},
      "author":{"channelId":"UCa","displayName":"@a","isCreator":true},
      "toolbar":{"likeCountNotliked":"1.2K","replyCount":"3"},
      "avatar":{"image":{"sources":[{"url":"https://yt3.test/a","width":88,"height":88}]}}}})",
                                                          "EhpVZ3d%3D/+ \\u00e9"));
  ASSERT_TRUE(comment.has_value()) << comment.error();
  // The expected value keeps "%3D", "/" and "+" as written, so no URL decoding is applied to keys.
  EXPECT_EQ(comment->entity_key, "EhpVZ3d%3D/+ \u00e9");  // byte for byte
  const auto& p = std::get<r::CommentEntityPayload>(comment->payload.value);
  // The command run with startIndex 5 and length 2 splits "Nice @x" into "Nice " (0..5) and "@x"
  // (5..7). Only the second piece gets the tap link.
  ASSERT_EQ(p.properties.content.size(), 2u);
  EXPECT_EQ(p.properties.content[1].text, "@x");
  EXPECT_TRUE(p.properties.content[1].link.has_value());
  EXPECT_EQ(p.properties.published_time, "2 days ago");
  ASSERT_TRUE(p.author.has_value());
  EXPECT_EQ(p.author->channel_id, "UCa");
  EXPECT_EQ(p.author->display_name, "@a");
  // Flags absent from `author` default to false.
  EXPECT_FALSE(p.author->is_verified || p.author->is_artist);
  EXPECT_TRUE(p.author->is_creator);
  EXPECT_EQ(p.toolbar.like_count_notliked, "1.2K");
  EXPECT_EQ(p.toolbar.reply_count, "3");
  // The avatar's `sources` array becomes `thumbnails`, one per source.
  EXPECT_EQ(p.avatar.image.thumbnails.size(), 1u);

  // An author that does not decode is none; an absent avatar has no images.
  const auto no_author = decode<r::EntityMutation>(mutation(R"({"commentEntityPayload":{"properties":{"content":{"content":""},
      "publishedTime":"now"},"author":{"displayName":"@a"},"toolbar":{"likeCountNotliked":"","replyCount":""}}})"));
  ASSERT_TRUE(no_author.has_value()) << no_author.error();
  EXPECT_FALSE(std::get<r::CommentEntityPayload>(no_author->payload.value).author.has_value());
  EXPECT_TRUE(std::get<r::CommentEntityPayload>(no_author->payload.value).avatar.image.thumbnails.empty());

  const auto voice = decode<r::EntityMutation>(mutation(R"({"commentSurfaceEntityPayload":{"voiceReplyContainerViewModel":
      {"voiceReplyContainerViewModel":{"transcriptText":{"content":"spoken words"}}}}})"));
  ASSERT_TRUE(voice.has_value()) << voice.error();
  EXPECT_EQ(std::get<r::CommentSurfaceEntityPayload>(voice->payload.value)
                .voice_reply_container_view_model->voice_reply_container_view_model.transcript_text.at(0)
                .text,
            "spoken words");
  // A surface payload without the voice reply member decodes with that member as none.
  EXPECT_FALSE(std::get<r::CommentSurfaceEntityPayload>(
                   decode<r::EntityMutation>(mutation(R"({"commentSurfaceEntityPayload":{"key":"k"}})")).value().payload.value)
                   .voice_reply_container_view_model.has_value());

  const std::pair<const char*, r::HeartState> hearts[] = {{"TOOLBAR_HEART_STATE_HEARTED", r::HeartState::Hearted},
                                                          {"TOOLBAR_HEART_STATE_UNHEARTED", r::HeartState::Unhearted}};
  for (const auto& [state, want] : hearts) {
    // `likeState` is given an arbitrary string and still decodes; only `heartState` is checked
    // against the enum.
    const auto d = decode<r::EntityMutation>(
        mutation(std::string(R"({"engagementToolbarStateEntityPayload":{"likeState":"x","heartState":")") + state + "\"}}"));
    ASSERT_TRUE(d.has_value()) << d.error();
    EXPECT_EQ(std::get<r::EngagementToolbarStateEntityPayload>(d->payload.value).heart_state, want);
  }

  // Payloads of other kinds are `Other`, whatever they hold.
  for (const char* payload : {R"({"triStateButtonStateEntityPayload":{"x":1}})", R"({"commentSharedEntityPayload":5})"})
    EXPECT_TRUE(std::holds_alternative<r::Payload::Other>(decode<r::EntityMutation>(mutation(payload)).value().payload.value))
        << payload;

  // A payload with only required members, like `toolbar`, fails as a whole, unlike the optional
  // author. Bare tag strings fail whether or not the tag is known. The last case shows that a
  // mutation is read through an untagged wrapper whose good branch needs an object.
  const std::pair<std::string, const char*> failures[] = {
      {mutation(R"({"engagementToolbarStateEntityPayload":{"heartState":"TOOLBAR_HEART_STATE_MAYBE"}})"),
       "unknown variant `TOOLBAR_HEART_STATE_MAYBE`, expected `TOOLBAR_HEART_STATE_UNHEARTED` or "
       "`TOOLBAR_HEART_STATE_HEARTED`"},
      {mutation(R"({"commentEntityPayload":{"properties":{"content":{"content":""},"publishedTime":""}}})"),
       "missing field `toolbar`"},
      {mutation(R"({"commentEntityPayload":{},"commentSurfaceEntityPayload":{}})"),
       "invalid value: map, expected map with a single key"},
      {mutation(R"("commentEntityPayload")"), "invalid type: unit variant, expected newtype variant"},
      {mutation(R"("somePayload")"), "invalid type: unit variant, expected newtype variant"},
      {mutation("[]"), "invalid type: sequence, expected string or map"},
      {R"({"payload":{"x":{}}})", "missing field `entityKey`"},
      {R"({"entityKey":"k"})", "missing field `payload`"},
      {R"(["k",{"x":{}}])", "invalid type: sequence, expected struct variant MutationOrError::Good"},
  };
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::EntityMutation>(json)), want) << json;

  // A bad entry of the batch is a warning; the others stay in order.
  const auto batch = decode<r::FrameworkUpdates>(std::string(R"({"entityBatchUpdate":{"timestamp":{},"mutations":[)") +
                                                 mutation(R"({"x":{}})", "a") + R"(,{"entityKey":"b"},)" +
                                                 mutation(R"({"y":{}})", "c") + "]}}");
  ASSERT_TRUE(batch.has_value()) << batch.error();
  const auto& mutations = batch->entity_batch_update.mutations;
  ASSERT_EQ(mutations.items.size(), 2u);
  EXPECT_EQ(mutations.items[0].entity_key, "a");
  EXPECT_EQ(mutations.items[1].entity_key, "c");
  EXPECT_EQ(mutations.warnings, std::vector<std::string>{R"(error deserializing item: {"entityKey":"b"})"});
  EXPECT_EQ(error_of(decode<r::FrameworkUpdates>(R"({"entityBatchUpdate":{}})")), "missing field `mutations`");
  EXPECT_EQ(error_of(decode<r::FrameworkUpdates>("{}")), "missing field `entityBatchUpdate`");
}

TEST(CommentReplies, ReplyLevelRules) {
  // `frameworkUpdates` is optional, and `mutations()` yields an empty list when it is absent.
  const auto bare = r::decode_video_comments(R"({"onResponseReceivedEndpoints":[]})");
  ASSERT_TRUE(bare.has_value()) << bare.error().message;
  EXPECT_FALSE(bare->framework_updates.has_value());
  EXPECT_TRUE(bare->mutations().items.empty());

  const std::pair<const char*, const char*> failures[] = {
      {R"({"frameworkUpdates":{"entityBatchUpdate":{"mutations":[]}}})", "missing field `onResponseReceivedEndpoints`"},
      {R"({"onResponseReceivedEndpoints":[],"frameworkUpdates":{}})", "missing field `entityBatchUpdate`"},
      {R"([[]])", "invalid length 1, expected struct VideoComments with 2 elements"},
  };
  // Reply-level errors come back as an error object whose `message` holds the same serde-style
  // text as the item decoders.
  for (const auto& [json, want] : failures) EXPECT_EQ(r::decode_video_comments(json).error().message, want) << json;

  // A keyed comment and an inline one side by side; warnings in order: endpoints, items,
  // mutations.
  const auto reply = r::decode_video_comments(std::string(R"({"onResponseReceivedEndpoints":[
      {"reloadContinuationItemsCommand":{"continuationItems":[
        {"commentThreadRenderer":{"commentViewModel":{"commentViewModel":
          {"commentId":"c","commentKey":"k1","commentSurfaceKey":"k2","toolbarStateKey":"k3"}}}},
        {"commentThreadRenderer":{"comment":)") + renderer(kRenderer) + R"(}},
        {"commentThreadRenderer":{"comment":{}}}]}},
      {"signalAction":{}}],
    "frameworkUpdates":{"entityBatchUpdate":{"mutations":[)" +
                                              mutation(R"({"commentEntityPayload":{"properties":{"content":{"content":"t"},
        "publishedTime":"now"},"toolbar":{"likeCountNotliked":"","replyCount":""}}})", "k1") + "," +
                                              mutation(R"({"commentSurfaceEntityPayload":{}})", "k2") + "," +
                                              mutation(R"({"engagementToolbarStateEntityPayload":{"heartState":"TOOLBAR_HEART_STATE_HEARTED"}})", "k3") +
                                              "," + mutation(R"({"engagementToolbarStateEntityPayload":{}})", "k4") + "]}}}");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  ASSERT_EQ(reply->on_response_received_endpoints.items.size(), 1u);
  EXPECT_EQ(reply->on_response_received_endpoints.items[0].append_continuation_items_action.continuation_items.items.size(), 2u);
  ASSERT_EQ(reply->mutations().items.size(), 3u);
  // `warnings_of` gathers endpoint warnings first, then item warnings, then mutation warnings,
  // each formatted with the raw JSON of the rejected entry.
  EXPECT_EQ(r::warnings_of(*reply),
            (std::vector<std::string>{
                R"(error deserializing item: {"signalAction":{}})",
                R"(error deserializing item: {"commentThreadRenderer":{"comment":{}}})",
                "error deserializing item: " + mutation(R"({"engagementToolbarStateEntityPayload":{}})", "k4"),
            }));
}

// ---- Recorded comments pages

struct CommentsExpectation {
  // File name under the comments directory that the test reads.
  const char* file;
  // Number of threads on that page whose rendering priority is pinned.
  std::size_t pinned;
  // Number of toolbar payloads on that page whose heart state is hearted.
  std::size_t hearted;
};

constexpr CommentsExpectation kCommentPages[] = {
    {"youtubecommentsextractor_creatorreply_3.json", 1, 9}, {"youtubecommentsextractor_formatting_3.json", 0, 1},
    {"youtubecommentsextractor_heartedbycreator_3.json", 0, 9}, {"youtubecommentsextractor_likesvotes_3.json", 1, 1},
    {"youtubecommentsextractor_pinned_3.json", 1, 2},       {"youtubecommentsextractor_replies_3.json", 1, 0},
};

TEST(CommentReplies, EveryRecordedCommentsPage) {
  // Later lines use `shared` as the base path for the recorded pages.
  ORBA_REQUIRE_SHARED(shared);
  const auto dir = shared / "fixtures/innertube/comments";
  ASSERT_EQ(quarnet_test::json_files(dir).size(), std::size(kCommentPages));
  for (const auto& want : kCommentPages) {
    SCOPED_TRACE(want.file);
    const auto reply = r::decode_video_comments(orba_test::read_file(dir / want.file));
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    // Recorded pages must decode with no skipped endpoint, item or mutation.
    EXPECT_EQ(r::warnings_of(*reply), std::vector<std::string>{});

    // The transparent comparator allows heterogeneous lookup in `contains` below.
    std::set<std::string, std::less<>> keys;
    std::size_t hearted = 0, with_content = 0;
    for (const auto& m : reply->mutations().items) {
      // `emplace(...).second` is false for a repeated key, so any duplicate entity key fails the
      // page.
      EXPECT_TRUE(keys.emplace(m.entity_key).second) << m.entity_key;
      if (const auto* s = std::get_if<r::EngagementToolbarStateEntityPayload>(&m.payload.value))
        hearted += s->heart_state == r::HeartState::Hearted;
      if (const auto* c = std::get_if<r::CommentEntityPayload>(&m.payload.value)) {
        // A comment payload counts only when it has content, an author, a like count and at least
        // one avatar image. Each page is expected to have 20 of them, one per thread.
        with_content += !c->properties.content.empty() && c->author.has_value() &&
                        !c->toolbar.like_count_notliked.empty() && !c->avatar.image.thumbnails.empty();
      }
    }
    EXPECT_EQ(hearted, want.hearted);
    EXPECT_EQ(with_content, 20u);

    std::size_t threads = 0, pinned = 0, with_replies = 0;
    for (const auto& endpoint : reply->on_response_received_endpoints.items)
      for (const auto& item : endpoint.append_continuation_items_action.continuation_items.items) {
        const auto* t = std::get_if<r::CommentThreadRenderer>(&item.value);
        if (!t) continue;
        ++threads;
        pinned += t->rendering_priority == r::CommentPriority::PinnedComment;
        // Every keyed comment finds its three payloads among the mutations.
        ASSERT_TRUE(t->comment_view_model.has_value());
        const auto& vm = t->comment_view_model->comment_view_model;
        // Each keyed thread must resolve all three of its keys against the mutations of the same
        // page.
        EXPECT_TRUE(keys.contains(vm.comment_key)) << vm.comment_key;
        EXPECT_TRUE(keys.contains(vm.comment_surface_key)) << vm.comment_surface_key;
        EXPECT_TRUE(keys.contains(vm.toolbar_state_key)) << vm.toolbar_state_key;
        // Replies sections end in the request for more replies.
        const auto& replies = t->replies.comment_replies_renderer.contents;
        // Threads with no replies section are counted but skip the trailing-continuation check.
        if (replies.empty()) continue;
        ++with_replies;
        EXPECT_TRUE(std::holds_alternative<r::ContinuationItemVariants>(replies.back().value));
      }
    // Every recorded page holds exactly 20 threads, matching the 20 complete comment payloads
    // above.
    EXPECT_EQ(threads, 20u);
    EXPECT_EQ(pinned, want.pinned);
    EXPECT_GT(with_replies, 0u);
  }
}

}  // namespace
