#pragma once
// Login for a query whose login option is on: the web types' cookie with its SAPISIDHASH
// Authorization, the TV type's OAuth token (refreshed a minute before it runs out). No query
// of this program turns login on; the code is part of the client all the same.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "quarnet/src/client/cache.h"
#include "quarnet/src/client/client_type.h"
#include "quarnet/src/client/error.h"
#include "vesk/net/http.h"

namespace quarnet {

struct ClientState;

std::optional<AuthCookie> user_auth_cookie(ClientState& state);

// "SAPISIDHASH {time}_{sha1 hex of "{time} {SAPISID} {origin}"}" with the origin the type's
// requests carry; nothing when the cookie holds no SAPISID.
std::optional<std::string> sapisidhash_header(const AuthCookie& cookie, ClientType t, const Origins& origins,
                                              std::int64_t now);

// Sends the refresh request once (no retries) and stores the outcome: a new token is kept
// and saved; "invalid_grant" drops the stored token and saves.
std::expected<OauthToken, Error> user_auth_refresh_token(ClientState& state, const OauthToken& token);

struct LoginHeaders {
  vesk::http::Headers headers;        // Authorization and the like, in order
  std::optional<std::string> cookie;  // the login cookie for the last Cookie field
};
std::expected<LoginHeaders, Error> login_headers(ClientState& state, ClientType t);

// A header list fit to show: Cookie fields left out, Authorization "[redacted]".
vesk::http::Headers report_headers(const vesk::http::Headers& headers);

}  // namespace quarnet
