#pragma once
// The one window of the application, on SDL2's software path: SDL's window surface, drawn with
// cairo at the display's scale factor. It translates SDL's input into the toolkit's events
// (pointer positions in physical pixels), shows cursors, carries the clipboard and the
// input-method area, and can read its pixels back.
//
// Where SDL reports no scale of its own (X11), the scale factor comes from VESK_DISPLAY_SCALE,
// else GDK_SCALE, else 1.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/core/color.h"
#include "vesk/ui/clipboard.h"
#include "vesk/ui/context.h"
#include "vesk/ui/event.h"
#include "vesk/ui/offscreen.h"

union SDL_Event;
struct SDL_Window;
struct SDL_Cursor;

namespace vesk_ui {

class Scene;

// Reads one environment variable (injected, so tests decide what the process sees).
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;
EnvReader process_env();

// The start of `SdlWindow::open`'s error when SDL's video system does not start (no display).
inline constexpr std::string_view kVideoStartFailed = "the window system could not be started: ";

struct WindowOptions {
  std::string title;
  std::uint32_t width = 1280;  // logical pixels
  std::uint32_t height = 800;
  bool fullscreen = false;
  bool resizable = true;
  bool high_dpi = true;
};

// What happened to the window itself while waiting.
struct WindowSignals {
  bool quit = false;
  bool resized = false;
  bool exposed = false;
  bool woken = false;
};

// One SDL event as the toolkit sees it: an input event, a window signal, or nothing.
struct TranslatedEvent {
  std::optional<Event> event;
  WindowSignals signals;
};
// `px_per_point`: SDL's window coordinates to physical pixels. `wake_type`: the event type the
// window's waker pushes.
TranslatedEvent translate_sdl_event(const SDL_Event& e, double px_per_point, std::uint32_t wake_type);

class SdlWindow {
 public:
  static std::expected<std::unique_ptr<SdlWindow>, std::string> open(const WindowOptions& options,
                                                                     const EnvReader& env = process_env());
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Logical size and the display's scale factor (physical pixels per logical pixel).
  float logical_width() const noexcept;
  float logical_height() const noexcept;
  double scale_factor() const noexcept { return scale_; }

  // Thread-safe: wakes `wait` from any thread.
  std::function<void()> waker() const;
  // Waits up to `timeout` (nothing: until something happens) for input, then takes every event
  // already queued.
  void wait(std::optional<std::chrono::milliseconds> timeout, std::vector<Event>& events, WindowSignals& signals);
  // Draws the scene over the background, scaled to the display, and shows it.
  void present(const Scene& scene, const vesk::Color& background);
  // Shows the last picture again (after an exposure) without drawing anything.
  void present_again();
  // The window's pixels as last presented.
  RgbaImage read_pixels() const;

  void set_cursor(std::optional<CursorShape> shape);
  // Starts text input at the caret's area (logical pixels), or stops it.
  void set_text_input(std::optional<Rect> area);
  Clipboard& clipboard() noexcept { return *clipboard_; }

 private:
  SdlWindow() = default;
  void update_size();

  SDL_Window* window_ = nullptr;
  double extra_scale_ = 1.0;   // the scale SDL does not know of
  double px_per_point_ = 1.0;  // SDL window coordinates to pixels
  double scale_ = 1.0;
  std::uint32_t pixel_w_ = 0, pixel_h_ = 0;
  std::uint32_t wake_type_ = 0;
  std::optional<CursorShape> cursor_;
  std::vector<SDL_Cursor*> cursors_;
  bool text_input_ = false;
  std::optional<Rect> text_area_;
  std::unique_ptr<Clipboard> clipboard_;
};

}  // namespace vesk_ui
