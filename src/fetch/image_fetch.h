#pragma once
// The fetch function the program hands to the platform's image store: a blocking GET with a
// desktop-browser user agent and a 10-second limit, http and https only (also at each of at most
// five redirects), 2xx only, bodies up to 4 MiB. Any failure gives nothing. The function is
// built once per store and shares only its HTTP client between the store's threads.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/net/http.h"
#include "vesk/media/image_store.h"

namespace orba {

inline constexpr std::string_view kImageUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0";
inline constexpr std::chrono::milliseconds kImageFetchTimeout{10'000};
inline constexpr unsigned kImageMaxRedirects = 5;
// Thumbnails, avatars and banners are a megabyte at most (the largest, a 2560 × 1440 banner):
// the cap leaves four times that. Each of the store's threads may hold a body this large while it
// arrives and is decoded, so the cap times the threads is what bodies can take at once.
inline constexpr std::size_t kImageBodyLimit = std::size_t{4} << 20;

// The address to fetch: a scheme-relative one ("//host/path") gets "https:" in front; any
// other is used as it is (the client refuses what is not http or https).
std::string image_fetch_address(std::string_view address);

// The body at `address` when the transfer succeeds with a 2xx status; nothing otherwise. It comes
// in the pages it arrived in, never copied.
std::optional<vesk::ImageBody> fetch_bytes_blocking(const vesk::http::Client& client, std::string_view address,
                                                    std::stop_token stop = {});

// The client the fetch function uses (user agent and time limit above).
vesk::http::Client image_fetch_client(std::chrono::milliseconds total_timeout = kImageFetchTimeout);
// The store's fetch function over one client of its own.
vesk::ImageFetch make_image_fetch(std::chrono::milliseconds total_timeout = kImageFetchTimeout);

}  // namespace orba
