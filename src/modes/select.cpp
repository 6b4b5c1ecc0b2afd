/*
 * Turns an argument list into one Mode by trying each diagnostic switch in a fixed order and
 * returning on the first that matches. The helpers recognise a switch either as its exact name or
 * as "name=value", read its value, and fall back to the defaults from select.h. live_shots and
 * bench_scroll have their own readers because one takes a folder plus an optional query and the
 * other a count. debug renders a Mode for test output.
 */
#include "src/modes/select.h"

#include <charconv>

#include "lib/text/debug.h"

namespace orba {
namespace {

// The byte after the name must be "=", so for name "--probe" the argument "--probe=x" matches but
// "--probe-engine" does not, because its byte at index 7 is "-".
bool matches(std::string_view arg, std::string_view name) {
  return arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

// Only an exact equal counts, so "--watch=1" does not set the flag.
bool present(std::span<const std::string> args, std::string_view name) {
  for (const auto& a : args) {
    if (a == name) return true;
  }
  return false;
}

// An unsigned decimal 64-bit number, with an optional leading "+"; nothing else.
std::optional<std::uint64_t> read_count(std::string_view s) {
  // Only one "+" is dropped. The next byte must then be a digit, so "", "++5" and "-5" yield
  // nothing, and from_chars must consume every byte, so "12x" yields nothing. A value above 2^64-1
  // gives result_out_of_range and also yields nothing, while "+90" gives 90.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The folder comes from the next argument or from the text after "=". The query is the argument
// after the folder unless it begins with "--". For example, ["orba","--live-shots","out","cats"]
// gives folder "out" and query "cats".
std::optional<mode::LiveShots> live_shots(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!matches(a, "--live-shots")) continue;
    // The first such argument decides; the exact form without a folder after it is ignored.
    std::size_t folder_at = i;
    mode::LiveShots shots;
    if (a == "--live-shots") {
      if (i + 1 >= args.size()) return std::nullopt;
      folder_at = i + 1;
      // In the exact form the next argument is taken as the folder even when it begins with "--".
      shots.folder = args[folder_at];
    } else {
      shots.folder = a.substr(std::string_view("--live-shots=").size());
    }
    const std::size_t q = folder_at + 1;
    // With ["orba","--live-shots=out","--watch"], the argument after the folder begins with "--",
    // so the query is kProbeSearchQuery.
    shots.query = q < args.size() && !args[q].starts_with("--") ? args[q] : std::string(kProbeSearchQuery);
    return shots;
  }
  return std::nullopt;
}

std::optional<mode::BenchScroll> bench_scroll(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!matches(a, "--bench-scroll")) continue;
    std::optional<std::uint64_t> count;
    if (a == "--bench-scroll") {
      // When the next argument is missing or not a number, as in "--watch", count stays empty and
      // value_or below gives 90. "--bench-scroll=abc" also gives 90.
      if (i + 1 < args.size()) count = read_count(args[i + 1]);
    } else {
      count = read_count(std::string_view(a).substr(std::string_view("--bench-scroll=").size()));
    }
    // "--watch" and "--loaded" are searched over the whole list, so their position relative to
    // "--bench-scroll" does not matter.
    return mode::BenchScroll{count.value_or(kDefaultBenchFrames), present(args, "--watch"), present(args, "--loaded")};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> arg_value_or(std::span<const std::string> args, std::string_view name,
                                        std::string_view fallback) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == name) {
      if (i + 1 >= args.size() || args[i + 1].starts_with("--")) return std::string(fallback);
      return args[i + 1];
    }
    if (matches(a, name)) {
      // The substring skips the name and its "=", so "--probe=" gives "" and therefore the
      // fallback.
      std::string value = a.substr(name.size() + 1);
      return value.empty() ? std::string(fallback) : value;
    }
  }
  return std::nullopt;
}

// Order decides when several switches are present: with both "--probe" and "--bench-scroll" the
// result is ProbeLive. The engine aliases are tried in list order, not argument order, so
// "--probe-gst a --probe-play b" gives ProbeEngine "b". "--probe-trending" must appear exactly;
// "--probe-trending=x" matches none of the switches.
Mode select_mode(std::span<const std::string> args, std::string_view demo_video_id) {
  if (present(args, "--probe-trending")) return mode::ProbeTrending{};
  for (std::string_view engine_switch : {"--probe-engine", "--probe-play", "--probe-stream", "--probe-gst"}) {
    if (auto id = arg_value_or(args, engine_switch, demo_video_id)) return mode::ProbeEngine{std::move(*id)};
  }
  if (auto shots = live_shots(args)) return std::move(*shots);
  if (auto q = arg_value_or(args, "--probe-ytdlp", kDemoSearchQuery)) return mode::ProbeYtdlp{std::move(*q)};
  if (auto q = arg_value_or(args, "--probe-avatars", kDemoSearchQuery)) return mode::ProbeAvatars{std::move(*q)};
  if (auto q = arg_value_or(args, "--probe", kProbeSearchQuery)) return mode::ProbeLive{std::move(*q)};
  if (auto bench = bench_scroll(args)) return *bench;
  return mode::Launch{};
}

// The final else branch covers Launch and any alternative not listed before it.
std::string debug(const Mode& m) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, mode::ProbeTrending>) {
          return "ProbeTrending";
        } else if constexpr (std::is_same_v<V, mode::ProbeEngine>) {
          return text::DebugStruct("ProbeEngine").field("video_id", v.video_id).finish();
        } else if constexpr (std::is_same_v<V, mode::LiveShots>) {
          return text::DebugStruct("LiveShots").field("folder", v.folder).field("query", v.query).finish();
        } else if constexpr (std::is_same_v<V, mode::ProbeYtdlp>) {
          return text::DebugStruct("ProbeYtdlp").field("query", v.query).finish();
        } else if constexpr (std::is_same_v<V, mode::ProbeAvatars>) {
          return text::DebugStruct("ProbeAvatars").field("query", v.query).finish();
        } else if constexpr (std::is_same_v<V, mode::ProbeLive>) {
          return text::DebugStruct("ProbeLive").field("query", v.query).finish();
        } else if constexpr (std::is_same_v<V, mode::BenchScroll>) {
          return text::DebugStruct("BenchScroll")
              .field("frames", v.frames)
              .field("watch", v.watch)
              .field("loaded", v.loaded)
              .finish();
        } else {
          return "Launch";
        }
      },
      m);
}

}  // namespace orba
