#include "quarnet/src/util/patterns.h"

#include <array>

namespace quarnet {
namespace {

bool in_class(CharClass c, char ch) {
  const bool digit = ch >= '0' && ch <= '9';
  switch (c) {
    case CharClass::VersionChars:
      return digit || ch == '.';
    case CharClass::VisitorDataChars:
      return digit || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '-' || ch == '_' || ch == '%' ||
             ch == '=';
  }
  return false;
}

bool valid(std::string_view value, CharClass c, std::size_t max_length) {
  if (value.empty() || value.size() > max_length) return false;
  for (char ch : value)
    if (!in_class(c, ch)) return false;
  return c != CharClass::VersionChars || value.find_first_of("0123456789") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> get_cg_from_regex(const ScanPattern& pattern, std::string_view text, int group) {
  if (group != 1) return std::nullopt;
  // The next occurrence of each prefix at or after the scan position. A prefix is searched for
  // again only once the scan has passed its remembered occurrence, so each part of the text is
  // searched once per prefix and a page full of rejected hits costs time in proportion to its
  // length.
  constexpr std::size_t kUnknown = std::string_view::npos - 1;
  std::array<std::size_t, 2> next{kUnknown, kUnknown};
  std::size_t from = 0;
  for (;;) {
    std::size_t best = std::string_view::npos;
    std::size_t best_len = 0;
    for (std::size_t i = 0; i < pattern.prefixes.size(); ++i) {
      const std::string_view p = pattern.prefixes[i];
      if (p.empty()) continue;
      if (next[i] == kUnknown || (next[i] != std::string_view::npos && next[i] < from)) next[i] = text.find(p, from);
      if (next[i] < best) {
        best = next[i];
        best_len = p.size();
      }
    }
    if (best == std::string_view::npos) return std::nullopt;
    const std::size_t start = best + best_len;
    std::size_t end = start;
    while (end < text.size() && in_class(pattern.chars, text[end])) ++end;
    if (end < text.size() && text[end] == '"' && valid(text.substr(start, end - start), pattern.chars, pattern.max_length))
      return std::string(text.substr(start, end - start));
    from = best + 1;
  }
}

bool is_valid_client_version(std::string_view value) {
  return valid(value, CLIENT_VERSION_REGEX.chars, CLIENT_VERSION_REGEX.max_length);
}

bool is_valid_visitor_data(std::string_view value) {
  return valid(value, VISITOR_DATA_REGEX.chars, VISITOR_DATA_REGEX.max_length);
}

}  // namespace quarnet
