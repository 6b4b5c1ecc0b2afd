// The mappers on the recorded replies of ../shared/fixtures/innertube: the values a user
// would see, checked against what the replies hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/playlist.h"
#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/response/video_details.h"
#include "tests/quarnet/mapping/map_context.h"
#include "tests/quarnet/response/reply_files.h"
#include "tests/support/paths.h"

namespace {

using namespace quarnet;
namespace r = quarnet::response;
namespace fs = std::filesystem;

// Every mapper call in this file gets its context here; the id defaults to empty, and the watch
// and playlist tests check that the mapped id comes back as the one given.
MapContext context(std::string id = {}) { return quarnet_test::map_context(std::move(id)); }

// Reads a recorded reply, decodes it with the given decoder and maps it with a context carrying
// id, returning map_response's result; callers check that result before reading it.
template <class Decode>
auto map_file(const fs::path& file, Decode&& decode, std::string id = {}) {
  auto reply = decode(orba_test::read_file(file));
  EXPECT_TRUE(reply) << file << ": " << reply.error().message;
  return map_response(std::move(*reply), context(std::move(id)));
}

// stem drops the directory and the ".json" extension, so
// ".../search_youtubesearchextractor_all_2.json" gives "search_youtubesearchextractor_all_2", the
// key looked up in the expected tables.
std::string name_of(const fs::path& p) { return p.stem().string(); }

// ---- Search

TEST(RecordedMapping, Search) {
  ORBA_REQUIRE_SHARED(shared);
  // Per-file counts of each result kind, plus the corrected query the page must report; nullopt
  // means the page reports no correction.
  struct Expect {
    std::size_t videos, channels, playlists;
    std::optional<std::string> corrected;
  };
  // Keys must equal name_of of each fixture: at() below throws for a file with no entry.
  const std::map<std::string, Expect> expected = {
      {"search_youtubesearchextractor_all_2", {20, 0, 0, std::nullopt}},
      {"search_youtubesearchextractor_channel_2", {0, 20, 0, std::nullopt}},
      {"search_youtubesearchextractor_correctedsearch_2", {20, 0, 0, "pewdiepie"}},
      {"search_youtubesearchextractor_playlists_2", {0, 0, 19, std::nullopt}},  // the podcast dropped
      {"search_youtubesearchextractor_shortformcontent_2", {20, 0, 0, std::nullopt}},
      {"search_youtubesearchextractor_videos_2", {20, 0, 0, std::nullopt}},
  };
  const auto files = quarnet_test::json_files(shared / "fixtures/innertube/search");
  // Together with at(), this makes each fixture file match exactly one entry, so no file goes
  // unchecked and no entry goes unused.
  ASSERT_EQ(files.size(), expected.size());
  for (const auto& file : files) {
    SCOPED_TRACE(name_of(file));
    auto m = map_file(file, r::decode_search);
    ASSERT_TRUE(m);
    const auto& items = m->value.items.items;
    // probe is default-constructed only for its type: decltype(probe) picks the variant
    // alternative to count, so count(VideoItem{}) counts the VideoItem entries.
    const auto count = [&](auto probe) {
      return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [&](const YouTubeItem& i) {
        return std::holds_alternative<decltype(probe)>(i);
      }));
    };
    const Expect& e = expected.at(name_of(file));
    EXPECT_EQ(count(VideoItem{}), e.videos);
    EXPECT_EQ(count(ChannelItem{}), e.channels);
    EXPECT_EQ(count(PlaylistItem{}), e.playlists);
    EXPECT_EQ(m->value.corrected_query, e.corrected);
    // Every search page must carry a continuation token and a result count.
    EXPECT_TRUE(m->value.items.ctoken);
    EXPECT_TRUE(m->value.items.count);
    EXPECT_FALSE(m->value.visitor_data.empty());
    EXPECT_NE(m->value.visitor_data, "VDrequest");  // the reply's own
    // None of the six search pages may produce a mapping warning.
    EXPECT_TRUE(m->warnings.empty());
    for (const auto& i : items) {
      if (const auto* v = std::get_if<VideoItem>(&i)) {
        EXPECT_FALSE(v->id.empty());
        // Every video result needs an owner channel with both an id and a name; the video id is
        // streamed to locate a failure.
        EXPECT_TRUE(v->channel && !v->channel->id.empty() && !v->channel->name.empty()) << v->id;
      } else if (const auto* c = std::get_if<ChannelItem>(&i)) {
        // Today's channel results: the handle where the count was, the count where the
        // video count was (one channel sends no handle).
        if (c->handle) {
          // The handle is optional, but when present it must begin with "@".
          EXPECT_TRUE(c->handle->starts_with("@")) << c->id;
        }
      } else if (const auto* p = std::get_if<PlaylistItem>(&i)) {
        EXPECT_TRUE(p->video_count) << p->id;
        EXPECT_TRUE(p->channel && !p->channel->id.empty()) << p->id;
        EXPECT_FALSE(p->thumbnail.empty()) << p->id;
      }
    }
  }
  // No ASSERT is needed here: the loop above already asserted that this same file maps, and a
  // failed ASSERT ends the test before this point.
  auto channels = map_file(shared / "fixtures/innertube/search/search_youtubesearchextractor_channel_2.json", r::decode_search);
  // std::get throws unless the item is a ChannelItem; this page expects 20 channels and nothing
  // else, so every item qualifies.
  const auto& first = std::get<ChannelItem>(channels->value.items.items.front());
  EXPECT_EQ(first.handle, "@tutorialismic");
  // parse_count reads "234k" as 234 times 1000.
  EXPECT_EQ(first.subscriber_count, 234000u);  // "234k subscribers"
  // 19 of the page's 20 channels carry a handle.
  const auto handles = std::count_if(channels->value.items.items.begin(), channels->value.items.items.end(),
                                     [](const YouTubeItem& i) { return std::get<ChannelItem>(i).handle.has_value(); });
  EXPECT_EQ(handles, 19);
}

