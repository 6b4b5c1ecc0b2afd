#pragma once
// The peer store: the one file that keeps every device ever paired with this program (its
// key, name, route, approval and revocation times, last sync and last error). It decides
// which keys may exchange data with this device, so it is bounded, read strictly and
// replaced atomically (mode 0600 in a 0700 folder).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/sync/error.h"
#include "src/sync/peer.h"
#include "vesk/persist/persist.h"

namespace orba {

inline constexpr std::size_t kMaxPeers = 64;                 // MAX_PEERS, revoked and pending included
inline constexpr std::size_t kMaxStoreBytes = 1'048'576;     // MAX_STORE_BYTES
inline constexpr std::size_t kMaxPeerTextBytes = 256;        // id, name, public key
// History texts of one device remembered from its last pull, each by a digest of 16
// lower-case hexadecimal digits.
inline constexpr std::size_t kRememberedHistoryTexts = 200;
inline constexpr std::size_t kHistoryDigestChars = 16;
inline constexpr std::string_view kPeerStoreFolder = "vesk-orba";
inline constexpr std::string_view kPeerStoreFile = "grayjay-peers.json";

inline constexpr std::string_view kNoStateDirectory = "no private state directory is available";
inline constexpr std::string_view kInvalidPeerStore = "invalid peer store";
inline constexpr std::string_view kPeerStoreNotOurs =
    "the peer store is a symbolic link or another user's file; it is left untouched";
inline constexpr std::string_view kUnsupportedPeerStoreVersion = "unsupported peer store version";
inline constexpr std::string_view kPeerStoreOutOfBounds = "peer store exceeds its structural bounds";
inline constexpr std::string_view kPeerStoreHasNoParent = "peer store has no parent";

// One paired device.
struct PeerRecord {
  std::string id;    // its public key, standard padded base64, as the pairing received it
  std::string name;  // "Grayjay " and the id's first 8 characters when created
  PeerDescriptor descriptor;
  std::uint64_t approved_at = 0;  // Unix seconds of pairing, then of approval
  bool pending_approval = false;
  std::optional<std::uint64_t> revoked_at;
  std::optional<std::uint64_t> last_sync_at;  // last fully successful exchange
  std::optional<std::string> last_error;
  // Digests of the history texts this device listed at its last pull, in its order (at most
  // kRememberedHistoryTexts): what it lists again is not new, so a video the user removed or
  // cleared here is not brought back by a device that still lists it.
  std::vector<std::string> pulled_history{};

  // Neither revoked nor pending approval: restored into the transport and synced.
  bool active() const noexcept { return !revoked_at && !pending_approval; }
  bool operator==(const PeerRecord&) const = default;
  std::string debug() const;
};

// <state base>/vesk-orba/grayjay-peers.json, where the state base is $XDG_STATE_HOME when it is
// an absolute path, else $HOME/.local/state (vesk::persist::xdg_home, as the library's folder).
std::expected<std::filesystem::path, SyncError> peer_store_path(const vesk::persist::EnvReader& env);

// A missing file is an empty store.
std::expected<std::vector<PeerRecord>, SyncError> load_peer_store(const std::filesystem::path& path);
std::expected<void, SyncError> save_peer_store(const std::filesystem::path& path, std::span<const PeerRecord> peers);

// The file's bytes: two-space pretty JSON, every member present, no trailing newline.
std::string write_peer_file(std::span<const PeerRecord> peers);
// The file's content, read strictly and checked against its bounds.
std::expected<std::vector<PeerRecord>, SyncError> read_peer_file(std::string_view json_text);

}  // namespace orba
