/*
 * Turns each fetch worker event into one line of text that tests can compare. `failure_kind_name`
 * names a failure kind, and `describe` visits the event's variant through one lambda. That lambda
 * picks each alternative with an `if constexpr` chain, and the chain ends in a static_assert, so
 * an alternative added to the variant but not handled here stops compilation. The Records mode is
 * captured once in three helpers (`one`, `list`, `count`), and every branch prints through them.
 */
#pragma once
// One line per fetch worker event, for the tests that read what a worker sent: with the whole
// records, or with only their ids where the records come from a real backend. Header only: it
// is for programs that link the application's core.

#include <string>
#include <variant>
#include <vector>

#include "lib/text/debug.h"
#include "src/model/messages.h"

namespace orba_test {

// How an event line shows the records it carries.
enum class Records : bool { Whole, Ids };

// The return after the switch covers values outside the listed enumerators; a kind of 9, for
// example, prints as "kind 9".
inline std::string failure_kind_name(orba::BackendFailure kind) {
  switch (kind) {
    case orba::BackendFailure::Other: return "other";
    case orba::BackendFailure::Network: return "network";
    case orba::BackendFailure::CatalogueError: return "catalogue error";
    case orba::BackendFailure::Unreadable: return "unreadable";
    case orba::BackendFailure::YtDlp: return "yt-dlp";
    case orba::BackendFailure::ProxyRefused: return "proxy refused";
    case orba::BackendFailure::YtDlpTimeLimit: return "yt-dlp time limit";
  }
  return "kind " + std::to_string(static_cast<int>(kind));
}

inline std::string describe(const orba::WorkerEvent& event, Records records = Records::Whole) {
  using Ev = orba::WorkerEvent;
  const bool whole = records == Records::Whole;
  // For a single record: its full debug text in Whole mode, or just its `id` in Ids mode.
  const auto one = [whole](const auto& record) { return whole ? text::debug(record) : record.id; };
  // For a list of records: debug text of the whole list, or in Ids mode the debug text of a vector
  // holding only their ids.
  const auto list = [whole](const auto& records_of) {
    if (whole) return text::debug(records_of);
    std::vector<std::string> ids;
    for (const auto& record : records_of) ids.push_back(record.id);
    return text::debug(ids);
  };
  // In Ids mode, item lists are printed as a count: three segments give "3".
  const auto count = [whole](const auto& items) { return whole ? text::debug(items) : std::to_string(items.size()); };
  const auto visit = [&](const auto& x) -> std::string {
    using T = std::decay_t<decltype(x)>;
    // Every line starts with the alternative's name, followed by its fields separated by single
    // spaces.
    if constexpr (std::is_same_v<T, Ev::Segments>) {
      return "Segments " + x.video_id + " " + count(x.segments);
    } else if constexpr (std::is_same_v<T, Ev::Branding>) {
      return "Branding " + x.video_id + " " + text::debug(x.title) + " " + text::debug(x.thumbnail_url);
    } else if constexpr (std::is_same_v<T, Ev::Dislikes>) {
      return "Dislikes " + x.video_id + " " + std::to_string(x.count);
    } else if constexpr (std::is_same_v<T, Ev::SearchResults>) {
      return "SearchResults " + x.query + " " + list(x.videos) + " " + list(x.playlists) + " " + list(x.channels);
    } else if constexpr (std::is_same_v<T, Ev::Playlist>) {
      return "Playlist " + one(x.playlist) + " " + list(x.videos);
    } else if constexpr (std::is_same_v<T, Ev::HomeFeed>) {
      return "HomeFeed " + list(x.videos);
    } else if constexpr (std::is_same_v<T, Ev::VideoPage>) {
      return "VideoPage " + one(x.video) + " " + list(x.related);
    } else if constexpr (std::is_same_v<T, Ev::Comments>) {
      return "Comments " + x.video_id + " " + count(x.comments);
    } else if constexpr (std::is_same_v<T, Ev::Channel>) {
      return "Channel " + one(x.channel) + " " + list(x.uploads);
    } else if constexpr (std::is_same_v<T, Ev::Status>) {
      // " live" is appended only when the status is live; otherwise the label ends the line.
      return "Status " + x.label + (x.live ? " live" : "");
    } else if constexpr (std::is_same_v<T, Ev::Stream>) {
      return "Stream " + x.video_id + " " + x.url + " " + x.quality + (x.has_audio ? " audio" : " silent");
    } else if constexpr (std::is_same_v<T, Ev::Note>) {
      return "Note " + x.text;
    } else if constexpr (std::is_same_v<T, Ev::Stopped>) {
      const auto asked = [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        // The final `else` has no type test, so any request alternative not named above prints as
        // "stream" with its `video_id`.
        if constexpr (std::is_same_v<R, orba::FetchRequest::Enrich>) return "enrich " + r.video_id;
        else if constexpr (std::is_same_v<R, orba::FetchRequest::Search>) return "search " + r.query;
        else if constexpr (std::is_same_v<R, orba::FetchRequest::HomeFeed>) return "home feed";
        else if constexpr (std::is_same_v<R, orba::FetchRequest::VideoPage>) return "video page " + r.video_id;
        else if constexpr (std::is_same_v<R, orba::FetchRequest::ChannelDetails>) return "channel " + r.channel_id;
        else if constexpr (std::is_same_v<R, orba::FetchRequest::Playlist>) return "playlist " + r.playlist_id;
        else return "stream " + r.video_id;
      };
      return "Stopped " + std::visit(asked, x.request.value);
    } else {
      // Reaching this branch proves the type is Failed; any other unhandled type fails to compile.
      static_assert(std::is_same_v<T, Ev::Failed>);
      // Search and Stream failures both print `query`; any other request value prints "home feed"
      // with no text.
      const std::string what = x.request == Ev::Failed::Request::Search   ? "search " + x.query
                               : x.request == Ev::Failed::Request::Stream ? "stream " + x.query
                                                                          : "home feed";
      return "Failed " + what + ": " + x.error.message + " (" + failure_kind_name(x.error.kind) + ")";
    }
  };
  return std::visit(visit, event.value);
}

}  // namespace orba_test