// ---- Watch pages

TEST(RecordedMapping, WatchPages) {
  ORBA_REQUIRE_SHARED(shared);
  const auto requests = quarnet_test::recorded_requests(shared / "fixtures/innertube/index.tsv");
  const auto files = quarnet_test::json_files(shared / "fixtures/innertube/watch");
  ASSERT_EQ(files.size(), 10u);
  std::size_t with_token = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(name_of(file));
    // at() throws if a watch fixture has no line in the index.
    const std::string request = requests.at("watch/" + file.filename().string());
    // The id is everything after the first '=': for "v=abc" this gives "abc"; with no '=', find
    // returns npos, npos + 1 wraps to 0, and the whole string is taken.
    const std::string id = request.substr(request.find('=') + 1);
    auto m = map_file(file, r::decode_video_details, id);
    ASSERT_TRUE(m);
    const VideoDetails& d = m->value;
    EXPECT_EQ(d.id, id);
    EXPECT_FALSE(d.name.empty());
    EXPECT_TRUE(d.view_count);
    EXPECT_TRUE(d.publish_date_txt);
    EXPECT_FALSE(d.visitor_data.empty());
    // The top-comments section must carry the same visitor data as the page itself.
    EXPECT_EQ(d.top_comments.visitor_data, d.visitor_data);
    const bool mix = name_of(file) == "youtubemixplaylistextractor_mix_2";
    // The mix page lists 17 related videos; each other watch page lists 20.
    EXPECT_EQ(d.related.items.size(), mix ? 17u : 20u);
    EXPECT_TRUE(d.related.ctoken);
    // Live related entries are skipped, since only videos that are not live must have a length.
    for (const auto& v : d.related.items)
      if (!v.is_live) {
        EXPECT_TRUE(v.length_seconds) << v.id;
      }
    if (d.top_comments.ctoken) ++with_token;
  }
  // Exactly 7 of the 10 watch pages hold a continuation token for their comments.
  EXPECT_EQ(with_token, 7u);

  const fs::path watch = shared / "fixtures/innertube/watch";
  auto collab = map_file(watch / "stream_youtubestreamextractorcollaborators_8.json", r::decode_video_details, "3sbYbckT1VY");
  // "4,821,905 views" and "31,009 other people" read as 4821905 and 31009, the same texts the
  // count reader is tested on.
  EXPECT_EQ(collab->value.view_count, 4821905u);
  EXPECT_EQ(collab->value.like_count, 31009u);
  EXPECT_FALSE(collab->value.channel);  // its owner block does not decode: a warning

  auto rated = map_file(watch / "stream_youtubestreamextractordefault_ratingsdisabled_8.json", r::decode_video_details);
  // The ratings-disabled page's like label carries no number, so parse_count returns nullopt and
  // the like count stays empty.
  EXPECT_FALSE(rated->value.like_count);  // "Like"
  auto live = map_file(watch / "stream_youtubestreamextractorlivestream_8.json", r::decode_video_details);
  EXPECT_TRUE(live->value.is_live);
  // From the live page's "10,226 watching now".
  EXPECT_EQ(live->value.view_count, 10226u);
  EXPECT_EQ(live->value.channel->verification, Verification::Artist);

  auto pewdiepie = map_file(watch / "stream_youtubestreamextractordefault_descriptionpewdiepie_8.json", r::decode_video_details);
  // Asserted first, because the lines below dereference the channel.
  ASSERT_TRUE(pewdiepie->value.channel);
  EXPECT_EQ(pewdiepie->value.channel->name, "PewDiePie");
  EXPECT_TRUE(pewdiepie->value.channel->id.starts_with("UC"));
  EXPECT_EQ(pewdiepie->value.channel->verification, Verification::Verified);
  EXPECT_FALSE(pewdiepie->value.channel->avatar.empty());
  EXPECT_FALSE(pewdiepie->value.description.components.empty());
}

