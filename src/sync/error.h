#pragma once
// The error of every fallible device-sync operation. Its text is what the sync status shows.

#include <cstdint>
#include <string>
#include <string_view>

namespace orba {

enum class SyncErrorKind : std::uint8_t {
  Unavailable = 0,
  Pairing = 1,
  Transport = 2,
  DeviceKey = 3,
  PeerStore = 4,
  Revoked = 5,
  // A refusal whose likely cause the user can act on, told in a sentence of its own.
  Explained = 6,
};

class SyncError {
 public:
  static SyncError unavailable(std::string detail) { return {SyncErrorKind::Unavailable, std::move(detail)}; }
  static SyncError pairing(std::string detail) { return {SyncErrorKind::Pairing, std::move(detail)}; }
  static SyncError transport(std::string detail) { return {SyncErrorKind::Transport, std::move(detail)}; }
  static SyncError device_key(std::string detail) { return {SyncErrorKind::DeviceKey, std::move(detail)}; }
  static SyncError peer_store(std::string detail) { return {SyncErrorKind::PeerStore, std::move(detail)}; }
  static SyncError revoked() { return {SyncErrorKind::Revoked, {}}; }
  static SyncError explained(std::string_view sentence) { return {SyncErrorKind::Explained, std::string(sentence)}; }

  SyncErrorKind kind() const noexcept { return kind_; }
  // The text that replaces the placeholder (empty for Revoked).
  const std::string& detail() const noexcept { return detail_; }
  // "transport error: timed out waiting for peer authorization", ...; an explained refusal is
  // its sentence alone.
  std::string text() const;
  // Debug form: `Transport("io: ...")`, `Revoked`.
  std::string debug() const;

  bool operator==(const SyncError&) const = default;

 private:
  SyncError(SyncErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  SyncErrorKind kind_;
  std::string detail_;
};

}  // namespace orba
