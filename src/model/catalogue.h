#pragma once
// The records through which the catalogue backends are asked and answer: one query, one
// answer (videos, a video, or a channel with its uploads), and a failure with its kind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "src/model/channel.h"
#include "src/model/video.h"

namespace orba {

// One query handed to a catalogue backend.
struct CatalogueQuery {
  struct Search {
    std::string query;
    bool operator==(const Search&) const = default;
  };
  struct Video {
    std::string video_id;
    bool operator==(const Video&) const = default;
  };
  struct Channel {
    std::string channel_id;
    bool operator==(const Channel&) const = default;
  };
  struct Related {
    std::string video_id;
    bool operator==(const Related&) const = default;
  };
  struct Trending {
    bool operator==(const Trending&) const = default;
  };
  struct SubscriptionFeed {
    std::vector<std::string> channel_ids;
    bool operator==(const SubscriptionFeed&) const = default;
  };
  using Value = std::variant<Search, Video, Channel, Related, Trending, SubscriptionFeed>;

  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, CatalogueQuery>)
  CatalogueQuery(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  bool operator==(const CatalogueQuery&) const = default;
  // Search("q"), SubscriptionFeed(["a", "b"]), Trending
  std::string debug() const;
};

// The answer of a backend.
struct CatalogueResult {
  struct Videos {
    std::vector<::orba::Video> videos;
    bool operator==(const Videos&) const = default;
  };
  struct Video {
    ::orba::Video video;
    bool operator==(const Video&) const = default;
  };
  struct Channel {
    ::orba::Channel channel;
    std::vector<::orba::Video> uploads;
    bool operator==(const Channel&) const = default;
  };
  using Value = std::variant<Videos, Video, Channel>;

  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, CatalogueResult>)
  CatalogueResult(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  bool operator==(const CatalogueResult&) const = default;
  // Videos([Video { .. }]), Video(Video { .. }), Channel { channel: Channel { .. }, uploads: [..] }
  std::string debug() const;
};

// What kind of failure a backend met, as far as the person waiting for the answer is
// concerned: the network could not be reached, the catalogue answered with an error, its
// answer could not be read, yt-dlp failed, the proxy refused the connection, or yt-dlp did
// not finish within its time limit.
enum class BackendFailure : std::uint8_t {
  Other,
  Network,
  CatalogueError,
  Unreadable,
  YtDlp,
  ProxyRefused,
  YtDlpTimeLimit,
};

// The failures of the connection itself (nothing answered): once one is met, what the same
// request would ask next meets it too.
inline bool transport_failure(BackendFailure kind) {
  return kind == BackendFailure::Network || kind == BackendFailure::ProxyRefused;
}

// A backend failure: one message, and its kind.
struct BackendError {
  std::string message;
  BackendFailure kind = BackendFailure::Other;
  // Bytes at the start of the message that say where it failed ("search_items: ") for the log;
  // the person waiting is told the rest (`cause`).
  std::size_t context = 0;

  const std::string& display() const noexcept { return message; }
  std::string_view cause() const noexcept {
    return std::string_view(message).substr(std::min(context, message.size()));
  }
  std::string debug() const;  // BackendError("message")
  bool operator==(const BackendError&) const = default;
};

}  // namespace orba
