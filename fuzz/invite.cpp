// The pairing invite reader: any text is an invite or a refusal, never a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/sync/invite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orba::read_pairing_invite(text);
  (void)orba::parse_sync_device_info(text);
  return 0;
}
