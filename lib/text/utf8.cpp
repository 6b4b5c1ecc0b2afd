/*
 * Decodes, validates, repairs and encodes UTF-8. decode_at is the strict decoder that the other
 * readers rely on: validation, the control-character check, lossy repair and the CodePoints
 * iterator all advance by its length and treat an absent result as invalid. append_utf8 is the
 * encoder behind encode_utf8 and the U+FFFD substitutions. count_code_points and
 * prefix_at_boundary decode nothing and only test for the continuation-byte pattern 10xxxxxx.
 */
#include "lib/text/utf8.h"

namespace text {

std::optional<Decoded> decode_at(std::string_view s, std::size_t pos) noexcept {
  if (pos >= s.size()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len;
  char32_t cp;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall to the else
  // branch together with 0xF5 to 0xFF and bare continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is absent, not partially decoded.
  if (s.size() - pos < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min rejects overlong forms: E0 80 80 builds 0, below 0x800. F4 90 80 80 builds 0x110000 and
  // fails the range check, and ED A0 80 builds the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    // Fast path over ASCII.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto d = decode_at(s, i);
    if (!d) return false;
    i += d->length;
  }
  return true;
}

bool is_clean_text(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    auto d = decode_at(s, i);
    // is_control counts tab and newline as controls, so text containing them fails as well.
    if (!d || is_control(d->code_point)) return false;
    i += d->length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // Replacing bad values first means the branches below always emit well-formed UTF-8.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example: U+00E9 gives 0xC0|0x03 = C3 and 0x80|0x29 = A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

namespace {
// Length of the maximal prefix of an ill-formed sequence at `pos` (at least 1), following
// the substitution practice of one U+FFFD per maximal subpart.
std::size_t invalid_prefix_length(std::string_view s, std::size_t pos) noexcept {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    // lo and hi narrow the allowed second byte so overlong, surrogate and out-of-range prefixes
    // stop after the lead byte: for E0 80 the loop breaks at i=1, and the 80 then gets its own
    // replacement.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  // Stopping at the end of input means a truncated but otherwise valid prefix, such as E2 82 at
  // the end, is consumed whole as one U+FFFD.
  for (; i < need && pos + i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (i == 1 ? (b < lo || b > hi) : ((b & 0xC0) != 0x80)) break;
  }
  return i;
}
}  // namespace

std::string from_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (auto d = decode_at(s, i)) {
      // Valid sequences are copied as their original bytes; only invalid runs are replaced.
      out.append(s.substr(i, d->length));
      i += d->length;
    } else {
      append_utf8(out, kReplacementChar);
      i += invalid_prefix_length(s, i);
    }
  }
  return out;
}

std::size_t count_code_points(std::string_view s) noexcept {
  std::size_t n = 0;
  // Counts bytes that are not continuation bytes, so the count is exact only for valid input: C3
  // A9 counts 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void CodePoints::iterator::load() noexcept {
  // At the end len_ is 0, so incrementing there does not move. Equality compares only pos_, which
  // makes a walk from begin meet end.
  if (pos_ >= s_.size()) {
    len_ = 0;
    cp_ = 0;
    return;
  }
  if (auto d = decode_at(s_, pos_)) {
    cp_ = d->code_point;
    len_ = d->length;
  } else {
    cp_ = kReplacementChar;
    // An invalid sequence advances one byte, unlike from_utf8_lossy, which skips the whole maximal
    // subpart.
    len_ = 1;
  }
}

std::size_t prefix_at_boundary(std::string_view s, std::size_t max_bytes) noexcept {
  if (s.size() <= max_bytes) return s.size();
  std::size_t n = max_bytes;
  // Step back over continuation bytes to the start of the sequence that the cut would split.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace text
