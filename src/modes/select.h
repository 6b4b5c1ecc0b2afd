#pragma once
// Which of the entry point's modes the command line asks for. The diagnostic switches are
// looked for in a fixed order across the whole argument list (program name included); the
// first one present decides. Without one, the program hands its launch description to the
// platform's launcher, which reads the interface flags itself.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace orba {

// The demo search of the yt-dlp and avatar probes.
inline constexpr std::string_view kDemoSearchQuery = "open movie short";
// The query of the live-backend probe and of the live stills.
inline constexpr std::string_view kProbeSearchQuery = "rust programming";
// A public open-movie video on the video site: the engine probe's and the watch still's
// default. A setting (ModeContext::demo_video_id); this is its default value.
inline constexpr std::string_view kDemoVideoId = "aqz-KE-bpKQ";
inline constexpr std::uint64_t kDefaultBenchFrames = 90;

// The value of a diagnostic switch: the first argument that equals `name` or begins with
// `name` followed by "=" decides. `name` alone takes the next argument, or `fallback` when
// there is none or it begins with "--"; `name=text` takes the text, or `fallback` when it is
// empty. Nothing when no argument matches.
std::optional<std::string> arg_value_or(std::span<const std::string> args, std::string_view name,
                                        std::string_view fallback);

namespace mode {
struct ProbeTrending {
  bool operator==(const ProbeTrending&) const = default;
};
// "--probe-engine" and its aliases "--probe-play", "--probe-stream", "--probe-gst".
struct ProbeEngine {
  std::string video_id;
  bool operator==(const ProbeEngine&) const = default;
};
struct LiveShots {
  std::string folder;
  std::string query;
  bool operator==(const LiveShots&) const = default;
};
struct ProbeYtdlp {
  std::string query;
  bool operator==(const ProbeYtdlp&) const = default;
};
struct ProbeAvatars {
  std::string query;
  bool operator==(const ProbeAvatars&) const = default;
};
// "--probe": the live catalogue backend.
struct ProbeLive {
  std::string query;
  bool operator==(const ProbeLive&) const = default;
};
struct BenchScroll {
  std::uint64_t frames = kDefaultBenchFrames;
  bool watch = false;   // "--watch" anywhere
  bool loaded = false;  // "--loaded" anywhere
  bool operator==(const BenchScroll&) const = default;
};
// No diagnostic switch: the window.
struct Launch {
  bool operator==(const Launch&) const = default;
};
}  // namespace mode

using Mode = std::variant<mode::ProbeTrending, mode::ProbeEngine, mode::LiveShots, mode::ProbeYtdlp,
                          mode::ProbeAvatars, mode::ProbeLive, mode::BenchScroll, mode::Launch>;

// `ProbeEngine { video_id: "abc" }`, for test output.
std::string debug(const Mode& mode);

// The mode of an argument list (program name first). Pure.
Mode select_mode(std::span<const std::string> args, std::string_view demo_video_id = kDemoVideoId);

}  // namespace orba
