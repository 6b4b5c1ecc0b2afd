/*
 * Parses the command line into LaunchArgs, checks the environment for a display, opens the window
 * and drives the frame loop until it closes. run reads /proc/self/cmdline and hands it to
 * run_with. run_with settles the window size and interface scale, opens the window, and builds the
 * App, the document and the root widget before it enters run_loop. Failures before the loop come
 * back as a LaunchError, whose debug and message texts are chosen per variant kind. Teardown keeps
 * a fixed order: loop, document, window.
 */
#include "vesk/ui/launch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "lib/text/debug.h"
#include "lib/text/utf8.h"
#include "vesk/core/atomic_file.h"
#include "vesk/core/clock.h"
#include "vesk/core/log.h"
#include "vesk/core/termination.h"
#include "vesk/ui/access_layer.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/start_heap.h"

namespace vesk_ui::launch {
namespace {

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::optional<std::uint32_t> side(std::string_view s) {
  // Five characters are enough for 16384, so longer digit strings are rejected before parsing;
  // from_chars must consume the whole text, so "12a" fails, and 0 is refused.
  if (s.empty() || s.size() > 5) return std::nullopt;
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v == 0 || v > kMaxSide) return std::nullopt;
  return v;
}

// "1280x800": two whole numbers of 1 to 16384.
std::optional<WindowSize> parse_size(std::string_view s) {
  // Splits at the first x: "1280x800" gives 1280 and 800, "12x3x4" fails because "3x4" is not all
  // digits, and "x800" fails on the empty width.
  const auto x = s.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = side(s.substr(0, x)), h = side(s.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return WindowSize{*w, *h};
}

std::optional<float> parse_scale(std::string_view s) {
  // Sixteen characters bound the text; "1.5" passes, "nan" and "inf" are rejected as not finite,
  // and "0.25" is rejected as below kMinUiScale.
  if (s.empty() || s.size() > 16) return std::nullopt;
  float v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v) || v < kMinUiScale || v > kMaxUiScale) {
    return std::nullopt;
  }
  return v;
}

LaunchError error(auto kind) { return LaunchError{std::move(kind)}; }

bool set_and_not_empty(const EnvReader& env, std::string_view name) {
  const auto v = env(name);
  // An empty value counts as unset, so an empty DISPLAY names no display.
  return v && !v->empty();
}

std::string needs_a_display(std::string_view who, std::string_view cause) {
  return std::string(who) + " needs a graphical session, and " + std::string(cause) +
         " (for a virtual display, run it under `xvfb-run -a`)";
}

// No display to open a window on: nothing is set that names one, and SDL was not told to use a
// driver of its own choosing (a dummy or offscreen one, say).
std::optional<LaunchError> missing_display(const EnvReader& env, std::string_view who) {
  // When an SDL video driver is chosen, no display variable is required, so dummy or offscreen
  // drivers run without one.
  if (set_and_not_empty(env, "SDL_VIDEODRIVER")) return std::nullopt;
  if (set_and_not_empty(env, "DISPLAY") || set_and_not_empty(env, "WAYLAND_DISPLAY")) return std::nullopt;
  return error(LaunchError::NoDisplay{needs_a_display(who, "neither DISPLAY nor WAYLAND_DISPLAY is set")});
}

}  // namespace

// ---- arguments ----

bool LaunchArgs::has(std::string_view flag) const { return flags_.find(flag) != flags_.end(); }

