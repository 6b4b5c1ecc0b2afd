#pragma once
// What a diagnostic mode runs against: the network origins (Invidious instances included), the
// environment, the yt-dlp program, the report streams, the clock and sleeper of its polling
// loops and its time limits. The entry point builds the real one; tests point it at loopback,
// capture the streams and shorten the waits.
//
// A mode returns an outcome; only the entry point prints "Error: …" and picks the status.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/backend/origins.h"
#include "src/modes/select.h"

namespace vesk {
class Clock;
class Sleeper;
}  // namespace vesk
namespace quarnet {
class CacheStorage;
}  // namespace quarnet

namespace orba {

using ModeEnv = std::function<std::optional<std::string>(std::string_view)>;

struct ModeLimits {
  std::chrono::milliseconds engine_probe{20'000};
  std::chrono::milliseconds poll_interval{15};
  // Image stores' waits: one image, every avatar, the stills' prewarm, the playlist still's
  // thumbnails, the watch still's creator avatar.
  std::chrono::milliseconds one_image{15'000};
  std::chrono::milliseconds all_avatars{30'000};
  std::chrono::milliseconds shots_prewarm{45'000};
  std::chrono::milliseconds playlist_thumbnails{30'000};
  std::chrono::milliseconds watch_avatar{20'000};
  // The watch still's player: until a status, then until thirty seconds in.
  std::chrono::seconds watch_status{25};
  std::chrono::seconds watch_seek{15};
  // The trending probe, all of its queries together.
  std::chrono::milliseconds trending_probe{60'000};
};

struct ModeContext {
  Origins origins = default_origins();
  ModeEnv env;                        // the process environment when empty
  std::string ytdlp_program = "yt-dlp";  // a bare name is looked up on PATH
  // The live catalogue client's cache; the usual file when empty.
  std::shared_ptr<quarnet::CacheStorage> live_cache;
  std::string demo_video_id{kDemoVideoId};
  std::ostream* out = nullptr;        // reports (standard output when null)
  std::ostream* err = nullptr;        // progress and failures (standard error when null)
  const vesk::Clock* clock = nullptr;      // the system clock when null
  const vesk::Sleeper* sleeper = nullptr;  // real sleeping when null
  ModeLimits limits;
  // Ends the process at once with the status (exits 2 and 3, which must not wait for the
  // mode's threads). The entry point's flushes and calls _Exit; absent in tests, where the
  // mode returns the status as its outcome.
  std::function<void(int status)> end_process;

  std::ostream& report() const;
  std::ostream& progress() const;
  std::optional<std::string> getenv(std::string_view name) const;
  const vesk::Clock& time() const;
  // Sleeps on the context's sleeper.
  void sleep(std::chrono::milliseconds d) const;
};

// A mode's result. Status 0 success; 1 an error, whose debug form the entry point prints after
// "Error: "; 2 found nothing or an essential request failed; 3 no decoded picture (both with
// their line already written).
struct ModeOutcome {
  int status = 0;
  std::string error;

  static ModeOutcome success() { return {}; }
  // An error made from a message: its debug form is the quoted message.
  static ModeOutcome message(std::string_view message);
  // An error whose debug form is given.
  static ModeOutcome failure(std::string debug_form) { return {1, std::move(debug_form)}; }
  bool operator==(const ModeOutcome&) const = default;
};

inline constexpr int kExitFoundNothing = 2;
inline constexpr int kExitNoPicture = 3;

// Exits 2 and 3: ends the process through the context when it can, else returns the status.
ModeOutcome end_now(const ModeContext& ctx, int status);

}  // namespace orba
