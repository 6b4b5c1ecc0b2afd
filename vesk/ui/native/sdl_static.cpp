// What SDL's static archive needs from the window module (see cmake/sdl2_static.cmake).
//
// Orba plays sound through GStreamer and never starts SDL's audio, so SDL's PulseAudio and ALSA
// drivers (and the libraries under them) are not linked: their entries in SDL's driver table are
// defined here as drivers that are never available. Asking SDL for audio then fails with SDL's
// own error, naming the driver that is not there.
//
// SDL's objects reach libc's `stderr` and `stdin` as if they were the program's own variables,
// which a shared object cannot do; the copy of the archive reaches these instead, set from libc's
// when the module is loaded, before any SDL call.
//
// SDL's start and its keyboards call the stand-ins below for SDL_DBus_Init and SDL_IME_Init,
// which note the request; SDL's own functions run after the first frame (sdl_static.h). The
// input method must not be started early on its own either: a failed start (no bus) turns SDL's
// input method off for good. SDL's events hand keys to the input method through a stand-in for
// SDL_IME_ProcessKeyEvent, which lets them through only while a text field has the focus.
//
// SDL opens its X connections through the stand-ins for XOpenDisplay and XCloseDisplay below.
// While it starts, SDL asks for some forty atoms one XInternAtom at a time, each a round trip to
// the server; on the first connection it opens (the one its video uses; the second carries only
// its own requests), the stand-in asks for all of them in one XInternAtoms call, which fills
// Xlib's atom cache for the connection, where XInternAtom looks first.

#include "vesk/ui/native/sdl_static.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <string_view>

namespace vesk_ui::native {

// SDL 2's AudioBootStrap: one entry of its driver table.
struct SdlAudioBootStrap {
  const char* name;
  const char* desc;
  int (*init)(void* impl);  // SDL_bool (SDL_AudioDriverImpl*): SDL_FALSE, the driver is not there
  int demand_only;          // SDL_bool
};

namespace {

int pulseaudio_not_built_in(void*) {
  SDL_SetError("SDL's PulseAudio driver is not built in");
  return 0;
}

int alsa_not_built_in(void*) {
  SDL_SetError("SDL's ALSA driver is not built in");
  return 0;
}

// What SDL 2.26 asks for while its X11 video starts and opens a window, in its order, and what
// the window module sets on the window itself. A name SDL asks for that is missing here costs its
// round trip; one that SDL no longer asks for costs nothing. (_MOTIF_WM_HINTS is left out: SDL
// asks for it only if it exists, and asked for here it would come to exist.)
constexpr std::array kSdlAtoms = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_NAME", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FOCUSED", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
    "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_ICON",
    "_NET_WM_PING", "_NET_WM_WINDOW_OPACITY", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS",
    "_SDL_WAKEUP", "UTF8_STRING", "PRIMARY", "XdndEnter", "XdndPosition", "XdndStatus", "XdndTypeList",
    "XdndActionCopy", "XdndDrop", "XdndFinished", "XdndSelection", "XKLAVIER_STATE", "_NET_SUPPORTING_WM_CHECK",
    "EDID", "WM_LOCALE_NAME", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "XdndAware",
    "STRING"};

// SDL's X connections that are open: the first one opened while none is, is its video's.
std::atomic<int> sdl_displays_open{0};

std::atomic<bool> bus_asked{false};
std::atomic<bool> input_method_asked{false};
// A text field has the focus: SDL may hand the keys to its input method.
std::atomic<bool> keys_for_input_method{false};
// SDL was told to leave the screen saver alone while it starts, and must suspend it afterwards.
bool screen_saver_held_back = false;

}  // namespace
}  // namespace vesk_ui::native

using vesk_ui::native::SdlAudioBootStrap;

#define VESK_SDL_STAND_IN __attribute__((visibility("hidden")))

