/*
 * Implements the Grayjay transport and its connection path. Routes are peer records keyed by key
 * text; each push or pull looks one up and dials it through connect_peer. For each address in
 * turn, connect_peer resolves and connects, then noise_handshake exchanges versions, sends the
 * framed N and IK messages, reads the IK reply and checks the peer's key, and authorize swaps
 * authorization notices. The resulting session is handed to push_state, pull_state or
 * close_session_in_order. A pairing stores its route only after its session has closed in order.
 */
#include "src/sync/transport.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lib/text/utf8.h"
#include "src/sync/base64.h"
#include "src/sync/exchange.h"
#include "src/sync/wire.h"

namespace orba {

namespace {

using wire::get_u32;
using wire::io_error;
using wire::noise_error;
using wire::put_u32;
using wire::transport;

// Each call starts a fresh deadline from now, so the version write and the version read each get
// the full I/O time.
SteadyTime deadline_after(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

// The longest prefix of at most `max` bytes that ends on a character boundary.
std::string cut_utf8(std::string s, std::size_t max) {
  s.resize(text::prefix_at_boundary(s, max));
  return s;
}

// Frees the getaddrinfo list on every return path, including when a loop iteration moves on with
// continue.
struct AddrInfo {
  addrinfo* list = nullptr;
  ~AddrInfo() {
    if (list) ::freeaddrinfo(list);
  }
};

// "host:port" as written: a bracketed IPv6 literal is accepted, a bare one is not.
std::expected<void, std::string> resolve(const std::string& address, std::int32_t port, AddrInfo& out) {
  std::string host = address;
  // An embedded NUL would silently cut the c_str passed to getaddrinfo, so it is rejected.
  if (host.find('\0') != std::string::npos) return std::unexpected(std::string("invalid socket address"));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return std::unexpected(std::string("invalid socket address"));
  }
  const std::string service = std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The service is always the decimal port, so no service-name lookup is wanted.
  hints.ai_flags = AI_NUMERICSERV;
  const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &out.list);
  if (r != 0) return std::unexpected(std::string(::gai_strerror(r)));
  return {};
}

}  // namespace

// ---- the transport ----

GrayjayTransport::GrayjayTransport(DeviceKeypair keypair, std::string local_name, SyncTimeouts timeouts)
    : keypair_(std::move(keypair)),
      local_name_(cut_utf8(std::move(local_name), kMaxDeviceNameBytes)),
      local_key_(public_key_base64(keypair_)),
      timeouts_(timeouts) {}

std::expected<std::string, SyncError> GrayjayTransport::invite_key(std::string_view invite) const {
  auto record = read_pairing_invite(invite);
  if (!record) return std::unexpected(record.error());
  // The decoded key is re-encoded in standard base64, so the text returned is the same form that
  // routes are keyed by after pairing.
  auto key = decode_base64_any(record->public_key);
  if (!key) return std::unexpected(key.error());
  return encode_base64_standard(*key);
}

std::expected<std::string, SyncError> GrayjayTransport::accept_pairing_invite(std::string_view invite,
                                                                              std::stop_token cancel) {
  auto record = read_pairing_invite(invite);
  if (!record) return std::unexpected(record.error());
  // The code is moved out and cleared on the record, so the record stored later never holds it;
  // insert_peer_route clears it again.
  std::optional<secret::Text> code = std::move(record->pairing_code);
  record->pairing_code.reset();
  std::string key;
  {
    // The block ends the session, and with it the connection, before the route is stored. A failed
    // pairing stores nothing.
    auto session = connect_peer(*this, *record, code ? &*code : nullptr, std::move(cancel));
    if (!session) return std::unexpected(session.error());
    key = session->peer_key;
    // Our authorization notice must reach the peer before the connection ends.
    if (auto closed = close_session_in_order(*session, timeouts_.close_linger, *linger_clock_); !closed)
      return std::unexpected(closed.error());
  }
  // The record is keyed by the key text the handshake verified (standard base64), so later lookups
  // with that text find it.
  record->public_key = key;
  insert_peer_route(std::move(*record));
  return key;
}

