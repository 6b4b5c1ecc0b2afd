#include "vesk/ui/native/sdl_window.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lib/text/utf8.h"
#include "vesk/core/log.h"
#include "vesk/core/session_bus.h"
#include "vesk/ui/native/cairo_replay.h"
#include "vesk/ui/native/prefault.h"
#if ORBA_SDL2_STATIC
#include "vesk/ui/native/sdl_static.h"
#endif
#include "vesk/ui/native/wayland_log.h"
#include "vesk/ui/native/x_input_method.h"
#include "vesk/ui/native/x_sync.h"
#include "vesk/ui/native/x_window_name.h"
#include "vesk/ui/scene.h"

namespace vesk_ui {
namespace {

class SdlClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() override {
    if (!SDL_HasClipboardText()) return std::nullopt;
    char* raw = SDL_GetClipboardText();
    if (!raw) return std::nullopt;
    std::string out(raw);
    SDL_free(raw);
    return out;
  }
  void set_text(std::string_view text) override {
    const std::string copy(text);
    SDL_SetClipboardText(copy.c_str());
  }
};

std::optional<double> positive_number(const std::optional<std::string>& s) {
  if (!s || s->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s->c_str(), &end);
  if (end != s->c_str() + s->size() || !std::isfinite(v) || v < 0.5 || v > 8) return std::nullopt;
  return v;
}

std::optional<Key> key_of(SDL_Keycode sym, bool shift) {
  switch (sym) {
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return Key{NamedKey::Enter};
    case SDLK_SPACE: return Key{NamedKey::Space};
    case SDLK_ESCAPE: return Key{NamedKey::Escape};
    case SDLK_TAB: return Key{NamedKey::Tab};
    case SDLK_BACKSPACE: return Key{NamedKey::Backspace};
    case SDLK_DELETE: return Key{NamedKey::Delete};
    case SDLK_INSERT: return Key{NamedKey::Insert};
    case SDLK_LEFT: return Key{NamedKey::ArrowLeft};
    case SDLK_RIGHT: return Key{NamedKey::ArrowRight};
    case SDLK_UP: return Key{NamedKey::ArrowUp};
    case SDLK_DOWN: return Key{NamedKey::ArrowDown};
    case SDLK_HOME: return Key{NamedKey::Home};
    case SDLK_END: return Key{NamedKey::End};
    case SDLK_PAGEUP: return Key{NamedKey::PageUp};
    case SDLK_PAGEDOWN: return Key{NamedKey::PageDown};
    case SDLK_AC_BACK: return Key{NamedKey::BrowserBack};
    case SDLK_AC_FORWARD: return Key{NamedKey::BrowserForward};
    case SDLK_AUDIOPLAY: return Key{NamedKey::MediaPlayPause};
    case SDLK_AUDIONEXT: return Key{NamedKey::MediaNext};
    case SDLK_AUDIOPREV: return Key{NamedKey::MediaPrevious};
    case SDLK_AUDIOSTOP: return Key{NamedKey::MediaStop};
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F12) {
    return Key{static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (sym - SDLK_F1))};
  }
  if (sym & SDLK_SCANCODE_MASK) return std::nullopt;
  if (sym > 32 && sym < 127) {
    char c = static_cast<char>(sym);
    if (shift && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return Key{std::string(1, c)};
  }
  if (sym > 127 && sym <= 0x10FFFF && !(sym >= 0xD800 && sym <= 0xDFFF)) {
    return Key{text::encode_utf8(static_cast<char32_t>(sym))};
  }
  return std::nullopt;
}

Modifiers modifiers_of(Uint16 mod) {
  Modifiers m;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.meta = (mod & KMOD_GUI) != 0;
  return m;
}

PointerButton button_of(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return PointerButton::Primary;
    case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
    case SDL_BUTTON_X1: return PointerButton::Back;
    case SDL_BUTTON_X2: return PointerButton::Forward;
    default: return PointerButton::Other;
  }
}

