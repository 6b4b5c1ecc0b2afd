/*
 * Runs the live catalogue: each public operation hands one catalogue-client query to `Impl`, which
 * runs it on the backend's own runtime while the caller blocks, then turns the client's records
 * into the model's through catalogue_records and puts the operation's name before any error.
 * `Impl` owns the runtime, the client, the origins, the mode label and the optional page that
 * `begin_page` sets and `end_page` clears. Within a page, `search` and `search_items` share one
 * kept search, and `video`, `related` and `comments` share one kept details answer; channel,
 * trending, popular search, comment pages and playlists always ask anew. `live_backend_new` builds
 * the runtime first, because the client is built on it.
 */
#include "src/backend/live.h"

#include <algorithm>
#include <optional>
#include <stop_token>
#include <utility>

#include "lib/text/debug.h"
#include "quarnet/src/client/model.h"
#include "quarnet/src/client/quarnet.h"
#include "quarnet/src/client/request.h"
#include "quarnet/src/client/search_filter.h"
#include "src/backend/catalogue_records.h"
#include "vesk/core/either_stop.h"
#include "vesk/net/runtime.h"

namespace orba {

namespace {

// The thread name the runtime's workers get.
constexpr std::string_view kRuntimeName = "orba-live";

// The operation's prefix says where it failed, for the log; the person waiting is told the
// client's own text.
BackendError fail(std::string prefix, const BackendError& cause) {
  // Adding the prefix's length keeps `context` counting the leading characters of the message that
  // are not the client's own text: "search: " (8 characters) before a cause whose context is 0
  // gives 8.
  const std::size_t context = prefix.size() + cause.context;
  return BackendError{std::move(prefix) + cause.message, cause.kind, context};
}

// What the person waiting is told of the client's failure: no network, a proxy that refused,
// an error answer, an answer that could not be read.
BackendFailure failure_of(const quarnet::Error& e) {
  using K = quarnet::ErrorKind;
  using H = vesk::http::ErrorKind;
  switch (e.kind) {
    case K::Timeout:
      return BackendFailure::Network;
    case K::Transport:
      // A transport failure is sorted by the HTTP layer's own kind: failing to reach or keep a
      // connection counts as no network, too large a body as unreadable, too many redirects as the
      // catalogue's error.
      switch (e.transport) {
        case H::Dns:
        case H::Connect:
        case H::Timeout:
        case H::Tls:
        case H::ConnectionCut:
          return BackendFailure::Network;
        case H::ProxyRefused:
          return BackendFailure::ProxyRefused;
        case H::BodyTooLarge:
          return BackendFailure::Unreadable;
        case H::TooManyRedirects:
          return BackendFailure::CatalogueError;
        default:
          return BackendFailure::Other;
      }
    case K::HttpStatus:
    case K::BadRequest:
    case K::Auth:
    case K::NotFound:
      return BackendFailure::CatalogueError;
    case K::Extraction:
    case K::Mapping:
      return BackendFailure::Unreadable;
    case K::VisitorData:
      // With a status the site refused; without one its page held none.
      return e.status != 0 ? BackendFailure::CatalogueError : BackendFailure::Unreadable;
    // Any client kind not listed above is reported as Other.
    default:
      return BackendFailure::Other;
  }
}

// Converts each list item in the reply's order, moving it into `video_from_item`; the result has
// exactly as many videos as there were items.
std::vector<Video> videos_of(std::vector<quarnet::VideoItem> items, const Origins& origins) {
  std::vector<Video> out;
  out.reserve(items.size());
  for (auto& item : items) out.push_back(video_from_item(std::move(item), origins));
  return out;
}

// Only the video items of a search are kept; its playlists and channels are dropped, so the count
// is not known ahead and nothing is reserved.
std::vector<Video> search_videos(quarnet::SearchResult result, const Origins& origins) {
  std::vector<Video> out;
  for (auto& item : result.items.items)
    if (auto* v = std::get_if<quarnet::VideoItem>(&item)) out.push_back(video_from_item(std::move(*v), origins));
  return out;
}

}  // namespace

struct LiveBackend::Impl {
  // The first answer of a question within a page, under its key (the query or the video id).
  template <class T>
  struct Kept {
    std::string key;
    // Errors are kept as well as answers, so a failed question is not asked again within the same
    // page.
    std::expected<T, BackendError> answer;
  };
  // The page in progress: its end (its time limit, or the user left it), and the answers that
  // more than one call reads.
  struct Page {
    std::stop_token ended;
    // One slot per kind of question: it holds only the most recent key, so asking for another key
    // replaces it.
    std::optional<Kept<quarnet::VideoDetails>> details{};
    std::optional<Kept<quarnet::SearchResult>> search{};
  };