std::expected<void, SyncError> GrayjayTransport::push_subscriptions(std::string_view device_id,
                                                                    const SyncSnapshot& snapshot) {
  auto route = routes_.find(device_id);
  if (route == routes_.end()) return std::unexpected(SyncError::pairing("unknown peer " + std::string(device_id)));
  // No code is passed, so the record's own code is used if it has one. Only then does the
  // authorization wait use the approval time.
  auto session = connect_peer(*this, route->second);
  if (!session) return std::unexpected(session.error());
  // A push lingers on the linger clock; a pull is timed by the other clock and pull_times().
  return push_state(*session, snapshot, timeouts_.close_linger, *linger_clock_);
}

std::expected<SyncSnapshot, SyncError> GrayjayTransport::exchange_state(std::string_view device_id) {
  auto route = routes_.find(device_id);
  if (route == routes_.end()) return std::unexpected(SyncError::pairing("unknown peer " + std::string(device_id)));
  auto session = connect_peer(*this, route->second);
  if (!session) return std::unexpected(session.error());
  return pull_state(*session, pull_times(), *clock_);
}

std::expected<void, SyncError> GrayjayTransport::load_peer_connection(const PeerDescriptor& descriptor) {
  SyncDeviceInfo record = SyncDeviceInfo::from_descriptor(descriptor);
  // An invalid descriptor leaves routes_ unchanged.
  if (!validate_pairing_metadata(record))
    return std::unexpected(SyncError::peer_store("stored peer connection metadata is invalid"));
  // A route already stored under the same key text is replaced.
  routes_.insert_or_assign(descriptor.public_key, std::move(record));
  return {};
}

void GrayjayTransport::forget_peer(std::string_view key_text) {
  // Forgetting an unknown key does nothing.
  if (auto it = routes_.find(key_text); it != routes_.end()) routes_.erase(it);
}

std::optional<PeerDescriptor> GrayjayTransport::peer_route(std::string_view key_text) const {
  auto it = routes_.find(key_text);
  if (it == routes_.end()) return std::nullopt;
  return it->second.descriptor();
}

void GrayjayTransport::insert_peer_route(SyncDeviceInfo record) {
  record.pairing_code.reset();
  std::string key = record.public_key;
  routes_.insert_or_assign(std::move(key), std::move(record));
}

// ---- connection ----

namespace {

// Sends our authorization notice and waits for the device's. While pairing, a device that
// closes before it says anything has refused the code.
std::expected<void, SyncError> authorize(SyncSession& session, const GrayjayTransport& via, bool pairing,
                                         const std::stop_token& cancel) {
  const SyncTimeouts& t = via.timeouts();
  const vesk::Clock& clock = via.clock();
  // The deadline is fixed once for the whole wait. Pairing gets the approval time (120 s by
  // default) because a person must answer; otherwise exchange_deadline (20 s) applies.
  const vesk::Clock::time_point until = clock.now() + (pairing ? t.approval : t.exchange_deadline);
  // Only a close by the peer while pairing is read as a refused code; time-outs and other errors
  // keep their own message.
  const auto refused = [&](const SyncError& error) {
    if (pairing && session.socket.peer_closed()) return SyncError::explained(kPairingCodeRefused);
    return error;
  };
  if (auto r = send_authorized_notify(session); !r) return std::unexpected(refused(r.error()));
  bool heard = false;  // a close once the device has said something is no refused code
  for (;;) {
    auto message = receive_sync_message_by(session, clock, until, cancel);
    // Once the device has sent anything, a close is reported as the plain error rather than a
    // refusal.
    if (!message) return std::unexpected(heard ? message.error() : refused(message.error()));
    // An empty result means nothing arrived before the deadline or a stop was asked for; the stop
    // is checked first.
    if (!*message) {
      if (cancel.stop_requested()) return std::unexpected(SyncError::explained(kPairingCancelled));
      return std::unexpected(transport("timed out waiting for peer authorization"));
    }
    // Set for any message, even one that is then dropped.
    heard = true;
    if (std::holds_alternative<SyncAuthorized>(**message)) return {};
    if (std::holds_alternative<SyncUnauthorized>(**message))
      return std::unexpected(SyncError::pairing("peer refused authorization"));
    // Data before authorization is dropped.
  }
}

}  // namespace

