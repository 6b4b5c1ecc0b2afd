#pragma once
// What a `Client` sends through (internal to vesk/net): the libcurl transport of the module
// orba-curl.so, opened with the first request a client sends.

#include <atomic>
#include <expected>
#include <string_view>

#include "vesk/net/http.h"

namespace vesk::http::detail {

// ASCII case folding, for header field names, schemes and host names (compiled into both the
// library and the module, with the rest of http_fields.cpp).
char ascii_lower(char c) noexcept;
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

inline constexpr const char* kCurlModule = "orba-curl.so";

class Transport {
 public:
  virtual ~Transport() = default;
  // One request, through as many redirect hops as it allows. Safe to use from several threads.
  virtual std::expected<Response, Error> send(const Request& request, const ClientOptions& options) const = 0;
};

// The module's entry "orba_curl_transport": a new transport, which refuses every host outside
// the loopback network while `*loopback_only` is set.
using TransportEntry = Transport* (*)(const std::atomic<bool>* loopback_only);

}  // namespace vesk::http::detail