  // The runtime goes last: the client's transfers end before its workers are joined.
  std::unique_ptr<vesk::Runtime> runtime;
  // Empty until `live_backend_new` has built the runtime and then the client on it.
  std::optional<quarnet::Quarnet> client;
  Origins origins;
  std::string label;
  std::optional<Page> page;

  // The runtime is null when its creation failed, and the failure path still destroys this `Impl`.
  ~Impl() {
    client.reset();
    if (runtime) runtime->shutdown();
  }

  // Runs one query to its end on the runtime; the error is the client's text and kind, or
  // `kNoAnswerInTime` when the page's end cut the query off.
  template <class T, class F>
  std::expected<T, BackendError> run(F&& query) {
    // The query ends with the runtime or with the page.
    const vesk::EitherStop ends(runtime->stop_token(), page ? page->ended : std::stop_token{});
    // The query runs on a worker and gets the client's query object carrying the combined stop;
    // `block_on` yields nothing when the runtime cannot run it.
    auto done = runtime->block_on(
        [&]() -> quarnet::QueryResult<T> { return query(client->query().with_stop(ends.token())); });
    if (!done) return std::unexpected(BackendError{"the runtime is shutting down"});
    if (!*done) {
      // A cut-off counts as the page's time limit only when the page ended and the runtime did
      // not; when the runtime is stopping, the client's own error text is reported instead.
      if (page && page->ended.stop_requested() && !runtime->stop_token().stop_requested())
        return std::unexpected(BackendError{std::string(kNoAnswerInTime), BackendFailure::Network});
      return std::unexpected(BackendError{done->error().display(), failure_of(done->error())});
    }
    return std::move(**done).value;
  }

  // `run`, answered from the page's first answer under the same key when there is one. The
  // caller gets a copy, which it may take apart.
  template <class T, class F>
  std::expected<T, BackendError> run_kept(std::optional<Kept<T>> Page::*slot, std::string_view key, F&& query) {
    // Without a page nothing is kept, and each call asks anew.
    if (!page) return run<T>(std::forward<F>(query));
    if (std::optional<Kept<T>>& kept = (*page).*slot; kept && kept->key == key) return kept->answer;
    // A different key replaces the earlier answer: details of A, then of B, then of A again makes
    // three requests.
    Kept<T> first{std::string(key), run<T>(std::forward<F>(query))};
    return ((*page).*slot).emplace(std::move(first)).answer;
  }

  // Shared by `video`, `related` and `comments`, so opening a video, its related list and its
  // comments within one page costs one details request.
  std::expected<quarnet::VideoDetails, BackendError> details(std::string_view video_id) {
    return run_kept(&Page::details, video_id,
                    [&](const quarnet::QuarnetQuery& q) { return q.video_details(video_id); });
  }

