/*
 * Finds the client version string for each web client type. A type's service-worker script is
 * tried first when it has one, and an HTML page otherwise or after that fails. Each reply body is
 * scanned with CLIENT_VERSION_REGEX. get_client_version serializes lookups per type through that
 * type's slot lock. It serves a fresh cached entry, fetches when the retry rule allows, and
 * otherwise uses the built-in version. It saves the cache after each lookup that reached the fetch
 * step.
 */
#include "quarnet/src/client/versions.h"

#include <expected>
#include <mutex>
#include <optional>

#include "lib/text/utf8.h"
#include "quarnet/src/client/client_state.h"
#include "quarnet/src/util/patterns.h"
#include "vesk/core/log.h"

namespace quarnet {
namespace {

struct VersionSource {
  std::optional<std::string> script;           // service-worker script
  std::string page;                            // HTML page
  std::string script_origin;                   // Origin and Referer of the script request
  std::optional<std::string_view> page_agent;  // User-Agent of the page request
};

// Tv, and any type the switch does not name, has no script: only its /tv page is fetched, with the
// TV User-Agent. Desktop and DesktopMusic send no User-Agent override.
VersionSource source_of(const Origins& o, ClientType t) {
  switch (t) {
    case ClientType::Desktop:
      return {o.web + "/sw.js", o.web + "/results?search_query=", o.web, std::nullopt};
    case ClientType::DesktopMusic:
      return {o.music + "/sw.js", o.music, o.music, std::nullopt};
    case ClientType::Mobile:
      return {o.mobile + "/sw.js", o.mobile + "/results?search_query=", o.music, kMobileUserAgent};
    default:
      return {std::nullopt, o.web + "/tv", {}, kTvUserAgent};
  }
}

// GET through the client's retries; a non-2xx reply is a failure here.
std::expected<std::string, Error> fetch_text(ClientState& state, vesk::http::Request request, std::stop_token stop) {
  // Attaching the token lets a stop request end an in-flight fetch.
  request.stop = std::move(stop);
  auto reply = http_request(state, request);
  if (!reply) return std::unexpected(reply.error());
  if (!reply->ok()) return std::unexpected(Error::http_status(reply->status, {}));
  // The body is decoded lossily, so bad UTF-8 never fails the fetch.
  return text::from_utf8_lossy(reply->body);
}

// A fetch error passes through unchanged. Otherwise the regex's capture group is the version, and
// no match becomes an error carrying `missing`.
std::expected<std::string, Error> version_from(std::expected<std::string, Error> text, const char* missing) {
  if (!text) return std::unexpected(text.error());
  if (auto v = get_cg_from_regex(CLIENT_VERSION_REGEX, *text)) return *v;
  return std::unexpected(Error::other(missing));
}

std::expected<std::string, Error> fetch_client_version(ClientState& state, ClientType t, const std::stop_token& stop) {
  const VersionSource src = source_of(state.origins, t);
  if (src.script) {
    vesk::http::Request script;
    script.url = *src.script;
    script.headers = {{"Origin", src.script_origin},
                      {"Referer", src.script_origin},
                      {"Cookie", std::string(kConsentCookie)}};
    auto v = version_from(fetch_text(state, std::move(script), stop), "Could not find client version in sw.js");
    if (v) return v;
  }
  // Any script failure, whether a fetch error or no match, falls through to the page. Only the
  // page's error is reported.
  vesk::http::Request page;
  page.url = src.page;
  if (src.page_agent) page.headers = {{"User-Agent", std::string(*src.page_agent)}};
  return version_from(fetch_text(state, std::move(page), stop), "Could not find client version on html page");
}

}  // namespace

// Any type not listed gets an empty view.
std::string_view builtin_client_version(ClientType t) noexcept {
  switch (t) {
    case ClientType::Desktop: return "2.20241216.05.00";
    case ClientType::DesktopMusic: return "1.20241216.01.00";
    case ClientType::Mobile: return "2.20241217.07.00";
    case ClientType::Tv: return "7.20241211.14.00";
    default: return {};
  }
}

// This overload uses the client's own stop token.
std::string get_client_version(ClientState& state, ClientType t) { return get_client_version(state, t, state.stop()); }

std::string get_client_version(ClientState& state, ClientType t, const std::stop_token& stop) {
  auto log = vesk::log("quarnet");
  VersionSlot& slot = state.versions[index_of(t)];
  std::string version;
  {
    // The lock is held across the network fetch. Concurrent callers for the same type wait, then
    // find the fresh entry instead of fetching again.
    std::unique_lock lock(slot.lock);
    const std::int64_t now = state.now();
    if (const ClientData* fresh = slot.entry.get_fresh(now)) return fresh->version;
    if (!slot.entry.retry_allowed(now)) {
      log->warn("falling back to hardcoded {} client version", type_name(t));
      return std::string(builtin_client_version(t));
    }
    log->debug("getting {} client version", type_name(t));
    auto fetched = fetch_client_version(state, t, stop);
    if (fetched) {
      slot.entry = CacheEntry<ClientData>::fresh(ClientData{*fetched}, state.now());
      version = std::move(*fetched);
    } else {
      log->warn("{}, falling back to hardcoded {} client version", fetched.error().display(), type_name(t));
      // A failed fetch records a retry mark rather than a cache entry. The built-in version is
      // returned but never cached.
      slot.entry.mark_retry(state.now(), 1);
      version = std::string(builtin_client_version(t));
    }
  }
  // This runs outside the lock and is reached only after a fetch attempt. The early returns for
  // fresh or retry-blocked entries skip it.
  store_cache(state);
  return version;
}

}  // namespace quarnet
