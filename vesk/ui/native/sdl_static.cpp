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

#include <SDL_error.h>

#include <cstdio>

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

}  // extern "C"
