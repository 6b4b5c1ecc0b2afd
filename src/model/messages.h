#pragma once
// The two messages between the interface thread and the fetch worker: requests out, events
// back. Every text and list is owned by the message.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "src/model/catalogue.h"
#include "src/model/channel.h"
#include "src/model/playlist.h"
#include "src/model/segment.h"
#include "src/model/video.h"

namespace orba {

struct FetchRequest {
  struct Enrich {
    std::string video_id;
    bool operator==(const Enrich&) const = default;
  };
  struct Search {
    std::string query;
    bool operator==(const Search&) const = default;
  };
  struct HomeFeed {
    bool operator==(const HomeFeed&) const = default;
  };
  struct VideoPage {
    std::string video_id;
    bool operator==(const VideoPage&) const = default;
  };
  struct ChannelDetails {
    std::string channel_id;
    bool operator==(const ChannelDetails&) const = default;
  };
  struct Playlist {
    std::string playlist_id;
    bool operator==(const Playlist&) const = default;
  };
  struct Stream {
    std::string video_id;
    bool operator==(const Stream&) const = default;
  };
  using Value = std::variant<Enrich, Search, HomeFeed, VideoPage, ChannelDetails, Playlist, Stream>;

  Value value;
  // Set once the user has left the page that asked: the worker ends the request at its next
  // wait (or skips it) and answers `WorkerEvent::Stopped` instead. Never set: it runs to its end.
  std::stop_token left{};

  template <class T>
    requires std::is_constructible_v<Value, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, FetchRequest>)
  FetchRequest(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  // The same question, whoever waits for it.
  bool operator==(const FetchRequest& other) const { return value == other.value; }
};

struct WorkerEvent {
  struct Segments {
    std::string video_id;
    std::vector<Segment> segments;
    bool operator==(const Segments&) const = default;
  };
  struct Branding {
    std::string video_id;
    std::optional<std::string> title;
    std::optional<std::string> thumbnail_url;
    bool operator==(const Branding&) const = default;
  };
  struct Dislikes {
    std::string video_id;
    std::uint64_t count = 0;
    bool operator==(const Dislikes&) const = default;
  };
  struct SearchResults {
    std::string query;
    std::vector<Video> videos;
    std::vector<PlaylistRecord> playlists;
    std::vector<::orba::Channel> channels;
    bool operator==(const SearchResults&) const = default;
  };
  struct Playlist {
    std::vector<Video> videos;
    PlaylistRecord playlist;
    bool operator==(const Playlist&) const = default;
  };
  struct HomeFeed {
    std::vector<Video> videos;
    bool operator==(const HomeFeed&) const = default;
  };
  struct VideoPage {
    std::vector<Video> related;
    Video video;
    bool operator==(const VideoPage&) const = default;
  };
  struct Comments {
    std::string video_id;
    std::vector<Comment> comments;
    bool operator==(const Comments&) const = default;
  };
  struct Channel {
    std::vector<Video> uploads;
    ::orba::Channel channel;
    bool operator==(const Channel&) const = default;
  };
  struct Status {
    std::string label;
    bool live = false;
    bool operator==(const Status&) const = default;
  };
  struct Stream {
    std::string video_id;
    std::string url;
    std::string quality;
    bool has_audio = false;
    bool operator==(const Stream&) const = default;
  };
  struct Note {
    std::string text;
    bool operator==(const Note&) const = default;
  };
  // A search, the home feed, a channel's uploads or a video's stream came back without an
  // answer: the failure to tell the user of. A catalogue that answered with nothing is no
  // failure: that is an empty list.
  struct Failed {
    enum class Request : std::uint8_t { Search, HomeFeed, Stream, Channel };
    Request request = Request::Search;
    // The search's query, the stream's video id, the channel's id; empty for the home feed.
    std::string query;
    BackendError error;
    bool operator==(const Failed&) const = default;
  };
  // A request ended unanswered because the page that asked was left (what it had sent before
  // stays sent): it is asked again when the page it is for is shown again.
  struct Stopped {
    FetchRequest request;
    bool operator==(const Stopped&) const = default;
  };
  using Value = std::variant<Segments, Branding, Dislikes, SearchResults, Playlist, HomeFeed,
                             VideoPage, Comments, Channel, Status, Stream, Note, Failed, Stopped>;

  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, WorkerEvent>)
  WorkerEvent(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  bool operator==(const WorkerEvent&) const = default;
};

}  // namespace orba
