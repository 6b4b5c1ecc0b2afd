#pragma once
// Base64 as device sync reads and writes it: keys are written in the standard alphabet with
// "=" fill, and read in any of four forms (standard or URL-safe, each with or without fill).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/sync/error.h"

namespace orba {

inline constexpr std::string_view kInvalidBase64 = "invalid base64 value";

// Standard alphabet with "=" fill.
std::string encode_base64_standard(std::span<const std::uint8_t> bytes);

// Trims surrounding white space, then decodes with the first form that accepts the text:
// standard with canonical fill, standard without fill, URL-safe with canonical fill, URL-safe
// without fill. Every form is strict (no inner white space, no non-zero trailing bits).
// Failure: SyncError::Pairing "invalid base64 value".
std::expected<std::vector<std::uint8_t>, SyncError> decode_base64_any(std::string_view text);

}  // namespace orba
