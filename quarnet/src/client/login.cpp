/*
 * Builds the login headers for each client type. Desktop, DesktopMusic and Mobile read the shared
 * login cookie and sign it into a SAPISIDHASH Authorization. Tv sends a Bearer OAuth token,
 * refreshing it first when it is within kRefreshMargin of running out. Android and Ios send
 * nothing. The cookie is read under cookie_lock and the token under token_lock. refresh_lock is
 * held across the whole Tv path, so only one caller refreshes at a time. report_headers makes any
 * header list fit for logs.
 */
#include "quarnet/src/client/login.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <mutex>
#include <shared_mutex>

#include "lib/secret/wipe.h"
#include "quarnet/src/client/body.h"
#include "quarnet/src/client/client_state.h"
#include "quarnet/src/client/response/oauth.h"
#include "vesk/core/log.h"
#include "vesk/core/module.h"

namespace quarnet {
namespace {

// In the units of state.now(), to which expires_in is added. Example: expires_at 1000 and now 950
// gives 1000 < 1010, so the token is refreshed early.
constexpr std::int64_t kRefreshMargin = 60;

// Two levels so that OPENSSL_SHLIB_VERSION is expanded before it is turned into a string.
#define QUARNET_QUOTE(x) QUARNET_QUOTE_(x)
#define QUARNET_QUOTE_(x) #x

// libcrypto is opened by the first login header made, not at start: nothing else of the
// program needs it before its HTTP transport is loaded, and a start that shows a window sends
// no request at all.
struct Sha1 {
  decltype(&EVP_Digest) digest = nullptr;
  decltype(&EVP_sha1) sha1 = nullptr;
};

const Sha1& sha1_functions() {
  // A function-local static, so the lookup runs once, on first use. A failed lookup leaves both
  // pointers null for the rest of the run; it is never retried.
  static const Sha1 functions = [] {
    constexpr const char* kLibrary = "libcrypto.so." QUARNET_QUOTE(OPENSSL_SHLIB_VERSION);
    Sha1 f;
    const auto digest = vesk::module_entry(kLibrary, "EVP_Digest");
    const auto sha1 = vesk::module_entry(kLibrary, "EVP_sha1");
    if (digest && sha1) {
      f.digest = reinterpret_cast<decltype(&EVP_Digest)>(*digest);
      f.sha1 = reinterpret_cast<decltype(&EVP_sha1)>(*sha1);
    } else {
      // Logs the error of whichever lookup failed, taking the digest one first.
      vesk::log("quarnet")->error("no login hash error={}", digest ? sha1.error() : digest.error());
    }
    return f;
  }();
  return functions;
}

// Empty when libcrypto is missing.
std::string sha1_hex(std::string_view data) {
  const Sha1& f = sha1_functions();
  // Both pointers are set together, so checking one is enough.
  if (!f.digest) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (f.digest(data.data(), data.size(), digest, &length, f.sha1(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two lowercase hex digits, high nibble first (0xA3 gives "a3"). SHA-1's 20
  // bytes give 40 characters.
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Splits on ';' and drops leading spaces. Example: "a=1; SAPISID=xyz" with name "SAPISID" gives
// "xyz". A bare "SAPISID=" gives an empty view, and a field without '=' never matches.
std::optional<std::string_view> cookie_field(std::string_view cookie, std::string_view name) {
  while (!cookie.empty()) {
    const auto end = cookie.find(';');
    std::string_view part = cookie.substr(0, end);
    cookie = end == std::string_view::npos ? std::string_view() : cookie.substr(end + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=')
      return part.substr(name.size() + 1);
  }
  return std::nullopt;
}

const std::string& request_origin(const Origins& o, ClientType t) {
  // Desktop and Tv sign with the web origin; every other type uses the music origin.
  return t == ClientType::Desktop || t == ClientType::Tv ? o.web : o.music;
}

}  // namespace

std::expected<OauthToken, Error> OauthToken::from_response(const response::OauthTokenResponse& reply,
                                                           std::string_view held_refresh_token, std::int64_t now) {
  if (const auto* error = std::get_if<response::OauthTokenError>(&reply.value)) return std::unexpected(Error::auth(error->error));
  const auto& inner = std::get<response::OauthTokenResponseInner>(reply.value);
  // A reply without a new refresh token keeps the one already held.
  return OauthToken(inner.access_token, inner.refresh_token.value_or(std::string(held_refresh_token)),
                    now + static_cast<std::int64_t>(inner.expires_in));
}

std::optional<AuthCookie> user_auth_cookie(ClientState& state) {
  std::shared_lock lock(state.cookie_lock);
  // Returns a copy, so the lock is released before the caller uses the cookie.
  return state.auth_cookie;
}

std::optional<std::string> sapisidhash_header(const AuthCookie& cookie, ClientType t, const Origins& origins,
                                              std::int64_t now) {
  auto sapisid = cookie_field(cookie.cookie, "SAPISID");
  // The __Secure-3PAPISID field is used only when SAPISID is absent.
  if (!sapisid) sapisid = cookie_field(cookie.cookie, "__Secure-3PAPISID");
  if (!sapisid || sapisid->empty()) return std::nullopt;
  const std::string time = std::to_string(now);
  std::string input = time + " " + std::string(*sapisid) + " " + request_origin(origins, t);
  std::string hash = sha1_hex(input);
  // The input contains the cookie secret, so it is wiped as soon as it has been hashed.
  secret::wipe(input);
  // An empty hash means libcrypto could not be loaded or the digest failed; the header is then
  // left out rather than sent unsigned.
  if (hash.empty()) return std::nullopt;
  return "SAPISIDHASH " + time + "_" + hash;
}

std::expected<OauthToken, Error> user_auth_refresh_token(ClientState& state, const OauthToken& token) {
  vesk::log("quarnet")->debug("refreshing OAuth token");
  const Origins& o = state.origins;
  vesk::http::Request request;
  request.method = vesk::http::Method::Post;
  request.url = o.web + "/o/oauth2/token";
  request.headers = {{"User-Agent", std::string(kTvUserAgent)},
                     {"Origin", o.web},
                     {"Referer", o.web + "/tv"},
                     {"Content-Type", "application/json"}};
  // The body carries the client secret and the refresh token, so it is wiped right after sending,
  // and the reply is wiped once decoded.
  request.body = token_request_body(state.oauth.client_id, state.oauth.client_secret, std::nullopt,
                                    token.refresh_token, "refresh_token");
  request.stop = state.stop();
  auto reply = state.http.send(request);
  secret::wipe(request.body);
  if (!reply) return std::unexpected(Error::from(reply.error()));
  auto decoded = response::decode_oauth_token_response(reply->body);
  secret::wipe(reply->body);
  if (!decoded) return std::unexpected(Error::from(decoded.error()));

  auto fresh = OauthToken::from_response(*decoded, token.refresh_token, state.now());
  if (!fresh) {
    // Only "invalid_grant" drops the stored token, so later Tv calls fail with missing_login.
    // Other errors keep the token for another attempt.
    if (fresh.error().message == "invalid_grant") {
      {
        // The lock is released before store_cache runs.
        std::unique_lock lock(state.token_lock);
        state.oauth_token.reset();
      }
      store_cache(state);
    }
    return fresh;
  }
  {
    std::unique_lock lock(state.token_lock);
    state.oauth_token = *fresh;
  }
  store_cache(state);
  return fresh;
}

std::expected<LoginHeaders, Error> login_headers(ClientState& state, ClientType t) {
  LoginHeaders out;
  switch (t) {
    case ClientType::Desktop:
    case ClientType::DesktopMusic:
    case ClientType::Mobile: {
      auto cookie = user_auth_cookie(state);
      // Without a cookie the request goes out anonymously rather than failing.
      if (!cookie) return out;
      if (auto auth = sapisidhash_header(*cookie, t, state.origins, state.now()))
        out.headers.push_back({"Authorization", std::move(*auth)});
      if (cookie->session_index) out.headers.push_back({"X-Goog-AuthUser", *cookie->session_index});
      if (cookie->channel_syncid) out.headers.push_back({"X-Goog-PageId", *cookie->channel_syncid});
      out.cookie = cookie->cookie;
      return out;
    }
    case ClientType::Tv: {
      // Held until return, so a second caller waits and then reads the token the first one stored
      // instead of refreshing it again.
      std::lock_guard refreshing(state.refresh_lock);
      std::optional<OauthToken> token;
      {
        std::shared_lock lock(state.token_lock);
        token = state.oauth_token;
      }
      if (!token) return std::unexpected(Error::missing_login());
      if (token->expires_at < state.now() + kRefreshMargin) {
        auto fresh = user_auth_refresh_token(state, *token);
        if (!fresh) return std::unexpected(fresh.error());
        token = std::move(*fresh);
      }
      out.headers.push_back({"Authorization", "Bearer " + token->access_token});
      return out;
    }
    case ClientType::Android:
    case ClientType::Ios:
      return out;
  }
  return out;
}

vesk::http::Headers report_headers(const vesk::http::Headers& headers) {
  vesk::http::Headers out;
  for (const auto& h : headers) {
    // Cookie fields are dropped entirely rather than redacted.
    if (vesk::http::same_field_name(h.name, "Cookie")) continue;
    if (vesk::http::same_field_name(h.name, "Authorization")) {
      out.push_back({h.name, "[redacted]"});
    } else {
      out.push_back(h);
    }
  }
  return out;
}

}  // namespace quarnet
