// A window run as the program runs its own, for tests that watch it from outside: opened with the
// title given, text input on, one frame shown, then waits for input with no time limit, as an
// idle window does. It reports on standard output, one item a line:
//   "failed: <open_window's error>" when it does not open
//   "shown" once the first frame is presented
//   "text <text>" for each text typed
//   "quit" when it is asked to close (SDL turns SIGTERM into that request), and it then exits 0.

#include <cstdio>
#include <optional>
#include <variant>
#include <vector>

#include "vesk/ui/scene.h"
#include "vesk/ui/window.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  vesk_ui::WindowOptions options;
  options.title = argv[1];
  options.width = 320;
  options.height = 200;
  auto opened = vesk_ui::open_window(options);
  if (!opened) {
    std::printf("failed: %s\n", opened.error().c_str());
    return 1;
  }
  vesk_ui::Window& window = **opened;
  const vesk::Color background{0.1f, 0.1f, 0.1f, 1.0f};
  std::vector<vesk_ui::Event> events;
  vesk_ui::WindowSignals signals;
  window.set_text_input(vesk_ui::Rect::from_origin_size(10, 10, 100, 20));
  window.wait(std::chrono::milliseconds(0), events, signals);
  window.present(vesk_ui::Scene{}, background);
  std::printf("shown\n");
  std::fflush(stdout);
  for (;;) {
    events.clear();
    signals = {};
    window.wait(std::nullopt, events, signals);
    for (const vesk_ui::Event& e : events) {
      if (const auto* typed = std::get_if<vesk_ui::ev::TextInput>(&e.data)) {
        std::printf("text %s\n", typed->text.c_str());
      }
    }
    if (signals.quit) {
      std::printf("quit\n");
      std::fflush(stdout);
      return 0;
    }
    if (signals.exposed) window.present_again();
    std::fflush(stdout);
  }
}
