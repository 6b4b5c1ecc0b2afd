// The community services' replies (skip segments, DeArrow branding, dislike counts): the
// first byte picks the reader, the rest is the reply. Readers never fail.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/fetch/enrichment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      for (const orba::Segment& s : orba::parse_skip_segments(body)) {
        // Times come from JSON numbers, which are never NaN.
        if (std::isnan(s.start) || std::isnan(s.end)) std::abort();
      }
      break;
    case 1: {
      (void)orba::parse_branding(body, "dQw4w9WgXcQ").debug();
      break;
    }
    default: (void)orba::dislikes_field(body); break;
  }
  return 0;
}
