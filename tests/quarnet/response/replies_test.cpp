// The search and trending replies: recorded search replies, continuation replies that are
// not search replies, a hand-made trending reply and the reply-level edge cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "quarnet/src/client/response/search.h"
#include "tests/quarnet/response/decode_helpers.h"
#include "tests/quarnet/response/reply_files.h"
#include "tests/support/paths.h"

namespace r = quarnet::response;

namespace {

using quarnet_test::json_files;

// Each visited item adds its comparison result, 0 or 1, so the count is the number of items of
// that variant; an empty list gives 0.
std::size_t count_items(const r::LenientList<r::YouTubeListItem>& list, std::string_view variant) {
  std::size_t n = 0;
  r::for_each_item(list, [&](const r::YouTubeListItem& i) { n += i.variant_name() == variant; });
  return n;
}

TEST(SearchReplies, EveryRecordedSearchReplyDecodes) {
  ORBA_REQUIRE_SHARED(shared);
  // json_files sorts the paths, so the files and their failures come in a stable order.
  const auto files = json_files(shared / "fixtures/innertube/search");
  // An empty folder would let the loop below pass without checking anything.
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    const auto reply = r::decode_search(orba_test::read_file(f));
    // An ASSERT inside the loop ends the whole test at the first file that fails, before `*reply`
    // is read.
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    // Every item of every recorded reply decodes: nothing becomes a warning.
    EXPECT_EQ(r::warnings_of(*reply), std::vector<std::string>{});
    // value_or(0) turns a missing estimate into a failed comparison instead of a read of an empty
    // optional.
    EXPECT_GT(reply->estimated_results.value_or(0), 0u);
    EXPECT_TRUE(reply->response_context.visitor_data.has_value());
    // Each recorded page ends in exactly one continuation item.
    EXPECT_EQ(count_items(reply->items(), "continuationItemRenderer"), 1u);
    // Each result page holds twenty results of its kind.
    const std::size_t results = count_items(reply->items(), "videoRenderer") +
                                count_items(reply->items(), "channelRenderer") +
                                count_items(reply->items(), "lockupViewModel");
    // The three kinds are summed, so a page that mixes videos, channels and lockups still reaches
    // twenty.
    EXPECT_GE(results, 20u);
  }
}

TEST(SearchReplies, RecordedValuesArriveIntact) {
  ORBA_REQUIRE_SHARED(shared);
  const auto dir = shared / "fixtures/innertube/search";

  const auto videos = r::decode_search(orba_test::read_file(dir / "search_youtubesearchextractor_videos_2.json"));
  ASSERT_TRUE(videos.has_value()) << videos.error().message;
  std::size_t with_byline_link = 0, with_length = 0, with_thumbnail = 0;
  r::for_each_item(videos->items(), [&](const r::YouTubeListItem& i) {
    const auto* v = std::get_if<r::VideoRenderer>(&i.value);
    if (!v) return;
    EXPECT_EQ(v->video_id.size(), 11u) << v->video_id;
    EXPECT_FALSE(v->title.empty());
    // The chain of && stops at the first absent link, so no empty optional or null browse pointer
    // is read. Only a byline whose browse id starts with "UC" counts.
    with_byline_link += v->short_byline_text && v->short_byline_text->link && v->short_byline_text->link->browse() &&
                        v->short_byline_text->link->browse()->browse_id.starts_with("UC");
    with_length += v->length_text.has_value();
    // The first thumbnail is read only after the list is known to be non-empty.
    with_thumbnail += !v->thumbnail.thumbnails.empty() && v->thumbnail.thumbnails[0].width > 0;
  });
  EXPECT_GE(with_byline_link, 20u);
  EXPECT_GE(with_length, 20u);
  EXPECT_GE(with_thumbnail, 20u);

  const auto corrected = r::decode_search(orba_test::read_file(dir / "search_youtubesearchextractor_correctedsearch_2.json"));
  ASSERT_TRUE(corrected.has_value()) << corrected.error().message;
  std::vector<std::string> queries;
  r::for_each_item(corrected->items(), [&](const r::YouTubeListItem& i) {
    if (const auto* s = std::get_if<r::ShowingResultsForRenderer>(&i.value)) queries.emplace_back(s->corrected_query);
  });
  // Exactly one showing-results item is expected, carrying the recorded corrected query.
  EXPECT_EQ(queries, std::vector<std::string>{"pewdiepie"});

  const auto channels = r::decode_search(orba_test::read_file(dir / "search_youtubesearchextractor_channel_2.json"));
  ASSERT_TRUE(channels.has_value());
  r::for_each_item(channels->items(), [&](const r::YouTubeListItem& i) {
    if (const auto* c = std::get_if<r::ChannelRenderer>(&i.value)) {
      // Only channel items are checked, so a page without any would pass this loop unchecked.
      EXPECT_TRUE(c->channel_id.starts_with("UC"));
    }
  });

  const auto playlists = r::decode_search(orba_test::read_file(dir / "search_youtubesearchextractor_playlists_2.json"));
  ASSERT_TRUE(playlists.has_value());
  std::size_t playlist_lockups = 0, unknown_lockups = 0;
  r::for_each_item(playlists->items(), [&](const r::YouTubeListItem& i) {
    const auto* l = std::get_if<r::LockupViewModel>(&i.value);
    if (!l) return;
    // Each lockup adds to at most one of the two counters; other content types count toward
    // neither.
    playlist_lockups += l->content_type == r::LockupContentType::Playlist;
    unknown_lockups += l->content_type == r::LockupContentType::Unknown;
    EXPECT_FALSE(l->metadata.lockup_metadata_view_model.title.empty());
    EXPECT_FALSE(l->metadata.lockup_metadata_view_model.metadata.content_metadata_view_model.metadata_rows.empty());
  });
  // One result is a podcast, a content type the set does not list: it reads as unknown.
  EXPECT_EQ(playlist_lockups, 19u);
  EXPECT_EQ(unknown_lockups, 1u);
}

