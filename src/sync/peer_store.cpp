#include "src/sync/peer_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

#include "lib/json/decode.h"
#include "lib/json/write.h"
#include "lib/json/write_record.h"
#include "lib/text/debug.h"
#include "vesk/core/atomic_file.h"

namespace orba {

namespace {

SyncError store_error(std::string text) { return SyncError::peer_store(std::move(text)); }
SyncError store_error(std::string_view text) { return SyncError::peer_store(std::string(text)); }

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Closes a descriptor when the reading ends.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The store file: null is a value of its own that only optional members accept, faults are
// found in the table's order, and a failure names the field, never what the file held.
constexpr json::RecordRules kFileRules{.table_order = true};

struct DescriptorForm : PeerDescriptor {
  using Base = PeerDescriptor;
  static constexpr std::string_view kName = "PeerDescriptor";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kFileRules;
  static constexpr auto fields() {
    using json::field;
    return std::tuple{field<&DescriptorForm::public_key>("public_key"),
                      field<&DescriptorForm::addresses, json::StringListCodec>("addresses"),
                      field<&DescriptorForm::port>("port")};
  }
};

struct PeerRecordForm : PeerRecord {
  using Base = PeerRecord;
  static constexpr std::string_view kName = "PeerRecord";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kFileRules;
  static constexpr auto fields() {
    using json::field;
    using json::Presence;
    using T = PeerRecordForm;
    return std::tuple{field<&T::id>("id"),
                      field<&T::name>("name"),
                      field<&T::descriptor, json::FormCodec<DescriptorForm>>("descriptor"),
                      field<&T::approved_at>("approved_at"),
                      field<&T::pending_approval>("pending_approval", Presence::Defaulted),
                      field<&T::revoked_at>("revoked_at", Presence::Optional),
                      field<&T::last_sync_at>("last_sync_at", Presence::Optional),
                      field<&T::last_error, json::StringOrNullCodec>("last_error", Presence::Optional),
                      field<&T::pulled_history, json::StringListCodec>("pulled_history", Presence::Defaulted)};
  }
};

// The one version of the file that is read and written.
constexpr std::uint32_t kPeerFileVersion = 1;

struct PeerFileForm {
  std::uint32_t version = 0;
  std::vector<PeerRecord> peers;

  static constexpr std::string_view kName = "PeerFile";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules = kFileRules;
  static constexpr auto fields() {
    using Peers = json::ListCodec<json::FormCodec<PeerRecordForm>>;
    return std::tuple{json::field<&PeerFileForm::version>("version"),
                      json::field<&PeerFileForm::peers, Peers>("peers")};
  }
};

bool within_bounds(const PeerRecord& p) {
  if (p.id.size() > kMaxPeerTextBytes || p.name.size() > kMaxPeerTextBytes ||
      p.descriptor.public_key.size() > kMaxPeerTextBytes)
    return false;
  if (p.descriptor.addresses.size() > 8) return false;
  for (const std::string& a : p.descriptor.addresses)
    if (a.empty() || a.size() > 255) return false;
  if (p.pulled_history.size() > kRememberedHistoryTexts) return false;
  for (const std::string& d : p.pulled_history)
    if (d.size() != kHistoryDigestChars) return false;
  return true;
}

}  // namespace

std::string PeerRecord::debug() const {
  return text::DebugStruct("PeerRecord")
      .field("id", id)
      .field("name", name)
      .field("descriptor", descriptor)
      .field("approved_at", approved_at)
      .field("pending_approval", pending_approval)
      .field("revoked_at", revoked_at)
      .field("last_sync_at", last_sync_at)
      .field("last_error", last_error)
      .field("pulled_history", pulled_history)
      .finish();
}

std::expected<std::filesystem::path, SyncError> peer_store_path(const vesk::persist::EnvReader& env) {
  // The same rule as the library's folder: an empty or relative value counts as unset, so the
  // paired devices are never written under whatever folder Orba was started from.
  const std::filesystem::path base = vesk::persist::xdg_home(env, "XDG_STATE_HOME", ".local/state");
  if (base.empty()) return std::unexpected(store_error(kNoStateDirectory));
  return base / kPeerStoreFolder / kPeerStoreFile;
}

std::expected<std::vector<PeerRecord>, SyncError> load_peer_store(const std::filesystem::path& path) {
  vesk::remove_stale_temporaries(path);
  // Non-blocking, so a FIFO at the path cannot hold the worker; fstat then refuses it. A link
  // is not followed and another user's file not taken: the next save would replace either.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::vector<PeerRecord>{};
    if (errno == ELOOP) return std::unexpected(store_error(kPeerStoreNotOurs));
    return std::unexpected(store_error(os_error(errno)));
  }
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return std::unexpected(store_error(os_error(errno)));
  if (st.st_uid != ::geteuid()) return std::unexpected(store_error(kPeerStoreNotOurs));
  if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxStoreBytes)
    return std::unexpected(store_error(kInvalidPeerStore));

  // One byte more than allowed tells a file that grew since fstat.
  std::string bytes(kMaxStoreBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(store_error(os_error(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxStoreBytes) return std::unexpected(store_error(kInvalidPeerStore));
  bytes.resize(got);
  return read_peer_file(bytes);
}

std::expected<std::vector<PeerRecord>, SyncError> read_peer_file(std::string_view json_text) {
  auto file = json::decode_text<PeerFileForm>(json_text, json::Wording::Fields);
  if (!file) return std::unexpected(store_error(std::move(file).error()));
  const std::vector<PeerRecord>& peers = file->peers;
  if (file->version != kPeerFileVersion) return std::unexpected(store_error(kUnsupportedPeerStoreVersion));
  if (peers.size() > kMaxPeers) return std::unexpected(store_error(kPeerStoreOutOfBounds));
  for (const PeerRecord& p : peers)
    if (!within_bounds(p)) return std::unexpected(store_error(kPeerStoreOutOfBounds));
  return std::move(file->peers);
}

std::string write_peer_file(std::span<const PeerRecord> peers) {
  json::Writer w(json::Style::Pretty);
  w.begin_object();
  w.key(json::key_of<PeerFileForm, &PeerFileForm::version>()).number(kPeerFileVersion);
  w.key(json::key_of<PeerFileForm, &PeerFileForm::peers>()).begin_array();
  for (const PeerRecord& p : peers) json::write_record<PeerRecordForm>(w, p);
  w.end_array();
  w.end_object();
  return std::move(w).take();
}

std::expected<void, SyncError> save_peer_store(const std::filesystem::path& path, std::span<const PeerRecord> peers) {
  if (!path.has_parent_path()) return std::unexpected(store_error(kPeerStoreHasNoParent));
  // Missing folders are made private; an existing one keeps the mode its user gave it.
  if (auto made = vesk::create_private_folders(path.parent_path()); !made)
    return std::unexpected(store_error(os_error(made.error().code)));
  // The atomic writer's temporary (exclusive, 0600 from its creation, removed on any
  // failure) stands in for a ".peers-<uuid>.tmp" of our own.
  if (auto written = vesk::write_creating_parent_with_mode(path, write_peer_file(peers), 0600); !written)
    return std::unexpected(store_error(written.error().message()));
  return {};
}

}  // namespace orba
