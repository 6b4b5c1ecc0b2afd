// SDL as the window module links it, without its PulseAudio and ALSA drivers (Orba's sound goes
// through GStreamer): asking SDL for those drivers fails with a plain error and leaves SDL
// usable, and nothing of its sound stack was needed to get there.

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/paths.h"

namespace {

TEST(SdlAudio, TheSoundServerDriversFailPlainly) {
#if !ORBA_SDL2_STATIC
  ORBA_MISSING("SDL2's static archive (libSDL2.a): SDL is the shared libSDL2 with its sound drivers");
#endif
  struct Case {
    const char* driver;
    const char* error;
  } cases[] = {
      {"pulseaudio", "SDL's PulseAudio driver is not built in"},
      {"alsa", "SDL's ALSA driver is not built in"},
  };
  for (const auto& c : cases) {
    SDL_ClearError();
    ASSERT_TRUE(SDL_SetHint(SDL_HINT_AUDIODRIVER, c.driver));
    EXPECT_NE(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << c.driver;
    EXPECT_EQ(std::string(SDL_GetError()), c.error);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << c.driver;
    EXPECT_EQ(SDL_GetCurrentAudioDriver(), nullptr) << c.driver;
  }
  // The drivers are still SDL's by name; only their opening fails.
  bool listed_pulse = false, listed_alsa = false;
  for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
    const std::string name = SDL_GetAudioDriver(i);
    listed_pulse |= name == "pulseaudio";
    listed_alsa |= name == "alsa";
  }
  EXPECT_TRUE(listed_pulse && listed_alsa);
  // The dummy driver still opens: SDL's audio core itself is whole.
  ASSERT_TRUE(SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy"));
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  SDL_Quit();
}

}  // namespace
