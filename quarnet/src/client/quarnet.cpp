/*
 * Holds the client-wide pieces the catalogue queries lean on: waits between attempts, copying and
 * saving the shared cache, a retrying plain HTTP send, and building a client. QuarnetBuilder
 * collects settings, and build makes one ClientState that the Quarnet handle and every
 * QuarnetQuery made from it share. The cache moves both ways: build loads the stored snapshot into
 * that state, and store_cache copies it back out, piece by piece under each piece's lock, before
 * writing. Waits between retries go through the runtime's sleeper and end early when the stop
 * token fires.
 */
#include "quarnet/src/client/quarnet.h"

#include <mutex>
#include <shared_mutex>

#include "lib/secret/wipe.h"
#include "quarnet/src/client/client_state.h"
#include "quarnet/src/client/login.h"
#include "quarnet/src/client/versions.h"
#include "vesk/core/log.h"

namespace quarnet {

// ---- shared state

bool ClientState::sleep_ms(std::uint64_t ms, std::stop_token stop) const {
  const std::chrono::milliseconds d(static_cast<std::int64_t>(ms));
  // Uses the runtime's sleeper when one was set, else a real one. A false result makes the retry
  // loops give up with their last error.
  if (runtime) return runtime->sleeper().sleep_for(d, std::move(stop));
  return vesk::RealSleeper().sleep_for(d, std::move(stop));
}

// Each piece is copied under its own shared lock, which is released before the next is taken. The
// pieces may therefore come from slightly different moments, while writers are blocked only
// briefly.
CacheSnapshot snapshot_cache(ClientState& state) {
  CacheSnapshot s;
  for (ClientType t : kClientTypes) {
    VersionSlot& slot = state.versions[index_of(t)];
    std::shared_lock lock(slot.lock);
    s.clients[index_of(t)] = slot.entry;
  }
  {
    std::shared_lock lock(state.deobf_lock);
    s.deobf = state.deobf;
  }
  {
    std::shared_lock lock(state.token_lock);
    s.oauth_token = state.oauth_token;
  }
  {
    std::shared_lock lock(state.cookie_lock);
    s.auth_cookie = state.auth_cookie;
  }
  return s;
}

void store_cache(ClientState& state) {
  if (!state.storage) return;
  // Held from the copy to the end of the write: two stores at once cannot leave the older
  // copy on disk.
  static std::mutex store_lock;
  std::lock_guard lock(store_lock);
  std::string text = serialize_cache(snapshot_cache(state));
  state.storage->write(text);
  secret::wipe(text);  // it may hold the token and the cookie
}

std::expected<vesk::http::Response, Error> http_request(const ClientState& state, const vesk::http::Request& request) {
  // The request's own token when it has one, else the client's. It only governs the waits here;
  // the send uses whatever token the request carries.
  const std::stop_token stop = request.stop.stop_possible() ? request.stop : state.stop();
  // attempt counts the retries already made, so with a retry limit of 2 the request is sent at
  // most three times.
  for (std::uint32_t attempt = 0;; ++attempt) {
    auto reply = state.http.send(request);
    Error error;
    if (reply) {
      const int status = reply->status;
      // Every status except 429 and 500 to 599 comes back as is, 4xx included, for the caller to
      // judge.
      if (status != 429 && !(status >= 500 && status <= 599)) return std::move(*reply);
      error = Error::http_status(status, std::string(vesk::http::status_text(status)));
    } else if (reply.error().kind == vesk::http::ErrorKind::Timeout) {
      error = Error::timeout();
    } else {
      // Transport errors other than a time-out are not retried.
      return std::unexpected(Error::from(reply.error()));
    }
    if (attempt >= state.retry_limit) return std::unexpected(std::move(error));
    const std::uint64_t wait = retry_delay(attempt, 1000, 60000, 3);
    vesk::log("quarnet")->warn("{}", retry_line(attempt, error, wait));
    // A wait ended by the stop token returns the last error instead of trying again.
    if (!state.sleep_ms(wait, stop)) return std::unexpected(std::move(error));
  }
}

// ---- QuarnetQuery

std::stop_token QuarnetQuery::stop() const { return stop_.stop_possible() ? stop_ : state_->stop(); }

// ---- Quarnet

QuarnetQuery Quarnet::query() const { return QuarnetQuery(state_, state_->default_options); }

std::string Quarnet::client_version(ClientType t) const { return get_client_version(*state_, t); }

void Quarnet::remove_visitor_data(std::string_view value) const { state_->visitor_data->remove(value); }

std::optional<std::string> Quarnet::rp_info() const {
  // This only reports whether the reporter flag was set.
  if (!state_->reporter) return std::nullopt;
  return std::string("reporter");
}

std::optional<AuthCookie> Quarnet::user_auth_cookie() const { return quarnet::user_auth_cookie(*state_); }

CacheSnapshot Quarnet::cache_snapshot() const { return snapshot_cache(*state_); }

void Quarnet::store_cache() const { quarnet::store_cache(*state_); }

// ---- builder

QuarnetBuilder::QuarnetBuilder() = default;

QuarnetBuilder& QuarnetBuilder::runtime(vesk::Runtime& rt) {
  // Only the address is kept, and build copies it into the shared state, so the runtime must
  // outlive every client built from it.
  runtime_ = &rt;
  return *this;
}
QuarnetBuilder& QuarnetBuilder::origins(Origins o) {
  origins_ = std::move(o);
  return *this;
}
QuarnetBuilder& QuarnetBuilder::storage(std::shared_ptr<CacheStorage> s) {
  storage_ = std::move(s);
  default_storage_ = false;
  return *this;
}
QuarnetBuilder& QuarnetBuilder::no_storage() {
  // Like storage, this turns off the default file; with no storage, build reads no cache and
  // store_cache writes nothing.
  storage_.reset();
  default_storage_ = false;
  return *this;
}
QuarnetBuilder& QuarnetBuilder::query_options(QueryOptions o) {
  query_options_ = std::move(o);
  return *this;
}
QuarnetBuilder& QuarnetBuilder::retry_limit(std::uint32_t n) {
  retry_limit_ = n;
  return *this;
}
QuarnetBuilder& QuarnetBuilder::timeouts(std::chrono::milliseconds total, std::chrono::milliseconds connect) {
  total_timeout_ = total;
  connect_timeout_ = connect;
  return *this;
}
QuarnetBuilder& QuarnetBuilder::user_agent(std::string ua) {
  user_agent_ = std::move(ua);
  return *this;
}
QuarnetBuilder& QuarnetBuilder::visitor_data_cache(std::size_t size, std::uint32_t refresh_interval) {
  visitor_data_size_ = size;
  visitor_data_refresh_ = refresh_interval;
  return *this;
}
QuarnetBuilder& QuarnetBuilder::wall_clock(std::shared_ptr<const WallClock> clock) {
  clock_ = std::move(clock);
  return *this;
}
QuarnetBuilder& QuarnetBuilder::oauth_client(OauthClientSettings s) {
  oauth_ = std::move(s);
  return *this;
}
QuarnetBuilder& QuarnetBuilder::no_reporter() {
  reporter_ = false;
  return *this;
}
QuarnetBuilder& QuarnetBuilder::no_botguard() {
  botguard_ = false;
  return *this;
}

// Fails only when no runtime was given. A missing, unreadable or unparsable cache leaves the state
// empty instead.
std::expected<Quarnet, Error> QuarnetBuilder::build() const {
  if (!runtime_) return std::unexpected(Error::other("no runtime given"));
  vesk::http::ClientOptions http_options;
  http_options.user_agent = user_agent_.empty() ? std::string(kDesktopUserAgent) : user_agent_;
  http_options.total_timeout = total_timeout_;
  http_options.connect_timeout = connect_timeout_;
  auto state = std::make_shared<ClientState>(vesk::http::Client(http_options));
  state->runtime = runtime_;
  state->stop_token = runtime_->stop_token();
  state->origins = origins_;
  state->retry_limit = retry_limit_;
  state->default_options = query_options_;
  state->clock = clock_ ? clock_ : std::make_shared<const SystemWallClock>();
  state->oauth = oauth_;
  state->reporter = reporter_;
  state->botguard = botguard_;
  // The visitor-data cache is handed the client's own HTTP client and the music origin.
  state->visitor_data = std::make_shared<VisitorDataCache>(state->http, origins_.music, runtime_, visitor_data_size_,
                                                           visitor_data_refresh_);
  if (default_storage_) {
    // With no default path the client runs without storage, so nothing is loaded or saved.
    if (auto path = default_cache_path()) state->storage = std::make_shared<FileStorage>(*path);
  } else {
    state->storage = storage_;
  }

  if (state->storage) {
    if (auto text = state->storage->read()) {
      if (auto snapshot = parse_cache(*text)) {
        for (ClientType t : kClientTypes) state->versions[index_of(t)].entry = snapshot->clients[index_of(t)];
        state->deobf = std::move(snapshot->deobf);
        state->oauth_token = std::move(snapshot->oauth_token);
        state->auth_cookie = std::move(snapshot->auth_cookie);
      } else {
        vesk::log("quarnet")->warn("could not parse the cache file; starting with an empty cache");
      }
      // The read text is wiped whether or not it parsed.
      secret::wipe(*text);
    }
  }
  return Quarnet(std::move(state));
}

std::expected<Quarnet, std::string> build_quarnet_client(vesk::Runtime& rt, bool botguard_enabled,
                                                         QuarnetBuilder base) {
  // These override whatever base set for the runtime, query options, retry limit and reporter;
  // base's other settings are kept.
  base.runtime(rt).query_options(QueryOptions{}).retry_limit(2).no_reporter();
  if (!botguard_enabled) base.no_botguard();
  auto built = rt.block_on([&] { return base.build(); });
  // An empty outer result means block_on did not run the build, which is reported as the runtime
  // shutting down.
  if (!built) return std::unexpected(std::string("quarnet build: the runtime is shutting down"));
  if (!*built) return std::unexpected("quarnet build: " + built->error().display());
  return std::move(**built);
}

}  // namespace quarnet