std::optional<std::string> LaunchArgs::value(std::string_view option) const {
  const auto it = values_.find(option);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::expected<LaunchArgs, LaunchError> parse_args(const std::vector<std::string>& raw,
                                                  const std::vector<std::string>& flags,
                                                  const std::vector<std::string>& value_options) {
  // Arguments that are not valid UTF-8 are read with replacement characters.
  std::vector<std::string> args;
  args.reserve(raw.size());
  // Each argument is converted before parsing, so stored values and the texts carried by errors
  // come from the converted form.
  for (const auto& a : raw) args.push_back(text::is_valid_utf8(a) ? a : text::from_utf8_lossy(a));

  LaunchArgs out;
  // Starts at 1 because the first argument is the program name; for example, app --route home
  // --narrow stores route = home and the flag --narrow when both are declared.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A bare "--" or any text not starting with "--" is rejected: there are no positional
    // arguments.
    if (!a.starts_with("--") || a.size() == 2) return std::unexpected(error(LaunchError::UnexpectedArgument{a}));
    const auto eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const bool inline_value = eq != std::string::npos;

    // Flags are matched before value options, so a name in both lists acts as a flag; a repeated
    // flag is stored once.
    if (contains(flags, name)) {
      if (inline_value) return std::unexpected(error(LaunchError::UnexpectedValue{name}));
      out.flags_.insert(name);
      continue;
    }
    const bool declared = contains(value_options, name);
    // The launcher's two options are accepted without being declared; if the description declares
    // one of them as a value option, it is kept as plain text and window_size or ui_scale stays
    // unset.
    if (!declared && name != kWindowSizeOption && name != kUiScaleOption) {
      return std::unexpected(error(LaunchError::UnknownOption{name}));
    }
    std::string v;
    if (inline_value) {
      v = a.substr(eq + 1);
    } else {
      // A following argument that starts with "--" is taken as the next option, so a value that
      // begins with "--" must be given as --name=value; --name= gives an empty value.
      if (i + 1 >= args.size() || args[i + 1].starts_with("--")) {
        return std::unexpected(error(LaunchError::MissingValue{name}));
      }
      v = args[++i];
    }
    if (declared) {
      // A repeated option keeps its last value; the window size and scale below behave the same
      // way.
      out.values_.insert_or_assign(name, std::move(v));
    } else if (name == kWindowSizeOption) {
      const auto size = parse_size(v);
      if (!size) return std::unexpected(error(LaunchError::MalformedWindowSize{v}));
      out.size_ = size;
    } else {
      const auto scale = parse_scale(v);
      if (!scale) return std::unexpected(error(LaunchError::MalformedUiScale{v}));
      out.ui_scale_ = scale;
    }
  }
  return out;
}

std::vector<std::string> process_args() {
  // The kernel ends each argument with a NUL byte; when the file cannot be read the text is empty
  // and so is the result, which parse_args treats as no arguments.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    const auto end = all.find('\0', start);
    // Example: "app\0--x\0" gives "app" from 0 to 3 and "--x" from 4 to 7, then start reaches the
    // end; text after the last NUL, if any, is taken whole through npos.
    out.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// ---- errors ----

std::string LaunchError::debug() const {
  // Each kind has its own branch and the final else is NoDisplay, so a new kind needs a branch
  // here or it falls into that one, which compiles only if it has a message field.
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, MalformedWindowSize>) {
          return text::DebugStruct("MalformedWindowSize").field("value", k.value).finish();
        } else if constexpr (std::is_same_v<K, MalformedUiScale>) {
          return text::DebugStruct("MalformedUiScale").field("value", k.value).finish();
        } else if constexpr (std::is_same_v<K, MissingValue>) {
          return text::DebugStruct("MissingValue").field("option", k.option).finish();
        } else if constexpr (std::is_same_v<K, UnknownOption>) {
          return text::DebugStruct("UnknownOption").field("option", k.option).finish();
        } else if constexpr (std::is_same_v<K, UnexpectedValue>) {
          return text::DebugStruct("UnexpectedValue").field("flag", k.flag).finish();
        } else if constexpr (std::is_same_v<K, UnexpectedArgument>) {
          return text::DebugStruct("UnexpectedArgument").field("argument", k.argument).finish();
        } else if constexpr (std::is_same_v<K, NoFactory>) {
          return "NoFactory";
        } else if constexpr (std::is_same_v<K, Factory>) {
          return text::DebugStruct("Factory").field("message", k.message).finish();
        } else if constexpr (std::is_same_v<K, Window>) {
          return text::DebugStruct("Window").field("message", k.message).finish();
        } else {
          return text::DebugStruct("NoDisplay").field("message", k.message).finish();
        }
      },
      kind);
}

