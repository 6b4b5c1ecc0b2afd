/*
 * Builds the reply JSON by joining raw-string fragments, with small helpers for the two text
 * shapes (runs and simpleText) and one video entry reused by the search, watch and trending
 * replies. Arguments are pasted in without escaping, so they must hold no quote or backslash. Each
 * function returns a fresh string and keeps no state, so tests may call them in any order.
 */
#pragma once
// Hand-made replies of the video site's catalogue API, small enough to read: a search, a watch
// page (with or without a comment continuation), a comment page, a channel, trending and a
// playlist. Shared by the tests of the live backend and of the worker that drives it.

#include <string>
#include <string_view>

namespace live_replies {

// Produces a runs object with a single run; given a browse id the run also carries a
// browseEndpoint, e.g. runs("Chan", "UC1") gives
// {"runs":[{"text":"Chan","navigationEndpoint":{"browseEndpoint":{"browseId":"UC1"}}}]}.
inline std::string runs(std::string_view text, std::string_view browse_id = {}) {
  std::string run = R"({"text":")" + std::string(text) + R"(")";
  if (!browse_id.empty()) run += R"(,"navigationEndpoint":{"browseEndpoint":{"browseId":")" + std::string(browse_id) + R"("}})";
  return R"({"runs":[)" + run + "}]}";
}
inline std::string simple(std::string_view text) { return R"({"simpleText":")" + std::string(text) + R"("})"; }

// One videoRenderer with an empty thumbnail list, the title as simpleText, a byline linking to
// channel UC1, and fixed view-count and length texts, so every video built here shares those
// values.
inline std::string video_renderer(std::string_view id, std::string_view title) {
  return R"({"videoRenderer":{"videoId":")" + std::string(id) + R"(","thumbnail":{"thumbnails":[]},"title":)" +
         simple(title) + R"(,"shortBylineText":)" + runs("Chan", "UC1") +
         R"(,"viewCountText":)" + simple("1,234 views") + R"(,"lengthText":)" + simple("1:02") + "}}";
}

// Four items in one section, in order: video v1, channel UC2 with a verified badge ("@other" in
// subscriberCountText and the subscriber count in videoCountText), playlist PL1 with 12 videos,
// and video v2; responseContext carries visitorData.
inline std::string search_reply() {
  return R"({"estimatedResults":"1000","contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)" +
         video_renderer("v1", "First") +
         R"(,{"channelRenderer":{"channelId":"UC2","title":)" + simple("Other") +
         R"(,"thumbnail":{"thumbnails":[{"url":"//yt3/a.jpg","width":88,"height":88}]},"subscriberCountText":)" +
         simple("@other") + R"(,"videoCountText":)" + simple("234k subscribers") +
         R"(,"ownerBadges":[{"metadataBadgeRenderer":{"style":"BADGE_STYLE_TYPE_VERIFIED"}}]}})" +
         R"(,{"playlistRenderer":{"playlistId":"PL1","title":)" + simple("List") +
         R"(,"videoCount":"12","thumbnails":[{"thumbnails":[{"url":"https://i/p.jpg","width":10,"height":10}]}],"shortBylineText":)" +
         runs("Owner", "UC3") + "}}," + video_renderer("v2", "Second") +
         R"(]}}]}}}},"responseContext":{"visitorData":"VDreply"}})";
}

// The primary info holds the title, view count, a like count given only inside accessibility text,
// and the date; the secondary info holds owner and description. With with_comments a comment item
// section carrying continuation token CTOKEN follows them; without it the reply has no comment
// continuation. Related results hold one video, r1.
inline std::string watch_reply(bool with_comments) {
  std::string primary =
      R"({"videoPrimaryInfoRenderer":{"title":)" + runs("Title") +
      R"(,"viewCount":{"videoViewCountRenderer":{"viewCount":)" + simple("4,821,905 views") +
      R"(}},"videoActions":{"menuRenderer":{"topLevelButtons":[{"segmentedLikeDislikeButtonViewModel":{"likeButtonViewModel":{"likeButtonViewModel":{"toggleButtonViewModel":{"toggleButtonViewModel":{"defaultButtonViewModel":{"buttonViewModel":{"accessibilityText":"like this video along with 31,009 other people"}}}}}}}}]}},"dateText":)" +
      simple("25 Oct 2025") + "}}";
  std::string secondary = R"({"videoSecondaryInfoRenderer":{"owner":{"videoOwnerRenderer":{"title":)" + runs("Chan", "UC1") +
                          R"(,"thumbnail":{"thumbnails":[{"url":"https://yt3/c.jpg","width":48,"height":48}]}}},"attributedDescription":{"content":"Hello"}}})";
  std::string section =
      R"(,{"itemSectionRenderer":{"sectionIdentifier":"comment-item-section","contents":[{"continuationItemRenderer":{"continuationEndpoint":{"continuationCommand":{"token":"CTOKEN"}}}}]}})";
  return R"({"contents":{"twoColumnWatchNextResults":{"results":{"results":{"contents":[)" + primary + "," + secondary +
         (with_comments ? section : "") + R"(]}},"secondaryResults":{"secondaryResults":{"results":[)" +
         video_renderer("r1", "Related") + R"(]}}}},"engagementPanels":[],"responseContext":{"visitorData":"VDdetails"}})";
}

