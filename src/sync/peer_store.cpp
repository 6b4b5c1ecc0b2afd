#include "src/sync/peer_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "lib/json/write.h"
#include "lib/text/debug.h"
#include "src/sync/json_record.h"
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

constexpr std::array<std::string_view, 2> kFileMembers = {"version", "peers"};
constexpr std::array<std::string_view, 8> kRecordMembers = {
    "id", "name", "descriptor", "approved_at", "pending_approval", "revoked_at", "last_sync_at", "last_error"};
constexpr std::array<std::string_view, 3> kDescriptorMembers = {"public_key", "addresses", "port"};

std::expected<PeerDescriptor, std::string> read_descriptor(json::Element e) {
  auto r = RecordReader::open(e, kDescriptorMembers, NullMembers::Value);
  if (!r) return std::unexpected(r.error());
  PeerDescriptor d;
  auto key = r->string(0);
  if (!key) return std::unexpected(key.error());
  d.public_key = std::string(*key);
  auto addresses = r->array(1);
  if (!addresses) return std::unexpected(addresses.error());
  for (json::Element item : *addresses) {
    auto a = json::as_string(item);
    if (!a) return std::unexpected(invalid_type("addresses", "an array of strings", item));
    d.addresses.emplace_back(*a);
  }
  auto port = r->integer<std::int32_t>(2);
  if (!port) return std::unexpected(port.error());
  d.port = *port;
  return d;
}

std::expected<PeerRecord, std::string> read_record(json::Element e) {
  auto r = RecordReader::open(e, kRecordMembers, NullMembers::Value);
  if (!r) return std::unexpected(r.error());
  PeerRecord p;
  auto id = r->string(0);
  if (!id) return std::unexpected(id.error());
  p.id = std::string(*id);
  auto name = r->string(1);
  if (!name) return std::unexpected(name.error());
  p.name = std::string(*name);
  auto descriptor = r->get(2);
  if (!descriptor) return std::unexpected(missing_field("descriptor"));
  auto d = read_descriptor(*descriptor);
  if (!d) return std::unexpected(d.error());
  p.descriptor = std::move(*d);
  auto approved = r->integer<std::uint64_t>(3);
  if (!approved) return std::unexpected(approved.error());
  p.approved_at = *approved;
  auto pending = r->boolean_or(4, false);
  if (!pending) return std::unexpected(pending.error());
  p.pending_approval = *pending;
  auto revoked = r->optional_integer<std::uint64_t>(5);
  if (!revoked) return std::unexpected(revoked.error());
  p.revoked_at = *revoked;
  auto synced = r->optional_integer<std::uint64_t>(6);
  if (!synced) return std::unexpected(synced.error());
  p.last_sync_at = *synced;
  auto error = r->optional_string(7);
  if (!error) return std::unexpected(error.error());
  if (*error) p.last_error = std::string(**error);
  return p;
}

bool within_bounds(const PeerRecord& p) {
  if (p.id.size() > kMaxPeerTextBytes || p.name.size() > kMaxPeerTextBytes ||
      p.descriptor.public_key.size() > kMaxPeerTextBytes)
    return false;
  if (p.descriptor.addresses.size() > 8) return false;
  for (const std::string& a : p.descriptor.addresses)
    if (a.empty() || a.size() > 255) return false;
  return true;
}

void optional_number(json::Writer& w, const std::optional<std::uint64_t>& v) {
  if (v) {
    w.number(*v);
  } else {
    w.null();
  }
}

// Creates `dir` and its missing ancestors, each with mode 0700.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(os_error(ENOTDIR));
  }
  if (errno != ENOENT) return std::unexpected(os_error(errno));
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto r = create_private_folders(dir.parent_path()); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  return {};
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
      .finish();
}

std::expected<std::filesystem::path, SyncError> peer_store_path(const vesk::persist::EnvReader& env) {
  std::filesystem::path base;
  if (auto state = env("XDG_STATE_HOME")) {
    base = *state;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    base = std::filesystem::path(*home) / ".local" / "state";
  } else {
    return std::unexpected(store_error(kNoStateDirectory));
  }
  return base / kPeerStoreFolder / kPeerStoreFile;
}

std::expected<std::vector<PeerRecord>, SyncError> load_peer_store(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO at the path cannot hold the worker; fstat then refuses it.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return std::vector<PeerRecord>{};
    return std::unexpected(store_error(os_error(errno)));
  }
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return std::unexpected(store_error(os_error(errno)));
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
  auto doc = json::parse(json_text);
  if (!doc) return std::unexpected(store_error(doc.error()));
  auto file = RecordReader::open(doc->root(), kFileMembers, NullMembers::Value);
  if (!file) return std::unexpected(store_error(file.error()));
  auto version = file->integer<std::uint32_t>(0);
  if (!version) return std::unexpected(store_error(version.error()));
  auto list = file->array(1);
  if (!list) return std::unexpected(store_error(list.error()));
  std::vector<PeerRecord> peers;
  for (json::Element item : *list) {
    auto record = read_record(item);
    if (!record) return std::unexpected(store_error(record.error()));
    peers.push_back(std::move(*record));
  }
  if (*version != 1) return std::unexpected(store_error(kUnsupportedPeerStoreVersion));
  if (peers.size() > kMaxPeers) return std::unexpected(store_error(kPeerStoreOutOfBounds));
  for (const PeerRecord& p : peers)
    if (!within_bounds(p)) return std::unexpected(store_error(kPeerStoreOutOfBounds));
  return peers;
}

std::string write_peer_file(std::span<const PeerRecord> peers) {
  json::Writer w(json::Style::Pretty);
  w.begin_object();
  w.key("version").number(1);
  w.key("peers").begin_array();
  for (const PeerRecord& p : peers) {
    w.begin_object();
    w.key("id").string(p.id);
    w.key("name").string(p.name);
    w.key("descriptor").begin_object();
    w.key("public_key").string(p.descriptor.public_key);
    w.key("addresses").begin_array();
    for (const std::string& a : p.descriptor.addresses) w.string(a);
    w.end_array();
    w.key("port").number(p.descriptor.port);
    w.end_object();
    w.key("approved_at").number(p.approved_at);
    w.key("pending_approval").boolean(p.pending_approval);
    w.key("revoked_at");
    optional_number(w, p.revoked_at);
    w.key("last_sync_at");
    optional_number(w, p.last_sync_at);
    w.key("last_error");
    if (p.last_error) {
      w.string(*p.last_error);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return std::move(w).take();
}

std::expected<void, SyncError> save_peer_store(const std::filesystem::path& path, std::span<const PeerRecord> peers) {
  if (!path.has_parent_path()) return std::unexpected(store_error(kPeerStoreHasNoParent));
  const std::filesystem::path folder = path.parent_path();
  if (auto made = create_private_folders(folder); !made) return std::unexpected(store_error(made.error()));
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(store_error(os_error(errno)));
  // The atomic writer's temporary (exclusive, 0600 from its creation, removed on any
  // failure) stands in for a ".peers-<uuid>.tmp" of our own.
  if (auto written = vesk::write_creating_parent_with_mode(path, write_peer_file(peers), 0600); !written)
    return std::unexpected(store_error(written.error().message()));
  return {};
}

}  // namespace orba