// The final else covers Window and NoDisplay, both of which carry a ready sentence in message.
std::string LaunchError::message() const {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, MalformedWindowSize>) {
          return "The window size " + text::debug_quote(k.value) +
                 " is not WIDTHxHEIGHT with two whole numbers from 1 to 16384.";
        } else if constexpr (std::is_same_v<K, MalformedUiScale>) {
          return "The interface scale " + text::debug_quote(k.value) + " is not a number from 0.5 to 4.";
        } else if constexpr (std::is_same_v<K, MissingValue>) {
          return "The option " + k.option + " needs a value.";
        } else if constexpr (std::is_same_v<K, UnknownOption>) {
          return "The option " + text::debug_quote(k.option) + " is not known.";
        } else if constexpr (std::is_same_v<K, UnexpectedValue>) {
          return "The option " + k.flag + " takes no value.";
        } else if constexpr (std::is_same_v<K, UnexpectedArgument>) {
          return "The argument " + text::debug_quote(k.argument) + " is not an option.";
        } else if constexpr (std::is_same_v<K, NoFactory>) {
          return "The application has no factory to build it.";
        } else if constexpr (std::is_same_v<K, Factory>) {
          return "The application could not be built: " + k.message;
        } else {
          return k.message;
        }
      },
      kind);
}

// ---- running ----

