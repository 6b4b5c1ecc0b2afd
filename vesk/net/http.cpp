#include "vesk/net/http.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "vesk/core/module.h"
#include "vesk/net/http_transport.h"

namespace vesk::http {
namespace {

std::atomic<bool> g_loopback_only{false};

// The transport module's entry, opened once per process by the first request of any client.
const std::expected<detail::TransportEntry, std::string>& transport_entry() {
  static const std::expected<detail::TransportEntry, std::string> entry =
      [] -> std::expected<detail::TransportEntry, std::string> {
    auto address = vesk::module_entry(detail::kCurlModule, "orba_curl_transport");
    if (!address) return std::unexpected(address.error());
    return reinterpret_cast<detail::TransportEntry>(*address);
  }();
  return entry;
}

}  // namespace

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const char* v = std::getenv("ORBA_TEST_LOOPBACK_ONLY"); v && std::string_view(v) == "1")
      g_loopback_only.store(true);
  });
}

void set_loopback_only(bool on) noexcept { g_loopback_only.store(on); }
bool loopback_only() noexcept { return g_loopback_only.load(); }

// The transport of a client and its copies, made by the first request any of them sends: a
// client built at start (the image store's, say) costs nothing until it is used.
struct Client::Shared {
  std::once_flag made;
  std::unique_ptr<detail::Transport> transport;
  std::string problem;

  const detail::Transport* get() {
    std::call_once(made, [this] {
      const auto& entry = transport_entry();
      if (!entry) {
        problem = "HTTP is unavailable: " + entry.error();
        return;
      }
      transport.reset((*entry)(&g_loopback_only));
    });
    return transport.get();
  }
};

Client::Client(ClientOptions options) : options_(std::move(options)) {
  global_init();
  shared_ = std::make_shared<Shared>();
}

std::expected<Response, Error> Client::send(const Request& request) const {
  const detail::Transport* transport = shared_->get();
  if (!transport) return std::unexpected(Error{ErrorKind::Other, shared_->problem});
  return transport->send(request, options_);
}

}  // namespace vesk::http
