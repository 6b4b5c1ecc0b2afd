// The HTTP transport on libcurl, built as the module orba-curl.so and opened when a client
// sends its first request (vesk/core/module.h): libcurl and the TLS, compression and name
// libraries under it are then neither mapped nor resolved at start.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "lib/secret/wipe.h"
#include "vesk/net/http.h"
#include "vesk/net/http_transport.h"

namespace vesk::http {
namespace {

// The program's test guard (`set_loopback_only`), handed over when the module is opened.
const std::atomic<bool>* g_loopback_only = nullptr;

using detail::ascii_iequals;
using detail::ascii_lower;

// ---------------------------------------------------------------------------------------
// Addresses

struct Address {
  std::string url;  // normalised by libcurl's parser
  std::string scheme;
  std::string host;
  std::string port;
};

std::string url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, CURLU_DEFAULT_PORT) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

// Parses `target`, relative to `base` when one is given.
std::expected<Address, Error> parse_address(std::string_view target, const std::string* base) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return std::unexpected(Error{ErrorKind::Other, "out of memory"});
  if (base && curl_url_set(u.get(), CURLUPART_URL, base->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected(Error{ErrorKind::BadUrl, "bad address"});
  const std::string t(target);
  if (curl_url_set(u.get(), CURLUPART_URL, t.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected(Error{ErrorKind::BadUrl, "bad address"});
  Address a;
  a.url = url_part(u.get(), CURLUPART_URL);
  a.scheme = url_part(u.get(), CURLUPART_SCHEME);
  a.host = url_part(u.get(), CURLUPART_HOST);
  a.port = url_part(u.get(), CURLUPART_PORT);
  for (char& c : a.scheme) c = ascii_lower(c);
  for (char& c : a.host) c = ascii_lower(c);
  if (a.scheme != "http" && a.scheme != "https")
    return std::unexpected(Error{ErrorKind::BadUrl, "only http and https addresses are allowed (got " + a.scheme + ")"});
  if (a.host.empty()) return std::unexpected(Error{ErrorKind::BadUrl, "address without a host"});
  return a;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost") return true;
  std::string h(host);
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

bool is_loopback_sockaddr(const sockaddr* sa) {
  if (sa->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) >> 24) == 127;
  if (sa->sa_family == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
  return false;
}

std::optional<Error> guard(const Address& a) {
  if (!g_loopback_only->load() || is_loopback_host(a.host)) return std::nullopt;
  const std::string why = "host " + a.host + " is outside the loopback network (test guard)";
  // A name is refused before it is looked up, so not even a DNS query leaves the machine.
  const bool literal = a.host.front() == '[' || a.host.find_first_not_of("0123456789.") == std::string::npos;
  return Error{literal ? ErrorKind::Connect : ErrorKind::Dns, why};
}

// ---------------------------------------------------------------------------------------
// One hop

struct Hop {
  const Request* request = nullptr;
  std::stop_token stop;
  Headers headers;
  BodyPages body;
  int status = 0;
  bool too_large = false;
  bool truncated = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t len = size * count;
  if (read_header_line(hop.headers, std::string_view(data, len)) != HeaderLine::End) return len;
  const Request& r = *hop.request;
  if (r.method != Method::Head && r.limit_mode == BodyLimitMode::Fail) {
    if (auto cl = find_header(hop.headers, "Content-Length")) {
      if (auto n = content_length(*cl); n && *n > r.body_limit) {
        hop.too_large = true;
        return 0;
      }
    }
  }
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t len = size * count;
  const std::size_t limit = hop.request->body_limit;
  if (hop.body.size() + len > limit) {
    if (hop.request->limit_mode == BodyLimitMode::Fail) {
      hop.too_large = true;
      hop.body.release();  // nothing of it is used: let it go at once
      return 0;
    }
    if (!hop.body.append(data, limit - hop.body.size())) return 0;
    hop.truncated = true;
    return 0;  // ends the transfer; the kept bytes are the reply
  }
  return hop.body.append(data, len) ? len : 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Hop*>(user)->stop.stop_requested() ? 1 : 0;
}

curl_socket_t on_open_socket(void*, curlsocktype, curl_sockaddr* addr) {
  if (g_loopback_only->load() && !is_loopback_sockaddr(&addr->addr)) return CURL_SOCKET_BAD;
  // Close-on-exec: subprocesses started meanwhile must not inherit transfer sockets.
  return ::socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ErrorKind::Dns;
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return ErrorKind::Tls;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return ErrorKind::ConnectionCut;
    case CURLE_FILESIZE_EXCEEDED:
      return ErrorKind::BodyTooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::Stopped;
    case CURLE_PROXY:
      return ErrorKind::ProxyRefused;
    default:
      return ErrorKind::Other;
  }
}

// Whether the environment sends this address through a proxy; libcurl reads the same
// variables itself.
bool through_proxy(const Address& a) {
  return environment_proxy_applies(a.scheme, a.host, [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
}

// Through a proxy, the connection libcurl opens is the proxy's: a refused connection, one closed
// before any reply, and an error answer to CONNECT are the proxy's refusal. A name that did not
// resolve and a time-out stay what they are.
ErrorKind kind_through_proxy(CURLcode code, long connect_status, int reply_status) {
  if (connect_status >= 300) return ErrorKind::ProxyRefused;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::ProxyRefused;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      // Closed before the tunnel or the reply began: once CONNECT was answered, what follows is
      // the site's.
      return connect_status == 0 && reply_status == 0 ? ErrorKind::ProxyRefused : kind_of(code);
    default:
      return kind_of(code);
  }
}

// Header values may be logins (Authorization, Cookie): every copy this layer makes is
// overwritten before it is freed (wipe_values). What libcurl copies into its own send buffer is
// beyond reach.
void free_wiped(curl_slist* list) noexcept {
  for (curl_slist* node = list; node != nullptr; node = node->next) {
    if (node->data != nullptr) secret::wipe(node->data, std::strlen(node->data));
  }
  curl_slist_free_all(list);
}

using SList = std::unique_ptr<curl_slist, decltype(&free_wiped)>;

bool has_field(const Headers& headers, std::string_view name) { return find_header(headers, name).has_value(); }

SList header_list(const Headers& headers) {
  SList list(nullptr, &free_wiped);
  auto add = [&](const std::string& line) {
    if (curl_slist* next = curl_slist_append(list.get(), line.c_str())) {
      (void)list.release();
      list.reset(next);
    }
  };
  std::string line;
  for (const Header& h : headers) {
    // "Name;" is libcurl's way of sending a field with an empty value. One buffer, sized up
    // front, so no grown-out-of copy of a value is left unwiped.
    line.reserve(h.name.size() + h.value.size() + 2);
    line = h.name;
    if (h.value.empty()) {
      line += ';';
    } else {
      line += ": ";
      line += h.value;
    }
    add(line);
    secret::wipe(line);
  }
  add("Expect:");  // no 100-continue round trip for large bodies
  return list;
}

struct HopSetup {
  const Request* request;
  const ClientOptions* options;
  CURLSH* share;
  const Address* address;
  Method method;
  const Headers* headers;
  std::chrono::milliseconds total;
  std::chrono::milliseconds connect;
};

std::expected<void, Error> run_hop(const HopSetup& s, Hop& hop) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!easy || !multi) return std::unexpected(Error{ErrorKind::Other, "could not start a transfer"});
  CURL* e = easy.get();
  char errbuf[CURL_ERROR_SIZE] = {};
  SList fields = header_list(*s.headers);

  curl_easy_setopt(e, CURLOPT_URL, s.address->url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, fields.get());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  if (!has_field(*s.headers, "User-Agent") && !s.options->user_agent.empty())
    curl_easy_setopt(e, CURLOPT_USERAGENT, s.options->user_agent.c_str());
  if (s.share) curl_easy_setopt(e, CURLOPT_SHARE, s.share);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(s.total.count()));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(s.connect, s.total).count()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &hop);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  switch (s.method) {
    case Method::Get:
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      break;
    case Method::Post:
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.request->body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, s.request->body.data());
      break;
  }

