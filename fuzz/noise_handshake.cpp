// A peer's first Noise messages. The first byte picks who reads them:
//   0  the IK responder reading an initiator's first message, then the initiator's transport messages;
//   1  the IK initiator (fixed keys) reading the responder's reply, then the responder's transport messages;
//   2  the N responder reading the one-way message that carries a pairing code, then transport messages;
//   3  the sync transport dialling out: the bytes a device sends back (its version, the reply's
//      length and the reply, what follows), as `noise_handshake` reads them from a socket; bit 0x80
//      sends a pairing code first.
// In 0 to 2 the rest is messages, each two bytes of length (big-endian) and that many bytes. A
// message is read whole or refused; a refused message of the wrong size leaves the handshake as
// it was, any other ends it; a read handshake has the keys its pattern gives and splits into
// transport state. Nobody completes a handshake with the sync transport without the
// responder's private key, which no input holds.
//
// The keys are fixed so that runs repeat: the seeds were made by our own initiator and responder
// with the same keys (their ephemeral keys included).

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/noise/noise.h"
#include "lib/secret/text.h"
#include "src/sync/base64.h"
#include "src/sync/device_key.h"
#include "src/sync/transport.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

void fail_if(bool broken) {
  if (broken) std::abort();
}

std::array<std::uint8_t, noise::kDhLen> filled(std::uint8_t b) {
  std::array<std::uint8_t, noise::kDhLen> a;
  a.fill(b);
  return a;
}

const std::array<std::uint8_t, noise::kDhLen> kInitiatorStatic = filled(0x11);
const std::array<std::uint8_t, noise::kDhLen> kResponderStatic = filled(0x22);
const std::array<std::uint8_t, noise::kDhLen> kInitiatorEphemeral = filled(0x33);
const std::array<std::uint8_t, noise::kDhLen> kResponderEphemeral = filled(0x44);

noise::KeyPair key(const std::array<std::uint8_t, noise::kDhLen>& secret) {
  auto k = noise::KeyPair::from_private(secret);
  if (!k) std::abort();
  return std::move(*k);
}

noise::KeyGenerator fixed(const std::array<std::uint8_t, noise::kDhLen>& secret) {
  return [&secret] { return noise::KeyPair::from_private(secret); };
}

// Two bytes of length, then the message; a short last one is taken as it is.
std::vector<Bytes> messages(Bytes rest) {
  std::vector<Bytes> out;
  while (rest.size() >= 2) {
    const std::size_t n = std::min<std::size_t>(rest.size() - 2, (std::size_t{rest[0]} << 8) | rest[1]);
    out.push_back(rest.subspan(2, n));
    rest = rest.subspan(2 + n);
  }
  return out;
}

std::vector<std::uint8_t>& buffer() {
  static std::vector<std::uint8_t> b(noise::kMaxMessageLen);
  return b;
}

void read_transport(noise::TransportState& state, std::span<const Bytes> rest) {
  for (Bytes m : rest) {
    auto n = state.read_message(m, buffer());
    if (n) fail_if(*n + noise::kTagLen != m.size());
  }
}

// A refused message: one of the wrong size leaves the handshake as it was, one that fails
// inside (a key or tag that does not check out) ends it.
void check_refused(noise::HandshakeState& hs, Bytes message, noise::Error error) {
  const bool size = error == noise::Error::MessageTooShort || error == noise::Error::MessageTooLarge;
  auto again = hs.read_message(message, buffer());
  fail_if(again.has_value() || again.error() != (size ? error : noise::Error::HandshakeFailed));
  fail_if(std::move(hs).into_transport().has_value());
}

void ik_responder(std::span<const Bytes> in) {
  if (in.empty()) return;
  const noise::KeyPair s = key(kResponderStatic);
  auto hs = noise::HandshakeState::initialize(
      {orba::kNoiseIK, noise::Role::Responder, {}, &s, nullptr, fixed(kResponderEphemeral)});
  if (!hs) std::abort();
  auto read = hs->read_message(in[0], buffer());
  if (!read) return check_refused(*hs, in[0], read.error());
  // e, s with its tag, the payload with its tag.
  fail_if(*read + 2 * noise::kDhLen + 2 * noise::kTagLen != in[0].size());
  fail_if(!hs->remote_static() || !hs->remote_ephemeral() || !hs->is_write_turn());
  std::vector<std::uint8_t> reply(noise::kMaxMessageLen);
  auto written = hs->write_message({}, reply);
  fail_if(!written || *written != noise::kDhLen + noise::kTagLen || !hs->is_finished());
  auto transport = std::move(*hs).into_transport();
  fail_if(!transport);
  read_transport(*transport, in.subspan(1));
}

