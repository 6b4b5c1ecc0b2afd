// Watch links: any text gives a watch address or none; an address given back is normalised
// (normalising it again gives it unchanged).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/model/display.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto link = orba::normalize_watch_link(text);
  if (link && orba::normalize_watch_link(*link) != link) std::abort();
  return 0;
}
