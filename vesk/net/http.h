#pragma once
// Blocking HTTP on libcurl. One transfer per `send`, on the calling thread. libcurl lives in the
// module orba-curl.so, opened by the first request sent; without it every request fails with
// ErrorKind::Other, saying so.
//
// - http and https only, at every hop. Redirects are followed only when a request asks for
//   them (`max_redirects` > 0); otherwise a 3xx reply comes back like any other. Leaving the
//   origin on a redirect drops the request's Authorization and Cookie fields.
// - Header fields go out in the order given, duplicates kept. The reply keeps its fields in
//   order too, so every Set-Cookie is there.
// - The body is capped: by default a larger body fails the request (a Content-Length above
//   the cap is refused before anything of the body is read); `BodyLimitMode::Truncate` keeps
//   the first bytes and marks the reply truncated instead. It arrives in pages mapped for it
//   alone (vesk/net/body_pages.h) and is copied into the reply's string, or, when the request
//   asks, handed over in those pages as they are.
// - A stop token ends a transfer promptly (it wakes the transfer's wait, so within a few
//   milliseconds) with `ErrorKind::Stopped`.
// - Time-outs, failed name lookups, refused connections, TLS failures and connections cut in
//   the middle of a reply are told apart, since callers retry some and not others. Through a
//   proxy that the environment names (libcurl takes it from there), the proxy's refusal (it
//   refused or closed the connection, or answered CONNECT with an error status) is told as
//   such, not as the network's or the site's.
//
// `global_init` reads the environment's test guard once; constructing a `Client` does it too.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/net/body_pages.h"

namespace vesk::http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// Field names compare without regard to ASCII case.
bool same_field_name(std::string_view a, std::string_view b) noexcept;
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);
std::vector<std::string_view> header_values(const Headers& headers, std::string_view name);
// Wipes every value (logins travel as Authorization and Cookie) and leaves the names.
void wipe_values(Headers& headers) noexcept;

// One line of a reply's header block as the transfer hands it over, its line end kept or not.
enum class HeaderLine {
  Status,  // "HTTP/...": a reply begins (again after "100 Continue"), the fields so far are dropped
  Field,   // a field; a line starting with white space continues the last one; one without ':' is skipped
  End,     // the empty line that ends the block
};
// Adds the line's field to `headers`. Names and values lose the white space round them.
HeaderLine read_header_line(Headers& headers, std::string_view line);
// A Content-Length value, white space round it allowed: its number (SIZE_MAX when larger), or
// nothing when it is anything but digits.
std::optional<std::size_t> content_length(std::string_view value);

// The reason phrase of a status ("Service Unavailable"); "Unknown Status" when unknown.
std::string_view status_text(int status) noexcept;

enum class Method { Get, Head, Post };

enum class BodyLimitMode {
  Fail,      // a body over the limit fails the request with ErrorKind::BodyTooLarge
  Truncate,  // the first `body_limit` bytes are kept and the reply is marked truncated
};

inline constexpr std::size_t kDefaultBodyLimit = std::size_t{16} << 20;

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  std::string body;  // sent with Post
  unsigned max_redirects = 0;
  std::size_t body_limit = kDefaultBodyLimit;
  BodyLimitMode limit_mode = BodyLimitMode::Fail;
  // The body is handed over in the pages it arrived in (`Response::pages`, `body` left empty):
  // a large one then never exists twice, and its memory goes back to the system when dropped.
  bool keep_pages = false;
  // The client's values when unset. The total covers every redirect hop.
  std::optional<std::chrono::milliseconds> total_timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::stop_token stop;
};

struct Response {
  int status = 0;
  Headers headers;  // of the last hop, in the order received
  std::string body;
  BodyPages pages;  // the body instead, when the request kept it in its pages
  bool truncated = false;
  std::string url;  // the address that answered, after redirects

  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
  bool ok() const noexcept { return status >= 200 && status <= 299; }
};

enum class ErrorKind {
  BadUrl,            // not an http/https address, or one that does not parse (also on redirect)
  Dns,               // the host name did not resolve
  Connect,           // the connection was refused or could not be made
  Timeout,           // the connect or total time-out ran out
  Tls,               // TLS handshake or certificate failure
  ConnectionCut,     // the connection failed in the middle of the exchange
  BodyTooLarge,      // the reply is larger than the request's body limit
  TooManyRedirects,  // more redirects than the request allows
  Stopped,           // the request's stop token was set
  ProxyRefused,      // the proxy refused or closed the connection, or answered CONNECT with an error
  Other,
};

std::string_view kind_name(ErrorKind kind) noexcept;

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;
  bool operator==(const Error&) const = default;
};

struct ClientOptions {
  // Sent when a request has no User-Agent field of its own; empty sends none.
  std::string user_agent;
  std::chrono::milliseconds total_timeout{20000};
  std::chrono::milliseconds connect_timeout{10000};
};

// Cheap to copy; copies share one connection cache. Safe to use from several threads.
class Client {
 public:
  explicit Client(ClientOptions options = {});
  std::expected<Response, Error> send(const Request& request) const;
  const ClientOptions& options() const noexcept { return options_; }

 private:
  struct Shared;
  ClientOptions options_;
  std::shared_ptr<Shared> shared_;
};

// Reads one environment variable; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// Whether libcurl sends a request for `scheme` and `host` through a proxy the environment
// names: "http_proxy" for http (never "HTTP_PROXY"), "https_proxy" or else "HTTPS_PROXY" for
// https, else "all_proxy" or "ALL_PROXY", an empty value counting as unset; unless "no_proxy"
// (else "NO_PROXY") is "*" or holds the host: the name itself or a domain it lies in ("example.com"
// or ".example.com"), its IP address, or a network holding it ("10.0.0.0/8"), entries separated
// by commas or blanks.
bool environment_proxy_applies(std::string_view scheme, std::string_view host, const EnvLookup& env);

// The process-wide set-up (the test guard from the environment); idempotent. libcurl's own
// runs when its module is opened.
void global_init();

// Test guard: while on, every host outside 127.0.0.0/8 (and ::1) is refused before any
// lookup or packet. Starts on when the environment sets ORBA_TEST_LOOPBACK_ONLY=1.
void set_loopback_only(bool on) noexcept;
bool loopback_only() noexcept;

}  // namespace vesk::http