void ik_initiator(std::span<const Bytes> in) {
  if (in.empty()) return;
  const noise::KeyPair s = key(kInitiatorStatic);
  const noise::PublicKey rs = key(kResponderStatic).public_key();
  auto hs = noise::HandshakeState::initialize(
      {orba::kNoiseIK, noise::Role::Initiator, {}, &s, &rs, fixed(kInitiatorEphemeral)});
  if (!hs) std::abort();
  std::vector<std::uint8_t> first(noise::kMaxMessageLen);
  auto written = hs->write_message({}, first);
  fail_if(!written || *written != 2 * noise::kDhLen + 2 * noise::kTagLen);
  auto read = hs->read_message(in[0], buffer());
  if (!read) return check_refused(*hs, in[0], read.error());
  fail_if(*read + noise::kDhLen + noise::kTagLen != in[0].size() || !hs->is_finished());
  // The key the initiator dialled is the one it holds now, as the sync transport checks it.
  auto key_text = orba::check_peer_key(orba::encode_base64_standard(rs), hs->remote_static());
  fail_if(!key_text || *key_text != orba::encode_base64_standard(rs));
  auto transport = std::move(*hs).into_transport();
  fail_if(!transport);
  read_transport(*transport, in.subspan(1));
}

void n_responder(std::span<const Bytes> in) {
  if (in.empty()) return;
  const noise::KeyPair s = key(kResponderStatic);
  auto hs = noise::HandshakeState::initialize({orba::kNoiseN, noise::Role::Responder, {}, &s, nullptr, {}});
  if (!hs) std::abort();
  auto read = hs->read_message(in[0], buffer());
  if (!read) return check_refused(*hs, in[0], read.error());
  fail_if(*read + noise::kDhLen + noise::kTagLen != in[0].size() || !hs->is_finished());
  fail_if(hs->remote_static().has_value());
  auto transport = std::move(*hs).into_transport();
  fail_if(!transport);
  read_transport(*transport, in.subspan(1));
}

const orba::GrayjayTransport& sync_transport() {
  static const orba::GrayjayTransport t = [] {
    auto keys = orba::device_keypair_from_secret(kInitiatorStatic);
    if (!keys) std::abort();
    orba::SyncTimeouts timeouts;
    timeouts.io = std::chrono::milliseconds(2000);
    return orba::GrayjayTransport(std::move(*keys), "fuzz", timeouts);
  }();
  return t;
}

void dial_out(Bytes peer_sends, bool pairing) {
  // What the device sends is queued in full before the dial; a larger input than the socket
  // holds is not one this case takes.
  if (peer_sends.size() > 128 * 1024) return;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  std::size_t sent = 0;
  while (sent < peer_sends.size()) {
    const ssize_t n = ::send(fds[1], peer_sends.data() + sent, peer_sends.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) std::abort();
    sent += static_cast<std::size_t>(n);
  }
  // Our reads end where the device's bytes do; what we send still has room to arrive.
  ::shutdown(fds[1], SHUT_WR);
  const secret::Text code("123456789");
  const std::string expected = orba::encode_base64_standard(key(kResponderStatic).public_key());
  auto session = orba::noise_handshake(orba::Socket(fds[0]), sync_transport(), expected, pairing ? &code : nullptr);
  ::close(fds[1]);
  fail_if(session.has_value());
  fail_if(session.error().detail().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Bytes rest(data + 1, size - 1);
  switch (data[0] & 0x7f) {
    case 0: ik_responder(messages(rest)); break;
    case 1: ik_initiator(messages(rest)); break;
    case 2: n_responder(messages(rest)); break;
    case 3: dial_out(rest, (data[0] & 0x80) != 0); break;
    default: break;
  }
  return 0;
}