  // Shared by `search` and `search_items` within a page.
  std::expected<quarnet::SearchResult, BackendError> search(std::string_view query) {
    return run_kept(&Page::search, query, [&](const quarnet::QuarnetQuery& q) { return q.search(query); });
  }
};

LiveBackend::LiveBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LiveBackend::~LiveBackend() = default;

// The label `live_backend_new` chose from whether the provider is enabled.
std::string LiveBackend::name() const { return impl_->label; }

CatalogueAnswer LiveBackend::search(std::string_view query) {
  auto r = impl_->search(query);
  if (!r) return std::unexpected(fail("search: ", r.error()));
  return CatalogueResult::Videos{search_videos(std::move(*r), impl_->origins)};
}

CatalogueAnswer LiveBackend::video(std::string_view video_id) {
  auto r = impl_->details(video_id);
  if (!r) return std::unexpected(fail("video: ", r.error()));
  return CatalogueResult::Video{video_from_details(std::move(*r), impl_->origins)};
}

CatalogueAnswer LiveBackend::channel(std::string_view channel_id) {
  // Not kept in the page: each call asks anew.
  auto r = impl_->run<quarnet::Channel>([&](const quarnet::QuarnetQuery& q) { return q.channel_videos(channel_id); });
  if (!r) return std::unexpected(fail("channel: ", r.error()));
  Channel channel = channel_from_page(*r);
  return CatalogueResult::Channel{std::move(channel), videos_of(std::move(r->content.items), impl_->origins)};
}

CatalogueAnswer LiveBackend::related(std::string_view video_id) {
  // The related list comes out of the same details reply that `video` uses, not from a query of
  // its own.
  auto r = impl_->details(video_id);
  if (!r) return std::unexpected(fail("related: ", r.error()));
  return CatalogueResult::Videos{videos_of(std::move(r->related.items), impl_->origins)};
}

CatalogueAnswer LiveBackend::trending() {
  auto r = impl_->run<std::vector<quarnet::VideoItem>>([](const quarnet::QuarnetQuery& q) { return q.trending(); });
  if (!r) return std::unexpected(fail("trending: ", r.error()));
  return CatalogueResult::Videos{videos_of(std::move(*r), impl_->origins)};
}

BackendResult<std::vector<Comment>> LiveBackend::comments(std::string_view video_id) {
  const std::string id(video_id);
  auto details = impl_->details(id);
  // The video id goes into the error's prefix, so a failure names the video it was for.
  if (!details) return std::unexpected(fail("comments details " + id + ": ", details.error()));
  const auto& first = details->top_comments;
  // With no continuation token the video has no comments to fetch: an empty list, not an error.
  if (!first.ctoken) return std::vector<Comment>{};
  const std::string token = *first.ctoken;
  // Absent visitor data is sent as an empty string.
  const std::string visitor_data = first.visitor_data.value_or("");
  auto page = impl_->run<quarnet::Paginator<quarnet::Comment>>(
      [&](const quarnet::QuarnetQuery& q) { return q.video_comments(token, visitor_data); });
  if (!page) return std::unexpected(fail("comments page " + id + ": ", page.error()));
  std::vector<Comment> out;
  // Caps the result at `kMaxComments` (60): a page of 80 comments yields 60, a page of 20 yields
  // all 20.
  const std::size_t n = std::min(page->items.size(), kMaxComments);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(comment_from_catalogue(page->items[i], impl_->origins.catalogue));
  return out;
}

CatalogueAnswer LiveBackend::popular_search(std::string_view topic) {
  const quarnet::SearchFilter popular = quarnet::SearchFilter::popular();
  auto r = impl_->run<quarnet::SearchResult>(
      [&](const quarnet::QuarnetQuery& q) { return q.search_filter(topic, popular); });
  // The topic is quoted for the log because it is free text.
  if (!r) return std::unexpected(fail("popular_search " + text::debug_quote(topic) + ": ", r.error()));
  return CatalogueResult::Videos{search_videos(std::move(*r), impl_->origins)};
}

BackendResult<SearchItems> LiveBackend::search_items(std::string_view query) {
  auto r = impl_->search(query);
  if (!r) return std::unexpected(fail("search_items: ", r.error()));
  SearchItems out;
  // Each kind keeps the reply's order; any item that is none of the three kinds is skipped.
  for (auto& item : r->items.items) {
    if (auto* v = std::get_if<quarnet::VideoItem>(&item)) {
      out.videos.push_back(video_from_item(std::move(*v), impl_->origins));
    } else if (auto* p = std::get_if<quarnet::PlaylistItem>(&item)) {
      out.playlists.push_back(playlist_record(std::move(p->id), std::move(p->name), p->channel, p->thumbnail, p->video_count));
    } else if (auto* c = std::get_if<quarnet::ChannelItem>(&item)) {
      out.channels.push_back(channel_from_item(*c));
    }
  }
  return out;
}

BackendResult<PlaylistPage> LiveBackend::live_playlist(std::string_view playlist_id) {
  const std::string id(playlist_id);
  auto r = impl_->run<quarnet::Playlist>([&](const quarnet::QuarnetQuery& q) { return q.playlist(id); });
  if (!r) return std::unexpected(fail("playlist " + id + ": ", r.error()));
  PlaylistPage page;
  page.videos = videos_of(std::move(r->videos.items), impl_->origins);
  page.playlist = playlist_record(std::move(r->id), std::move(r->name), r->channel, r->thumbnail, r->video_count);
  // A playlist whose record has no cover takes its first video's thumbnail; an empty playlist
  // keeps none.
  if (page.playlist.thumbnail_url.empty() && !page.videos.empty()) page.playlist.thumbnail_url = page.videos.front().thumbnail_url;
  page.playlist.video_ids.reserve(page.videos.size());
  // The ids come from the converted videos, so they match `page.videos` one for one and in order.
  for (const auto& v : page.videos) page.playlist.video_ids.push_back(v.id);
  return page;
}

// Replaces any earlier page, so that page's kept answers and its stop token are dropped.
void LiveBackend::begin_page(std::stop_token stop) { impl_->page.emplace(Impl::Page{std::move(stop)}); }

// After this only the runtime's stop can cut a query short, and nothing is kept.
void LiveBackend::end_page() { impl_->page.reset(); }

std::expected<std::unique_ptr<LiveBackend>, BackendError> live_backend_new(const BotguardProvider& provider,
                                                                          Origins origins,
                                                                          std::shared_ptr<quarnet::CacheStorage> cache,
                                                                          std::stop_token stop,
                                                                          std::shared_ptr<const vesk::Sleeper> sleeper) {
  auto impl = std::make_unique<LiveBackend::Impl>();
  vesk::RuntimeOptions options;
  options.workers = 2;
  options.thread_name = std::string(kRuntimeName);
  // This stop becomes the runtime's stop token, which every query in `run` also listens to.
  options.stop = std::move(stop);
  options.sleeper = std::move(sleeper);
  auto runtime = vesk::Runtime::create(std::move(options));
  if (!runtime) return std::unexpected(BackendError{"runtime: " + runtime.error()});
  impl->runtime = std::move(*runtime);

  const bool enabled = provider.enabled();
  impl->label = std::string(enabled ? kBotguardLabel : kMetadataOnlyLabel);
  // Copied whole before its catalogue part is moved into the builder; reversing the two steps
  // would leave `impl->origins.catalogue` emptied.
  impl->origins = origins;
  quarnet::QuarnetBuilder base;
  base.origins(std::move(origins.catalogue));
  // Without a cache the builder keeps its own default storage.
  if (cache) base.storage(std::move(cache));
  auto client = quarnet::build_quarnet_client(*impl->runtime, enabled, std::move(base));
  // On failure `impl` is destroyed here, and its destructor shuts down the runtime already built.
  if (!client) return std::unexpected(BackendError{std::move(client).error()});
  impl->client.emplace(std::move(*client));
  return std::make_unique<LiveBackend>(std::move(impl));
}

std::expected<std::unique_ptr<LiveBackend>, BackendError> live_backend_default() {
  // A function-local static built once; the other arguments take their defaults: the public
  // origins, the usual cache file, no stop and real sleeping.
  static const NullBotguard kNull;
  return live_backend_new(kNull);
}

}  // namespace orba
