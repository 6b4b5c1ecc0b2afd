// A SyncSession over a socket pair, with a hand-driven peer on the other end: what a receive
// makes of pings, streams, encodings, malformed frames and slow or silent peers.

#include <gtest/gtest.h>
#include <sodium.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "src/sync/exchange.h"
#include "src/sync/framing.h"
#include "src/sync/transport.h"
#include "tests/support/socket_read.h"
#include "vesk/core/clock.h"

namespace orba {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

std::pair<noise::TransportState, noise::TransportState> ik_pair() {
  noise::KeyPair is = *noise::KeyPair::generate(), rs = *noise::KeyPair::generate();
  noise::PublicKey rs_pub = rs.public_key();
  auto init = noise::HandshakeState::initialize({kNoiseIK, noise::Role::Initiator, {}, &is, &rs_pub, {}});
  auto resp = noise::HandshakeState::initialize({kNoiseIK, noise::Role::Responder, {}, &rs, nullptr, {}});
  Bytes a(512), b(512);
  auto n1 = init->write_message({}, a);
  resp->read_message(std::span(a).first(*n1), b);
  auto n2 = resp->write_message({}, a);
  init->read_message(std::span(a).first(*n2), b);
  return {std::move(*std::move(*init).into_transport()), std::move(*std::move(*resp).into_transport())};
}

// Our session on one end of a socket pair; the test plays the peer on the other.
struct Harness {
  std::optional<SyncSession> session;
  std::optional<noise::TransportState> peer;
  int peer_fd = -1;

  explicit Harness(std::chrono::milliseconds io = 2s) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto [ours, theirs] = ik_pair();
    session.emplace(Socket(fds[0]), std::move(ours), "peer", "local", "Vesk Orba", 5, io);
    peer.emplace(std::move(theirs));
    peer_fd = fds[1];
  }
  ~Harness() {
    if (peer_fd >= 0) ::close(peer_fd);
  }

  void write_raw(const Bytes& b) { ASSERT_EQ(::write(peer_fd, b.data(), b.size()), static_cast<ssize_t>(b.size())); }

  Bytes frame_of(const Bytes& packet) {
    Bytes frame;
    EXPECT_TRUE(noise_encrypt_frame(*peer, packet, frame));
    return frame;
  }
  void send_packet(std::uint8_t op, std::uint8_t sub, std::uint8_t enc, const Bytes& payload) {
    Bytes pkt;
    ASSERT_TRUE(build_sync_packet(op, sub, enc, payload, pkt));
    write_raw(frame_of(pkt));
  }
  void send_raw_packet(const Bytes& pkt) { write_raw(frame_of(pkt)); }

  // Reads one frame the session wrote and returns its packet; empty (and a failure) when none
  // comes within the harness's deadline: a session that stops answering fails the test in
  // seconds instead of hanging it.
  Bytes read_packet() {
    std::uint8_t len[4];
    if (!read_all(len, 4)) return {};
    std::uint32_t n;
    std::memcpy(&n, len, 4);
    Bytes ct(n), pt(n);
    if (!read_all(ct.data(), n)) return {};
    auto m = peer->read_message(ct, pt);
    EXPECT_TRUE(m);
    pt.resize(m ? *m : 0);
    return pt;
  }
  bool read_all(std::uint8_t* p, std::size_t n) {
    const auto read = orba_test::read_exact_within(peer_fd, std::span(p, n), kPeerReadLimit);
    EXPECT_TRUE(read) << "the session's frame: " << read.error();
    return read.has_value();
  }

  static constexpr auto kPeerReadLimit = 5s;
};