// ---- Comment pages

TEST(RecordedMapping, CommentPages) {
  ORBA_REQUIRE_SHARED(shared);
  const auto files = quarnet_test::json_files(shared / "fixtures/innertube/comments");
  ASSERT_EQ(files.size(), 6u);
  // Tallies over all six comment pages; each bool adds 0 or 1.
  std::size_t pinned = 0, hearted = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(name_of(file));
    auto m = map_file(file, r::decode_video_comments);
    ASSERT_TRUE(m);
    // Each comment page holds 20 comments.
    EXPECT_EQ(m->value.items.size(), 20u);
    EXPECT_TRUE(m->warnings.empty());  // every key paired with its entity
    EXPECT_TRUE(m->value.ctoken);
    for (const auto& c : m->value.items) {
      EXPECT_TRUE(c.author && !c.author->name.empty() && !c.author->id.empty()) << c.id;
      EXPECT_TRUE(c.publish_date_txt && !c.publish_date_txt->empty()) << c.id;
      pinned += c.pinned;
      hearted += c.hearted;
    }
  }
  EXPECT_EQ(pinned, 4u);
  EXPECT_EQ(hearted, 22u);

  auto votes = map_file(shared / "fixtures/innertube/comments/youtubecommentsextractor_likesvotes_3.json", r::decode_video_comments);
  const auto& items = votes->value.items;
  // "2.9K" becomes 2900 with integer arithmetic, never 2899.
  EXPECT_EQ(items[1].like_count, 2900u);  // "2.9K"
  EXPECT_EQ(items[0].like_count, 19000u);
  EXPECT_EQ(items[0].reply_count, 436u);
  EXPECT_TRUE(items[0].pinned);
  EXPECT_TRUE(items[0].by_owner);
  // The author name is kept in its handle form, with the leading "@".
  EXPECT_EQ(items[0].author->name, "@kurzgesagt");
}

// ---- Channels