extern "C" {

// (Declared first: a const object defined alone would be this file's only.)
VESK_SDL_STAND_IN extern const SdlAudioBootStrap PULSEAUDIO_bootstrap;
VESK_SDL_STAND_IN extern const SdlAudioBootStrap ALSA_bootstrap;
const SdlAudioBootStrap PULSEAUDIO_bootstrap{"pulseaudio", "PulseAudio (not built in)",
                                             vesk_ui::native::pulseaudio_not_built_in, 0};
const SdlAudioBootStrap ALSA_bootstrap{"alsa", "ALSA PCM audio (not built in)", vesk_ui::native::alsa_not_built_in,
                                       0};

VESK_SDL_STAND_IN std::FILE* vesk_sdl_stderr = stderr;
VESK_SDL_STAND_IN std::FILE* vesk_sdl_stdin = stdin;

// SDL's own, in its archive (not part of its API).
void SDL_DBus_Init(void);
SDL_bool SDL_IME_Init(void);
void SDL_IME_SetFocus(SDL_bool focused);
void SDL_IME_Reset(void);
SDL_bool SDL_IME_ProcessKeyEvent(Uint32 keysym, Uint32 keycode, Uint8 state);

// What SDL's start and its keyboards call in their place.
VESK_SDL_STAND_IN void vesk_sdl_dbus_init_at_start(void) { vesk_ui::native::bus_asked = true; }
VESK_SDL_STAND_IN SDL_bool vesk_sdl_ime_init_at_start(void) {
  vesk_ui::native::input_method_asked = true;
  vesk_ui::native::keys_for_input_method = false;  // a new window: no field has the focus yet
  return SDL_TRUE;
}

// What SDL's X11 and Wayland events call to hand a key to the input method: it is handed only
// while a text field has the focus; otherwise it is not the input method's (SDL then sends it on
// as a key press, with its text).
VESK_SDL_STAND_IN SDL_bool vesk_sdl_ime_process_key_event(Uint32 keysym, Uint32 keycode, Uint8 state) {
  if (!vesk_ui::native::keys_for_input_method) return SDL_FALSE;
  return SDL_IME_ProcessKeyEvent(keysym, keycode, state);
}

VESK_SDL_STAND_IN Display* vesk_sdl_x_open_display(const char* name) {
  Display* display = XOpenDisplay(name);
  if (!display) return nullptr;
  if (vesk_ui::native::sdl_displays_open++ == 0) {
    using vesk_ui::native::kSdlAtoms;
    std::array<char*, kSdlAtoms.size()> names{};
    for (std::size_t i = 0; i < kSdlAtoms.size(); ++i) names[i] = const_cast<char*>(kSdlAtoms[i]);
    std::array<Atom, kSdlAtoms.size()> atoms{};
    XInternAtoms(display, names.data(), static_cast<int>(names.size()), False, atoms.data());
  }
  return display;
}

VESK_SDL_STAND_IN int vesk_sdl_x_close_display(Display* display) {
  --vesk_ui::native::sdl_displays_open;
  return XCloseDisplay(display);
}

}  // extern "C"

namespace vesk_ui::native {

void hold_back_sdl_services() {
  const char* allowed = SDL_GetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER);
  // Set by an earlier window that closed before its first frame (SDL_Quit clears hints otherwise).
  if (screen_saver_held_back && allowed && std::string_view(allowed) == "1") return;
  screen_saver_held_back = allowed == nullptr;
  if (screen_saver_held_back) SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
}

void start_held_back_sdl_services() {
  if (bus_asked.exchange(false)) SDL_DBus_Init();
  // The input method's start tells IBus of the keyboard focus but not Fcitx, and SDL told neither
  // of focus changes meanwhile: both are told now.
  if (input_method_asked.exchange(false) && SDL_IME_Init()) {
    SDL_IME_SetFocus(SDL_GetKeyboardFocus() != nullptr ? SDL_TRUE : SDL_FALSE);
  }
  // SDL suspends the screen saver over the session bus when it can, else through the X server's
  // extension; it is done now as SDL would have done it while starting. (Suspended at start and
  // moved to the bus afterwards, the X server's suspension would stay: SDL releases only one.)
  if (screen_saver_held_back) {
    screen_saver_held_back = false;
    SDL_ResetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER);
    SDL_DisableScreenSaver();
  }
}

void give_input_method_keys(bool field_focused) {
  if (keys_for_input_method.exchange(field_focused) && !field_focused) SDL_IME_Reset();
}

}  // namespace vesk_ui::native
