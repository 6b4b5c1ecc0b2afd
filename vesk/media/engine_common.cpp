// What every kind of the media engine shares, the GStreamer module included: which addresses
// may be played, how a refused one is told, and the time conversion.

#include <algorithm>
#include <limits>

#include "vesk/media/engine.h"
#include "vesk/media/engine_backend.h"

namespace vesk::media {

bool is_streamable_address(std::string_view url) noexcept {
  auto starts_with_ci = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  if (!starts_with_ci("http://") && !starts_with_ci("https://")) return false;
  // Control characters and spaces never belong in an address; refusing them keeps a pasted
  // line break from turning into a second request line.
  return std::none_of(url.begin(), url.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

std::uint64_t ms_to_ns_saturating(std::uint64_t ms) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return ms > kMax / 1'000'000 ? kMax : ms * 1'000'000;
}

namespace detail {

std::string refused_address_message(std::string_view url) {
  const auto colon = url.find(':');
  const std::string_view scheme = colon == std::string_view::npos || colon > 16 ? std::string_view() : url.substr(0, colon);
  // The address comes from outside: what stands before its colon is named only when it is a
  // scheme as addresses spell it (a letter, then letters, digits, "+", "-" and "."), never text
  // that could hold line breaks or direction controls.
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const bool named = !scheme.empty() && letter(scheme.front()) && std::all_of(scheme.begin(), scheme.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
  return named ? "only http and https addresses can be played, not " + std::string(scheme) + ":"
               : "only http and https addresses can be played";
}

}  // namespace detail
}  // namespace vesk::media