Bytes segment(std::uint32_t id, std::uint32_t word, const Bytes& head, const Bytes& data) {
  Bytes b;
  b.reserve(8 + head.size() + data.size());
  b.resize(8);
  std::memcpy(b.data(), &id, 4);
  std::memcpy(b.data() + 4, &word, 4);
  b.insert(b.end(), head.begin(), head.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::string error_of(const std::expected<SyncMessage, SyncError>& r) { return r ? "(no error)" : r.error().text(); }

TEST(SyncSession, PingBetweenSegmentsIsAnsweredAndTheStreamContinues) {
  Harness h;
  h.send_packet(3, 0, 0, segment(0, 10, {4, 202, 0}, Bytes(6, 'a')));
  h.send_packet(0, 0, 0, {});
  h.send_packet(1, 0, 0, {});   // a pong: skipped
  h.send_packet(9, 0, 0, {1});  // an unknown opcode: skipped
  h.send_packet(3, 2, 0, segment(0, 6, {}, Bytes(4, 'b')));
  auto m = receive_sync_message(*h.session);
  ASSERT_TRUE(m) << error_of(m);
  EXPECT_EQ(std::get<SyncData>(*m), (SyncData{202, Bytes{'a', 'a', 'a', 'a', 'a', 'a', 'b', 'b', 'b', 'b'}}));
  EXPECT_EQ(h.read_packet(), (Bytes{3, 0, 0, 0, 1, 0, 0})) << "the pong";
}

TEST(SyncSession, EncodingsAndInnerOpcodes) {
  Harness h;
  // A stream whose inner opcode is not data is dropped; the next data packet comes through.
  h.send_packet(3, 0, 0, segment(0, 2, {2, 0, 0}, Bytes(2, 'x')));
  h.send_packet(3, 2, 0, segment(0, 2, {}, {}));
  h.send_packet(4, 203, 7, Bytes{'r', 'a', 'w'});
  auto m = receive_sync_message(*h.session);
  ASSERT_TRUE(m) << error_of(m);
  EXPECT_EQ(std::get<SyncData>(*m), (SyncData{203, Bytes{'r', 'a', 'w'}})) << "encoding 7 is returned as it came";

  // gzip inflating to exactly 8 MiB is accepted; one byte more is told, and the session goes on.
  for (std::size_t size : {kMaxSyncPayload, kMaxSyncPayload + 1}) {
    SCOPED_TRACE(size);
    Bytes plain(size, 'z');
    // The compressor refuses inputs above 8 MiB, so build the oversized member by hand.
    auto z = gzip_sync_payload(std::span(plain).first(std::min(size, kMaxSyncPayload)));
    ASSERT_TRUE(z);
    Bytes gz = *z;
    if (size > kMaxSyncPayload) {
      auto tail = gzip_sync_payload(Bytes{'z'});
      gz.insert(gz.end(), tail->begin(), tail->end());  // a second gzip member
    }
    ASSERT_LE(gz.size(), kMaxPacketPayload);
    h.send_packet(4, 202, 1, gz);
    auto r = receive_sync_message(*h.session);
    if (size == kMaxSyncPayload) {
      ASSERT_TRUE(r) << error_of(r);
      EXPECT_EQ(std::get<SyncData>(*r).payload.size(), size);
    } else {
      ASSERT_TRUE(r) << error_of(r);
      EXPECT_EQ(*r, SyncMessage(SyncOversized{202}));
    }
  }
}

// A device sends packages nothing here reads (playlists, groups) as large as its own bound:
// they are discarded as they come, never inflated or kept; a package that is read keeps its
// 8 MiB bound, and breaking it is told while the session goes on.
TEST(SyncSession, UnreadPackagesAreDiscardedAndReadOnesKeepTheirBound) {
  Harness h;
  h.session->read_subs.reset();
  h.session->read_subs.set(202).set(203);
  std::vector<Bytes> frames;
  const auto add = [&](std::uint8_t op, std::uint8_t sub, std::uint8_t enc, const Bytes& payload) {
    Bytes pkt;
    ASSERT_TRUE(build_sync_packet(op, sub, enc, payload, pkt));
    frames.push_back(h.frame_of(pkt));
  };
  auto bomb = gzip_sync_payload(Bytes(kMaxSyncPayload, 0));
  ASSERT_TRUE(bomb);
  Bytes twice = *bomb;
  twice.insert(twice.end(), bomb->begin(), bomb->end());  // two members: 16 MiB once inflated
  add(4, 205, 1, twice);                                    // not read: not inflated either
  add(4, 203, 1, twice);                                    // read: told
  Bytes near_bound(kMaxSyncPayload + 1'000'000, 'p');
  // Streams of 9 MB declared: one of a package that is not read, one of a history.
  std::uint32_t id = 0;
  for (std::uint8_t sub : {std::uint8_t{205}, std::uint8_t{203}}) {
    ++id;
    const auto total = static_cast<std::uint32_t>(near_bound.size());
    std::size_t offset = 0;
    Bytes head(11);
    std::memcpy(head.data(), &id, 4);
    std::memcpy(head.data() + 4, &total, 4);
    head[8] = 4;
    head[9] = sub;
    head[10] = 0;
    head.insert(head.end(), near_bound.begin(), near_bound.begin() + kStreamStartDataLen);
    add(3, 0, 0, head);
    offset = kStreamStartDataLen;
    while (offset < near_bound.size()) {
      const std::size_t n = std::min(kStreamSegmentDataLen, near_bound.size() - offset);
      add(3, offset + n == near_bound.size() ? 2 : 1, 0,
          segment(id, static_cast<std::uint32_t>(offset), {}, Bytes(near_bound.begin() + offset, near_bound.begin() + offset + n)));
      offset += n;
    }
  }
  add(4, 203, 0, Bytes{'[', ']'});
  // Beyond the device's own bound a declaration is refused.
  add(3, 0, 0, segment(99, static_cast<std::uint32_t>(kMaxDeclaredStream + 1), {4, 205, 0}, {}));

  std::thread writer([&] {
    for (const Bytes& f : frames) h.write_raw(f);
  });
  std::vector<SyncMessage> got;
  std::string error;
  for (;;) {
    auto m = receive_sync_message(*h.session);
    if (!m) {
      error = m.error().text();
      break;
    }
    got.push_back(std::move(*m));
  }
  writer.join();
  EXPECT_EQ(got, (std::vector<SyncMessage>{SyncDiscarded{205}, SyncOversized{203}, SyncDiscarded{205}, SyncOversized{203},
                                           SyncData{203, Bytes{'[', ']'}}}));
  EXPECT_EQ(error, "transport error: stream declaration exceeds resource bounds");
  EXPECT_EQ(h.session->incoming_streams.open_streams(), 0u);
}

TEST(SyncSession, NoticesSetAndClearAuthorization) {
  Harness h;
  h.send_packet(2, 0, 0, {});
  auto a = receive_sync_message(*h.session);
  ASSERT_TRUE(a);
  EXPECT_EQ(std::get<SyncAuthorized>(*a).peer_name, "");
  EXPECT_TRUE(h.session->authorized);
  h.send_packet(2, 5, 0, {});  // other notify sub-opcodes are ignored
  h.send_packet(2, 1, 0, {});
  auto u = receive_sync_message(*h.session);
  ASSERT_TRUE(u);
  EXPECT_TRUE(std::holds_alternative<SyncUnauthorized>(*u));
  EXPECT_FALSE(h.session->authorized);
}

TEST(SyncSession, MalformedFrames) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> peer;
    std::string error;
  };
  Bytes gz_bad = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 0xff, 0xff};
  const Case cases[] = {
      {"frame length 65536", [](Harness& h) { h.write_raw({0, 0, 1, 0}); }, "transport error: frame too large: 65536"},
      {"frame length u32 max", [](Harness& h) { h.write_raw({0xff, 0xff, 0xff, 0xff}); },
       "transport error: frame too large: 4294967295"},
      {"short packet", [](Harness& h) { h.send_raw_packet({2, 0, 0, 0, 4}); },
       "transport error: frame decode: packet shorter than header (7 bytes)"},
      {"size mismatch", [](Harness& h) { h.send_raw_packet({10, 0, 0, 0, 4, 0, 0, 1}); },
       "transport error: frame decode: incomplete packet: size field 10 != actual 4"},
      {"tampered frame",
       [](Harness& h) {
         Bytes pkt;
         build_sync_packet(0, 0, 0, {}, pkt);
         Bytes f = h.frame_of(pkt);
         f.back() ^= 1;
         h.write_raw(f);
       },
       "transport error: noise: decryption failed"},
      {"frame shorter than a tag", [](Harness& h) { h.write_raw({3, 0, 0, 0, 1, 2, 3}); },
       "transport error: noise: message too short"},
      {"broken gzip", [&](Harness& h) { h.send_packet(4, 202, 1, gz_bad); }, ""},
      {"fifth stream",
       [](Harness& h) {
         for (std::uint32_t id = 0; id < 5; ++id) h.send_packet(3, 0, 0, segment(id, 10, {4, 0, 0}, {}));
       },
       "transport error: stream declaration exceeds resource bounds"},
      {"end for an unknown stream", [](Harness& h) { h.send_packet(3, 2, 0, segment(3, 0, {}, {})); },
       "transport error: stream end for unknown id"},
      {"peer closes", [](Harness& h) { ::shutdown(h.peer_fd, SHUT_WR); }, "transport error: io: connection closed by peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.peer(h);
    auto r = receive_sync_message(*h.session);
    ASSERT_FALSE(r);
    if (c.error.empty()) {
      EXPECT_TRUE(r.error().text().starts_with("transport error: io: ")) << r.error().text();
    } else {
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(SyncSession, EachFrameReadHasItsOwnDeadline) {
  // Silent: nothing arrives.
  {
    Harness h(200ms);
    auto r = receive_sync_message(*h.session);
    EXPECT_EQ(error_of(r), "transport error: io: read timed out");
  }
  // A peer that sends a 23-byte frame byte by byte. Each case's margin is wide and points one
  // way only: a slow machine can make the sender slower, never faster.
  struct Trickle {
    const char* name;
    std::chrono::milliseconds gap, limit;
    bool arrives;
  };
  const Trickle trickles[] = {
      // The whole frame (about 50 ms) well inside the limit.
      {"gaps far under the limit", 2ms, 5s, true},
      // A single gap is longer than the whole limit.
      {"gaps far over the limit", 1500ms, 150ms, false},
      // Every gap is under the limit, the frame (over 1 s) is not: the limit is per frame.
      {"each read in time, the frame not", 50ms, 300ms, false},
  };
  for (const Trickle& t : trickles) {
    SCOPED_TRACE(t.name);
    Harness h(t.limit);
    Bytes pkt;
    build_sync_packet(2, 0, 0, {}, pkt);
    Bytes frame = h.frame_of(pkt);
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
      for (std::uint8_t b : frame) {
        if (stop) break;
        if (::write(h.peer_fd, &b, 1) != 1) break;
        for (auto slept = 0ms; slept < t.gap && !stop; slept += 1ms) std::this_thread::sleep_for(1ms);
      }
    });
    auto r = receive_sync_message(*h.session);
    stop = true;
    trickle.join();
    if (t.arrives) {
      ASSERT_TRUE(r) << error_of(r);
      EXPECT_TRUE(std::holds_alternative<SyncAuthorized>(*r));
    } else {
      EXPECT_EQ(error_of(r), "transport error: io: read timed out");
    }
  }
  // A deadline already passed stops before reading anything.
  {
    Harness h;
    h.send_packet(2, 0, 0, {});
    vesk::ManualClock clock;
    auto r = receive_sync_message_by(*h.session, clock, clock.now());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
  }
}

// Writing to a peer that has gone is an I/O error, never a SIGPIPE that ends the process.
TEST(SyncSession, SendingToAClosedPeerIsAnErrorNotASignal) {
  static std::atomic<int> pipes{0};
  struct sigaction counting{}, previous{};
  counting.sa_handler = [](int) { ++pipes; };
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(::sigaction(SIGPIPE, &counting, &previous), 0);

  Harness h;
  ::close(h.peer_fd);
  h.peer_fd = -1;
  const auto sent = send_authorized_notify(*h.session);
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().text().starts_with("transport error: io: ")) << sent.error().text();
  EXPECT_NE(sent.error().text().find("os error " + std::to_string(EPIPE)), std::string::npos) << sent.error().text();
  EXPECT_EQ(pipes.load(), 0);

  ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(SyncSession, SendsFramesTheSplitterMade) {
  Harness h;
  ASSERT_TRUE(send_authorized_notify(*h.session));
  Bytes notice = h.read_packet();
  ASSERT_EQ(notice.size(), 7u + 1 + 36 + 1 + 9);
  EXPECT_EQ(Bytes(notice.begin(), notice.begin() + 7), (Bytes{50, 0, 0, 0, 2, 0, 0}));
  EXPECT_EQ(notice[7], 36);
  const std::string id(notice.begin() + 8, notice.begin() + 44);
  EXPECT_EQ(id[14], '4') << "a version-4 UUID: " << id;
  EXPECT_EQ(id, [&] { std::string l = id; for (char& c : l) c = static_cast<char>(std::tolower(c)); return l; }());
  EXPECT_EQ(notice[44], 9);
  EXPECT_EQ(std::string(notice.begin() + 45, notice.end()), "Vesk Orba");
  // A device refuses a name past 64 bytes: it is cut there, at a character's start.
  h.session->local_name = std::string(63, 'n') + "\u00e9" + std::string(200, 'x');
  ASSERT_TRUE(send_authorized_notify(*h.session));
  notice = h.read_packet();
  ASSERT_GT(notice.size(), 7u);
  EXPECT_EQ(authorized_notice_name(std::span(notice).subspan(7)), std::string(63, 'n'));

  // A 70,000-byte data payload of random bytes is compressed, then streamed with id 0.
  Bytes payload(70000);
  randombytes_buf(payload.data(), payload.size());
  std::thread writer([&] { EXPECT_TRUE(send_sync_data(*h.session, 202, payload)); });
  Bytes start = h.read_packet();
  Bytes end = h.read_packet();
  writer.join();
  EXPECT_EQ(start[4], 3);
  EXPECT_EQ(start[5], 0);
  EXPECT_EQ(start[7 + 8], 4);
  EXPECT_EQ(start[7 + 9], 202);
  EXPECT_EQ(start[7 + 10], 1) << "gzip";
  EXPECT_EQ(end[5], 2);
  EXPECT_EQ(h.session->next_stream_id, 1u);
}

// A clock that moves on by a second each time it is read.
class SteppingClock final : public vesk::Clock {
 public:
  time_point now() const noexcept override { return time_point(std::chrono::seconds(++reads_)); }
  duration max_wait_slice() const noexcept override { return std::chrono::milliseconds(1); }

 private:
  mutable std::atomic<int> reads_{0};
};

// A peer whose input never runs dry keeps the socket readable the whole time; the close must
// look at its deadline after every read, not only when a read would wait.
TEST(CloseInOrder, TheLingerIsADeadlineWhateverThePeerSends) {
  Harness h;
  // The peer fills the socket until it can take no more, and keeps the connection open.
  Bytes flood(4096, 0x5a);
  std::size_t queued = 0;
  ASSERT_EQ(::fcntl(h.peer_fd, F_SETFL, ::fcntl(h.peer_fd, F_GETFL) | O_NONBLOCK), 0);
  for (ssize_t n; (n = ::send(h.peer_fd, flood.data(), flood.size(), MSG_NOSIGNAL)) > 0;) queued += n;
  ASSERT_GT(queued, 20 * flood.size()) << "room for far more reads than the linger allows";
  // The test keeps the socket open after the close, to see what it left unread.
  const int spy = ::dup(h.session->socket.fd());
  ASSERT_GE(spy, 0);

  SteppingClock clock;
  const auto closed = close_session_in_order(*h.session, 5s, clock);
  EXPECT_TRUE(closed) << closed.error().text();
  EXPECT_FALSE(h.session->socket.is_open());
  int unread = 0;
  ASSERT_EQ(::ioctl(spy, FIONREAD, &unread), 0);
  EXPECT_GT(unread, 0) << "the close read on past its deadline";
  ::close(spy);
}

}  // namespace
}  // namespace orba
