#include "vesk/core/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/paths.h"
#include "tests/support/run_program.h"

namespace {

TEST(ModuleEntry, FoundThroughTheRunPathOrSaysWhatIsMissing) {
  struct Case {
    const char* file;
    const char* symbol;
    const char* error;  // nullptr: the entry is found
  } cases[] = {
      {"orba-gstreamer.so", "orba_gstreamer_backend", nullptr},
      {"orba-curl.so", "orba_curl_transport", nullptr},
      {"orba-window.so", "orba_window_toolkit", nullptr},
      {"orba-window.so", "orba_window_sdl", nullptr},
      {"orba-mpris.so", "orba_mpris_service", nullptr},
      {"orba-secret.so", "orba_secret_retrieve", nullptr},
      {"orba-no-such-module.so", "orba_entry", "the module orba-no-such-module.so is missing"},
      {"orba-curl.so", "orba_no_such_entry", "the module orba-curl.so has no entry orba_no_such_entry"},
      // Only the entry is exported (and, from the window module, its stand-ins for Xlib's
      // input-method calls); what the module compiles in of ours stays its own.
      {"orba-gstreamer.so", "_ZN4vesk3logESt17basic_string_viewIcSt11char_traitsIcEE",
       "the module orba-gstreamer.so has no entry _ZN4vesk3logESt17basic_string_viewIcSt11char_traitsIcEE"},
      {"orba-window.so", "_ZN4vesk3logESt17basic_string_viewIcSt11char_traitsIcEE",
       "the module orba-window.so has no entry _ZN4vesk3logESt17basic_string_viewIcSt11char_traitsIcEE"},
      // SDL, linked into the window module, is the module's own too.
      {"orba-window.so", "SDL_Init", "the module orba-window.so has no entry SDL_Init"},
  };
  for (const auto& c : cases) {
    const auto entry = vesk::module_entry(c.file, c.symbol);
    if (c.error) {
      ASSERT_FALSE(entry) << c.file << " " << c.symbol;
      EXPECT_EQ(entry.error(), c.error);
    } else {
      ASSERT_TRUE(entry) << entry.error();
      EXPECT_NE(*entry, nullptr);
    }
  }
}

// The program starts without the libraries that only the window, a stream, a request, the
// session bus, text beyond ASCII or a login hash need: its modules and dlopen bring them in when
// they are used. (libX11 in the program would also come before the window module when SDL's
// references are bound, and SDL would open the input method at start again.)
TEST(ModuleEntry, TheProgramLinksNoneOfWhatFirstUseOpens) {
  const auto program = orba_test::binary_dir() / "src" / "orba";
  const orba_test::RunResult listed = orba_test::run_program({"ldd", program.string()});
  ASSERT_EQ(listed.status, 0);
  ASSERT_NE(listed.out.find("libstdc++"), std::string::npos) << listed.out;
  for (const char* library : {"libgstreamer-1.0", "libgstapp", "libcurl", "libssl", "libcrypto", "libicuuc",
                              "libgnutls", "libnghttp2", "libSDL2", "libcairo", "libpango", "libharfbuzz",
                              "libfontconfig", "libfreetype", "libX11", "libpulse", "libasound", "libgio",
                              "libgobject", "libglib", "libmount", "libselinux"}) {
    EXPECT_EQ(listed.out.find(library), std::string::npos) << library << " is loaded at start:\n" << listed.out;
  }
}

// Opening the window brings in SDL's video (Xlib) but none of SDL's sound stack: Orba's sound
// goes through GStreamer, and the window module links SDL without its PulseAudio and ALSA drivers.
TEST(ModuleEntry, TheWindowModuleMapsNoSoundLibraries) {
#if !ORBA_SDL2_STATIC
  ORBA_MISSING("SDL2's static archive (libSDL2.a): the window module links the shared libSDL2");
#endif
  const auto entry = vesk::module_entry("orba-window.so", "orba_window_toolkit");
  ASSERT_TRUE(entry) << entry.error();
  const std::string maps = orba_test::read_file("/proc/self/maps");
  ASSERT_NE(maps.find("/orba-window.so"), std::string::npos) << maps;
  ASSERT_NE(maps.find("/libX11.so"), std::string::npos) << maps;
  for (const char* library : {"/libSDL2-2.0.so", "/libpulse", "/libasound.so", "/libsndfile.so", "/libsystemd.so"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped with the window module:\n" << maps;
  }
}

// A program whose window module is not beside it says so plainly and ends with status 1; nothing
// else needs the module before the window does.
TEST(ModuleEntry, AMissingWindowModuleIsAPlainError) {
  const orba_test::TempDir dir;
  const auto alone = dir.path() / "bin" / "orba";
  std::filesystem::create_directories(alone.parent_path());
  // A second name for the program (a copy where the folders are on different file systems).
  std::error_code linked;
  std::filesystem::create_hard_link(orba_test::binary_dir() / "src" / "orba", alone, linked);
  if (linked) std::filesystem::copy_file(orba_test::binary_dir() / "src" / "orba", alone);
  const auto home = dir.path() / "home";
  const orba_test::RunResult ran = orba_test::run_program(
      {"sh", "-c", "exec \"$@\" 2>&1", "sh", "env", "DISPLAY=:99", "XDG_DATA_HOME=" + (home / "data").string(), "XDG_STATE_HOME=" + (home / "state").string(),
       "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_CONFIG_HOME=" + (home / "config").string(), alone.string(),
       "--route", "home"});
  EXPECT_EQ(ran.status, 1) << ran.out;
  EXPECT_NE(ran.out.find("the window is unavailable: the module orba-window.so is missing"), std::string::npos)
      << ran.out;
}

}  // namespace
