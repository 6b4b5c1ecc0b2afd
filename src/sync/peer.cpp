/*
 * Renders a PeerDescriptor's key, addresses and port as one debug text through text::DebugStruct.
 */
#include "src/sync/peer.h"

#include "lib/text/debug.h"

namespace orba {

std::string PeerDescriptor::debug() const {
  return text::DebugStruct("PeerDescriptor")
      .field("public_key", public_key)
      .field("addresses", addresses)
      .field("port", port)
      .finish();
}

}  // namespace orba
