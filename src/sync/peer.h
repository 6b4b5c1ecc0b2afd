#pragma once
// How to reach a paired device, as the peer store keeps it.

#include <cstdint>
#include <string>
#include <vector>

namespace orba {

struct PeerDescriptor {
  std::string public_key;  // X25519 public key, base64 in any of the four accepted forms
  std::vector<std::string> addresses;  // host names or IP addresses, tried in order
  std::int32_t port = 0;

  bool operator==(const PeerDescriptor&) const = default;
  std::string debug() const;
};

}  // namespace orba
