#include "src/sync/base64.h"

#include <sodium.h>

#include "lib/secret/wipe.h"
#include "lib/text/unicode.h"

namespace orba {

std::string encode_base64_standard(std::span<const std::uint8_t> bytes) {
  const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // the terminating zero
  return out;
}

std::expected<std::vector<std::uint8_t>, SyncError> decode_base64_any(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  static constexpr int kVariants[] = {
      sodium_base64_VARIANT_ORIGINAL,
      sodium_base64_VARIANT_ORIGINAL_NO_PADDING,
      sodium_base64_VARIANT_URLSAFE,
      sodium_base64_VARIANT_URLSAFE_NO_PADDING,
  };
  // Decoded data is never longer than three quarters of the text.
  std::vector<std::uint8_t> out(trimmed.size() / 4 * 3 + 3);
  for (int variant : kVariants) {
    std::size_t len = 0;
    // No ignore set and no end pointer: the whole text must be consumed.
    if (sodium_base642bin(out.data(), out.size(), trimmed.data(), trimmed.size(), nullptr, &len,
                          nullptr, variant) == 0) {
      out.resize(len);
      return out;
    }
  }
  secret::wipe(out);
  return std::unexpected(SyncError::pairing(std::string(kInvalidBase64)));
}

}  // namespace orba
