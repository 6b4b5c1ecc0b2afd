#pragma once
// Client versions of the four web client types, fetched from the site's service-worker
// script or a page, cached for a day, and built in for when nothing can be fetched.

#include <stop_token>
#include <string>
#include <string_view>

#include "quarnet/src/client/client_type.h"

namespace quarnet {

struct ClientState;

// The built-in version of a web client type; empty for Android and Ios (their versions are
// fixed in the request context).
std::string_view builtin_client_version(ClientType t) noexcept;

// Fresh cache entry, else a fetch (unless the retry rule forbids it), else the built-in
// version. Never fails. Saves the cache file after every lookup that went to the network.
// `stop` (the client's own token when not given) ends the fetch.
std::string get_client_version(ClientState& state, ClientType t);
std::string get_client_version(ClientState& state, ClientType t, const std::stop_token& stop);

}  // namespace quarnet