TEST(RecordedMapping, Channels) {
  ORBA_REQUIRE_SHARED(shared);
  const fs::path dir = shared / "fixtures/innertube/browse_channel_tab";
  auto k = map_file(dir / "youtubechannelextractor_kurzgesagt_2.json", r::decode_channel);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->value.id, "UCsXVk37bltHxD1rDPwtNM8Q");
  EXPECT_EQ(k->value.handle, "@kurzgesagt");
  // "25m" reads as 25 times 1,000,000.
  EXPECT_EQ(k->value.subscriber_count, 25000000u);  // "25m subscribers"
  EXPECT_EQ(k->value.verification, Verification::Verified);
  EXPECT_FALSE(k->value.avatar.empty());
  EXPECT_FALSE(k->value.description.empty());

  // Uploads from video renderers and from lockups alike.
  for (const char* file : {"youtubechannelextractor_kurzgesagt_2.json", "youtubechanneltabextractor_videos_3.json"}) {
    SCOPED_TRACE(file);
    auto m = map_file(dir / file, r::decode_channel);
    ASSERT_TRUE(m);
    const auto& uploads = m->value.content.items;
    EXPECT_EQ(uploads.size(), 30u);
    EXPECT_TRUE(m->value.content.ctoken);
    for (const auto& v : uploads) {
      EXPECT_TRUE(v.length_seconds) << v.id;
      EXPECT_TRUE(v.view_count) << v.id;
      EXPECT_TRUE(v.publish_date_text) << v.id;
      ASSERT_TRUE(v.channel);
      EXPECT_EQ(v.channel->id, m->value.id);
    }
  }

  auto removed = map_file(dir / "youtubechannelextractor_notavailable_2.json", r::decode_channel);
  // A removed channel still decodes, but mapping fails; the error shows a fixed prefix followed by
  // the reply's own message.
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().display(),
            "could not extract data: This channel was removed because it violated our Community Guidelines.");
  auto carousel = map_file(dir / "youtubechannelextractor_carouselheader_2.json", r::decode_channel);
  // A page with a carousel header and no channel metadata also fails to map.
  ASSERT_FALSE(carousel);
  EXPECT_EQ(carousel.error().display(), "could not extract data: no channel metadata");
}

// ---- Playlists

// The recorded playlist pages lack "responseContext"; one is put in, in memory.
std::string with_response_context(std::string body) {
  // The field is inserted right after the first '{', as the first member of the top-level object:
  // {"a":1} becomes {"responseContext":{},"a":1}. The trailing comma needs at least one member to
  // follow. A body with no '{' comes back unchanged.
  const auto brace = body.find('{');
  if (brace != std::string::npos) body.insert(brace + 1, R"("responseContext":{},)");
  return body;
}

TEST(RecordedMapping, Playlists) {
  ORBA_REQUIRE_SHARED(shared);
  const fs::path dir = shared / "fixtures/innertube/browse_playlist";
  const struct {
    std::string file, name_start, owner;
    std::uint64_t count;
  } cases[] = {
      {"youtubeplaylistextractor_learningplaylist_2.json", "Anatomy & Physiology", "CrashCourse", 49},
      {"youtubeplaylistextractor_timelesspophits_2.json", "Pop Music Playlist", "Redlist - Just Hits", 200},
      {"youtubeplaylistextractor_continuationss_2.json", "TOP 150 Songs", "Redlist - Chart Playlists", 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto reply = r::decode_playlist(with_response_context(orba_test::read_file(dir / c.file)));
    ASSERT_TRUE(reply) << reply.error().message;
    // The id is taken from the context, not from the reply: every case must come back as
    // "PLasked".
    auto m = map_response(std::move(*reply), context("PLasked"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->value.id, "PLasked");
    EXPECT_TRUE(m->value.name.starts_with(c.name_start)) << m->value.name;
    ASSERT_TRUE(m->value.channel);
    EXPECT_EQ(m->value.channel->name, c.owner);
    EXPECT_TRUE(m->value.channel->id.starts_with("UC"));
    // The video count comes from the reply, for example 49 for the learning playlist.
    EXPECT_EQ(m->value.video_count, c.count);
    EXPECT_FALSE(m->value.thumbnail.empty());
  }
  // The unviewable playlist decodes, but mapping it fails with the reply's message after the fixed
  // prefix.
  auto reply = r::decode_playlist(with_response_context(orba_test::read_file(dir / "youtubeplaylistextractor_notavailable_2.json")));
  ASSERT_TRUE(reply);
  EXPECT_EQ(map_response(std::move(*reply), context()).error().display(),
            "could not extract data: This playlist type is unviewable.");
}

}  // namespace
