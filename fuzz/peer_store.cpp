// The peer store file as read at start: any content is a store within its bounds or a
// refusal; a store that reads writes back to the same records.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/sync/peer_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto peers = orba::read_peer_file(text);
  if (!peers) return 0;
  if (peers->size() > orba::kMaxPeers) std::abort();
  for (const orba::PeerRecord& p : *peers) (void)p.debug();
  auto again = orba::read_peer_file(orba::write_peer_file(*peers));
  if (!again || *again != *peers) std::abort();
  return 0;
}
