// How long the transport waits on devices that do not let go: after a push or a pairing (with
// its default time limits), a device on loopback answers the handshake, authorizes at once, then
// reads nothing more and never closes, and the wait runs on a clock the test drives; while
// dialling, an address on loopback never answers the connection, and the pairing is cancelled.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "src/sync/base64.h"
#include "src/sync/transport.h"
#include "src/sync/wire.h"
#include "vesk/core/clock.h"

namespace orba {
namespace {

using namespace std::chrono_literals;

// A clock that moves on by a tenth of a second each time it is read.
class SteppingClock final : public vesk::Clock {
 public:
  static constexpr duration kStep = 100ms;
  time_point now() const noexcept override { return time_point(kStep * ++reads_); }
  duration max_wait_slice() const noexcept override { return 1ms; }
  // The time between the first reading and the last.
  duration elapsed() const noexcept { return reads_ > 0 ? kStep * (reads_ - 1) : duration::zero(); }

 private:
  mutable std::atomic<int> reads_{0};
};

// A socket listening on a loopback port of its own, with `backlog`; its port is set in `port`.
int loopback_listener(int backlog, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener, backlog), 0);
  EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  port = ntohs(address.sin_port);
  return listener;
}

// A device listening on loopback for one connection: it answers the version and the Noise IK
// handshake (skipping a pairing code's message), sends its authorization, and then holds the
// connection, reading nothing, until it is let go.
class HoldingPeer {
 public:
  HoldingPeer() : keys_(*noise::KeyPair::generate()) {
    listener_ = loopback_listener(1, port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~HoldingPeer() {
    let_go();
    thread_.join();
    ::close(listener_);
  }

  std::string key() const { return encode_base64_standard(keys_.public_key()); }
  int port() const noexcept { return port_; }
  void let_go() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_changed_.notify_all();
  }

 private:
  bool released() {
    std::lock_guard lock(mutex_);
    return released_;
  }

  void serve() {
    int fd = -1;
    while (fd < 0 && !released()) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) == 1) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd < 0) return;
    Socket socket(fd);
    // Far beyond what a loaded machine needs; a transport that stops answering fails the test.
    const SteadyTime deadline = std::chrono::steady_clock::now() + 1min;
    std::uint8_t word[4];
    if (!socket.read_exact(word, deadline)) return;
    wire::put_u32(word, kProtocolVersion);
    if (!socket.write_all(word, deadline) || !socket.read_exact(word, deadline)) return;
    const std::uint32_t size = wire::get_u32(word);
    if (size < 8 || size > 4096) return;
    std::vector<std::uint8_t> body(size);
    if (!socket.read_exact(body, deadline)) return;
    const std::uint32_t n_length = wire::get_u32(body.data() + 4);
    if (8 + std::size_t{n_length} > size) return;
    auto ik = noise::HandshakeState::initialize({kNoiseIK, noise::Role::Responder, {}, &keys_, nullptr, {}});
    std::vector<std::uint8_t> payload(kHandshakeBufferLen), reply(4 + kHandshakeBufferLen);
    if (!ik || !ik->read_message(std::span(body).subspan(8 + n_length), payload)) return;
    auto written = ik->write_message({}, std::span(reply).subspan(4));
    if (!written) return;
    wire::put_u32(reply.data(), static_cast<std::uint32_t>(*written));
    reply.resize(4 + *written);
    if (!socket.write_all(reply, deadline)) return;
    auto state = std::move(*ik).into_transport();
    if (!state) return;
    SyncSession session(std::move(socket), std::move(*state), "", key(), "Holding peer", 5, 1min);
    if (!send_authorized_notify(session)) return;
    std::unique_lock lock(mutex_);
    released_changed_.wait(lock, [this] { return released_; });
  }

  noise::KeyPair keys_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  std::thread thread_;
};

TEST(CloseLinger, APeerThatHoldsTheConnectionOpenIsLeftAfterFiveSeconds) {
  struct Case {
    const char* name;
    std::function<std::string(GrayjayTransport&, const HoldingPeer&)> run;  // "ok" or the error
  };
  const Case cases[] = {
      {"a push",
       [](GrayjayTransport& transport, const HoldingPeer& peer) {
         if (!transport.load_peer_connection({peer.key(), {"127.0.0.1"}, peer.port()})) return std::string("no route");
         SyncSnapshot snapshot;
         snapshot.subscriptions.emplace_back().channel.url = "https://www.youtube.com/channel/UCa";
         auto pushed = transport.push_subscriptions(peer.key(), snapshot);
         return pushed ? std::string("ok") : pushed.error().text();
       }},
      {"a pairing",
       [](GrayjayTransport& transport, const HoldingPeer& peer) {
         const std::string invite = R"({"publicKey":")" + peer.key() + R"(","addresses":["127.0.0.1"],"port":)" +
                                    std::to_string(peer.port()) + R"(,"pairingCode":"code-1234"})";
         auto paired = transport.accept_pairing_invite(invite, {});
         return paired ? std::string("ok") : paired.error().text();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoldingPeer peer;
    GrayjayTransport transport(*device_keypair_from_secret(std::vector<std::uint8_t>(32, 0x31)), "Vesk Orba");
    SteppingClock clock;
    transport.set_linger_clock(clock);
    EXPECT_EQ(c.run(transport, peer), "ok");
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clock.elapsed()), 5000ms);
  }
}

// A loopback address whose listener never accepts: its queue holds one connection already, so
// the kernel drops every further connection's opening and a dial waits its whole time limit.
class UnansweredAddress {
 public:
  UnansweredAddress() {
    listener_ = loopback_listener(0, port_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The queue is full once the listener has the connection to hand out.
    pollfd p{listener_, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, -1), 1);
  }
  ~UnansweredAddress() {
    ::close(filler_);
    ::close(listener_);
  }
  int port() const noexcept { return port_; }
  // Whether a connection to it is being opened: a socket waiting for its answer (SYN_SENT).
  bool dialled() const {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto colon = remote.find(':');
      if (state == "02" && colon != std::string::npos &&
          std::stoi(remote.substr(colon + 1), nullptr, 16) == port_)
        return true;
    }
    return false;
  }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// Cancel reaches a pairing while it dials an address that never answers: the wait for the
// connection ends, long before its limit.
TEST(CancelPairing, ACancelWhileDiallingEndsThePairing) {
  GrayjayTransport transport(*device_keypair_from_secret(std::vector<std::uint8_t>(32, 0x31)), "Vesk Orba",
                             SyncTimeouts{10min});
  std::stop_source stop;
  std::future<std::expected<std::string, SyncError>> pending;
  UnansweredAddress device;  // closed first on the way out: a dial still going then ends
  const std::string invite = R"({"publicKey":")" + encode_base64_standard(std::vector<std::uint8_t>(32, 7)) +
                             R"(","addresses":["127.0.0.1"],"port":)" + std::to_string(device.port()) +
                             R"(,"pairingCode":"code-1234"})";
  pending = std::async(std::launch::async, [&] { return transport.accept_pairing_invite(invite, stop.get_token()); });
  while (!device.dialled() && pending.wait_for(10ms) != std::future_status::ready) {
  }
  ASSERT_TRUE(device.dialled()) << "the pairing ended before it dialled";
  stop.request_stop();
  // Far beyond a cancel's 50 ms on a loaded machine, far below the connect limit.
  ASSERT_EQ(pending.wait_for(60s), std::future_status::ready) << "the dial went on after the cancel";
  auto paired = pending.get();
  EXPECT_EQ(paired ? std::string("(succeeded)") : paired.error().text(), "Pairing cancelled.");
}

}  // namespace
}  // namespace orba