SDL_SystemCursor system_cursor(CursorShape shape) {
  switch (shape) {
    case CursorShape::Default: return SDL_SYSTEM_CURSOR_ARROW;
    case CursorShape::Pointer: return SDL_SYSTEM_CURSOR_HAND;
    case CursorShape::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorShape::Grab:
    case CursorShape::Grabbing: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorShape::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case CursorShape::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    case CursorShape::Wait: return SDL_SYSTEM_CURSOR_WAIT;
    case CursorShape::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorShape::ResizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}


}  // namespace

TranslatedEvent translate_sdl_event(const SDL_Event& e, double px, std::uint32_t wake_type) {
  TranslatedEvent out;
  auto emit = [&out](auto data, Modifiers mods) {
    Event ev;
    ev.data = std::move(data);
    ev.modifiers = mods;
    out.event = std::move(ev);
  };
  const Modifiers mods = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
  if (e.type == wake_type && wake_type != 0) {
    out.signals.woken = true;
    return out;
  }
  switch (e.type) {
    case SDL_QUIT: out.signals.quit = true; break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out.signals.quit = true; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: out.signals.resized = true; break;
        case SDL_WINDOWEVENT_EXPOSED: out.signals.exposed = true; break;
        case SDL_WINDOWEVENT_LEAVE: emit(ev::PointerLeave{}, mods); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: emit(ev::FocusLost{}, mods); break;
        default: break;
      }
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      emit(ev::PointerMove{e.motion.x * px, e.motion.y * px}, mods);
      break;
    case SDL_MOUSEBUTTONDOWN:
      emit(ev::PointerDown{e.button.x * px, e.button.y * px, button_of(e.button.button), e.button.clicks}, mods);
      break;
    case SDL_MOUSEBUTTONUP:
      emit(ev::PointerUp{e.button.x * px, e.button.y * px, button_of(e.button.button)}, mods);
      break;
    case SDL_MOUSEWHEEL: {
      // SDL counts towards the top positive; the toolkit counts towards the end.
      const double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
      emit(ev::Wheel{e.wheel.preciseX * flip, -e.wheel.preciseY * flip, e.wheel.mouseX * px, e.wheel.mouseY * px},
           mods);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const Modifiers km = modifiers_of(e.key.keysym.mod);
      auto key = key_of(e.key.keysym.sym, km.shift);
      if (!key) break;
      if (e.type == SDL_KEYDOWN) emit(ev::KeyDown{std::move(*key), e.key.repeat != 0}, km);
      else emit(ev::KeyUp{std::move(*key)}, km);
      break;
    }
    case SDL_TEXTINPUT: emit(ev::TextInput{std::string(e.text.text)}, mods); break;
    case SDL_TEXTEDITING: {
      const std::string t(e.edit.text);
      // SDL gives the cursor in characters.
      std::size_t cursor = 0;
      std::int32_t chars = std::max<Sint32>(0, e.edit.start);
      const text::CodePoints cps(t);
      for (auto it = cps.begin(); it != cps.end() && chars > 0; ++it, --chars) cursor = it.offset() + it.length();
      emit(ev::TextPreedit{t, cursor}, mods);
      break;
    }
    default: break;
  }
  return out;
}

