/*
 * Turns a SyncError into words. text() puts a phrase for the error's kind ahead of its detail, and
 * debug() gives the kind's name with the detail as a tuple field.
 */
#include "src/sync/error.h"

#include "lib/text/debug.h"

namespace orba {

std::string SyncError::text() const {
  switch (kind_) {
    case SyncErrorKind::Unavailable: return "Grayjay sync unavailable: " + detail_;
    case SyncErrorKind::Pairing: return "pairing failed: " + detail_;
    case SyncErrorKind::Transport: return "transport error: " + detail_;
    case SyncErrorKind::DeviceKey: return "device key unavailable: " + detail_;
    case SyncErrorKind::PeerStore: return "peer store error: " + detail_;
    // Revoked carries no detail, so its text is fixed.
    case SyncErrorKind::Revoked: return "peer was revoked on this device";
    case SyncErrorKind::Explained: return detail_;
  }
  // Reached only for a kind value outside the enumerators, such as one cast from a number. It
  // falls back to the bare detail.
  return detail_;
}

std::string SyncError::debug() const {
  // The initial name covers a kind value outside the enumerators.
  const char* name = "Unavailable";
  switch (kind_) {
    case SyncErrorKind::Unavailable: name = "Unavailable"; break;
    case SyncErrorKind::Pairing: name = "Pairing"; break;
    case SyncErrorKind::Transport: name = "Transport"; break;
    case SyncErrorKind::DeviceKey: name = "DeviceKey"; break;
    case SyncErrorKind::PeerStore: name = "PeerStore"; break;
    // Returns the bare name with no field, since Revoked's detail is always empty.
    case SyncErrorKind::Revoked: return "Revoked";
    case SyncErrorKind::Explained: name = "Explained"; break;
  }
  return text::DebugTuple(name).field(detail_).finish();
}

}  // namespace orba
