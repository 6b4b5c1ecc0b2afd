#pragma once
// The sync transport: how the sync worker reaches Grayjay devices. Each operation dials out,
// exchanges versions in plain text, runs a Noise IK handshake (preceded by a one-way Noise N
// message carrying the pairing code when pairing), waits for mutual authorization, does its
// work and closes. This device never listens.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/sync/device_key.h"
#include "src/sync/error.h"
#include "src/sync/exchange.h"
#include "src/sync/framing.h"
#include "src/sync/invite.h"
#include "src/sync/peer.h"
#include "src/sync/snapshot.h"
#include "src/sync/socket.h"
#include "vesk/core/clock.h"

namespace orba {

inline constexpr std::uint32_t kProtocolVersion = 5;  // PROTOCOL_VERSION, sent
inline constexpr std::int32_t kMinPeerVersion = 4;    // MIN_PEER_VERSION, lowest accepted
inline constexpr std::string_view kNoiseIK = "Noise_IK_25519_ChaChaPoly_BLAKE2b";
inline constexpr std::string_view kNoiseN = "Noise_N_25519_ChaChaPoly_BLAKE2b";
inline constexpr std::size_t kHandshakeBufferLen = 512;
inline constexpr std::uint16_t kDefaultSyncPort = 12315;
inline constexpr std::string_view kTransportName = "grayjay-sync (Noise IK over TCP 12315)";

// What a pairing that did not go through most likely met, in the user's words.
inline constexpr std::string_view kClosedDuringHandshake =
    "The device closed the connection during the handshake: a wrong key, or not that device.";
inline constexpr std::string_view kPairingCodeRefused =
    "The device refused the pairing code: pair again with the invite it shows now.";
inline constexpr std::string_view kPairingCancelled = "Pairing cancelled.";

struct SyncTimeouts {
  std::chrono::milliseconds connect{10'000};
  // Every read (a frame, a handshake reply, the version) and every write, once it has begun.
  std::chrono::milliseconds io{15'000};
  // The authorization wait of a paired device and the state-exchange collection.
  std::chrono::milliseconds exchange_deadline{20'000};
  // Once a device's subscriptions have arrived, the state exchange stops reading after a
  // message that leaves no more than this before its deadline (PULL_SETTLE_MARGIN).
  std::chrono::milliseconds pull_settle_margin{500};
  // After the last bytes of a push or a pairing: how long to wait for the peer to close.
  std::chrono::milliseconds close_linger{5'000};
  // While pairing, the device asks its user whether to allow this one: as long as a person
  // needs to answer.
  std::chrono::milliseconds approval{120'000};
  // After a device's last package before its history, how long a pull waits for more.
  std::chrono::milliseconds after_last_package{1'000};
};

class SyncTransport {
 public:
  virtual ~SyncTransport() = default;
  virtual std::string_view transport_name() const = 0;
  virtual bool is_available() const = 0;
  // The key text of the device an invite names, read and validated; nothing is dialled.
  virtual std::expected<std::string, SyncError> invite_key(std::string_view invite) const = 0;
  // Dials the invite's device and proves the pairing, waiting for its user to allow it unless
  // `cancel` is asked to stop first.
  virtual std::expected<std::string, SyncError> accept_pairing_invite(std::string_view invite,
                                                                      std::stop_token cancel) = 0;
  virtual std::expected<void, SyncError> push_subscriptions(std::string_view device_id,
                                                            const SyncSnapshot& snapshot) = 0;
  virtual std::expected<SyncSnapshot, SyncError> exchange_state(std::string_view device_id) = 0;
  virtual std::expected<void, SyncError> load_peer_connection(const PeerDescriptor& descriptor) = 0;
  virtual void forget_peer(std::string_view key_text) = 0;
  virtual std::optional<PeerDescriptor> peer_route(std::string_view key_text) const = 0;
};

class GrayjayTransport final : public SyncTransport {
 public:
  // A name longer than 64 bytes is cut at a character boundary: a Grayjay device refuses a
  // longer one.
  GrayjayTransport(DeviceKeypair keypair, std::string local_name, SyncTimeouts timeouts = {});

  std::string_view transport_name() const override { return kTransportName; }
  bool is_available() const override { return true; }
  std::expected<std::string, SyncError> invite_key(std::string_view invite) const override;
  std::expected<std::string, SyncError> accept_pairing_invite(std::string_view invite,
                                                              std::stop_token cancel) override;
  std::expected<void, SyncError> push_subscriptions(std::string_view device_id,
                                                    const SyncSnapshot& snapshot) override;
  std::expected<SyncSnapshot, SyncError> exchange_state(std::string_view device_id) override;
  std::expected<void, SyncError> load_peer_connection(const PeerDescriptor& descriptor) override;
  void forget_peer(std::string_view key_text) override;
  std::optional<PeerDescriptor> peer_route(std::string_view key_text) const override;

  // Stores a validated record under its key text, without its pairing code.
  void insert_peer_route(SyncDeviceInfo record);

  const DeviceKeypair& keypair() const noexcept { return keypair_; }
  const std::string& local_name() const noexcept { return local_name_; }
  const std::string& local_key() const noexcept { return local_key_; }
  const SyncTimeouts& timeouts() const noexcept { return timeouts_; }
  void set_timeouts(SyncTimeouts t) noexcept { timeouts_ = t; }
  // The clock the waits for a device's answers are measured on (the authorization and approval
  // waits, a pull); the system's unless set. It must outlive the transport.
  void set_clock(const vesk::Clock& clock) noexcept { clock_ = &clock; }
  const vesk::Clock& clock() const noexcept { return *clock_; }
  // The clock the close after a push or a pairing lingers on (close_linger); the system's
  // unless set. It must outlive the transport.
  void set_linger_clock(const vesk::Clock& clock) noexcept { linger_clock_ = &clock; }
  PullTimes pull_times() const noexcept {
    return {timeouts_.exchange_deadline, timeouts_.pull_settle_margin, timeouts_.after_last_package};
  }

 private:
  DeviceKeypair keypair_;
  std::string local_name_;
  std::string local_key_;
  SyncTimeouts timeouts_;
  const vesk::Clock* clock_ = &vesk::system_clock();
  const vesk::Clock* linger_clock_ = &vesk::system_clock();
  std::map<std::string, SyncDeviceInfo, std::less<>> routes_;
};

// Dials the record's addresses in order and returns the first authorized session. The code,
// when absent, falls back to the record's own pairing code. With a code (pairing) the wait for
// authorization is the approval time, and a device that closes before it says anything has
// refused the code. A stop asked of `cancel` ends the dialling, the connect's wait and the
// authorization wait ("Pairing cancelled."); the handshake's reads keep their own deadline.
std::expected<SyncSession, SyncError> connect_peer(const GrayjayTransport& transport, const SyncDeviceInfo& record,
                                                   const secret::Text* pairing_code = nullptr,
                                                   std::stop_token cancel = {});

// Sends 5 as u32, reads the peer's version as i32 (its own I/O deadline).
std::expected<std::int32_t, SyncError> exchange_protocol_version(Socket& socket, std::chrono::milliseconds io_timeout);

// A device that closes instead of answering has refused us: kClosedDuringHandshake.
std::expected<SyncSession, SyncError> noise_handshake(Socket socket, const GrayjayTransport& transport,
                                                      std::string_view expected_key,
                                                      const secret::Text* pairing_code);

// The key the peer presented must be the expected one: its key text, or the error
// ("peer did not present a static key", "peer key mismatch: expected {}, got {}").
std::expected<std::string, SyncError> check_peer_key(std::string_view expected_key,
                                                     const std::optional<noise::PublicKey>& received);

}  // namespace orba
