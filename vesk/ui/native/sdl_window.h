#pragma once
// The window on SDL2's software path: SDL's window surface, drawn with cairo at the display's
// scale factor (what vesk/ui/window.h describes).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vesk/ui/native/picture_painter.h"
#include "vesk/ui/native/prefault.h"
#include "vesk/ui/window.h"

union SDL_Event;
struct SDL_Window;
struct SDL_Cursor;
struct SDL_Surface;

namespace vesk_ui {

// One SDL event as the toolkit sees it: an input event, a window signal, or nothing.
struct TranslatedEvent {
  std::optional<Event> event;
  WindowSignals signals;
};
// `px_per_point`: SDL's window coordinates to physical pixels. `wake_type`: the event type the
// window's waker pushes.
TranslatedEvent translate_sdl_event(const SDL_Event& e, double px_per_point, std::uint32_t wake_type);

class SdlWindow final : public Window {
 public:
  static std::expected<std::unique_ptr<SdlWindow>, std::string> open(const WindowOptions& options,
                                                                     const EnvReader& env);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  // Logical size and the display's scale factor (physical pixels per logical pixel).
  float logical_width() const noexcept override;
  float logical_height() const noexcept override;
  double scale_factor() const noexcept override { return scale_; }
  Point screen_origin() const override;

  // Thread-safe: wakes `wait` from any thread.
  std::function<void()> waker() const override;
  // Waits up to `timeout` (nothing: until something happens) for input, then takes every event
  // already queued.
  void wait(std::optional<std::chrono::milliseconds> timeout, std::vector<Event>& events, WindowSignals& signals) override;
  // Draws the scene over the background, scaled to the display, and shows it: what changed since
  // the last frame (vesk/ui/native/picture_painter.h), nothing when nothing did.
  PresentReport present(const Scene& scene, const vesk::Color& background) override;
  // Shows the last picture again, whole (after an exposure), without drawing anything.
  void present_again() override;
  // The window's pixels as last presented.
  RgbaImage read_pixels() const override;

  void set_cursor(std::optional<CursorShape> shape) override;
  // Places the input method at the caret's area (logical pixels) and gives it the keys, or,
  // without an area, takes them back. Text input is on from the window's start, so that no key's
  // text is lost while a field is being focused.
  void set_text_input(std::optional<Rect> area) override;
  Clipboard& clipboard() noexcept override { return *clipboard_; }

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
  void hand_over_the_empty_picture();
  void prepare_the_new_picture();
  void write_ahead(SDL_Surface* surface);
  bool picture_handed_over_ = false;
  // The surface last mapped ahead of drawing, told apart by its pixels and shape: a new one (a
  // resize) may be given the address of the one it replaced.
  struct Picture {
    void* pixels = nullptr;
    int w = 0, h = 0, pitch = 0;
    static Picture of(const SDL_Surface* surface);
    std::size_t bytes() const { return static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h); }
    bool operator==(const Picture&) const = default;
  };
  Picture prepared_;
  // Writes the pages of a new surface (the one handed over before the first frame, the one made
  // on a resize) while the frame for it is laid out. It runs only from the end of a `wait` to the
  // next call that reaches the surface, which finishes it first: SDL frees or replaces a surface
  // only in such calls.
  mutable native::TouchAhead touching_;
  void show(const native::PaintedFrame& painted, PresentReport& report);
  native::PicturePainter painter_;
  bool presented_ = false;            // a frame has been shown
  bool input_method_opened_ = false;  // and the input method opened after it
  // The title SDL is yet to be told of: the window's name was set before it was shown.
  std::optional<std::string> title_to_tell_;
  std::optional<Rect> text_area_;
  std::unique_ptr<Clipboard> clipboard_;
};

}  // namespace vesk_ui
