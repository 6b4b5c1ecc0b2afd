// The scans of the video site's pages and scripts for a client version and visitor data (the
// text is read as the client reads a body: lossy UTF-8). Each finds what a plain scan from the
// start finds: the earliest prefix followed by a valid value and a closing quote, and the
// value passes the check every such value passes before it goes into a header or the cache.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "lib/text/utf8.h"
#include "quarnet/src/util/patterns.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

bool in_class(quarnet::CharClass c, char ch) {
  const bool digit = ch >= '0' && ch <= '9';
  const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  if (c == quarnet::CharClass::VersionChars) return digit || ch == '.';
  return digit || letter || ch == '-' || ch == '_' || ch == '%' || ch == '=';
}

// Every position in turn, every prefix there: the first hit whose value is valid.
std::optional<std::string> plain_scan(const quarnet::ScanPattern& pattern, std::string_view text, bool (*valid)(std::string_view)) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (std::string_view prefix : pattern.prefixes) {
      if (prefix.empty() || !text.substr(at).starts_with(prefix)) continue;
      const std::size_t start = at + prefix.size();
      std::size_t end = start;
      while (end < text.size() && in_class(pattern.chars, text[end])) ++end;
      if (end < text.size() && text[end] == '"' && valid(text.substr(start, end - start)))
        return std::string(text.substr(start, end - start));
    }
  }
  return std::nullopt;
}

void scan(const quarnet::ScanPattern& pattern, std::string_view text, bool (*valid)(std::string_view)) {
  const auto found = quarnet::get_cg_from_regex(pattern, text);
  fail_if(found != plain_scan(pattern, text, valid));
  if (found) fail_if(!valid(*found) || found->size() > pattern.max_length);
  fail_if(quarnet::get_cg_from_regex(pattern, text, 2).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = text::from_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  scan(quarnet::CLIENT_VERSION_REGEX, text, &quarnet::is_valid_client_version);
  scan(quarnet::VISITOR_DATA_REGEX, text, &quarnet::is_valid_visitor_data);
  return 0;
}
