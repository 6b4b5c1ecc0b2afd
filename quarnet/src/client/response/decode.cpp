#include <fmt/format.h>

#include "quarnet/src/client/response/decode_fault.h"
#include "quarnet/src/client/response/decode_lists.h"

#include "lib/text/debug.h"
#include "lib/text/utf8.h"

namespace quarnet::response {

std::string lenient_warning(json::Element e) {
  static constexpr std::string_view kCut = "…";
  static constexpr std::size_t kRoom = kMaxWarningBytes - kLenientWarningPrefix.size();
  std::string out(kLenientWarningPrefix);
  // Up to four bytes more than fit: a cut at a character boundary then still tells whether
  // the element was longer than the room.
  const std::string element = json::to_compact(e, kRoom + 4);
  if (element.size() <= kRoom) {
    out += element;
  } else {
    out.append(element, 0, text::prefix_at_boundary(element, kRoom - kCut.size()));
    out += kCut;
  }
  return out;
}

std::string more_warnings(std::size_t n) { return fmt::format("… and {} more", n); }

std::string DecodeError::debug() const { return text::DebugStruct("DecodeError").field("message", message).finish(); }

}  // namespace quarnet::response
