// Opens the window as the program does, from its own environment, and reports on standard
// output, one item a line:
//   "opened" or "failed: <open_window's error>"
//   "module: <the window module serving>"
//   "quit: arrived" or "quit: lost": whether a quit pushed through the SDL that programs driving
//     the window reach (tests/support/sdl_click.h) came out of the window's own queue
//   "mapped: <file>" for each shared object mapped once the first frame is shown.

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/sdl_click.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/window.h"

int main() {
  vesk_ui::WindowOptions options;
  options.title = "window module probe";
  options.width = 64;
  options.height = 48;
  auto window = vesk_ui::open_window(options);
  if (window) {
    std::printf("opened\n");
    vesk_ui::Scene scene;
    (*window)->present(scene, vesk::Color{0.2f, 0.4f, 0.6f, 1.0f});
  } else {
    std::printf("failed: %s\n", window.error().c_str());
  }
  std::printf("module: %s\n", vesk_ui::window_module());
  if (window) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    orba_test::push_sdl_event(quit);
    std::vector<vesk_ui::Event> events;
    vesk_ui::WindowSignals signals;
    // Pushed events are queued at once: a wait that does not block takes it if it went there.
    (*window)->wait(std::chrono::milliseconds(0), events, signals);
    std::printf("quit: %s\n", signals.quit ? "arrived" : "lost");
  }
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> seen;
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    if (file.find(".so") != std::string::npos && seen.insert(file).second) std::printf("mapped: %s\n", file.c_str());
  }
  return 0;
}