std::expected<SyncSession, SyncError> connect_peer(const GrayjayTransport& transport_, const SyncDeviceInfo& record,
                                                   const secret::Text* pairing_code, std::stop_token cancel) {
  if (!pairing_code && record.pairing_code) pairing_code = &*record.pairing_code;
  const SyncTimeouts& t = transport_.timeouts();
  // Holds the most recent failure. "no addresses to connect" survives only when the list is empty
  // or every resolved list was empty.
  SyncError last = transport("no addresses to connect");
  const auto cancelled = [&] { return std::unexpected(SyncError::explained(kPairingCancelled)); };
  // Another address is tried only when resolving or connecting fails. Once a socket connects, any
  // handshake or authorization failure returns at once.
  for (const std::string& address : record.addresses) {
    if (cancel.stop_requested()) return cancelled();
    AddrInfo resolved;
    if (auto r = resolve(address, record.port, resolved); !r) {
      last = transport("resolve " + address + ":" + std::to_string(record.port) + ": " + r.error());
      continue;
    }
    // Only the first resolved entry is dialled; other families or addresses for the same host are
    // not tried.
    if (!resolved.list) continue;
    auto socket = Socket::connect(resolved.list->ai_addr, resolved.list->ai_addrlen, t.connect, cancel);
    if (!socket) {
      if (cancel.stop_requested()) return cancelled();
      last = io_error(socket.error());
      continue;
    }
    socket->set_no_delay();

    // Nothing of ours is said to a device once the pairing is cancelled.
    if (cancel.stop_requested()) return cancelled();
    // The handshake takes no stop token, so its reads run to their I/O deadline; the stop is
    // checked again right after.
    auto session = noise_handshake(std::move(*socket), transport_, record.public_key, pairing_code);
    if (cancel.stop_requested()) return cancelled();
    if (!session) return std::unexpected(session.error());
    // Pairing mode follows whether any code is present, including one taken from the record.
    if (auto authorized = authorize(*session, transport_, pairing_code != nullptr, cancel); !authorized)
      return std::unexpected(authorized.error());
    return std::move(*session);
  }
  return std::unexpected(last);
}

std::expected<std::int32_t, SyncError> exchange_protocol_version(Socket& socket, std::chrono::milliseconds io_timeout) {
  // Example: the peer answers 4 and it is accepted; it answers 3 and the result is "peer protocol
  // version 3 < minimum 4". A value of 2^31 or more turns negative through the cast and also
  // fails.
  std::uint8_t out[4];
  put_u32(out, kProtocolVersion);
  if (auto r = socket.write_all(out, deadline_after(io_timeout)); !r) return std::unexpected(io_error(r.error()));
  std::uint8_t in[4];
  if (auto r = socket.read_exact(in, deadline_after(io_timeout)); !r) return std::unexpected(io_error(r.error()));
  const auto version = static_cast<std::int32_t>(get_u32(in));
  if (version < kMinPeerVersion)
    return std::unexpected(transport("peer protocol version " + std::to_string(version) + " < minimum " +
                                     std::to_string(kMinPeerVersion)));
  return version;
}

std::expected<std::string, SyncError> check_peer_key(std::string_view expected_key,
                                                     const std::optional<noise::PublicKey>& received) {
  if (!received) return std::unexpected(transport("peer did not present a static key"));
  // Both sides are compared as standard base64 text of the decoded bytes, so differently encoded
  // texts of the same key still match.
  auto expected = decode_base64_any(expected_key);
  if (!expected) return std::unexpected(expected.error());
  const std::string expected_text = encode_base64_standard(*expected);
  std::string got = encode_base64_standard(*received);
  if (got != expected_text)
    return std::unexpected(SyncError::pairing("peer key mismatch: expected " + expected_text + ", got " + got));
  // Returns the received key's standard text, which becomes the session's peer key.
  return got;
}

