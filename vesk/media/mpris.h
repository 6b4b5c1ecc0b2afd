#pragma once
// Desktop media keys over D-Bus (MPRIS, interfaces org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player) on GDBus, in the module orba-mpris.so, which the first service
// started opens (GIO is not loaded at start). A thread of its own owns the bus connection and
// answers the desktop from the newest published snapshot; requests (play, pause, seek, ...) are
// only queued there and handed to the interface thread through `take_commands`, so the player
// is never touched from the bus thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/media/video_player.h"

namespace vesk::media {

namespace detail {
class MprisService;
}

struct MprisCommand {
  enum class Kind : std::uint8_t { Play, Pause, PlayPause, Stop, Seek, SetPosition };
  Kind kind = Kind::Play;
  // Seek: the offset; SetPosition: the new position. Microseconds.
  std::int64_t micros = 0;
  // SetPosition: the track it was meant for.
  std::string track_path;
  bool operator==(const MprisCommand&) const = default;
};

struct MprisSnapshot {
  enum class Status : std::uint8_t { Playing, Paused, Stopped };
  Status status = Status::Stopped;
  std::optional<NowPlaying> track;
  std::optional<std::uint64_t> length_us;
  std::uint64_t position_us = 0;
  // A seek happened since the previous snapshot (the desktop is told with Seeked).
  bool seeked = false;
};

struct MprisOptions {
  // The bus to use; empty: the user's session bus, when there is one (never an autolaunched one).
  std::string bus_address;
  // How long dropping the service may wait for its thread.
  std::chrono::milliseconds stop_limit{2000};
};

class Mpris {
 public:
  // Starts the bus thread, which connects and takes the name "org.mpris.MediaPlayer2.<identity>"
  // with `name` as Identity. Without a bus (or without the module), one warning and a service
  // that does nothing.
  static std::unique_ptr<Mpris> start(std::string_view identity, std::string_view name, MprisOptions options = {});
  ~Mpris();
  Mpris(const Mpris&) = delete;
  Mpris& operator=(const Mpris&) = delete;

  // Requests from the desktop since the last call, oldest first.
  std::vector<MprisCommand> take_commands();
  // The state the desktop reads; what changed is announced with PropertiesChanged.
  void publish(const MprisSnapshot& snapshot);
  // Whether the bus name is owned (for tests and diagnostics).
  bool name_owned() const;

  // The object path that stands for a track id: "/org/vesk/track/" and the id with every byte
  // outside [A-Za-z0-9] written "_xx" (hex), so ids with "-" stay distinct and valid.
  static std::string track_path(std::string_view id);

 private:
  Mpris() = default;
  std::unique_ptr<detail::MprisService> service_;  // none: no bus to serve
};

// Requests queued beyond this are dropped.
inline constexpr std::size_t kMprisCommandLimit = 64;

// Where a Seek or SetPosition request moves a player that stands at `position_ms` of a stream
// lasting `duration_ms` (when known) and shows `playing`, in milliseconds: a seek by any offset
// lands at the start at the earliest; a new position applies only to the track shown, from its
// start to its end. Nothing for any other request, or a new position that does not apply.
std::optional<std::uint64_t> mpris_target_ms(const MprisCommand& command, std::uint64_t position_ms,
                                             std::optional<std::uint64_t> duration_ms,
                                             const std::optional<NowPlaying>& playing);

}  // namespace vesk::media
