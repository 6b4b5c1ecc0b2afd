/*
 * Exercises the UTF-8 and Unicode text helpers against tables of byte strings and expected
 * results: validation, lossy decoding, code-point iteration with byte offsets, cutting at a
 * character boundary, white-space trimming and splitting, full lower-casing, and debug formatting
 * of strings, options, lists, records and numbers. Each test stands alone, and the byte strings
 * are written as escapes so that invalid sequences can be fed in.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/text/debug.h"
#include "lib/text/unicode.h"
#include "lib/text/utf8.h"

namespace {

TEST(Utf8, ValidationTable) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},                  // é
      {"\xF0\x9F\x98\x80", true},          // emoji
      {"\xC0\xAF", false},                 // overlong '/'
      {"\xE0\x80\xAF", false},             // overlong, 3 bytes
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xC3", false},                     // truncated
      {"a\xFF" "b", false},
  };
  // debug_quote is used for the failure message because it shows invalid bytes as escapes instead
  // of raw bytes.
  for (const auto& c : cases) EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << text::debug_quote(c.bytes);
}

TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
  EXPECT_EQ(text::from_utf8_lossy("ok"), "ok");
  // The lone 0xFF byte becomes one replacement character, EF BF BD in UTF-8, and the bytes around
  // it are kept.
  EXPECT_EQ(text::from_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated 3-byte sequence is one maximal subpart: one replacement.
  EXPECT_EQ(text::from_utf8_lossy("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
  // Surrogate bytes: ED is valid as a lead only before 80..9F, so three replacements.
  EXPECT_EQ(text::from_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, CodePointIterationGivesOffsets) {
  std::vector<std::pair<char32_t, std::size_t>> seen;
  text::CodePoints cps("a\xC3\xA9\xF0\x9F\x98\x80");
  for (auto it = cps.begin(); it != cps.end(); ++it) seen.push_back({*it, it.offset()});
  // Offsets are byte positions: é starts at 1 after the one-byte a, and the four-byte emoji starts
  // at 3 after é's two bytes.
  const std::vector<std::pair<char32_t, std::size_t>> want = {{U'a', 0}, {U'é', 1}, {0x1F600, 3}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(text::count_code_points("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

TEST(Utf8, PrefixAtBoundaryNeverSplitsACharacter) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, é, emoji: 1 + 2 + 4 bytes
  // Traced: limit 2 falls inside é (bytes 1–2), so the cut goes back to 1; limits 4 to 6 fall
  // inside the emoji (bytes 3–6), so they give 3; limit 8 is past the 7-byte string and gives its
  // length.
  const std::size_t want[] = {0, 1, 1, 3, 3, 3, 3, 7, 7};     // for limits 0..8
  for (std::size_t limit = 0; limit < std::size(want); ++limit)
    EXPECT_EQ(text::prefix_at_boundary(s, limit), want[limit]) << limit;
}

TEST(WhiteSpace, TrimAndSplitUseTheUnicodeSet) {
  // U+0085, U+00A0, U+3000 are white space; U+200B (zero width space) is not.
  EXPECT_EQ(text::trim("\xC2\x85 \xC2\xA0x y\xE3\x80\x80\t"), "x y");
  EXPECT_EQ(text::trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  EXPECT_EQ(text::trim(" \n "), "");
  EXPECT_EQ(text::trim_start("  a "), "a ");
  EXPECT_EQ(text::trim_end("  a "), "  a");
  // Invalid bytes are never trimmed.
  EXPECT_EQ(text::trim(" \xFF "), "\xFF");
  const std::vector<std::string_view> want = {"a", "b\xC3\xA9", "c"};
  EXPECT_EQ(text::split_white_space("  a\xE2\x80\xA8" "b\xC3\xA9 \xC2\xA0 c "), want);
  EXPECT_TRUE(text::split_white_space(" \t").empty());
}

TEST(CaseFolding, FullLowerCasing) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ABC def", "abc def"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},          // ÉTÉ -> été
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82"},  // final sigma
      {"\xC4\xB0", "i\xCC\x87"},                           // İ -> i + combining dot (root locale)
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // Cyrillic
  };
  for (const auto& c : cases) EXPECT_EQ(text::to_lower(c.in), c.out) << c.in;
  // Lowered text longer than the input by more than a few units.
  std::string dotted_capitals, dotted_smalls;
  for (int i = 0; i < 40; ++i) {
    dotted_capitals += "\xC4\xB0";
    dotted_smalls += "i\xCC\x87";
  }
  // Each İ is two bytes and lowers to three, so 80 input bytes give 120; a result sized from the
  // input length would fall short here.
  EXPECT_EQ(text::to_lower(dotted_capitals), dotted_smalls);
}

struct Rec {
  std::string id;
  std::optional<int> n;
  std::string debug() const { return text::DebugStruct("Video").field("id", id).field("n", n).finish(); }
};

TEST(Debug, FormsOfTextsOptionsListsAndRecords) {
  EXPECT_EQ(text::debug_quote("a\"b\\c\nd\te\x01"), R"("a\"b\\c\nd\te\u{1}")");
  EXPECT_EQ(text::debug_quote("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
  EXPECT_EQ(text::debug_quote("\xFF"), R"("\x{ff}")");
  EXPECT_EQ(text::debug(std::optional<std::string>("x")), R"(Some("x"))");
  EXPECT_EQ(text::debug(std::optional<int>()), "None");
  EXPECT_EQ(text::debug(std::vector<std::string>{"a", "b"}), R"(["a", "b"])");
  EXPECT_EQ(text::debug(std::vector<int>{}), "[]");
  EXPECT_EQ(text::debug(Rec{"x", 3}), R"(Video { id: "x", n: Some(3) })");
  EXPECT_EQ(text::DebugStruct("Home").finish(), "Home");
  EXPECT_EQ(text::DebugTuple("Search").field(std::string("q")).finish(), R"(Search("q"))");
  // Integral doubles keep a trailing .0, and large ones switch to exponent form with no plus sign
  // or padding.
  EXPECT_EQ(text::debug(1.0), "1.0");
  EXPECT_EQ(text::debug(0.1), "0.1");
  EXPECT_EQ(text::debug(1e20), "1e20");
  EXPECT_EQ(text::debug(true), "true");
}

}  // namespace
