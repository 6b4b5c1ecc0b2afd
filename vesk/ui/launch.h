#pragma once
// The launcher: `vesk_ui::launch::run(description)` reads the process's arguments, picks the
// application's factory, opens the window (from the window module, vesk/ui/toolkit.h), sets up
// the action registry and the shared document, and runs the frame loop until the window closes.
//
// Arguments: the description's flags ("--narrow"), its value options as "--route v" or
// "--route=v" (an empty value is a value), and the launcher's own "--window-size WxH" and
// "--ui-scale S". When any declared flag or value option is given, the launch factory builds
// the application with the parsed arguments, on a document of its own when the description
// opens one; otherwise the application factory does (a window size alone only sizes the
// window).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/ui/app.h"
#include "vesk/ui/frame_loop.h"
#include "vesk/ui/window.h"
#include "vesk/core/shared_document.h"
#include "vesk/ui/widget.h"

namespace vesk_ui::launch {

inline constexpr std::string_view kWindowSizeOption = "--window-size";
inline constexpr std::string_view kUiScaleOption = "--ui-scale";
inline constexpr std::string_view kUiScaleEnv = "VESK_UI_SCALE";
inline constexpr std::uint32_t kDefaultWidth = 1280;
inline constexpr std::uint32_t kDefaultHeight = 800;
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr float kMinUiScale = 0.5f;
inline constexpr float kMaxUiScale = 4.0f;

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct LaunchError {
  struct MalformedWindowSize {
    std::string value;
  };
  struct MalformedUiScale {
    std::string value;
  };
  struct MissingValue {
    std::string option;
  };
  struct UnknownOption {
    std::string option;
  };
  struct UnexpectedValue {
    std::string flag;
  };
  struct UnexpectedArgument {
    std::string argument;
  };
  struct NoFactory {};
  struct Factory {
    std::string message;
  };
  struct Window {
    std::string message;
  };
  // No graphical session: DISPLAY and WAYLAND_DISPLAY both unset or empty (and no SDL video
  // driver chosen), or SDL's video system did not start. Found before anything is built.
  struct NoDisplay {
    std::string message;
  };
  std::variant<MalformedWindowSize, MalformedUiScale, MissingValue, UnknownOption, UnexpectedValue,
               UnexpectedArgument, NoFactory, Factory, Window, NoDisplay>
      kind;

  // `MissingValue { option: "--route" }`.
  std::string debug() const;
  // One sentence for people.
  std::string message() const;
};

class LaunchArgs {
 public:
  // Whether the declared flag was given.
  bool has(std::string_view flag) const;
  // The text of a declared value option; nothing when it was not given (an empty text when it
  // was given empty).
  std::optional<std::string> value(std::string_view option) const;
  std::optional<WindowSize> window_size() const noexcept { return size_; }
  std::optional<float> ui_scale() const noexcept { return ui_scale_; }
  // Whether any declared flag or value option was given: the launch factory's case.
  bool any_declared() const noexcept { return !flags_.empty() || !values_.empty(); }

 private:
  friend std::expected<LaunchArgs, LaunchError> parse_args(const std::vector<std::string>&,
                                                           const std::vector<std::string>&,
                                                           const std::vector<std::string>&);
  std::set<std::string, std::less<>> flags_;
  std::map<std::string, std::string, std::less<>> values_;
  std::optional<WindowSize> size_;
  std::optional<float> ui_scale_;
};

// Test-only: run a number of frames, then write the window's pixels to a PNG and close. Not a
// product option: nothing on the command line reaches it.
struct TestHook {
  std::uint32_t frames = 0;  // draw this many frames back to back, then close (0: no limit)
  std::filesystem::path png;  // where the pixels go after the last frame (empty: nowhere)
  std::optional<std::chrono::milliseconds> close_after;
  std::function<void(const LoopStats&)> on_frame;
  std::function<void(const LoopStats&)> on_exit;
};

struct LaunchDescription {
  std::string application_id;
  std::string title;  // the window's title; the application identifier when empty
  std::vector<std::string> flags;
  std::vector<std::string> value_options;
  std::function<std::unique_ptr<Widget>()> make_app;
  std::function<std::expected<std::unique_ptr<Widget>, std::string>(const LaunchArgs&)> make_launched_app;
  std::function<void(App&)> register_actions;
  std::function<WindowSize(const LaunchArgs&)> initial_window_size;
  // The smallest window the application's layouts fit whole; the window is never made smaller
  // (a smaller size asked for is raised to it). Zero on a side: no bound there.
  WindowSize minimum_window_size;
  DocumentOpener open_document;
  // Opens the document of a start by the launch factory (a demo state, a preset), so that what
  // is done there stays apart from the application's own document. Absent: `open_document`
  // serves both.
  DocumentOpener open_launched_document;
  // The launcher's switches.
  bool fullscreen = false;
  bool resizable = true;
  bool high_dpi = true;
  // Optional hooks.
  // Takes the control invocations the root hands over instead of the platform's routing (a
  // test seam; absent, the frame loop routes them).
  std::function<void(App&, Widget& root, ControlInvocation)> on_control_invocation;
  std::optional<TestHook> test_hook;
};

// Parses the arguments (the program name first) against the declared flags and value options.
std::expected<LaunchArgs, LaunchError> parse_args(const std::vector<std::string>& args,
                                                  const std::vector<std::string>& flags,
                                                  const std::vector<std::string>& value_options);

// The process's own arguments (from /proc/self/cmdline).
std::vector<std::string> process_args();

// Whether the launch factory builds the application for these arguments: any declared flag or
// value option was given, or there is no application factory.
bool uses_launch_factory(const LaunchDescription& description, const LaunchArgs& args);
// The shared document the launcher opens for these arguments: the launch factory's own when
// that factory builds the application and the description has an opener for it, else the
// application's. Nothing when the description has no opener.
std::optional<std::expected<std::unique_ptr<SharedDocument>, std::string>> open_document_for(
    const LaunchDescription& description, const LaunchArgs& args);

std::expected<void, LaunchError> run(LaunchDescription description);
// With given arguments and environment (tests, and callers that parsed the command line).
std::expected<void, LaunchError> run_with(LaunchDescription description, const std::vector<std::string>& args,
                                          const EnvReader& env = process_env());

}  // namespace vesk_ui::launch
