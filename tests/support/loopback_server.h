#pragma once
// The loopback HTTP/1.1 server every network test uses: 127.0.0.1 on an ephemeral port, one
// thread per connection, keep-alive. It records every request (raw bytes too) and answers
// from scripted replies per path: status, header fields in order (several Set-Cookie),
// body, a delay before answering, a stall (never answers), a trickled body, a connection cut
// in the middle of the body, an endless body, a body repeated to a length, redirects. A Range
// request on a 200 reply gets 206 with the slice unless the reply says to ignore it or is one
// of the bodies that stands for more than it holds (endless, repeated to a length). Stopping
// closes every connection and joins every thread promptly, also while a reply stalls or trickles.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vesk/net/http.h"

namespace orba_test {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // without the query
  vesk::http::Headers headers;  // in order, duplicates kept
  std::string body;
  std::string raw;  // the request exactly as received: request line, header block, body

  std::optional<std::string_view> header(std::string_view name) const {
    return vesk::http::find_header(headers, name);
  }
};

struct ScriptedReply {
  int status = 200;
  vesk::http::Headers headers;  // sent in order; Content-Length is added unless present
  std::string body;
  std::chrono::milliseconds delay{0};  // before the status line
  bool stall = false;                  // read the request, then never answer
  bool reset = false;                  // read the request, then reset the connection unanswered
  std::size_t trickle_bytes = 0;       // when set, the body goes out in pieces this size...
  std::chrono::milliseconds trickle_interval{0};  // ...with this pause before each
  std::optional<std::size_t> cut_after;  // close after this many body bytes
  bool ignore_range = false;
  bool close = false;  // "Connection: close" and close after the reply
  // The body sent again and again until the client hangs up, with no Content-Length (a body
  // that ends only with the connection, which never comes); trickled when `trickle_bytes` is set.
  bool endless = false;
  // The body sent again and again up to this many bytes in all, the last time cut short, with
  // that Content-Length: a large body of which the server holds only one piece (no Range).
  std::optional<std::size_t> repeated_to;

  static ScriptedReply text(std::string body, int status = 200);
  static ScriptedReply json(std::string body, int status = 200);
  static ScriptedReply redirect(int status, std::string location);
};

class LoopbackServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  LoopbackServer();  // throws std::runtime_error when it cannot listen
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  std::string origin() const;                  // "http://127.0.0.1:PORT"
  std::string url(std::string_view target) const;  // origin + target

  // A key holding "?" matches the whole target, else the path. Unrouted: 404, empty body.
  void route(std::string key, ScriptedReply reply);
  // One reply per request in turn; the last one repeats.
  void route_sequence(std::string key, std::vector<ScriptedReply> replies);
  void route_handler(std::string key, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  std::size_t count(std::string_view path) const;
  // Waits until `n` requests in all have arrived; false at the time-out.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;
  void clear_requests();

  // Closes the listener and every connection and joins the threads. Idempotent.
  void stop();

 private:
  struct Route {
    std::vector<ScriptedReply> replies;
    std::size_t next = 0;
    Handler handler;
  };
  void accept_loop();
  void serve(int fd);
  ScriptedReply reply_for(const RecordedRequest& request);

  int listen_fd_ = -1;
  int wake_read_ = -1;   // becomes readable (end of file) when the server stops
  int wake_write_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::map<std::string, Route, std::less<>> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
  bool stopped_ = false;
};

}  // namespace orba_test
