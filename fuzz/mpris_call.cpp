// A method call of the desktop's media keys from the session bus, read as the bus side reads it
// (its parameters of the declared types, in any serialized form, normal or not), then applied as
// the player applies it. A Seek or SetPosition request carries the numbers and the track path
// that were sent; a seek by any offset lands at position + offset, never before the start and
// never past the largest count of microseconds; a new position applies only to the track shown,
// from its start to its end. Every id has a valid object path of its own.
//
// Input: the method, what the player shows (an id, or nothing), a second id, the player's
// position and duration (or none), whether the call names the shown track's path, then the
// call's parameters, serialized.

#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "fuzz/input.h"
#include "vesk/media/mpris.h"
#include "vesk/media/mpris_call.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

constexpr const char* kMethods[] = {"Seek", "SetPosition", "Play", "Pause", "PlayPause", "Stop",
                                    "Next", "Previous", "OpenUri", "Raise", "Quit"};

GVariant* serialized(const char* type, std::string_view bytes) {
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GVariant* v = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), data, FALSE));
  g_bytes_unref(data);
  return v;
}

// Wide enough for any position in microseconds plus any offset.
__extension__ typedef __int128 Wide;

std::optional<std::uint64_t> expected_target(const vesk::media::MprisCommand& c, std::uint64_t position_ms,
                                             std::optional<std::uint64_t> duration_ms, bool same_track) {
  using K = vesk::media::MprisCommand::Kind;
  constexpr Wide kLargest = std::numeric_limits<std::int64_t>::max();
  if (c.kind == K::Seek) {
    // Positions beyond what microseconds can count stand at the largest count.
    const Wide from = std::min<Wide>(static_cast<Wide>(position_ms) * 1000, kLargest / 1000 * 1000);
    const Wide to = std::clamp<Wide>(from + c.micros, 0, kLargest);
    return static_cast<std::uint64_t>(to / 1000);
  }
  if (c.kind == K::SetPosition && same_track && c.micros >= 0 &&
      (!duration_ms || static_cast<std::uint64_t>(c.micros) / 1000 <= *duration_ms))
    return static_cast<std::uint64_t>(c.micros) / 1000;
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input::Bytes in(data, size);
  const std::uint8_t choice = in.byte();
  const std::string method = kMethods[choice % std::size(kMethods)];
  const bool player_interface = (choice & 0x80) == 0;
  std::optional<vesk::media::NowPlaying> shown;
  const std::string_view id = in.text();
  if (in.byte() & 1) shown = vesk::media::NowPlaying{std::string(id), "title", "channel", {}};
  const std::string_view other = in.text();
  const auto position_ms = in.number<std::uint64_t>();
  const auto duration = in.number<std::uint64_t>();
  const std::optional<std::uint64_t> duration_ms = (in.byte() & 1) ? std::optional(duration) : std::nullopt;
  const bool names_shown_track = in.byte() & 1;

  const std::string path = vesk::media::Mpris::track_path(id);
  fail_if(!g_variant_is_object_path(path.c_str()));
  fail_if((vesk::media::Mpris::track_path(other) == path) != (other == id));

  GVariant* params = nullptr;
  if (method == "SetPosition" && names_shown_track) {
    params = g_variant_ref_sink(g_variant_new("(ox)", path.c_str(), in.number<gint64>()));
  } else {
    params = serialized(method == "Seek" ? "(x)" : method == "SetPosition" ? "(ox)" : "()", in.rest());
  }

  const auto command = vesk::media::detail::command_of_call(
      player_interface ? vesk::media::detail::kMprisPlayerInterface : "org.mpris.MediaPlayer2", method, params);
  const bool asks = player_interface && method != "Next" && method != "Previous" && method != "OpenUri" &&
                    method != "Raise" && method != "Quit";
  fail_if(command.has_value() != asks);
  if (command) {
    if (method == "Seek") {
      gint64 offset = 0;
      g_variant_get_child(params, 0, "x", &offset);
      fail_if(command->kind != vesk::media::MprisCommand::Kind::Seek || command->micros != offset ||
              !command->track_path.empty());
    } else if (method == "SetPosition") {
      const gchar* track = nullptr;
      gint64 position = 0;
      g_variant_get(params, "(&ox)", &track, &position);
      fail_if(command->kind != vesk::media::MprisCommand::Kind::SetPosition || command->micros != position ||
              command->track_path != track || !g_variant_is_object_path(command->track_path.c_str()));
    }
    const bool same_track = shown && command->track_path == path;
    const auto target = vesk::media::mpris_target_ms(*command, position_ms, duration_ms, shown);
    fail_if(target != expected_target(*command, position_ms, duration_ms, same_track));
  }
  g_variant_unref(params);
  return 0;
}