// Builds n comment threads with ids c0 to c(n-1) and texts "hi 0" onward; each has vote text
// "2.9K", reply count 3 and a creator heart, and only the first carries the pinned rendering
// priority. An n of zero gives an empty continuation list.
inline std::string comments_reply(int n) {
  std::string items;
  for (int i = 0; i < n; ++i) {
    // A comma before every item but the first keeps the list valid JSON.
    if (i > 0) items += ",";
    items += R"({"commentThreadRenderer":{"comment":{"commentRenderer":{"authorText":)" + simple("ann lee kim") +
             R"(,"contentText":)" + runs("hi " + std::to_string(i)) + R"(,"publishedTimeText":)" + simple("1 day ago") +
             R"(,"commentId":"c)" + std::to_string(i) + R"(","authorIsChannelOwner":false,"voteCount":)" +
             simple("2.9K") +
             R"(,"replyCount":3,"actionButtons":{"commentActionButtonsRenderer":{"creatorHeart":{"creatorHeartRenderer":{"isHearted":true}}}}}})" +
             (i == 0 ? R"(,"renderingPriority":"RENDERING_PRIORITY_PINNED_COMMENT")" : "") + "}}";
  }
  return R"({"onResponseReceivedEndpoints":[{"appendContinuationItemsAction":{"continuationItems":[)" + items + "]}}]}";
}

// Channel UC1 with metadata, a header holding subscriber text, avatar and verified badge, and one
// videos tab whose grid holds the single upload u1. Adjacent raw literals join at compile time, so
// no runtime concatenation is needed.
inline std::string channel_reply() {
  return R"({"metadata":{"channelMetadataRenderer":{"title":"Chan","externalId":"UC1","description":"About","vanityChannelUrl":"http://www.youtube.com/@chan"}},)"
         R"("header":{"c4TabbedHeaderRenderer":{"subscriberCountText":{"simpleText":"25m subscribers"},"avatar":{"thumbnails":[{"url":"https://yt3/c.jpg","width":88,"height":88}]},"badges":[{"metadataBadgeRenderer":{"style":"BADGE_STYLE_TYPE_VERIFIED"}}]}},)"
         R"("contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"endpoint":{"commandMetadata":{"webCommandMetadata":{"url":"/@chan/videos"}}},"content":{"richGridRenderer":{"contents":[{"richItemRenderer":{"content":{"videoRenderer":{"videoId":"u1","thumbnail":{"thumbnails":[]},"title":{"simpleText":"Up"}}}}}]}}}}]}},)"
         R"("responseContext":{}})";
}

// A trending page whose one section lists t1 then t2.
inline std::string trending_reply() {
  return R"({"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"content":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)" +
         video_renderer("t1", "Hot") + "," + video_renderer("t2", "Hotter") + "]}}]}}}}]}}}";
}

// Playlist header with id x, title P, the video count split over two runs ("2" and " videos") and
// owner UC9, then one entry e1 uploaded by UC8 with lengthSeconds "61".
inline std::string playlist_reply() {
  return R"({"header":{"playlistHeaderRenderer":{"playlistId":"x","title":{"simpleText":"P"},"numVideosText":{"runs":[{"text":"2"},{"text":" videos"}]},"ownerText":)" +
         runs("Owner", "UC9") +
         R"(}},"contents":{"twoColumnBrowseResultsRenderer":{"tabs":[{"tabRenderer":{"content":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[{"playlistVideoListRenderer":{"contents":[{"playlistVideoRenderer":{"videoId":"e1","thumbnail":{"thumbnails":[]},"title":{"simpleText":"E1"},"shortBylineText":)" +
         runs("Up", "UC8") + R"(,"lengthSeconds":"61"}}]}}]}}]}}}}]}},"responseContext":{}})";
}

}  // namespace live_replies
