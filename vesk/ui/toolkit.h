#pragma once
// The half of the toolkit that needs the window system, the drawing library and the text shaper
// (SDL2, cairo, Pango and the few dozen libraries under them) is built as the module
// orba-window.so with one entry, `orba_window_toolkit`, and once more as orba-window-x11.so
// for X displays (below). The program links none of those libraries, so the loader neither maps
// nor resolves them before `main`; the module is opened where the window, the first text or the
// first offscreen drawing is needed.
//
// Everything else reaches the module only through the toolkit's own types: `Window`
// (vesk/ui/window.h), `TextRenderer` (text.h) and `OffscreenRenderer` (offscreen.h).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/color.h"
#include "vesk/ui/geometry.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/render_cairo.h"
#include "vesk/ui/text.h"
#include "vesk/ui/window.h"

namespace vesk_ui {

inline constexpr const char* kWindowModule = "orba-window.so";
// The same module with SDL's X11 video driver alone (its Wayland and console drivers left out),
// so that a start on an X display maps none of the Wayland, DRM and GBM libraries those need.
inline constexpr const char* kWindowX11Module = "orba-window-x11.so";
inline constexpr const char* kWindowModuleEntry = "orba_window_toolkit";

// Which window module a process opens, from its DISPLAY and SDL_VIDEODRIVER (nothing: unset).
// SDL 2 tries X11 first whenever an X display is named, so there the X11-only module serves,
// unless SDL is asked for another driver (or a list of them). Everything else gets the full module.
const char* window_module_for(std::optional<std::string_view> display, std::optional<std::string_view> video_driver);

// Text as the shaper laid it out. Positions are in the renderer's pixels from the layout's origin.
class ShapedText {
 public:
  virtual ~ShapedText() = default;
  // The byte index of the character under `x` on the first line, and how many characters past
  // it the nearer edge lies (0: its leading edge, 1: its trailing edge).
  virtual std::pair<std::size_t, int> index_at(double x) const = 0;
  // The leading edge of the character at byte `index` (the end of the text past its last byte).
  virtual double x_of(std::size_t index) const = 0;
  // The bytes the shaped form holds: its own copy of the text, what it keeps per character and
  // the glyphs of its lines.
  virtual std::size_t storage_bytes() const = 0;
};

struct ShapeResult {
  std::unique_ptr<const ShapedText> shaped;
  TextSize size;
  int lines = 0;
  Rect ink;
  // Every paragraph runs left to right, so each line starts at the left edge whatever the wrap
  // width; a right-to-left paragraph is set against the right edge of the wrap width.
  bool left_to_right = true;
  // Lines were left out for the bound on lines, the last one shown ending in an ellipsis.
  bool cut = false;
};

// One per text renderer, so used by one thread at a time.
class TextShaper {
 public:
  virtual ~TextShaper() = default;
  // `px`: the font size in pixels; `line_height` 0: the font's own; no width: no wrapping.
  // `max_lines` (0: none) bounds a wrapped text's lines in each paragraph, the last one shown
  // ending in an ellipsis when there is more. Bytes that are not UTF-8 are shaped as U+FFFD.
  virtual ShapeResult shape(std::string_view text, float px, float line_height, std::optional<float> wrap_width,
                            std::size_t max_lines) = 0;
  // The width `shape(text, px, line_height, std::nullopt)` gives (the line height plays no part),
  // without building a layout: what a box needs to measure each word of a text.
  virtual float line_width(std::string_view text, float px) = 0;
  // The width of the widest piece of `text` that no line break can split (a character with its
  // marks, an emoji sequence): the narrowest wrap width at which no line of it overflows.
  virtual float narrowest_width(std::string_view text, float px) = 0;
  // `text` with a break opportunity (U+200B) before each character that would make one cluster
  // (the characters no line break splits) hold more than `max_joined` characters other than
  // marks, joiners and other modifiers, into `out`; false (and `out` untouched) when no
  // cluster is that long. `text` is valid UTF-8.
  virtual bool break_long_clusters(std::string_view text, std::size_t max_joined, std::string& out) const = 0;
  // `text` with every run of combining marks cut to `max_run` marks, into `out`; false (and
  // `out` untouched) when no run is longer. Bytes that are not UTF-8 count as no mark.
  virtual bool cap_mark_runs(std::string_view text, std::size_t max_run, std::string& out) const = 0;
  // For each byte index of `text` and the index past its end, whether a caret may stand there:
  // at a boundary of its character clusters (a letter with its marks, an emoji sequence, a flag,
  // a syllable of Hangul jamo). `text` is valid UTF-8.
  virtual std::vector<bool> caret_stops(std::string_view text) const = 0;
};

// A drawing surface of a fixed size, kept between renders.
class Canvas {
 public:
  virtual ~Canvas() = default;
  // Draws the scene over a transparent background into `out` (straight-alpha RGBA, the
  // canvas's size). A drawing failure leaves transparent pixels.
  virtual void render_into(const Scene& scene, RgbaImage& out) = 0;
};

// A picture kept in memory and painted as the window paints its own: each frame only where it
// differs from the last one (measurements and tests without a window).
class FramePicture {
 public:
  virtual ~FramePicture() = default;
  // Paints the background, then the scene at `scale` (physical pixels per logical pixel).
  virtual PresentReport paint(const Scene& scene, const vesk::Color& background, double scale) = 0;
  // The picture as opaque RGBA.
  virtual RgbaImage pixels() const = 0;
};

class WindowToolkit {
 public:
  virtual std::unique_ptr<TextShaper> text_shaper() = 0;
  virtual std::unique_ptr<Canvas> canvas(std::uint32_t width, std::uint32_t height) = 0;
  virtual std::expected<std::unique_ptr<Window>, std::string> open_window(const WindowOptions& options,
                                                                          const EnvReader& env) = 0;
  // What the window does with a frame, onto 32-bit pixels of the caller's (x, r, g, b from the
  // high byte down): the background, then the scene at `scale`.
  virtual void paint_opaque(const Scene& scene, const vesk::Color& background, double scale, std::uint32_t* pixels,
                            std::uint32_t width, std::uint32_t height, std::size_t stride_bytes) = 0;
  // A picture of `width` x `height` physical pixels (clamped as the offscreen renderer's are).
  virtual std::unique_ptr<FramePicture> frame_picture(std::uint32_t width, std::uint32_t height) = 0;
  virtual GradientCacheStats gradient_cache_stats() = 0;
  virtual void clear_gradient_cache() = 0;

 protected:
  ~WindowToolkit() = default;
};

// The toolkit of the window module this process uses: opened on first use, the module chosen by
// `window_module_for` from the process's environment (the full one when the X11-only one cannot
// be opened), or the full one after `fall_back_to_full_toolkit`. Thread-safe.
const std::expected<WindowToolkit*, std::string>& window_toolkit();

// The file of the module `window_toolkit()` comes from ("orba-window.so"), for programs that reach
// other entries of that same module (the SDL it holds: vesk/ui/native/sdl_entry.h).
const char* window_module();

// When the X11-only module's window system did not start (SDL found no X server that answers):
// opens the full module, which from then on is the one `window_toolkit()` returns, so that SDL
// may try its Wayland and console drivers too. Nothing when the toolkit already is the full
// module's, or the full module cannot be opened either.
const std::expected<WindowToolkit*, std::string>* fall_back_to_full_toolkit();

}  // namespace vesk_ui
