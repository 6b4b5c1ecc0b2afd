#pragma once
// The route: which screen is in view, and the one text (video id, channel id, playlist id or
// query) the screen of a route is about.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace orba {

// The screen in view. Watch, Channel, Playlist and Search always carry a text (possibly empty).
struct Route {
  struct Home {
    bool operator==(const Home&) const = default;
  };
  struct Trending {
    bool operator==(const Trending&) const = default;
  };
  struct Subscriptions {
    bool operator==(const Subscriptions&) const = default;
  };
  struct Queue {
    bool operator==(const Queue&) const = default;
  };
  struct Watch {
    std::string video_id;
    bool operator==(const Watch&) const = default;
  };
  struct Channel {
    std::string channel_id;
    bool operator==(const Channel&) const = default;
  };
  struct Playlist {
    std::string playlist_id;
    bool operator==(const Playlist&) const = default;
  };
  struct Search {
    std::string query;
    bool operator==(const Search&) const = default;
  };
  struct History {
    bool operator==(const History&) const = default;
  };
  struct Settings {
    bool operator==(const Settings&) const = default;
  };
  using Value = std::variant<Home, Trending, Subscriptions, Queue, Watch, Channel, Playlist,
                             Search, History, Settings>;

  Value value;

  Route() = default;
  template <class T>
    requires std::is_constructible_v<Value, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, Route>)
  Route(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  std::size_t index() const noexcept { return value.index(); }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&value);
  }
  // The variant name ("Home", "Watch", ...).
  std::string_view name() const noexcept;
  // The carried text of Watch, Channel, Playlist and Search; nothing for the others.
  std::optional<std::string_view> text() const noexcept;

  bool operator==(const Route&) const = default;
  std::string debug() const;  // Home, Watch("id")
};

}  // namespace orba