TEST(SearchReplies, ContinuationRepliesAreNotSearchReplies) {
  ORBA_REQUIRE_SHARED(shared);
  const auto files = json_files(shared / "fixtures/innertube/search_cont");
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    const auto reply = r::decode_search(orba_test::read_file(f));
    // There is no SCOPED_TRACE here, so the path is streamed into each failure message.
    ASSERT_FALSE(reply.has_value()) << f;
    // The expected message names the top-level `contents` member, which these replies lack.
    EXPECT_EQ(reply.error().message, "missing field `contents`") << f;
  }
}

// Adds a comma only when `members` is non-empty, so the empty case stays valid JSON. For example,
// search_reply("") starts `{"contents":` and search_reply(R"("a":1)") starts `{"a":1,"contents":`.
// The second video holds only an id.
std::string search_reply(const std::string& members) {
  return "{" + members + (members.empty() ? "" : ",") +
         R"("contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[
           {"itemSectionRenderer":{"contents":[{"videoRenderer":{"videoId":"a","thumbnail":{},"title":"A"}},
                                               {"videoRenderer":{"videoId":"b"}}]}}]}}}},
           "responseContext":{"visitorData":"V"}})";
}

TEST(SearchReplies, ReplyLevelRules) {
  const auto plain = r::decode_search(search_reply(""));
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  // An absent estimatedResults member decodes to none.
  EXPECT_EQ(plain->estimated_results, std::nullopt);
  // The bare second video does not fail the reply. It is left out and reported as a warning that
  // quotes its JSON.
  EXPECT_EQ(count_items(plain->items(), "videoRenderer"), 1u);
  EXPECT_EQ(r::warnings_of(*plain),
            std::vector<std::string>{R"(error deserializing item: {"videoRenderer":{"videoId":"b"}})"});

  // The estimate is a string of digits: "0" gives 0 and null gives none. Unknown members such as
  // "extra" are ignored. A JSON integer is a type error, and a non-digit is a parse error.
  EXPECT_EQ(r::decode_search(search_reply(R"("estimatedResults":"0")")).value().estimated_results, 0u);
  EXPECT_EQ(r::decode_search(search_reply(R"("estimatedResults":null)")).value().estimated_results, std::nullopt);
  EXPECT_EQ(r::decode_search(search_reply(R"("extra":[{"a":1}],"estimatedResults":"123")")).value().estimated_results, 123u);
  EXPECT_EQ(r::decode_search(search_reply(R"("estimatedResults":123)")).error().message,
            "invalid type: integer `123`, expected a string");
  EXPECT_EQ(r::decode_search(search_reply(R"("estimatedResults":"12a")")).error().message, "invalid digit found in string");

  // A valid contents tree does not save a reply that lacks responseContext.
  EXPECT_EQ(r::decode_search(R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[]}}}}})")
                .error()
                .message,
            "missing field `responseContext`");
  // A section list without its contents array reports the same `contents` message as a missing
  // top-level member.
  EXPECT_EQ(r::decode_search(R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{}}}},"responseContext":{}})")
                .error()
                .message,
            "missing field `contents`");
  EXPECT_EQ(r::decode_search(R"({"responseContext":{},"contents":{}})").error().message,
            "missing field `twoColumnSearchResultsRenderer`");

  // The positional form reads like the object form.
  const auto positional = r::decode_search(
      R"([null,{"twoColumnSearchResultsRenderer":{"primaryContents":{"richGridRenderer":{"contents":[]}}}},{"visitorData":"V"}])");
  // In the array form, the first slot holds the estimate (null here), the second the contents and
  // the third the response context. A richGridRenderer is accepted where the object form had a
  // sectionListRenderer.
  ASSERT_TRUE(positional.has_value()) << positional.error().message;
  EXPECT_EQ(positional->response_context.visitor_data, "V");
  // A two-element array fails with a length error that names the three expected elements.
  EXPECT_EQ(r::decode_search(
                R"([null,{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[]}}}}])")
                .error()
                .message,
            "invalid length 2, expected struct Search with 3 elements");
}

