#pragma once
// What a method call of the desktop's media keys asks for, as the bus side of MPRIS
// (mpris_bus.cpp, in the module orba-mpris.so) reads it before queueing it for the player.

#include <gio/gio.h>

#include <optional>
#include <string_view>

#include "vesk/media/mpris.h"

namespace vesk::media::detail {

inline constexpr const char* kMprisPlayerInterface = "org.mpris.MediaPlayer2.Player";

// The request a call of `method` on `interface` makes, its parameters `params` of the types the
// interface declares ("(x)" for Seek, "(ox)" for SetPosition); nothing for a call that asks for
// nothing of the player (Raise, Quit, Next, Previous, OpenUri, another interface's).
std::optional<MprisCommand> command_of_call(std::string_view interface, std::string_view method, GVariant* params);

}  // namespace vesk::media::detail