std::expected<std::unique_ptr<SdlWindow>, std::string> SdlWindow::open(const WindowOptions& options,
                                                                       const EnvReader& env) {
  // Software only: the window surface, never a GPU context.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // SDL connects to the session bus (once the first frame is shown); without one it would
  // autolaunch a bus.
  vesk::forbid_session_bus_autolaunch();
#if ORBA_SDL2_STATIC
  native::hold_back_sdl_services();
#endif
  native::quiet_wayland_where_unreachable(env);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return std::unexpected(std::string(kVideoStartFailed) + SDL_GetError());
  }
  // When no window system answers (DISPLAY names a server that is gone, say), SDL falls back to
  // a driver that shows nothing; the program would then run with no window and never end. Only
  // a driver asked for by name may be one of those.
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const auto asked = env("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && !asked->empty())) {
    SDL_Quit();
    return std::unexpected(std::string(kVideoStartFailed) + "no window system answered (only SDL's " +
                           std::string(driver) + " driver started, which shows nothing)");
  }
  auto w = std::unique_ptr<SdlWindow>(new SdlWindow());
  w->extra_scale_ = positive_number(env("VESK_DISPLAY_SCALE")).value_or(positive_number(env("GDK_SCALE")).value_or(1.0));
  // The window's name is first set here, in the form SDL would give it, and SDL is told of the
  // title after the first frame: SDL's way has Xlib read its locale database (a few milliseconds)
  // to convert the title, which the input method opened after the first frame reads anyway.
  const bool name_here = driver == "x11" && native::x11_plain_title(options.title);
  Uint32 flags = name_here ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const auto side = [&](std::uint32_t v) {
    return static_cast<int>(std::clamp<double>(std::round(v * w->extra_scale_), 1.0, 16384.0));
  };
  w->window_ = SDL_CreateWindow(name_here ? nullptr : options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, side(options.width), side(options.height), flags);
  if (!w->window_) {
    std::string err = std::string("the window could not be opened: ") + SDL_GetError();
    SDL_Quit();
    return std::unexpected(std::move(err));
  }
  if (options.min_width > 0 || options.min_height > 0) {
    SDL_SetWindowMinimumSize(w->window_, side(options.min_width), side(options.min_height));
  }
  if (name_here) {
    if (native::name_x11_window(w->window_, options.title)) {
      w->title_to_tell_ = options.title;
    } else {
      SDL_SetWindowTitle(w->window_, options.title.c_str());
    }
    SDL_ShowWindow(w->window_);
  }
  w->wake_type_ = SDL_RegisterEvents(1);
  if (w->wake_type_ == static_cast<std::uint32_t>(-1)) w->wake_type_ = 0;
  w->clipboard_ = std::make_unique<SdlClipboard>();
  // Text input stays on for the window's whole life. SDL makes a key's text only while it is on,
  // at the moment it reads the key from the window system: a field clicked and typed into at
  // once (the click and the keys read together, before the frame that follows the click) would
  // otherwise get the keys without their letters, and Enter would act on an empty field. Text
  // typed while no field has the focus reaches no widget. The input method over the bus, which
  // SDL hands every key while text input is on, has them only while a field has the focus
  // (`set_text_input`): a composing one would otherwise keep the letters that are shortcuts.
  SDL_StartTextInput();
  w->update_size();
  return w;
}

void SdlWindow::hand_over_the_empty_picture() {
  // The window's picture lives in memory shared with the X server, and the server takes that
  // memory in page by page the first time it reads it: on a virtual machine, tens of
  // milliseconds for a full window. Handed the still-empty picture now, without waiting, the
  // server does that while the first frame is being laid out; the first frame's own update then
  // waits only for the copy.
  picture_handed_over_ = true;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  {
    const native::ServerNotWaitedFor not_waiting;
    SDL_UpdateWindowSurface(window_);
  }
  // Our own first writes to those pages cost as much again (milliseconds, even once mapped): a
  // thread pays them now, while the first frame is laid out. It starts after the update, which
  // (without shared memory) reads the pixels on this thread. `present` waits for it.
  write_ahead(surface);
}

SdlWindow::Picture SdlWindow::Picture::of(const SDL_Surface* surface) {
  return {surface->pixels, surface->w, surface->h, surface->pitch};
}

void SdlWindow::write_ahead(SDL_Surface* surface) {
  prepared_ = Picture::of(surface);
  touching_.start(surface->pixels, prepared_.bytes());
}

void SdlWindow::prepare_the_new_picture() {
  // A resize replaces the picture, and the frame for the new size is laid out next: the new
  // picture is made now and its pages written ahead meanwhile, as the first one's are.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;  // `present` says why
  if (Picture::of(surface) != prepared_) write_ahead(surface);
}