std::expected<SyncSession, SyncError> noise_handshake(Socket socket, const GrayjayTransport& transport_,
                                                      std::string_view expected_key,
                                                      const secret::Text* pairing_code) {
  const SyncTimeouts& t = transport_.timeouts();
  // The expected key is decoded before anything is written, so a bad key text fails with nothing
  // sent.
  auto key = decode_base64_any(expected_key);
  if (!key) return std::unexpected(key.error());
  auto version = exchange_protocol_version(socket, t.io);
  if (!version) return std::unexpected(version.error());
  // The length is checked only after the version exchange; a wrong-size key fails with MissingKey.
  if (key->size() != noise::kDhLen) return std::unexpected(noise_error(noise::Error::MissingKey));
  noise::PublicKey remote;
  std::memcpy(remote.data(), key->data(), noise::kDhLen);

  // IK initiator with our static keypair and the peer's expected static key, so the peer must hold
  // that key to answer.
  auto ik = noise::HandshakeState::initialize(
      {kNoiseIK, noise::Role::Initiator, {}, &transport_.keypair().keys(), &remote, {}});
  if (!ik) return std::unexpected(noise_error(ik.error()));

  // Handshake frame: size of what follows, application id 0, N length, N message, IK message.
  std::vector<std::uint8_t> frame(12 + 2 * kHandshakeBufferLen);
  std::size_t n_len = 0;
  // The one-way N message is encrypted to the peer's key and carries the code as its payload.
  // Without a code it is left out and its length field is 0.
  if (pairing_code) {
    auto n = noise::HandshakeState::initialize({kNoiseN, noise::Role::Initiator, {}, nullptr, &remote, {}});
    if (!n) return std::unexpected(noise_error(n.error()));
    const std::string_view code = pairing_code->view();
    auto written = n->write_message(
        std::span(reinterpret_cast<const std::uint8_t*>(code.data()), code.size()),
        std::span(frame).subspan(12, kHandshakeBufferLen));
    if (!written) return std::unexpected(noise_error(written.error()));
    if (*written > kHandshakeBufferLen) return std::unexpected(transport("Noise produced an invalid handshake length"));
    n_len = *written;
  }
  auto ik_len = ik->write_message({}, std::span(frame).subspan(12 + n_len, kHandshakeBufferLen));
  if (!ik_len) return std::unexpected(noise_error(ik_len.error()));
  if (*ik_len > kHandshakeBufferLen) return std::unexpected(transport("Noise produced an invalid handshake length"));
  // The first field counts everything after itself. Example: N of 80 bytes and IK of 96 give 8 +
  // 80 + 96 = 184, and the frame is resized to 188 bytes.
  put_u32(frame.data(), static_cast<std::uint32_t>(8 + n_len + *ik_len));
  put_u32(frame.data() + 4, 0);
  put_u32(frame.data() + 8, static_cast<std::uint32_t>(n_len));
  frame.resize(12 + n_len + *ik_len);
  if (auto r = socket.write_all(frame, deadline_after(t.io)); !r) return std::unexpected(io_error(r.error()));

  // The reply: its length and body share one deadline. A device that cannot read our message
  // (it holds another key than the invite or the store names, or it does not know ours) closes.
  const SteadyTime deadline = deadline_after(t.io);
  std::uint8_t len_bytes[4];
  // Only a close while waiting for the length is reported as kClosedDuringHandshake; a close
  // during the body is a plain I/O error.
  if (auto r = socket.read_exact(len_bytes, deadline); !r) {
    if (socket.peer_closed()) return std::unexpected(SyncError::explained(kClosedDuringHandshake));
    return std::unexpected(io_error(r.error()));
  }
  const std::uint32_t len = get_u32(len_bytes);
  // The length is bounded on both sides before the reply buffer is allocated.
  if (len > noise::kMaxMessageLen) return std::unexpected(transport("handshake response too large: " + std::to_string(len)));
  // The shortest reply is the responder's ephemeral key and an empty payload's tag.
  if (len < noise::kDhLen + noise::kTagLen) return std::unexpected(noise_error(noise::Error::MessageTooShort));
  std::vector<std::uint8_t> reply(len);
  if (auto r = socket.read_exact(reply, deadline); !r) return std::unexpected(io_error(r.error()));
  std::vector<std::uint8_t> payload(kHandshakeBufferLen);
  // The reply's payload is decrypted into a scratch buffer and not used further.
  auto read = ik->read_message(reply, payload);
  if (!read) return std::unexpected(noise_error(read.error()));
  if (*read > kHandshakeBufferLen) return std::unexpected(transport("Noise produced an invalid handshake length"));

  // The static key the responder proved during the handshake must equal the one expected.
  auto peer_key = check_peer_key(expected_key, ik->remote_static());
  if (!peer_key) return std::unexpected(peer_key.error());
  // Consumes the handshake state into transport ciphers; ik is not used after this.
  auto noise_state = std::move(*ik).into_transport();
  if (!noise_state) return std::unexpected(noise_error(noise_state.error()));
  // The session carries the negotiated peer version and the I/O timeout for its later frames.
  return SyncSession(std::move(socket), std::move(*noise_state), std::move(*peer_key), transport_.local_key(),
                     transport_.local_name(), *version, t.io);
}

}  // namespace orba
