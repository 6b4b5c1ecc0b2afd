/*
 * Probes Invidious instances for a progressive stream of a video. `probe_proxy_stream` lists the
 * instances with `proxy_instances` (those from the environment first, then the built-in ones),
 * builds each address with `invidious_stream_url` and `form_encode`, and sends one ranged,
 * size-limited request per instance and format until one answers with a success and a non-empty
 * body. Each failed attempt is tallied in a `ProbeMiss`, whose `reason` turns the counts into a
 * short message. The deadline and the stop token are checked before each attempt.
 */
#include "src/backend/proxy.h"

#include <utility>

#include "lib/text/debug.h"
#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "vesk/net/http.h"
#include "vesk/persist/persist.h"

namespace orba {

std::string ProxyStream::debug() const {
  return text::DebugStruct("ProxyStream")
      .field("video_id", video_id)
      .field("url", url)
      .field("mime_type", mime_type)
      .field("quality", quality)
      .field("itag", itag)
      .field("has_audio", has_audio)
      .finish();
}

EnvReader process_environment() { return vesk::persist::process_env(); }

std::string form_encode(std::string_view value) {
  // Uppercase hex digits, indexed by one four-bit half of a byte.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (kept) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high half, then the low one: "/" (0x2F) becomes "%2F"; each byte of a multi-byte UTF-8
      // character is encoded on its own, so "é" becomes "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::vector<std::string> proxy_instances(const EnvReader& env, const ServiceOrigins& origins) {
  std::vector<std::string> out;
  if (auto value = env(kInvidiousEnv)) {
    // Invalid UTF-8 in the variable is replaced rather than rejected, so a bad value still yields
    // its readable pieces.
    const std::string decoded = text::from_utf8_lossy(*value);
    std::string_view rest = decoded;
    for (;;) {
      const std::size_t comma = rest.find(',');
      // Each piece runs up to the next comma and is trimmed: " a, ,b" gives "a" and "b".
      const std::string_view piece = text::trim(rest.substr(0, comma));
      if (!piece.empty()) out.emplace_back(piece);
      // The last piece has no comma after it.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  out.insert(out.end(), origins.invidious.begin(), origins.invidious.end());
  return out;
}

std::string invidious_stream_url(std::string_view instance, std::string_view video_id, std::uint32_t itag) {
  while (instance.ends_with('/')) instance.remove_suffix(1);
  return std::string(instance) + "/latest_version?id=" + form_encode(video_id) + "&itag=" + std::to_string(itag) +
         "&local=true";
}

std::string ProbeMiss::reason() const {
  // No attempt happens when there are no instances, or when the deadline passed or the stop was
  // set before the first one.
  if (attempts == 0) return "no Invidious instance was tried";
  if (answered == 0) {
    std::string out = "no Invidious instance could be reached";
    if (!unreached.empty()) out += " (" + unreached + ")";
    return out;
  }
  // Reached only once some instance answered; when every answer was a success with an empty body,
  // the final message is given instead.
  if (last_refusal != 0) {
    return "the Invidious instances refused it (HTTP " + std::to_string(last_refusal) + " " +
           std::string(vesk::http::status_text(last_refusal)) + ")";
  }
  return "no Invidious instance served any of it";
}

ProbeResult probe_proxy_stream(std::string_view video_id, const ProbeOptions& options) {
  vesk::http::ClientOptions client_options;
  client_options.user_agent = std::string(kProbeUserAgent);
  // One timeout bounds both the connection and the whole request.
  client_options.total_timeout = options.request_timeout;
  client_options.connect_timeout = options.request_timeout;
  const vesk::http::Client client(std::move(client_options));
  // The deadline is fixed once from the given clock; since it is checked only before an attempt, a
  // probe can run up to one request timeout past it (6 s plus 2.5 s with the defaults).
  const auto deadline = options.clock->now() + options.deadline;

  ProbeMiss miss;
  for (const std::string& instance : proxy_instances(options.env, options.origins)) {
    for (const ProxyFormat& format : kProxyFormats) {
      if (options.clock->now() >= deadline || options.stop.stop_requested()) return std::unexpected(std::move(miss));
      vesk::http::Request request;
      request.url = invidious_stream_url(instance, video_id, format.itag);
      request.headers.push_back({"Range", std::string(kProbeRange)});
      request.max_redirects = kProbeMaxRedirects;
      request.body_limit = kProbeBodyLimit;
      request.limit_mode = vesk::http::BodyLimitMode::Truncate;
      // The stop also ends a transfer in progress, not just the loop.
      request.stop = options.stop;
      auto reply = client.send(request);
      ++miss.attempts;
      if (!reply) {
        // The kind alone ("could not connect"): the library's text names the address.
        if (miss.unreached.empty()) {
          miss.unreached = std::string(vesk::http::kind_name(reply.error().kind));
          miss.proxy_refused = reply.error().kind == vesk::http::ErrorKind::ProxyRefused;
        }
        continue;
      }
      ++miss.answered;
      // A later refusal overwrites an earlier one, so the reason names the last status.
      if (!reply->ok()) miss.last_refusal = reply->status;
      // A success with an empty body counts as a miss but leaves `last_refusal` unchanged.
      if (!reply->ok() || reply->body.empty()) continue;
      // `has_audio` is true because both formats tried carry audio; the request's address is moved
      // out as the stream's address.
      return ProxyStream{std::string(video_id), std::move(request.url), std::string(format.mime_type),
                         std::string(format.quality), format.itag, true};
    }
  }
  return std::unexpected(std::move(miss));
}

}  // namespace orba