  CURLM* m = multi.get();
  curl_multi_add_handle(m, e);
  CURLcode result = CURLE_OK;
  bool stopped = false;
  {
    // Setting the token wakes the wait below at once instead of at its next time-out.
    std::stop_callback wake(hop.stop, [m] { curl_multi_wakeup(m); });
    for (;;) {
      int running = 0;
      if (curl_multi_perform(m, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(m, &queued))
          if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        break;
      }
      if (hop.stop.stop_requested()) {
        stopped = true;
        break;
      }
      curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    }
  }
  curl_multi_remove_handle(m, e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  hop.status = static_cast<int>(status);
  long connect_status = 0;
  curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connect_status);

  if (stopped || (result == CURLE_ABORTED_BY_CALLBACK && hop.stop.stop_requested()))
    return std::unexpected(Error{ErrorKind::Stopped, "request stopped"});
  if (hop.too_large)
    return std::unexpected(
        Error{ErrorKind::BodyTooLarge, "reply body exceeds " + std::to_string(s.request->body_limit) + " bytes"});
  if (result == CURLE_WRITE_ERROR && hop.truncated) result = CURLE_OK;
  if (result != CURLE_OK) {
    std::string message = curl_easy_strerror(result);
    if (errbuf[0]) message += std::string(": ") + errbuf;
    const ErrorKind kind = through_proxy(*s.address) ? kind_through_proxy(result, connect_status, hop.status)
                                                     : kind_of(result);
    return std::unexpected(Error{kind, std::move(message)});
  }
  return {};
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(const Address& a, const Address& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

// Name lookups and TLS sessions are shared between the transfers of one client (and its
// copies); connections are not, since libcurl does not support sharing them across threads.
class CurlTransport final : public detail::Transport {
 public:
  CurlTransport() {
    share_ = curl_share_init();
    if (!share_) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlTransport::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlTransport::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~CurlTransport() override {
    if (share_) curl_share_cleanup(share_);
  }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  std::expected<Response, Error> send(const Request& request, const ClientOptions& options) const override {
    using Clock = std::chrono::steady_clock;
    const auto total = request.total_timeout.value_or(options.total_timeout);
    const auto connect = request.connect_timeout.value_or(options.connect_timeout);
    const auto deadline = Clock::now() + total;

    auto address = parse_address(request.url, nullptr);
    if (!address) return std::unexpected(address.error());
    Method method = request.method;
    Headers headers = request.headers;
    struct WipeOnExit {
      Headers& headers;
      ~WipeOnExit() { wipe_values(headers); }
    } wipe_copy{headers};
    unsigned hops = 0;

    for (;;) {
      if (auto refused = guard(*address)) return std::unexpected(*refused);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::unexpected(Error{ErrorKind::Timeout, "timed out before the request was sent"});

      Hop hop;
      hop.request = &request;
      hop.stop = request.stop;
      const HopSetup setup{&request, &options, share_, &*address, method, &headers,
                           left, connect};
      if (auto done = run_hop(setup, hop); !done) return std::unexpected(done.error());

      const bool follow = is_redirect(hop.status);
      auto location = find_header(hop.headers, "Location");
      if (!follow || !location || request.max_redirects == 0) {
        Response response;
        response.status = hop.status;
        response.headers = std::move(hop.headers);
        if (request.keep_pages) {
          response.pages = std::move(hop.body);
        } else {
          response.body = hop.body.take_string();
        }
        response.truncated = hop.truncated;
        response.url = address->url;
        return response;
      }
      if (hops == request.max_redirects)
        return std::unexpected(
            Error{ErrorKind::TooManyRedirects, "more than " + std::to_string(request.max_redirects) + " redirects"});
      ++hops;
      auto next = parse_address(*location, &address->url);
      if (!next) return std::unexpected(Error{ErrorKind::BadUrl, "redirect refused: " + next.error().message});
      // A 303 always, and a 301 or 302 after a POST, continue as GET without a body (what
      // browsers do); 307 and 308 repeat the request as it was.
      if (hop.status == 303 || ((hop.status == 301 || hop.status == 302) && method == Method::Post)) {
        if (method != Method::Head) method = Method::Get;
      }
      if (!same_origin(*address, *next)) {
        std::erase_if(headers, [](Header& h) {
          const bool login = ascii_iequals(h.name, "Authorization") || ascii_iequals(h.name, "Cookie");
          if (login) secret::wipe(h.value);
          return login;
        });
      }
      address = std::move(next);
    }
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlTransport*>(user)->locks_[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlTransport*>(user)->locks_[static_cast<std::size_t>(data)].unlock();
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

}  // namespace
}  // namespace vesk::http

// The module's one entry: a transport of its own for one client and its copies. libcurl's
// process-wide set-up runs once, here, before the first transport is made.
extern "C" __attribute__((visibility("default"))) vesk::http::detail::Transport* orba_curl_transport(
    const std::atomic<bool>* loopback_only) {
  static std::once_flag once;
  std::call_once(once, [loopback_only] {
    vesk::http::g_loopback_only = loopback_only;
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  return new vesk::http::CurlTransport();
}
