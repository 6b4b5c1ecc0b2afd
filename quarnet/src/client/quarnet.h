#pragma once
// The catalogue client: `Quarnet` holds the shared state (HTTP client, client versions,
// visitor data, cache file, login); `Quarnet::query` hands out a `QuarnetQuery`, a handle
// with per-query options on which the catalogue methods run. Everything blocks on the
// calling thread; the client needs a `vesk::Runtime` for its timer, its stop token and its
// background visitor-data refresh.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/src/client/cache.h"
#include "quarnet/src/client/client_type.h"
#include "quarnet/src/client/error.h"
#include "quarnet/src/client/origins.h"
#include "quarnet/src/util/time.h"
#include "vesk/net/http.h"
#include "vesk/net/runtime.h"

namespace quarnet {

struct QueryOptions {
  std::string lang = "en";
  std::string country = "US";
  std::optional<std::string> timezone;
  std::int16_t utc_offset_minutes = 0;
  std::optional<std::string> visitor_data;
  std::optional<bool> auth;  // login: unset, off or on; only on sends login headers
  bool report = false;
  bool strict = false;  // a reply that maps with warnings fails the request
};

// The TV login's OAuth client. Settings, not constants of the login code.
inline constexpr std::string_view kDefaultTvClientSecret = "Qm7TfyR2wLc9ZpDk4HxJ3nVb";
struct OauthClientSettings {
  std::string client_id;
  std::string client_secret = std::string(kDefaultTvClientSecret);
};

struct ClientState;

// The public model (model.h) and the mapped result (request.h) the queries hand back.
template <class T>
struct Mapped;
template <class T>
struct Paginator;
struct VideoItem;
struct VideoDetails;
struct Comment;
struct SearchResult;
struct Playlist;
struct Channel;
struct SearchFilter;
template <class T>
using QueryResult = std::expected<Mapped<T>, Error>;

class QuarnetQuery {
 public:
  QuarnetQuery(std::shared_ptr<ClientState> state, QueryOptions options)
      : state_(std::move(state)), options_(std::move(options)) {}
  const QueryOptions& options() const noexcept { return options_; }
  QueryOptions& options() noexcept { return options_; }
  ClientState& client() const noexcept { return *state_; }

  // The logging span the query runs in ("search{query=\"cats\"}"), empty outside one. It
  // travels with the query, whichever thread runs it.
  const std::string& span() const noexcept { return span_; }
  QuarnetQuery in_span(std::string span) const {
    QuarnetQuery q = *this;
    q.span_ = std::move(span);
    return q;
  }

  // What ends the query: once it is set, its transfers (visitor data and client versions
  // included) and its waits between attempts end at once and no attempt starts. The client's
  // own token (the runtime's) unless one was given; a caller's token should be set whenever
  // the runtime's is, so that shutdown still ends the query.
  std::stop_token stop() const;
  QuarnetQuery with_stop(std::stop_token stop) const {
    QuarnetQuery q = *this;
    q.stop_ = std::move(stop);
    return q;
  }

  // The catalogue queries, each as the Desktop client in a span named after it. Defined
  // beside their mappers (video_details.cpp, search.cpp, playlist.cpp, channel.cpp,
  // trends.cpp).
  QueryResult<VideoDetails> video_details(std::string_view video_id) const;
  // One page of comments. `visitor_data` (the one the details' comment list carries) is not
  // sent: the page comes back carrying it.
  QueryResult<Paginator<Comment>> video_comments(std::string_view ctoken, std::string_view visitor_data) const;
  QueryResult<SearchResult> search(std::string_view query) const;
  QueryResult<SearchResult> search_filter(std::string_view query, const SearchFilter& filter) const;
  // Browses "VL" + the id, whatever the id starts with.
  QueryResult<Playlist> playlist(std::string_view playlist_id) const;
  QueryResult<Channel> channel_videos(std::string_view channel_id) const;
  QueryResult<std::vector<VideoItem>> trending() const;

 private:
  std::shared_ptr<ClientState> state_;
  QueryOptions options_;
  std::string span_;
  std::stop_token stop_;
};

class Quarnet {
 public:
  explicit Quarnet(std::shared_ptr<ClientState> state) : state_(std::move(state)) {}

  QuarnetQuery query() const;

  // The client version of a web client type: fetched, cached or built in. Never fails.
  std::string client_version(ClientType t) const;
  // Drops a visitor data value that failed a request.
  void remove_visitor_data(std::string_view value) const;
  // The reporter's label; the client is never built with one.
  std::optional<std::string> rp_info() const;
  std::optional<AuthCookie> user_auth_cookie() const;
  // The cache file's content as it would be written now.
  CacheSnapshot cache_snapshot() const;
  void store_cache() const;

  ClientState& state() const noexcept { return *state_; }

 private:
  std::shared_ptr<ClientState> state_;
};

class QuarnetBuilder {
 public:
  QuarnetBuilder();

  QuarnetBuilder& runtime(vesk::Runtime& rt);
  QuarnetBuilder& origins(Origins o);
  // Where the cache file lives; by default the file at `default_cache_path()`.
  QuarnetBuilder& storage(std::shared_ptr<CacheStorage> s);
  QuarnetBuilder& no_storage();
  QuarnetBuilder& query_options(QueryOptions o);
  QuarnetBuilder& retry_limit(std::uint32_t n);
  QuarnetBuilder& timeouts(std::chrono::milliseconds total, std::chrono::milliseconds connect);
  QuarnetBuilder& user_agent(std::string ua);
  QuarnetBuilder& visitor_data_cache(std::size_t size, std::uint32_t refresh_interval);
  QuarnetBuilder& wall_clock(std::shared_ptr<const WallClock> clock);
  QuarnetBuilder& oauth_client(OauthClientSettings s);
  QuarnetBuilder& no_reporter();
  QuarnetBuilder& no_botguard();

  // Reads the cache file (unreadable or unparsable: an empty cache and one WARN).
  std::expected<Quarnet, Error> build() const;

 private:
  vesk::Runtime* runtime_ = nullptr;
  Origins origins_;
  std::shared_ptr<CacheStorage> storage_;
  bool default_storage_ = true;
  QueryOptions query_options_;
  std::uint32_t retry_limit_ = 2;
  std::chrono::milliseconds total_timeout_{20000};
  std::chrono::milliseconds connect_timeout_{10000};
  std::string user_agent_;
  std::size_t visitor_data_size_ = 20;
  std::uint32_t visitor_data_refresh_ = 20;
  std::shared_ptr<const WallClock> clock_;
  OauthClientSettings oauth_;
  bool reporter_ = true;
  bool botguard_ = true;
};

// The live backend's client: default query options ("en", "US", no time zone, offset 0,
// no visitor data, login unset, report and strict off), 2 retries, no reporter, and no
// challenge answering unless `botguard_enabled`. Built on `rt`; fails with
// "quarnet build: {}". `base` carries anything else (origins, storage) a caller sets.
std::expected<Quarnet, std::string> build_quarnet_client(vesk::Runtime& rt, bool botguard_enabled,
                                                         QuarnetBuilder base = {});

// A plain request with the client's retries: 2xx comes back, 429 and 5xx are retried as
// HTTP-status errors, other statuses come back for the caller to check, a time-out is
// retried as "timeout", other transport errors end it at once. The request's stop token also
// ends the waits between attempts.
std::expected<vesk::http::Response, Error> http_request(const ClientState& state, const vesk::http::Request& request);

}  // namespace quarnet
