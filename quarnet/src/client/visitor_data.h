#pragma once
// Visitor data: the anonymous visitor identifier every InnerTube request carries. A small
// list of values fetched from the music site's start page; requests pick one at random, a
// value that failed a request is dropped, and after every K picks a fresh value is fetched in
// the background (never awaited) while the list keeps answering.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "quarnet/src/client/error.h"
#include "vesk/net/http.h"
#include "vesk/net/runtime.h"

namespace quarnet {

// One fetch from the site: the "__Secure-YEC" cookie whatever the status, else the page's
// "visitorData" on a 2xx reply. Sent once, without retries.
std::expected<std::string, Error> fetch_visitor_data(const vesk::http::Client& http, const std::string& music_origin,
                                                     std::stop_token stop);

class VisitorDataCache : public std::enable_shared_from_this<VisitorDataCache> {
 public:
  // `size` is N (the list holds at most N + 1 values), `refresh_interval` is K.
  VisitorDataCache(vesk::http::Client http, std::string music_origin, vesk::Runtime* runtime, std::size_t size,
                   std::uint32_t refresh_interval);

  // A stored value, or a freshly fetched one when the list is empty; `stop` (the runtime's
  // token when not given) ends that fetch.
  std::expected<std::string, Error> get();
  std::expected<std::string, Error> get(std::stop_token stop);
  // Fetches a value and stores it, trimming the oldest ones.
  std::expected<std::string, Error> new_visitor_data();
  std::expected<std::string, Error> new_visitor_data(std::stop_token stop);
  void remove(std::string_view value);

  std::vector<std::string> values() const;

 private:
  vesk::http::Client http_;
  std::string music_origin_;
  vesk::Runtime* runtime_;
  std::stop_token stop_;  // the runtime's, kept so that a late task never reads the runtime
  std::size_t size_;
  std::uint32_t refresh_interval_;
  std::atomic<std::uint32_t> uses_{0};
  mutable std::shared_mutex mutex_;
  std::vector<std::string> values_;  // oldest first
};

}  // namespace quarnet