SdlWindow::~SdlWindow() {
  touching_.finish();  // before SDL frees the surface
  for (SDL_Cursor* c : cursors_) {
    if (c) SDL_FreeCursor(c);
  }
  if (window_) SDL_DestroyWindow(window_);
  SDL_Quit();
}

void SdlWindow::update_size() {
  int pw = 0, ph = 0, w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_GetWindowSizeInPixels(window_, &pw, &ph);
  pixel_w_ = static_cast<std::uint32_t>(std::max(pw, 0));
  pixel_h_ = static_cast<std::uint32_t>(std::max(ph, 0));
  px_per_point_ = w > 0 ? static_cast<double>(pw) / w : 1.0;
  if (!(px_per_point_ > 0) || !std::isfinite(px_per_point_)) px_per_point_ = 1.0;
  // A backend that scales by itself needs no scale from the environment.
  scale_ = px_per_point_ > 1.0 ? px_per_point_ : px_per_point_ * extra_scale_;
}

float SdlWindow::logical_width() const noexcept { return static_cast<float>(pixel_w_ / scale_); }
float SdlWindow::logical_height() const noexcept { return static_cast<float>(pixel_h_ / scale_); }

Point SdlWindow::screen_origin() const {
  int x = 0, y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  return {static_cast<double>(x), static_cast<double>(y)};
}

std::function<void()> SdlWindow::waker() const {
  const std::uint32_t type = wake_type_;
  return [type] {
    if (type == 0) return;
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
  };
}

void SdlWindow::wait(std::optional<std::chrono::milliseconds> timeout, std::vector<Event>& events,
                     WindowSignals& signals) {
  // The first frame is on the screen: now the input method SDL asked for at start is opened,
  // before any key of this wait is looked at.
  if (presented_ && !input_method_opened_) {
    input_method_opened_ = true;
    native::open_deferred_input_method();
#if ORBA_SDL2_STATIC
    // So is what SDL starts over the session bus: the bus itself, IBus or Fcitx, and the screen
    // saver's suspension. A text area given before went to no input method: it is given again.
    native::start_held_back_sdl_services();
    if (text_area_) {
      const std::optional<Rect> area = text_area_;
      text_area_.reset();
      set_text_input(area);
    }
#endif
    // SDL sets the same name again; its record of the title is right from here on.
    if (title_to_tell_) SDL_SetWindowTitle(window_, title_to_tell_->c_str());
    title_to_tell_.reset();
  }
  SDL_Event e;
  int got;
  touching_.finish();  // done long since, in all but a frame-less pass
  if (!timeout) {
    got = SDL_WaitEvent(&e);
  } else if (timeout->count() <= 0) {
    got = SDL_PollEvent(&e);
  } else {
    got = SDL_WaitEventTimeout(&e, static_cast<int>(std::min<std::int64_t>(timeout->count(), 1 << 30)));
  }
  while (got) {
    TranslatedEvent t = translate_sdl_event(e, px_per_point_, wake_type_);
    if (t.event) events.push_back(std::move(*t.event));
    signals.quit |= t.signals.quit;
    signals.resized |= t.signals.resized;
    signals.exposed |= t.signals.exposed;
    signals.woken |= t.signals.woken;
    got = SDL_PollEvent(&e);
  }
  if (signals.resized) update_size();
  // Before the first frame, once its events are read: reading them can ask the server for an
  // answer, which would wait behind the server's work on the picture.
  if (!presented_ && !picture_handed_over_) hand_over_the_empty_picture();
  else if (signals.resized) prepare_the_new_picture();
}

