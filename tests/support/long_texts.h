#pragma once
// Texts from outside that no box was made for, shared by the text, card and page tests: runs
// with no place to break a line in them, and titles of any length in three scripts.

#include <cstddef>
#include <string>
#include <vector>

namespace orba_test {

// An address as a title: one run of 90 characters without a space after its first words.
inline const std::string kAddressTitle =
    "Setup guide: https://github.com/example-org/example-project/blob/main/docs/installation-on-linux.md";

// `count` times `piece`, joined by `joiner`.
inline std::string repeated(const std::string& piece, std::size_t count, const std::string& joiner = "") {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += (i > 0 ? joiner : "") + piece;
  return out;
}

// Runs that no line-breaking rule breaks: one letter 200 times, 80 emoji joined by zero-width
// joiners (one cluster by the cluster rules), 80 Hangul leading consonants (one cluster too).
inline std::vector<std::string> unbreakable_titles() {
  return {kAddressTitle, repeated("M", 200), repeated("\U0001F600", 80, "\u200D"), repeated("\u1100", 80)};
}

// A title of `bytes` bytes (give or take a character) of Latin, Hebrew and Arabic words, its
// words numbered from `seed` so that two titles differ.
inline std::string mixed_title(std::size_t bytes, int seed = 0) {
  std::string title;
  for (int word = seed; title.size() < bytes; ++word) {
    title += "Title" + std::to_string(word) + " \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 ";
  }
  return title;
}

}  // namespace orba_test
