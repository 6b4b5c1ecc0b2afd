#include "lib/text/unicode.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "lib/text/utf8.h"

namespace text {

std::string_view trim_start(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    auto d = decode_at(s, i);
    if (!d || !is_white_space(d->code_point)) break;
    i += d->length;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) noexcept {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last code point (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    auto d = decode_at(s, start);
    if (!d || start + d->length != end || !is_white_space(d->code_point)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) noexcept { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, piece = std::string_view::npos;
  while (i < s.size()) {
    auto d = decode_at(s, i);
    const std::size_t len = d ? d->length : 1;
    const bool space = d && is_white_space(d->code_point);
    if (space) {
      if (piece != std::string_view::npos) out.push_back(s.substr(piece, i - piece));
      piece = std::string_view::npos;
    } else if (piece == std::string_view::npos) {
      piece = i;
    }
    i += len;
  }
  if (piece != std::string_view::npos) out.push_back(s.substr(piece));
  return out;
}

std::string to_lower(std::string_view s) {
  // ASCII needs no ICU round trip.
  bool ascii = true;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  const std::string valid = is_valid_utf8(s) ? std::string(s) : from_utf8_lossy(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace text
