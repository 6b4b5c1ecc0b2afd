/*
 * Merges action contexts and turns identifiers into readable titles. humanize_identifier takes the
 * words from split_words, keeps words of two or more characters without a lower-case letter as
 * they are, capitalises the first letter of the first word and lowers every other letter.
 */
#include "vesk/actions/context.h"

#include <vector>

namespace vesk_actions {

ActionContext ActionContext::enriched_by(const ActionContext& base) const {
  ActionContext out = *this;
  // A part is filled only when this context lacks it and base has it; parts already set here are
  // never overwritten.
  auto fill = [](auto& part, const auto& from) {
    if (!part && from) part = from;
  };
  fill(out.application_id, base.application_id);
  fill(out.application_label, base.application_label);
  fill(out.title, base.title);
  fill(out.value, base.value);
  fill(out.origin, base.origin);
  fill(out.session, base.session);
  return out;
}

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '_' || c == '-' || c == '.' || c == ' '; }
// ASCII only; any other byte passes through unchanged.
char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Splits at separators, before an upper-case letter that follows a lower-case letter or digit,
// and before the last capital of a run followed by a lower-case letter ("URLPath" -> URL Path).
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    if (end > start) words.push_back(s.substr(start, end - start));
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (is_separator(c)) {
      flush(i);
      start = i + 1;
      continue;
    }
    // Example "URLPath": at 'R' the next letter is upper, so no split; at 'P' the previous letter
    // is upper and the next is lower, so "URL" and "Path".
    if (i > start && is_upper(c)) {
      const char prev = s[i - 1];
      const bool next_lower = i + 1 < s.size() && is_lower(s[i + 1]);
      // A digit before a capital also splits: "v2Beta" gives "v2" and "Beta".
      if (is_lower(prev) || is_digit(prev) || (is_upper(prev) && next_lower)) {
        flush(i);
        start = i;
      }
    }
  }
  flush(s.size());
  return words;
}

bool is_acronym(std::string_view w) {
  // A single letter is never an acronym, and digits do not count against one, so "V2" is kept but
  // "A" is lowered unless it opens the title.
  if (w.size() < 2) return false;
  for (char c : w)
    if (is_lower(c)) return false;
  return true;
}

}  // namespace

std::string humanize_identifier(std::string_view identifier) {
  std::string out;
  for (std::string_view w : split_words(identifier)) {
    if (!out.empty()) out.push_back(' ');
    // True only for the opening word; if that word was an acronym, the next word is not
    // capitalised: "URL_path" gives "URL path".
    const bool first = out.empty();
    if (is_acronym(w)) {
      out += w;
      continue;
    }
    for (std::size_t i = 0; i < w.size(); ++i) out.push_back(first && i == 0 ? upper(w[i]) : lower(w[i]));
  }
  return out;
}

}  // namespace vesk_actions
