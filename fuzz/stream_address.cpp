// Stream addresses handed to the media engine, as a backend found them. Only http and https
// addresses (the scheme in any case) without spaces or control characters may be opened; any
// other is refused before anything is fetched, with a failure that names the scheme only when
// there is one, as text that can be shown (valid UTF-8 without control characters). The engine
// opens the same addresses whatever its kind, and its failure for a refused one is that one.
//
// Input: the address.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "lib/text/utf8.h"
#include "vesk/core/clock.h"
#include "vesk/media/engine.h"
#include "vesk/media/engine_backend.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

bool starts_with_any_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// A scheme as addresses spell it: a letter, then letters, digits, "+", "-" and ".".
bool is_scheme(std::string_view s) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (s.empty() || !letter(s.front())) return false;
  for (const char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// The failure the engine reports after opening `url`; nothing when it reports none.
std::optional<vesk::media::event::Error> failure(vesk::media::MediaEngine& engine, std::string_view url) {
  engine.open(url);
  for (auto& e : engine.poll())
    if (auto* error = std::get_if<vesk::media::event::Error>(&e)) return std::move(*error);
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const bool streamable = vesk::media::is_streamable_address(url);
  bool clean = true;
  for (const char c : url) clean = clean && static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
  fail_if(streamable != ((starts_with_any_case(url, "http://") || starts_with_any_case(url, "https://")) && clean));

  const std::string refused = vesk::media::detail::refused_address_message(url);
  fail_if(!text::is_clean_text(refused));
  const std::size_t colon = url.find(':');
  const bool named = refused.ends_with(":") && refused.find(", not ") != std::string::npos;
  if (named) {
    const std::string_view scheme = std::string_view(refused).substr(refused.rfind(' ') + 1);
    fail_if(!is_scheme(scheme.substr(0, scheme.size() - 1)) || colon == std::string_view::npos ||
            url.substr(0, colon + 1) != scheme);
  }

  // Every kind of engine refuses the same addresses, with the same failure, before any fetch.
  static const vesk::ManualClock clock;
  auto synthesized = vesk::media::MediaEngine::new_synthesized(clock);
  const auto synthesized_failure = failure(synthesized, url);
  fail_if(synthesized_failure.has_value() == streamable);
  if (synthesized_failure) fail_if(synthesized_failure->message != refused);
  auto non_decoding = vesk::media::MediaEngine::new_non_decoding("no decoder");
  const auto non_decoding_failure = failure(non_decoding, url);
  fail_if(!non_decoding_failure || (!streamable && non_decoding_failure->message != refused) ||
          (streamable && non_decoding_failure->message == refused));
  return 0;
}