namespace {

void write_hook_png(const Window& window, const std::filesystem::path& path) {
  // Encode and write failures are only logged; the caller still closes the window as the hook
  // asks.
  const RgbaImage pixels = window.read_pixels();
  auto png = encode_png(pixels.width, pixels.height, pixels.pixels);
  if (!png) {
    vesk::log("vesk::ui")->error("test hook could not encode the framebuffer error={}", png.error());
    return;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (auto w = vesk::write_creating_parent(path, bytes); !w) {
    vesk::log("vesk::ui")->error("test hook could not write the framebuffer error={}", w.error().message());
  }
}

void run_loop(Window& window, FrameLoop& loop, const std::optional<TestHook>& hook,
              std::optional<StartHeap>& start_heap, AccessLayer& access) {
  const vesk::Clock& clock = vesk::system_clock();
  std::optional<vesk::Clock::time_point> close_at;
  // The hook's deadline is measured from the start of the loop on the system clock.
  if (hook && hook->close_after) close_at = clock.now() + *hook->close_after;
  std::uint32_t drawn = 0;
  std::vector<Event> events;
  while (true) {
    // With a frame count, a frame is requested on every turn, so frames are drawn back to back
    // rather than waiting for changes.
    if (hook && hook->frames > 0) loop.request_frame();
    auto wake = loop.next_wake();
    // The wait ends at whichever comes first: the loop's next wake or the hook's deadline.
    if (close_at && (!wake || *close_at < *wake)) wake = close_at;
    std::optional<std::chrono::milliseconds> timeout;
    if (wake) {
      const auto left = *wake - clock.now();
      // Rounded up so the wait does not end just before the wake is due: with 1.2 ms left it waits
      // 2 ms, and a wake already passed polls with 0; with no wake, no timeout is passed.
      timeout = left <= vesk::Clock::duration::zero() ? std::chrono::milliseconds(0)
                                                      : std::chrono::ceil<std::chrono::milliseconds>(left);
    }
    events.clear();
    WindowSignals signals;
    window.wait(timeout, events, signals);
    // Events are dispatched before the quit check, so events that arrived together with the quit
    // still reach the loop.
    for (Event& e : events) loop.dispatch(std::move(e));
    if (signals.quit || vesk::termination_requested()) break;
    // The viewport is updated before step, so this turn's frame is laid out at the new size.
    if (signals.resized) loop.set_viewport(window.logical_width(), window.logical_height(), window.scale_factor());
    access.run_requests(loop);
    const bool drew = loop.step();
    if (drew) {
      window.present(loop.scene(), loop.theme().background);
      // The frame showed only what changed since the last one; an exposed window needs all of it.
      if (signals.exposed) window.present_again();
      // Drops the start heap after the first drawn frame; later resets of the empty optional do
      // nothing.
      start_heap.reset();
      ++drawn;
      if (hook && hook->on_frame) hook->on_frame(loop.stats());
      // The PNG is taken after the last counted frame is presented, and the loop ends before the
      // cursor and text input are updated.
      if (hook && hook->frames > 0 && drawn >= hook->frames) {
        if (!hook->png.empty()) write_hook_png(window, hook->png);
        break;
      }
    } else if (signals.exposed) {
      window.present_again();
    }
    window.set_cursor(loop.cursor());
    window.set_text_input(loop.ime_rect());
    access.after_turn(loop, window, drew);
    // Checked at the end of the turn, so a frame that is due at the deadline is still drawn.
    if (close_at && clock.now() >= *close_at) break;
  }
  // Runs on every way out of the loop: quit, termination, frame count or deadline.
  if (hook && hook->on_exit) hook->on_exit(loop.stats());
}

}  // namespace

bool uses_launch_factory(const LaunchDescription& d, const LaunchArgs& args) {
  // Example: with both factories, no declared arguments picks make_app and --narrow picks
  // make_launched_app; with no make_app, the launch factory is used even without arguments, and
  // --window-size alone never counts.
  return d.make_launched_app && (args.any_declared() || !d.make_app);
}

std::optional<std::expected<std::unique_ptr<SharedDocument>, std::string>> open_document_for(
    const LaunchDescription& d, const LaunchArgs& args) {
  // The outer optional is empty when no opener applies; the inner expected carries an opener's
  // failure text.
  if (d.open_launched_document && uses_launch_factory(d, args)) return d.open_launched_document(d.application_id);
  if (d.open_document) return d.open_document(d.application_id);
  return std::nullopt;
}

std::expected<void, LaunchError> run_with(LaunchDescription d, const std::vector<std::string>& args,
                                          const EnvReader& env) {
  auto parsed = parse_args(args, d.flags, d.value_options);
  if (!parsed) return std::unexpected(parsed.error());
  const LaunchArgs& la = *parsed;

  WindowSize size{kDefaultWidth, kDefaultHeight};
  if (la.window_size()) {
    // A size from the command line is used as given, since parse_size has already bounded it; a
    // size from initial_window_size replaces only its non-zero sides, each capped at kMaxSide.
    size = *la.window_size();
  } else if (d.initial_window_size) {
    const WindowSize asked = d.initial_window_size(la);
    if (asked.width > 0) size.width = std::min(asked.width, kMaxSide);
    if (asked.height > 0) size.height = std::min(asked.height, kMaxSide);
  }
  // Each side is then raised to the capped minimum; for example, a 1280×800 default with minimum
  // 1400×0 becomes 1400×800.
  size.width = std::max(size.width, std::min(d.minimum_window_size.width, kMaxSide));
  size.height = std::max(size.height, std::min(d.minimum_window_size.height, kMaxSide));
  // The interface scale stays 1 unless it is asked for, whatever the display's density.
  float ui_scale = 1.0f;
  if (la.ui_scale()) {
    ui_scale = *la.ui_scale();
  } else if (const auto from_env = env(kUiScaleEnv)) {
    if (const auto s = parse_scale(*from_env)) ui_scale = *s;
    else vesk::log("vesk::ui")->warn("ignoring {} value={}", kUiScaleEnv, text::debug_quote(*from_env));
  }

  WindowOptions options;
  options.title = d.title.empty() ? d.application_id : d.title;
  // Checked before the start heap and the window, so a missing display fails before anything is
  // built.
  if (auto none = missing_display(env, options.title)) return std::unexpected(std::move(*none));
  options.width = size.width;
  options.height = size.height;
  options.min_width = std::min(d.minimum_window_size.width, kMaxSide);
  options.min_height = std::min(d.minimum_window_size.height, kMaxSide);
  options.fullscreen = d.fullscreen;
  options.resizable = d.resizable;
  options.high_dpi = d.high_dpi;
  // From here to the first frame the heap grows by megabytes: mapped at once, before the window
  // module is even opened.
  std::optional<StartHeap> start_heap(std::in_place);
  auto window = open_window(options, env);
  if (!window) {
    // A video system that fails to start is reported as NoDisplay with the same hint as the
    // environment check; any other opening failure is a Window error.
    if (window.error().starts_with(kVideoStartFailed)) {
      return std::unexpected(error(LaunchError::NoDisplay{needs_a_display(options.title, window.error())}));
    }
    return std::unexpected(error(LaunchError::Window{window.error()}));
  }

  // While the window runs, SIGTERM and SIGINT close it as its close button would; once it is
  // closing, the process is left its grace to end (vesk/core/termination.h).
  struct CloseOnTermination {
    // Installs the window's waker as the termination request; closing swaps in a no-op, and the
    // destructor calls it as well, so every return from here on removes the waker.
    explicit CloseOnTermination(std::function<void()> wake) { vesk::set_termination_request(std::move(wake)); }
    ~CloseOnTermination() { closing(); }
    void closing() { vesk::set_termination_request([] {}); }
  } close_on_termination((*window)->waker());

  App app(d.application_id);
  // Actions are registered before the document and the root are made; the registry is handed to
  // the loop below.
  if (d.register_actions) d.register_actions(app);

  std::unique_ptr<SharedDocument> document;
  if (auto opened = open_document_for(d, la)) {
    if (*opened) {
      document = std::move(**opened);
    } else {
      // A document that fails to open does not stop the launch: the application runs with a null
      // document.
      vesk::log("vesk::ui")->warn("running without the shared library document error={}", opened->error());
    }
  }

  std::unique_ptr<Widget> root;
  if (uses_launch_factory(d, la)) {
    auto built = d.make_launched_app(la);
    if (!built) return std::unexpected(error(LaunchError::Factory{built.error()}));
    root = std::move(*built);
  } else if (d.make_app) {
    root = d.make_app();
  }
  // Reached when neither factory exists or make_app returned null.
  if (!root) return std::unexpected(error(LaunchError::NoFactory{}));

  {
    // The block bounds the loop's life: it ends before the document is flushed and the window is
    // reset.
    FrameLoop loop(std::move(root), vesk::system_clock(), (*window)->waker());
    loop.set_registry(&app.action_registry());
    if (d.on_control_invocation) {
      loop.set_invocation_sink(
          [&d, &app](Widget& r, ControlInvocation inv) { d.on_control_invocation(app, r, std::move(inv)); });
    }
    loop.set_clipboard(&(*window)->clipboard());
    loop.set_document(document.get());
    loop.set_ui_scale(ui_scale);
    loop.set_viewport((*window)->logical_width(), (*window)->logical_height(), (*window)->scale_factor());
    AccessLayer access({options.title, (*window)->waker()});
    run_loop(**window, loop, d.test_hook, start_heap, access);
    // Called before shutdown, so a signal that comes during teardown no longer wakes the window.
    close_on_termination.closing();
    // In order: the root goes first (its threads end with it), then the document is flushed,
    // then the window system closes.
    loop.shutdown();
  }
  if (document) {
    document->flush();
    document.reset();
  }
  // Last step of the teardown order: the window goes only after the loop and the document are
  // gone.
  window->reset();
  return {};
}

std::expected<void, LaunchError> run(LaunchDescription description) {
  // Uses the process's own arguments and, through run_with's default, its environment.
  return run_with(std::move(description), process_args());
}

}  // namespace vesk_ui::launch
