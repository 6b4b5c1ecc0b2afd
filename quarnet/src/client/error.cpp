/*
 * Converts HTTP-client and decode failures into `Error`, renders each kind as the text backends
 * show, and makes the retry decisions. `should_retry` chooses which failures to repeat,
 * `retry_delay` computes the wait, and `retry_line` builds the warning logged before it.
 */
#include "quarnet/src/client/error.h"

#include <algorithm>

#include "quarnet/src/client/response/decode_fault.h"

namespace quarnet {
namespace {

// Adds ": detail" only when the detail is non-empty, so a bare kind prints just its head, e.g.
// "bad request".
std::string with_detail(std::string head, const std::string& detail) {
  if (!detail.empty()) head += ": " + detail;
  return head;
}

// Accepts 429 and the whole 5xx range. For example, 503 is retried while 400 and 404 are not.
bool retryable_status(int status) { return status == 429 || (status >= 500 && status <= 599); }

}  // namespace

// A client time-out becomes the plain Timeout kind and loses the client's message. Any other
// failure keeps the client's kind in `transport`, which `should_retry` inspects later.
Error Error::from(const vesk::http::Error& e) {
  if (e.kind == vesk::http::ErrorKind::Timeout) return timeout();
  Error out = make(ErrorKind::Transport, e.message);
  out.transport = e.kind;
  return out;
}

Error Error::from(const response::DecodeError& e) { return extraction(e.message); }

std::string Error::display() const {
  switch (kind) {
    case ErrorKind::Transport: return with_detail("HTTP request failed", message);
    case ErrorKind::Timeout: return "timeout";
    // For example, status 503 with the message "Service Unavailable" displays as "HTTP status 503:
    // Service Unavailable".
    case ErrorKind::HttpStatus: return with_detail("HTTP status " + std::to_string(status), message);
    case ErrorKind::BadRequest: return with_detail("bad request", message);
    case ErrorKind::Auth: return with_detail("authentication failed", message);
    case ErrorKind::NotFound: return with_detail("not found (" + id + ")", message);
    case ErrorKind::Extraction: return with_detail("could not extract data", message);
    case ErrorKind::Mapping: return with_detail("could not map the reply", message);
    case ErrorKind::VisitorData: return message;
    case ErrorKind::MissingLogin: return "login required, but no login is stored";
    case ErrorKind::Other: return message;
  }
  return message;
}

bool should_retry(const Error& e) noexcept {
  switch (e.kind) {
    case ErrorKind::Timeout: return true;
    case ErrorKind::HttpStatus: return retryable_status(e.status);
    // A visitor-data failure is retried only when a retryable status caused it. With `status` left
    // at 0 it is never repeated.
    case ErrorKind::VisitorData: return retryable_status(e.status);
    case ErrorKind::Transport:
      // Only cut connections and client time-outs are repeated; every other transport kind fails
      // at once.
      return e.transport == vesk::http::ErrorKind::ConnectionCut || e.transport == vesk::http::ErrorKind::Timeout;
    default: return false;
  }
}

// Multiplies `base_ms` by `factor` once per attempt and stops early when the delay reaches
// `max_ms`. Before each multiply it checks whether the product would pass the cap, and returns the
// cap instead. Example with base 500, factor 2 and max 8000: attempt 3 gives 4000, and attempt 10
// stops at 8000.
std::uint64_t retry_delay(std::uint32_t attempt, std::uint64_t base_ms, std::uint64_t max_ms, std::uint64_t factor) noexcept {
  std::uint64_t delay = base_ms;
  for (std::uint32_t i = 0; i < attempt && delay < max_ms; ++i) {
    if (factor != 0 && delay > max_ms / factor) return max_ms;
    delay *= factor;
  }
  return std::min(delay, max_ms);
}

std::string retry_line(std::uint32_t attempt, const Error& e, std::uint64_t wait_ms) {
  // The attempt is widened to 64 bits before adding one, so the printed count is one-based, as in
  // "Retry attempt #1" for attempt 0, and cannot wrap.
  return "Retry attempt #" + std::to_string(std::uint64_t{attempt} + 1) + ". Error: " + e.display() + ". Waiting " +
         std::to_string(wait_ms) + " ms";
}

}  // namespace quarnet
