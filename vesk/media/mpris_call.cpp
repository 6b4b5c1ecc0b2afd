// The media keys' method calls as requests, for the bus side in the module orba-mpris.so.

#include "vesk/media/mpris_call.h"

namespace vesk::media::detail {

// Calls on any other interface, including Raise and Quit on the root one, yield nothing. The
// formats below match the argument types declared in the introspection data.
std::optional<MprisCommand> command_of_call(std::string_view interface, std::string_view method, GVariant* params) {
  if (interface != kMprisPlayerInterface) return std::nullopt;
  using K = MprisCommand::Kind;
  if (method == "Play") return MprisCommand{K::Play, 0, {}};
  if (method == "Pause") return MprisCommand{K::Pause, 0, {}};
  if (method == "PlayPause") return MprisCommand{K::PlayPause, 0, {}};
  if (method == "Stop") return MprisCommand{K::Stop, 0, {}};
  if (method == "Seek") {
    gint64 offset = 0;
    g_variant_get(params, "(x)", &offset);
    return MprisCommand{K::Seek, offset, {}};
  }
  if (method == "SetPosition") {
    const gchar* track = nullptr;
    gint64 position = 0;
    // "&o" borrows the path from params; it is copied into the command's string before params is
    // released.
    g_variant_get(params, "(&ox)", &track, &position);
    return MprisCommand{K::SetPosition, position, track ? track : ""};
  }
  return std::nullopt;
}

}  // namespace vesk::media::detail
