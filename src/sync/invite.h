#pragma once
// The pairing invite a Grayjay device shows: its public key, the addresses and port where it
// listens and usually a one-time pairing code, as JSON or as base64 of that JSON (possibly
// after a prefix such as "grayjay://sync/").

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/secret/text.h"
#include "src/sync/error.h"
#include "src/sync/peer.h"

namespace orba {

inline constexpr std::size_t kMaxInviteBytes = 16'384;
inline constexpr std::size_t kMaxPairingCodeBytes = 1'024;
inline constexpr std::size_t kMaxAddresses = 8;
inline constexpr std::size_t kMaxAddressBytes = 255;

inline constexpr std::string_view kInviteEmptyOrTooLarge = "pairing invite is empty or too large";
inline constexpr std::string_view kPairingMetadataInvalid = "pairing metadata is malformed or exceeds its bounds";
inline constexpr std::string_view kDecodedInviteTooLarge = "decoded pairing invite is too large";
inline constexpr std::string_view kUnrecognizedPairingBlob = "unrecognized pairing blob: ";

// The invite's content; without a pairing code it is also the connection record the
// transport keeps for a paired device.
struct SyncDeviceInfo {
  std::string public_key;
  std::vector<std::string> addresses;
  std::int32_t port = 0;
  std::optional<secret::Text> pairing_code;

  PeerDescriptor descriptor() const { return {public_key, addresses, port}; }
  static SyncDeviceInfo from_descriptor(const PeerDescriptor& d) {
    return {d.public_key, d.addresses, d.port, std::nullopt};
  }
};

// Reads a JSON object with "publicKey", "addresses", "port" and optional "pairingCode".
// Unknown members are ignored, a repeated member is refused. Error texts never quote the
// input (it may hold a pairing code).
std::expected<SyncDeviceInfo, std::string> parse_sync_device_info(std::string_view json_text);

// Key of exactly 32 bytes in any base64 form, 1 to 8 addresses of 1 to 255 bytes, port 1 to
// 65,535, pairing code of at most 1,024 bytes.
std::expected<void, SyncError> validate_pairing_metadata(const SyncDeviceInfo& info);

// The invite as JSON, else as base64 after its last '/' or ':'; of more than 8 addresses the
// first 8 are kept; validated. The connection that proves the pairing is the transport's
// (GrayjayTransport::accept_pairing_invite).
std::expected<SyncDeviceInfo, SyncError> read_pairing_invite(std::string_view invite);

}  // namespace orba
