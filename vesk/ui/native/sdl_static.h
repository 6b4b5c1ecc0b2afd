#pragma once
// What SDL would start on its way up but the first frame does not need, held back until that
// frame is on the screen (the window module links SDL from its archive, cmake/sdl2_static.cmake):
// SDL's connection to the session bus (loading libdbus and, on a desktop, connecting,
// authenticating and saying hello), its input method over that bus (IBus or Fcitx) and its
// suspension of the screen saver, which goes over that bus as well. While SDL starts, its calls
// to start the first two reach stand-ins that only note the request.

namespace vesk_ui::native {

// Before SDL_Init: SDL is asked to leave the screen saver alone while it starts (unless the
// user's environment already says what SDL should do with it), so that its suspension can go
// over the session bus once there is one.
void hold_back_sdl_services();

// After the first frame, on the thread that runs SDL's events: starts what SDL asked for while it
// started, in SDL's order (the bus, then the input method), and suspends the screen saver as SDL
// would have. Does nothing when nothing waits. A bus that does not answer holds it a couple of
// seconds, not for good (sdl_dbus.cpp).
void start_held_back_sdl_services();

// Whether SDL hands the keys it reads to its input method over the bus (IBus, Fcitx): only while
// a text field has the focus. SDL hands it every key while text input is on, and an engine that
// composes keeps the letters it takes (even from an input context told it lost the focus): with
// no field focused they are shortcuts (the player's "k"), which would never reach the window.
// Text input itself stays on, so a key read before the field that takes it is focused still
// brings its text. Taken from a field, the input method drops what it was still composing.
void give_input_method_keys(bool field_focused);

}  // namespace vesk_ui::native
