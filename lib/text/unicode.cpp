#include "lib/text/unicode.h"

#include <dlfcn.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "lib/text/utf8.h"

namespace text {
namespace {

// ICU is large (its code and 30 MB of data) and only the lower-casing of text beyond ASCII needs
// it, so it is opened then rather than at start. Its C functions carry the version in their
// names (u_strToLower_72); the headers it was built against give both those and the file.
#define TEXT_ICU_NAME(x) TEXT_ICU_QUOTE(x)
#define TEXT_ICU_QUOTE(x) #x

struct Icu {
  decltype(&u_strFromUTF8) from_utf8 = nullptr;
  decltype(&u_strToLower) to_lower = nullptr;
  decltype(&u_strToUTF8) to_utf8 = nullptr;
};

// ICU's functions, or nothing when its library cannot be opened.
const Icu* icu() {
  static Icu functions;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = ::dlopen("libicuuc.so." TEXT_ICU_NAME(U_ICU_VERSION_MAJOR_NUM), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return;
    functions.from_utf8 = reinterpret_cast<decltype(functions.from_utf8)>(::dlsym(handle, TEXT_ICU_NAME(u_strFromUTF8)));
    functions.to_lower = reinterpret_cast<decltype(functions.to_lower)>(::dlsym(handle, TEXT_ICU_NAME(u_strToLower)));
    functions.to_utf8 = reinterpret_cast<decltype(functions.to_utf8)>(::dlsym(handle, TEXT_ICU_NAME(u_strToUTF8)));
    loaded = functions.from_utf8 && functions.to_lower && functions.to_utf8;
  });
  return loaded ? &functions : nullptr;
}

// Full lower-casing in the root locale through ICU; nothing when ICU is missing or fails.
std::optional<std::string> icu_lower(const std::string& valid) {
  const Icu* u = icu();
  if (!u || valid.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  std::u16string wide(valid.size(), u'\0');  // never more UTF-16 units than UTF-8 bytes
  int32_t wide_len = 0;
  u->from_utf8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, valid.data(),
               static_cast<int32_t>(valid.size()), &err);
  if (U_FAILURE(err)) return std::nullopt;
  // Lower-casing can lengthen the text ("İ" becomes two units); ask for the size when it does.
  std::u16string lower(static_cast<std::size_t>(wide_len) + 16, u'\0');
  int32_t lower_len = u->to_lower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_len, "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    lower.resize(static_cast<std::size_t>(lower_len));
    lower_len = u->to_lower(lower.data(), lower_len, wide.data(), wide_len, "", &err);
  }
  if (U_FAILURE(err)) return std::nullopt;
  int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u->to_utf8(nullptr, 0, &out_len, lower.data(), lower_len, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return std::nullopt;
  std::string out(static_cast<std::size_t>(out_len), '\0');
  err = U_ZERO_ERROR;
  u->to_utf8(out.data(), out_len, &out_len, lower.data(), lower_len, &err);
  if (U_FAILURE(err)) return std::nullopt;
  return out;
}

}  // namespace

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
  if (ascii) return ascii_lower(s);
  const std::string valid = is_valid_utf8(s) ? std::string(s) : from_utf8_lossy(s);
  // Without ICU (its library missing) only ASCII letters are lowered, rather than failing.
  if (auto lower = icu_lower(valid)) return std::move(*lower);
  return ascii_lower(valid);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace text
