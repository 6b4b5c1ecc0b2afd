/*
 * Fetches the anonymous visitor value and keeps a small shared list of them. fetch_visitor_data
 * sends one request to the music origin and takes the "__Secure-YEC" cookie if it passes the
 * visitor-data check; if not, it fails on a non-2xx status or scans the body for the value.
 * VisitorDataCache hands out a random stored value under a shared lock and fetches inline only
 * when the list is empty. Every refresh_interval_ picks, it spawns a background fetch on the
 * runtime that holds a shared_ptr to the cache, so the cache must be owned by a shared_ptr before
 * get() is called.
 */
#include "quarnet/src/client/visitor_data.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>

#include "lib/text/utf8.h"
#include "quarnet/src/client/client_type.h"
#include "quarnet/src/util/patterns.h"
#include "vesk/core/log.h"

namespace quarnet {
namespace {

constexpr std::string_view kCookiePrefix = "__Secure-YEC=";

// The value of the first "__Secure-YEC" Set-Cookie field, up to its first ";".
std::optional<std::string> cookie_value(const vesk::http::Headers& headers) {
  for (std::string_view field : vesk::http::header_values(headers, "Set-Cookie")) {
    if (!field.starts_with(kCookiePrefix)) continue;
    field.remove_prefix(kCookiePrefix.size());
    // Cuts at the first attribute: "__Secure-YEC=abc; Path=/" gives "abc", and a field without ";"
    // keeps all of it.
    field = field.substr(0, field.find(';'));
    // It goes into headers: a value that fails the check counts as no cookie.
    if (!is_valid_visitor_data(field)) return std::nullopt;
    return std::string(field);
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, Error> fetch_visitor_data(const vesk::http::Client& http, const std::string& music_origin,
                                                     std::stop_token stop) {
  vesk::log("quarnet")->debug("getting YT visitor data");
  vesk::http::Request request;
  request.url = music_origin;
  request.headers = {{"Origin", music_origin}, {"Referer", music_origin}, {"Cookie", std::string(kConsentCookie)}};
  request.stop = std::move(stop);
  auto reply = http.send(request);
  if (!reply) return std::unexpected(Error::from(reply.error()));
  // The cookie is checked before the status, so a cookie sent on an error reply still counts.
  if (auto value = cookie_value(reply->headers)) return *value;
  if (!reply->ok())
    return std::unexpected(
        Error::visitor_data("Could not get visitor data, status: " + std::to_string(reply->status), reply->status));
  // Takes the first `"visitorData":"` hit that closes with a quote and passes the length and
  // character checks.
  if (auto value = get_cg_from_regex(VISITOR_DATA_REGEX, text::from_utf8_lossy(reply->body))) return *value;
  return std::unexpected(Error::visitor_data("Could not find visitor data on html page"));
}

VisitorDataCache::VisitorDataCache(vesk::http::Client http, std::string music_origin, vesk::Runtime* runtime,
                                   std::size_t size, std::uint32_t refresh_interval)
    : http_(std::move(http)),
      music_origin_(std::move(music_origin)),
      runtime_(runtime),
      stop_(runtime ? runtime->stop_token() : std::stop_token()),
      size_(size),
      refresh_interval_(refresh_interval) {}

std::expected<std::string, Error> VisitorDataCache::get() { return get(stop_); }

std::expected<std::string, Error> VisitorDataCache::get(std::stop_token stop) {
  const std::uint32_t previous = uses_.fetch_add(1);
  // fetch_add returns the count before this call. With K = 3, calls see 0, 1, 2 and 3, so the
  // fourth call spawns a refresh and resets the count.
  if (previous >= refresh_interval_) {
    uses_.store(0);
    // A background refresh: its outcome is only stored, nobody waits for it.
    if (runtime_) runtime_->spawn([self = shared_from_this()] { (void)self->new_visitor_data(); });
  }
  {
    std::shared_lock lock(mutex_);
    if (!values_.empty()) {
      // randombytes_uniform(n) returns a value in [0, n). The string is copied into the result
      // while the shared lock is held, so a concurrent remove or trim can't free it first.
      const std::string& value = values_[randombytes_uniform(static_cast<std::uint32_t>(values_.size()))];
      vesk::log("quarnet")->debug("visitor data {} picked from cache", value);
      return value;
    }
  }
  // An empty list makes the caller wait for a fetch, which also stores its value.
  return new_visitor_data(std::move(stop));
}

std::expected<std::string, Error> VisitorDataCache::new_visitor_data() { return new_visitor_data(stop_); }

std::expected<std::string, Error> VisitorDataCache::new_visitor_data(std::stop_token stop) {
  auto value = fetch_visitor_data(http_, music_origin_, std::move(stop));
  if (!value) return value;
  uses_.store(0);
  auto log = vesk::log("quarnet");
  std::unique_lock lock(mutex_);
  // Keeps the newest size_ values before appending. With size_ = 3 and four stored, one is dropped
  // and the push brings the list back to four.
  const std::size_t drop = values_.size() > size_ ? values_.size() - size_ : 0;
  for (std::size_t i = 0; i < drop; ++i) log->debug("visitor data {} removed from cache", values_[i]);
  values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(drop));
  values_.push_back(*value);
  log->debug("visitor data {} added to cache ({} ids)", *value, values_.size());
  return value;
}

void VisitorDataCache::remove(std::string_view value) {
  std::unique_lock lock(mutex_);
  std::erase_if(values_, [&](const std::string& v) { return v == value; });
}

std::vector<std::string> VisitorDataCache::values() const {
  std::shared_lock lock(mutex_);
  return values_;
}

}  // namespace quarnet
