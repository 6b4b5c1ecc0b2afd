#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace orba_test {
namespace {

// Past these limits a connection is dropped without a reply: 1 MiB of headers, 64 MiB of body.
constexpr std::size_t kMaxHeaderBlock = 1 << 20;
constexpr std::size_t kMaxRequestBody = std::size_t{64} << 20;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive ASCII comparison, used for header names and the Connection value.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// One connection's socket, with every wait also watching the server's stop pipe.
class Conn {
 public:
  Conn(int fd, int wake) : fd_(fd), wake_(wake) {}
  ~Conn() { ::close(fd_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Waits for `events` on the socket; false when the server stops or the time runs out.
  bool wait(short events, int timeout_ms = -1) {
    // The second entry is the read end of the stop pipe; once its write end is closed it reports
    // ready, so every wait ends.
    pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      // A timeout or a poll error counts as failure. So does any event on the pipe, even when the
      // socket is ready too.
      if (n <= 0) return false;
      if (fds[1].revents) return false;
      return true;
    }
  }
  // Makes the close that follows a reset (RST) rather than an orderly end of the stream.
  void reset() {
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  // Sleeps unless the server stops first; false when it did.
  bool pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) return true;
    pollfd fd{wake_, POLLIN, 0};
    // True only when the whole time passed with nothing on the pipe.
    return ::poll(&fd, 1, static_cast<int>(d.count())) == 0;
  }
  // Reads more bytes into `buffer`; false at end of stream, error or stop.
  bool read_more(std::string& buffer) {
    char chunk[16384];
    for (;;) {
      if (!wait(POLLIN)) return false;
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      // The socket is nonblocking, so a read can still find nothing after poll; in that case it
      // waits again.
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      if (!wait(POLLOUT)) return false;
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  int wake_;
};

// Parses the header block (without the final blank line) into the record.
bool parse_head(std::string_view head, RecordedRequest& r) {
  // Example: "GET /a?b=1 HTTP/1.1" splits at its first and last space into method GET, target
  // "/a?b=1" and path "/a". A request line with a single space fails, and serve then drops the
  // connection.
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto sp1 = request_line.find(' ');
  const auto sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  r.method = std::string(request_line.substr(0, sp1));
  r.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  r.path = r.target.substr(0, r.target.find('?'));
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = line.find(':');
    // Lines without a colon are skipped. Names and values are trimmed and kept in order,
    // duplicates included.
    if (colon == std::string_view::npos) continue;
    r.headers.push_back({std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return true;
}

std::optional<std::size_t> parse_size(std::string_view v) {
  v = trim(v);
  // At most 18 digits keeps the value below 10^18, so it cannot overflow a 64-bit size_t.
  if (v.empty() || v.size() > 18) return std::nullopt;
  std::size_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// An unsatisfiable slice leads to a 416; a nullopt from parse_range means the Range header is
// ignored.
struct Slice {
  bool satisfiable = false;
  std::size_t first = 0;
  std::size_t last = 0;
};

// "bytes=a-b", "bytes=a-", "bytes=-n" against a body of `size` bytes; one range only.
std::optional<Slice> parse_range(std::string_view v, std::size_t size) {
  v = trim(v);
  if (!v.starts_with("bytes=") || v.find(',') != std::string_view::npos) return std::nullopt;
  v.remove_prefix(6);
  const auto dash = v.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto a = v.substr(0, dash);
  const auto b = v.substr(dash + 1);
  Slice s;
  // Suffix form. Example: size 10 with "bytes=-3" gives 7 to 9; "bytes=-0" or an empty body gives
  // an unsatisfiable slice.
  if (a.empty()) {
    auto n = parse_size(b);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) return s;
    s.first = size - std::min(*n, size);
    s.last = size - 1;
  } else {
    auto first = parse_size(a);
    if (!first) return std::nullopt;
    // An open end runs to the last byte, and an end past the body is clipped. Example: size 10
    // with "bytes=5-20" gives 5 to 9, "bytes=12-" is unsatisfiable, and "bytes=5-2" is rejected.
    auto last = b.empty() ? std::optional<std::size_t>(size ? size - 1 : 0) : parse_size(b);
    if (!last || *last < *first) return std::nullopt;
    if (*first >= size) return s;
    s.first = *first;
    s.last = std::min(*last, size - 1);
  }
  s.satisfiable = true;
  return s;
}

ScriptedReply not_found() {
  ScriptedReply r;
  r.status = 404;
  return r;
}

// The body at once, or trickled; false when the client or the server went.
bool send_body(Conn& conn, std::string_view out, const ScriptedReply& reply) {
  // Example: 10 bytes with trickle_bytes 4 go out as 4, 4 and 2, each after a pause of
  // trickle_interval.
  if (reply.trickle_bytes == 0) return conn.send_all(out);
  while (!out.empty()) {
    if (!conn.pause(reply.trickle_interval)) return false;
    const std::size_t n = std::min(reply.trickle_bytes, out.size());
    if (!conn.send_all(out.substr(0, n))) return false;
    out.remove_prefix(n);
  }
  return true;
}

}  // namespace

namespace {
// Sets only the type; serve adds Content-Length when it writes the reply.
ScriptedReply typed(std::string body, int status, const char* type) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Content-Type", type}};
  r.body = std::move(body);
  return r;
}
}  // namespace

ScriptedReply ScriptedReply::text(std::string body, int status) {
  return typed(std::move(body), status, "text/plain; charset=utf-8");
}

ScriptedReply ScriptedReply::json(std::string body, int status) {
  return typed(std::move(body), status, "application/json; charset=utf-8");
}

ScriptedReply ScriptedReply::redirect(int status, std::string location) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

LoopbackServer::LoopbackServer() {
  int pipe_fds[2];
  // The write end is only ever closed, in stop; the read end is what every poll watches to learn
  // that the server stopped.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("loopback server: pipe failed");
  wake_read_ = pipe_fds[0];
  wake_write_ = pipe_fds[1];
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("loopback server: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back for port_.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, once port_ and all descriptors are set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() { stop(); }

std::string LoopbackServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackServer::url(std::string_view target) const { return origin() + std::string(target); }

void LoopbackServer::route(std::string key, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  // Replaces any earlier route with the same key and restarts its sequence at the first reply.
  routes_[std::move(key)] = Route{{std::move(reply)}, 0, nullptr};
}

void LoopbackServer::route_sequence(std::string key, std::vector<ScriptedReply> replies) {
  std::lock_guard lock(mutex_);
  routes_[std::move(key)] = Route{std::move(replies), 0, nullptr};
}

void LoopbackServer::route_handler(std::string key, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[std::move(key)] = Route{{}, 0, std::move(handler)};
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> LoopbackServer::requests_to(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

std::size_t LoopbackServer::count(std::string_view path) const { return requests_to(path).size(); }

bool LoopbackServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Returns false when the timeout passes first; serve notifies each time it records a request.
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void LoopbackServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void LoopbackServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  ::close(wake_write_);  // every poll in the server sees end of file on the pipe
  // The acceptor is joined before the connection threads are taken, so no thread is added after
  // the swap.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(connections_);
  }
  // The listening socket and the pipe's read end are closed only after every thread that polls
  // them has ended.
  for (auto& t : threads) t.join();
  ::close(listen_fd_);
  ::close(wake_read_);
}

void LoopbackServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents) return;
    // Accepted sockets are nonblocking; the blocking is done by Conn's waits.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Once stopped, a newly accepted connection is closed instead of served.
    if (stopped_) {
      ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

ScriptedReply LoopbackServer::reply_for(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The full target, query included, is tried before the path, so a key with a query string wins
    // for exactly that request.
    auto it = routes_.find(request.target);
    if (it == routes_.end()) it = routes_.find(request.path);
    if (it == routes_.end()) return not_found();
    Route& route = it->second;
    if (!route.handler) {
      if (route.replies.empty()) return not_found();
      // A sequence repeats its last reply once it is used up. Example: with three replies and next
      // at 5, index 2 is used.
      const std::size_t i = std::min(route.next, route.replies.size() - 1);
      ++route.next;
      return route.replies[i];
    }
    handler = route.handler;
  }
  // The handler runs outside the lock, so a slow handler does not hold up other connections or the
  // test's queries.
  return handler(request);
}

void LoopbackServer::serve(int fd) {
  Conn conn(fd, wake_read_);
  std::string buffer;
  for (;;) {
    // The header block.
    std::size_t head_end;
    // Bytes left over from the previous request stay in buffer, so pipelined requests are parsed
    // in turn.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeaderBlock || !conn.read_more(buffer)) return;
    }
    RecordedRequest request;
    if (!parse_head(std::string_view(buffer).substr(0, head_end), request)) return;
    std::size_t consumed = head_end + 4;
    const auto length = request.header("Content-Length");
    // A missing or unparsable Content-Length means no body.
    const std::size_t body_size = length ? parse_size(*length).value_or(0) : 0;
    if (body_size > kMaxRequestBody) return;
    // 100 Continue goes out only when none of the body has arrived yet.
    if (body_size > 0 && request.header("Expect") && buffer.size() == consumed) {
      if (!conn.send_all("HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    while (buffer.size() < consumed + body_size)
      if (!conn.read_more(buffer)) return;
    request.body = buffer.substr(consumed, body_size);
    request.raw = buffer.substr(0, consumed + body_size);
    buffer.erase(0, consumed + body_size);
    const bool client_closes = request.header("Connection") && iequals(*request.header("Connection"), "close");
    {
      std::lock_guard lock(mutex_);
      // Recorded before the reply is chosen, so reset and stalled requests are still counted and
      // seen by wait_for_requests.
      requests_.push_back(request);
      arrived_.notify_all();
    }

    ScriptedReply reply = reply_for(request);
    if (reply.reset) {
      conn.reset();
      return;
    }
    if (reply.stall) {
      conn.wait(POLLIN | POLLRDHUP);  // until the client gives up or the server stops
      return;
    }
    // The delay comes before the status line; a stop during the delay drops the connection.
    if (!conn.pause(reply.delay)) return;

    int status = reply.status;
    std::string_view body = reply.body;
    vesk::http::Headers headers = reply.headers;
    const auto range = request.header("Range");
    // Ranges apply only to a plain 200 whose body is sent as it stands. An unparsable Range leaves
    // the full 200.
    if (range && status == 200 && !reply.ignore_range && !reply.repeated_to && !reply.endless) {
      if (auto slice = parse_range(*range, reply.body.size())) {
        const std::string total = std::to_string(reply.body.size());
        if (slice->satisfiable) {
          status = 206;
          body = body.substr(slice->first, slice->last - slice->first + 1);
          headers.push_back({"Content-Range", "bytes " + std::to_string(slice->first) + "-" +
                                                  std::to_string(slice->last) + "/" + total});
        } else {
          status = 416;
          body = {};
          headers.push_back({"Content-Range", "bytes */" + total});
        }
      }
    } else if (status == 200 && !reply.ignore_range) {
      headers.push_back({"Accept-Ranges", "bytes"});
    }
    // A reply whose body does not end at a declared length closes the connection, and so does a
    // client's Connection: close.
    const bool closing = reply.close || client_closes || reply.cut_after.has_value() || reply.endless;

    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(vesk::http::status_text(status)) + "\r\n";
    bool has_length = false;
    for (const auto& h : headers) {
      has_length = has_length || iequals(h.name, "Content-Length");
      head += h.name + ": " + h.value + "\r\n";
    }
    // With repeated_to, the declared length is that count and not the body's size. An endless
    // reply declares none, so only the close ends it. A scripted Content-Length is kept as given.
    const std::size_t body_length = reply.repeated_to.value_or(body.size());
    if (!has_length && !reply.endless) head += "Content-Length: " + std::to_string(body_length) + "\r\n";
    if (closing) head += "Connection: close\r\n";
    head += "\r\n";
    if (!conn.send_all(head)) return;

    // A HEAD reply keeps every header, including the body's Content-Length, and sends no body.
    if (request.method != "HEAD") {
      std::string_view out = body;
      // cut_after sends fewer bytes than declared; the connection then closes, so the client sees
      // a short body.
      if (reply.cut_after) out = out.substr(0, std::min(*reply.cut_after, out.size()));
      if (reply.repeated_to) {
        // Repeats the body until repeated_to bytes are out. Example: "abc" with 7 goes out as
        // "abc", "abc", "a".
        for (std::size_t left = *reply.repeated_to; left > 0 && !out.empty();) {
          const std::string_view piece = out.substr(0, std::min(left, out.size()));
          if (!send_body(conn, piece, reply)) return;
          left -= piece.size();
        }
      } else {
        // An endless reply repeats its body until the client or the server goes; an empty body
        // goes out once.
        do {
          if (!send_body(conn, out, reply)) return;
        } while (reply.endless && !out.empty());
      }
    }
    if (closing) return;
  }
}

}  // namespace orba_test
