#pragma once
// The Invidious stream probe: when no direct stream is known, public Invidious instances are
// asked, one small ranged request per instance and format, for a progressive stream of the
// video; the first address that serves bytes is the stream. Every call builds its own HTTP
// client and reads the instance list afresh (the environment can change between calls).

#include <array>
#include <functional>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "src/model/origins.h"
#include "vesk/core/clock.h"

namespace orba {

// Instances tried before the built-in ones: a comma-separated list of origins.
inline constexpr std::string_view kInvidiousEnv = "VESK_ORBA_INVIDIOUS";
inline constexpr std::string_view kProbeUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
inline constexpr std::string_view kProbeRange = "bytes=0-2047";
// What is read of a reply at most. A server that ignores the range would otherwise stream the
// whole video into memory; the bytes read already show that it serves the stream.
inline constexpr std::size_t kProbeBodyLimit = 64 * 1024;
inline constexpr unsigned kProbeMaxRedirects = 5;

struct ProxyFormat {
  std::uint32_t itag;
  std::string_view quality;
  std::string_view mime_type;
};

// Tried in this order on each instance; both carry video and audio.
inline constexpr std::array<ProxyFormat, 2> kProxyFormats = {{
    {22, "720p", "video/mp4; codecs=\"avc1.64001F, mp4a.40.2\""},
    {18, "360p", "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""},
}};

struct ProxyStream {
  std::string video_id;
  std::string url;  // the probe address that answered; the player opens it
  std::string mime_type;
  std::string quality;
  std::uint32_t itag = 0;
  bool has_audio = true;

  bool operator==(const ProxyStream&) const = default;
  std::string debug() const;
};

// Reads one environment variable; absent when unset. The same type as vesk::persist::EnvReader,
// named here so that this header does not pull in the persistence layer.
using EnvReader = std::function<std::optional<std::string>(std::string_view)>;
EnvReader process_environment();

struct ProbeOptions {
  // The built-in instances are `origins.invidious`, tried after those of the environment.
  ServiceOrigins origins = default_service_origins();
  EnvReader env = process_environment();
  const vesk::Clock* clock = &vesk::system_clock();  // the overall deadline's clock
  std::chrono::milliseconds request_timeout{2'500};
  std::chrono::milliseconds deadline{6'000};  // no attempt starts after it
  std::stop_token stop{};
};

// The environment's instances (split at ",", trimmed, empty pieces dropped), then the
// built-in ones. An instance named in both is tried twice.
std::vector<std::string> proxy_instances(const EnvReader& env, const ServiceOrigins& origins);

// "{instance}/latest_version?id={id}&itag={itag}&local=true", trailing "/" of the instance
// removed and the id form-encoded (real ids are unchanged).
std::string invidious_stream_url(std::string_view instance, std::string_view video_id, std::uint32_t itag);

// What a probe that found no stream met: how many attempts were made, how many of them an
// instance answered (with any status), the last status that was not a success, and the kind of
// the first failure of an attempt that no instance answered, and whether that was a proxy's
// refusal.
struct ProbeMiss {
  std::size_t attempts = 0;
  std::size_t answered = 0;
  int last_refusal = 0;       // 0: every answer was a success with an empty body
  std::string unreached;      // empty: every attempt was answered
  bool proxy_refused = false;

  bool operator==(const ProbeMiss&) const = default;
  // Why no stream came of the probe, in a few words ("no Invidious instance could be reached
  // (could not connect)", "the Invidious instances refused it (HTTP 403 Forbidden)").
  std::string reason() const;
};
using ProbeResult = std::expected<ProxyStream, ProbeMiss>;

// The first instance and format that served bytes, or what the attempts met. Reports nothing
// itself.
ProbeResult probe_proxy_stream(std::string_view video_id, const ProbeOptions& options = {});

// A query value in application/x-www-form-urlencoded form: ASCII letters, digits and "*-._"
// kept, space as "+", every other byte as "%XX".
std::string form_encode(std::string_view value);

}  // namespace orba
