/*
 * Supplies the default bodies of Backend's optional operations, the debug text of PlaybackSource
 * and the round-robin merge of channel uploads. The defaults reach the required operations only
 * through virtual calls, so a backend that overrides search or channel also changes what
 * popular_search, subscription_feed and run_query return.
 */
#include "src/backend/backend.h"

#include <utility>
#include <variant>

#include "lib/text/debug.h"

namespace orba {

std::string PlaybackSource::debug() const {
  return text::DebugStruct("PlaybackSource")
      .field("url", url)
      .field("codec", codec)
      .field("quality", quality)
      .field("width", width)
      .field("height", height)
      .field("has_audio", has_audio)
      .field("fps", fps)
      .finish();
}

BackendResult<PlaylistPage> Backend::playlist(std::string_view) {
  return std::unexpected(BackendError{std::string(kNoPlaylistsMessage)});
}

BackendResult<std::vector<Comment>> Backend::comments(std::string_view) {
  return std::vector<Comment>{};
}

CatalogueAnswer Backend::popular_search(std::string_view topic) { return search(topic); }

BackendResult<PlaybackSource> Backend::resolve_playback(std::string_view) {
  return std::unexpected(BackendError{std::string(kNoPlaybackMessage)});
}

CatalogueAnswer Backend::subscription_feed(const std::vector<std::string>& channel_ids) {
  if (channel_ids.empty()) return CatalogueResult::Videos{};
  std::vector<std::vector<Video>> uploads;
  for (const std::string& id : channel_ids) {
    CatalogueAnswer answer = channel(id);
    // A failed channel is skipped, and so is an answer that is not a Channel or whose uploads are
    // empty.
    if (!answer) continue;
    auto* ch = std::get_if<CatalogueResult::Channel>(&answer->value);
    if (ch != nullptr && !ch->uploads.empty()) uploads.push_back(std::move(ch->uploads));
  }
  // An empty id list succeeds with no videos above, but ids whose channels all give nothing fail
  // here.
  if (uploads.empty()) return std::unexpected(BackendError{std::string(kNoUploadsMessage)});
  return CatalogueResult::Videos{interleave_channel_uploads(std::move(uploads))};
}

CatalogueAnswer Backend::run_query(const CatalogueQuery& query) {
  struct Visit {
    Backend& b;
    CatalogueAnswer operator()(const CatalogueQuery::Search& q) { return b.search(q.query); }
    CatalogueAnswer operator()(const CatalogueQuery::Video& q) { return b.video(q.video_id); }
    CatalogueAnswer operator()(const CatalogueQuery::Channel& q) { return b.channel(q.channel_id); }
    CatalogueAnswer operator()(const CatalogueQuery::Related& q) { return b.related(q.video_id); }
    CatalogueAnswer operator()(const CatalogueQuery::Trending&) { return b.trending(); }
    CatalogueAnswer operator()(const CatalogueQuery::SubscriptionFeed& q) {
      return b.subscription_feed(q.channel_ids);
    }
  };
  return std::visit(Visit{*this}, query.value);
}

// Pass p takes element p of every list that is still that long. For example, lists [a1, a2, a3]
// and [b1] give a1, b1, a2, a3, and the loop stops once all four are taken.
std::vector<Video> interleave_channel_uploads(std::vector<std::vector<Video>> lists) {
  std::vector<Video> out;
  std::size_t total = 0;
  for (const auto& l : lists) total += l.size();
  out.reserve(total);
  for (std::size_t pass = 0; out.size() < total; ++pass) {
    for (auto& l : lists) {
      if (pass < l.size()) out.push_back(std::move(l[pass]));
    }
  }
  return out;
}

}  // namespace orba