PresentReport SdlWindow::present(const Scene& scene, const vesk::Color& background) {
  touching_.finish();  // before the surface is asked for (or replaced) and written
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) {
    vesk::log("vesk::ui")->warn("window surface unavailable error={}", SDL_GetError());
    return {};
  }
  const bool direct = (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                       surface->format->format == SDL_PIXELFORMAT_ARGB8888) &&
                      surface->pitch == cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, surface->w);
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  // A new surface that was not written ahead (SDL replaced it outside a `wait`) is painted whole
  // right away: mapped first, in one call.
  if (const Picture picture = Picture::of(surface); picture != prepared_) {
    prepared_ = picture;
    native::prefault_for_writing(surface->pixels, picture.bytes());
  }
  // The surface holds the last frame when it carries this window's mark: SDL makes a new one,
  // unmarked, on a resize (perhaps at the old one's address).
  const bool kept = surface->userdata == this;
  native::PaintedFrame painted;
  if (direct) {
    const native::PictureTarget target{static_cast<std::uint32_t*>(surface->pixels), surface->w, surface->h,
                                       static_cast<std::size_t>(surface->pitch)};
    painted = painter_.paint(scene, background, scale_, target, kept);
    surface->userdata = this;
  } else {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, surface->w);
    std::vector<std::uint32_t> staging(static_cast<std::size_t>(stride / 4) * static_cast<std::size_t>(surface->h));
    native::paint_whole(scene, background, scale_,
                        {staging.data(), surface->w, surface->h, static_cast<std::size_t>(stride)});
    SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB888, staging.data(), stride,
                      surface->format->format, surface->pixels, surface->pitch);
    painter_.forget();
    painted.report.whole = true;
    painted.report.painted_pixels = std::int64_t{surface->w} * surface->h;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (surface->w != static_cast<int>(pixel_w_) || surface->h != static_cast<int>(pixel_h_)) update_size();
  PresentReport report = painted.report;
  show(painted, report);
  presented_ = true;
  return report;
}

void SdlWindow::show(const native::PaintedFrame& painted, PresentReport& report) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (painted.report.whole) {
    SDL_UpdateWindowSurface(window_);
    report.shown_pixels = surface ? std::int64_t{surface->w} * surface->h : 0;
    return;
  }
  // A frame that is the last one again sends nothing; one that changed a little, only that.
  std::vector<SDL_Rect> rects;
  for (const native::PixelRect& r : native::shown_rects(painted)) {
    rects.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
    report.shown_pixels += r.area();
  }
  if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

void SdlWindow::present_again() {
  touching_.finish();
  if (SDL_GetWindowSurface(window_)) SDL_UpdateWindowSurface(window_);
}

RgbaImage SdlWindow::read_pixels() const {
  RgbaImage out;
  touching_.finish();
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->w <= 0 || surface->h <= 0) return out;
  out.width = static_cast<std::uint32_t>(surface->w);
  out.height = static_cast<std::uint32_t>(surface->h);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  // ABGR8888 is the bytes R, G, B, A in memory on a little-endian machine.
  SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                    SDL_PIXELFORMAT_ABGR8888, out.pixels.data(), surface->w * 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return out;
}

void SdlWindow::set_cursor(std::optional<CursorShape> shape) {
  if (shape == cursor_) return;
  cursor_ = shape;
  const auto index = static_cast<std::size_t>(system_cursor(shape.value_or(CursorShape::Default)));
  if (cursors_.size() <= index) cursors_.resize(index + 1, nullptr);
  if (!cursors_[index]) cursors_[index] = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(index));
  if (cursors_[index]) SDL_SetCursor(cursors_[index]);
}

void SdlWindow::set_text_input(std::optional<Rect> area) {
  // Text input itself is never stopped (see `open`): the input method has the keys, and places
  // its candidates, only while a field has the focus.
#if ORBA_SDL2_STATIC
  if (area.has_value() != text_area_.has_value()) native::give_input_method_keys(area.has_value());
#endif
  if (!area) {
    text_area_.reset();
    return;
  }
  if (area != text_area_) {
    text_area_ = area;
    // SDL wants window coordinates.
    const double k = scale_ / px_per_point_;
    SDL_Rect r{static_cast<int>(area->x0 * k), static_cast<int>(area->y0 * k),
               std::max(1, static_cast<int>(area->width() * k)), std::max(1, static_cast<int>(area->height() * k))};
    SDL_SetTextInputRect(&r);
  }
}

}  // namespace vesk_ui
