#pragma once
// The two values the client scans the video site's scripts and pages for, and the checks
// every such value passes before it goes into a header, a body or the cache file.
//
// A pattern is a set of prefixes and a character class: a hit is a prefix followed by one or
// more characters of the class and then a closing `"`. The earliest hit in the text wins.
// Plain scans, no regular-expression engine.

#include <cstddef>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quarnet {

enum class CharClass {
  VersionChars,      // digits and dots
  VisitorDataChars,  // base64url letters, "%" and "="
};

struct ScanPattern {
  std::array<std::string_view, 2> prefixes;  // an empty one is unused
  CharClass chars;
  std::size_t max_length;
};

// A client version: `"clientVersion":"` or `"INNERTUBE_CONTEXT_CLIENT_VERSION":"`, digits
// and dots.
inline constexpr ScanPattern CLIENT_VERSION_REGEX{
    {R"("clientVersion":")", R"("INNERTUBE_CONTEXT_CLIENT_VERSION":")"}, CharClass::VersionChars, 64};
// Visitor data: `"visitorData":"`, base64url with "%" and "=", kept as found (percent
// escapes included).
inline constexpr ScanPattern VISITOR_DATA_REGEX{{R"("visitorData":")", ""}, CharClass::VisitorDataChars, 4096};

// Capture group 1 (the value) of the first hit; only group 1 exists.
std::optional<std::string> get_cg_from_regex(const ScanPattern& pattern, std::string_view text, int group = 1);

// Whole-value checks with the same classes and bounds.
bool is_valid_client_version(std::string_view value);
bool is_valid_visitor_data(std::string_view value);

}  // namespace quarnet