// A trending reply along its path: tab list (skip list) → tab → content → section list.
constexpr const char* kTrending = R"({
  "responseContext": {"visitorData": "V"},
  "contents": {"twoColumnBrowseResultsRenderer": {"tabs": [
    {"tabRenderer": {"selected": true, "content": {"sectionListRenderer": {"contents": [
      {"itemSectionRenderer": {"contents": [{"shelfRenderer": {"content": {"expandedShelfContentsRenderer": {"items": [
        {"videoRenderer": {"videoId": "t1", "thumbnail": {}, "title": {"runs": [{"text": "One"}]}}},
        {"videoRenderer": {"videoId": "t2", "thumbnail": {}, "title": "Two"}},
        {"videoRenderer": {"videoId": "t3", "thumbnail": {}}}
      ]}}}}]}}
    ]}}}},
    {"tabRenderer": {"endpoint": {"browseEndpoint": {"browseId": "FEtrending", "params": "4gIOGgxtb3N0X3BvcHVsYXI"}}, "title": "Music"}},
    {"expandableTabRenderer": {}}
  ]}}
})";

TEST(TrendingReplies, HandMadeReplyAlongItsPath) {
  const auto reply = r::decode_trending(kTrending);
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  ASSERT_EQ(reply->tabs().size(), 1u);  // the tab without content and the foreign tab are left out
  std::vector<std::string> ids;
  // The videos sit under item section, shelf and expanded shelf wrappers, and for_each_item still
  // reaches them.
  r::for_each_item(reply->tabs()[0].tab_renderer.content.section_list_renderer.contents,
                   [&](const r::YouTubeListItem& i) {
                     if (const auto* v = std::get_if<r::VideoRenderer>(&i.value)) ids.push_back(std::string(v->video_id) + ":" + std::string(v->title));
                   });
  // A title is accepted both as a runs object and as a plain string.
  EXPECT_EQ(ids, (std::vector<std::string>{"t1:One", "t2:Two"}));
  // The third video has no title, so it becomes a warning rather than a failure.
  EXPECT_EQ(r::warnings_of(*reply),
            std::vector<std::string>{R"(error deserializing item: {"videoRenderer":{"videoId":"t3","thumbnail":{}}})"});

  EXPECT_EQ(r::decode_trending("{}").error().message, "missing field `contents`");
  // A browse renderer without tabs reports `contents`, the same message as the empty reply.
  EXPECT_EQ(r::decode_trending(R"({"contents":{"twoColumnBrowseResultsRenderer":{}}})").error().message,
            "missing field `contents`");
  EXPECT_EQ(r::decode_trending(R"({"contents":{}})").error().message, "missing field `twoColumnBrowseResultsRenderer`");
  // The positional form of a trending reply expects exactly one element.
  EXPECT_EQ(r::decode_trending("[]").error().message, "invalid length 0, expected struct Trending with 1 element");
}

}  // namespace
