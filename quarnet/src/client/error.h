#pragma once
// The catalogue client's error: a kind and what the kind needs. `display` gives the text that
// reaches the backends' messages; `should_retry` and `retry_delay` drive the request loops.

#include <cstdint>
#include <string>
#include <utility>

#include "vesk/net/http.h"

namespace quarnet {

namespace response {
struct DecodeError;
}

enum class ErrorKind {
  Transport,     // the HTTP client failed (other than a time-out)
  Timeout,       // "timeout"
  HttpStatus,    // a status the caller cannot use, with the status text or the site's message
  BadRequest,    // 400, with the site's message
  Auth,          // 401, or an OAuth error text
  NotFound,      // 404, naming the id
  Extraction,    // the reply did not decode
  Mapping,       // the decoded reply did not map (or had warnings under the strict flag)
  VisitorData,   // no visitor data from the site; `status` set when a status caused it
  MissingLogin,  // login was asked for but none is stored
  Other,
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;
  int status = 0;
  std::string id;
  vesk::http::ErrorKind transport = vesk::http::ErrorKind::Other;

  std::string display() const;
  bool operator==(const Error&) const = default;

  // The conversions: a time-out of the HTTP client becomes "timeout".
  static Error from(const vesk::http::Error& e);
  static Error from(const response::DecodeError& e);

  static Error make(ErrorKind kind, std::string message, int status = 0, std::string id = {}) {
    Error e;
    e.kind = kind;
    e.message = std::move(message);
    e.status = status;
    e.id = std::move(id);
    return e;
  }
  static Error timeout() { return make(ErrorKind::Timeout, "timeout"); }
  static Error http_status(int status, std::string message) {
    return make(ErrorKind::HttpStatus, std::move(message), status);
  }
  static Error bad_request(std::string message) { return make(ErrorKind::BadRequest, std::move(message)); }
  static Error auth(std::string message) { return make(ErrorKind::Auth, std::move(message)); }
  static Error not_found(std::string id, std::string message) {
    return make(ErrorKind::NotFound, std::move(message), 404, std::move(id));
  }
  static Error extraction(std::string message) { return make(ErrorKind::Extraction, std::move(message)); }
  static Error mapping(std::string message) { return make(ErrorKind::Mapping, std::move(message)); }
  static Error visitor_data(std::string message, int status = 0) {
    return make(ErrorKind::VisitorData, std::move(message), status);
  }
  static Error missing_login() { return make(ErrorKind::MissingLogin, {}); }
  static Error other(std::string message) { return make(ErrorKind::Other, std::move(message)); }
};

// Whether a request that failed this way is worth repeating: time-outs, 429, 5xx and
// connections cut mid-reply are; everything else is not.
bool should_retry(const Error& e) noexcept;

// min(base × factor^attempt, max) milliseconds, no jitter; saturates instead of overflowing.
std::uint64_t retry_delay(std::uint32_t attempt, std::uint64_t base_ms, std::uint64_t max_ms, std::uint64_t factor) noexcept;

// The WARN line of both request loops before a retry; `attempt` counts from 0.
std::string retry_line(std::uint32_t attempt, const Error& e, std::uint64_t wait_ms);

}  // namespace quarnet
