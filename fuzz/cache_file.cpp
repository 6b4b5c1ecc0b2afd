// The catalogue client's cache file as read at start: any text is a snapshot or nothing,
// and a snapshot that reads writes back to the same snapshot.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quarnet/src/client/cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto snapshot = quarnet::parse_cache(text);
  if (!snapshot) return 0;
  auto again = quarnet::parse_cache(quarnet::serialize_cache(*snapshot));
  if (!again || *again != *snapshot) std::abort();
  return 0;
}
