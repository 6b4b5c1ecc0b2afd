#pragma once
// The one window of the application as the rest of the toolkit sees it. The window itself (SDL2's
// software path, drawn with cairo at the display's scale factor) lives in the window module
// (vesk/ui/toolkit.h): it translates the system's input into the toolkit's events (pointer
// positions in physical pixels), shows cursors, carries the clipboard and the input-method area,
// and can read its pixels back.
//
// Where the window system reports no scale of its own (X11), the scale factor comes from
// VESK_DISPLAY_SCALE, else GDK_SCALE, else 1.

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

namespace vesk_ui {

class Scene;

// Reads one environment variable (injected, so tests decide what the process sees).
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;
EnvReader process_env();

// The start of `open_window`'s error when the window system does not start (no display).
inline constexpr std::string_view kVideoStartFailed = "the window system could not be started: ";
// The start of `open_window`'s error when the window module cannot be opened.
inline constexpr std::string_view kWindowUnavailable = "the window is unavailable: ";

struct WindowOptions {
  std::string title;
  std::uint32_t width = 1280;  // logical pixels
  std::uint32_t height = 800;
  // The smallest size the user can give the window (logical pixels); 0: no bound on that side.
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool fullscreen = false;
  bool resizable = true;
  bool high_dpi = true;
};

// What showing a frame did, in device pixels.
struct PresentReport {
  bool whole = false;                // painted whole (the first frame, a new picture)
  std::int64_t painted_pixels = 0;   // painted again
  std::int64_t moved_pixels = 0;     // moved instead (a scrolled view's content)
  std::int64_t shown_pixels = 0;     // handed to the screen: 0 when the frame was the last one again
};

// What happened to the window itself while waiting.
struct WindowSignals {
  bool quit = false;
  bool resized = false;
  bool exposed = false;
  bool woken = false;
};

class Window {
 public:
  virtual ~Window() = default;

  // Logical size and the display's scale factor (physical pixels per logical pixel).
  virtual float logical_width() const noexcept = 0;
  virtual float logical_height() const noexcept = 0;
  virtual double scale_factor() const noexcept = 0;

  // Where the window's top-left corner is on the screen, in physical pixels ((0, 0) where the
  // window system does not say).
  virtual Point screen_origin() const { return {}; }

  // Thread-safe: wakes `wait` from any thread.
  virtual std::function<void()> waker() const = 0;
  // Waits up to `timeout` (nothing: until something happens) for input, then takes every event
  // already queued.
  virtual void wait(std::optional<std::chrono::milliseconds> timeout, std::vector<Event>& events,
                    WindowSignals& signals) = 0;
  // Draws the scene over the background, scaled to the display, and shows it: only what differs
  // from the last frame, and nothing when nothing does.
  virtual PresentReport present(const Scene& scene, const vesk::Color& background) = 0;
  // Shows the last picture again, whole (after an exposure), without drawing anything.
  virtual void present_again() = 0;
  // The window's pixels as last presented.
  virtual RgbaImage read_pixels() const = 0;

  virtual void set_cursor(std::optional<CursorShape> shape) = 0;
  // Where the focused field's caret is (logical pixels), for the input method's candidates; none
  // when no field takes text. The input method composes only while an area is given: without
  // one every key comes as a key press, so no shortcut is kept by it. Every key's text is handed
  // on either way, in the order pressed, also before the first area is given: a key read in the
  // same batch as the click that focuses a field reaches that field whole.
  virtual void set_text_input(std::optional<Rect> area) = 0;
  virtual Clipboard& clipboard() noexcept = 0;
};

// Opens the window through the window module (opening the module first if no text or drawing has).
// Errors: kVideoStartFailed… when no window system answers, kWindowUnavailable… when the module
// cannot be opened, else what went wrong.
std::expected<std::unique_ptr<Window>, std::string> open_window(const WindowOptions& options,
                                                                const EnvReader& env = process_env());

}  // namespace vesk_ui
