// What a reader is handed of a node's text, counted in characters however many bytes each
// takes, by character, word and whole text; and the text a new range value is handed on in.

#include "vesk/ui/access_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "vesk/ui/access.h"

namespace vesk_ui {
namespace {

// 0 h, 1 é, 2-4 llo, 5-6 spaces, 7-11 wörld, 12 space, 13-14 日本, 15 ideographic space,
// 16 😀, 17 k, 18 space: 19 characters in 30 bytes.
const std::string kText = "h\u00e9llo  w\u00f6rld \u65e5\u672c\u3000\U0001F600k ";

enum class Ask : std::uint8_t { At, Before, After, String };

struct SpanCase {
  Ask ask;
  std::int32_t at;
  std::uint32_t kind;  // a boundary, or for String a granularity
  AccessSpan span;
  std::string text;
};

TEST(AccessText, SpansByCharacterWordAndWholeText) {
  const AccessText t(kText);
  ASSERT_EQ(t.size(), 19);
  const SpanCase cases[] = {
      {Ask::At, 0, 0, {0, 1}, "h"},
      {Ask::At, 1, 0, {1, 2}, "\u00e9"},
      {Ask::String, 16, 0, {16, 17}, "\U0001F600"},
      {Ask::At, 19, 0, {19, 19}, ""},
      {Ask::At, 20, 0, {0, 0}, ""},
      {Ask::At, -1, 1, {0, 0}, ""},
      {Ask::At, 2, 1, {0, 5}, "h\u00e9llo"},
      {Ask::At, 4, 2, {0, 5}, "h\u00e9llo"},
      // On white space: the word after it.
      {Ask::At, 5, 1, {7, 12}, "w\u00f6rld"},
      {Ask::String, 14, 1, {13, 15}, "\u65e5\u672c"},
      {Ask::At, 15, 1, {16, 18}, "\U0001F600k"},
      {Ask::At, 19, 1, {19, 19}, ""},
      // A sentence, a line and a paragraph are the whole text.
      {Ask::At, 3, 3, {0, 19}, kText},
      {Ask::At, 3, 6, {0, 19}, kText},
      {Ask::String, 8, 4, {0, 19}, kText},
      {Ask::Before, 16, 0, {15, 16}, "\u3000"},
      {Ask::Before, 0, 0, {0, 0}, ""},
      {Ask::After, 16, 0, {17, 18}, "k"},
      {Ask::Before, 8, 1, {0, 5}, "h\u00e9llo"},
      {Ask::Before, 2, 1, {0, 0}, ""},
      {Ask::After, 2, 1, {7, 12}, "w\u00f6rld"},
      {Ask::After, 14, 2, {16, 18}, "\U0001F600k"},
      {Ask::After, 17, 1, {19, 19}, ""},
      {Ask::After, 0, 5, {0, 0}, ""},
  };
  for (const SpanCase& c : cases) {
    AccessSpan s;
    switch (c.ask) {
      case Ask::At: s = t.span_at(c.at, access_unit_of_boundary(c.kind)); break;
      case Ask::Before: s = t.span_beside(c.at, access_unit_of_boundary(c.kind), -1); break;
      case Ask::After: s = t.span_beside(c.at, access_unit_of_boundary(c.kind), 1); break;
      case Ask::String: s = t.span_at(c.at, access_unit_of_granularity(c.kind)); break;
    }
    SCOPED_TRACE(testing::Message() << "ask " << static_cast<int>(c.ask) << " at " << c.at << " kind " << c.kind);
    EXPECT_EQ(s, c.span) << s.start << "-" << s.end;
    EXPECT_EQ(t.slice(s), c.text);
  }
}

TEST(AccessText, CharactersAndSlicesCountCharactersNotBytes) {
  const AccessText t(kText);
  EXPECT_EQ(t.at(1), U'\u00e9');
  EXPECT_EQ(t.at(16), U'\U0001F600');
  EXPECT_EQ(t.at(19), 0u);
  EXPECT_EQ(t.at(-1), 0u);
  EXPECT_EQ(t.slice(13, -1), "\u65e5\u672c\u3000\U0001F600k ");
  EXPECT_EQ(t.slice(-3, 2), "h\u00e9");
  EXPECT_EQ(t.slice(5, 3), "");
  EXPECT_EQ(t.slice(0, 99), kText);
  const AccessText empty("");
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.span_at(0, AccessTextUnit::Word), (AccessSpan{0, 0}));
  EXPECT_EQ(empty.span_beside(0, AccessTextUnit::Word, 1), (AccessSpan{0, 0}));
}

TEST(AccessValueText, ReadsBackAsTheSameNumberInAnyLocaleAndRefusesNonFinite) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    std::optional<std::string> text;
  } cases[] = {
      {0.5, "0.5"},
      {-3, "-3"},
      {0.1, "0.1"},
      {1e300, "1e+300"},
      {1e-9, "1e-09"},
      {std::nan(""), std::nullopt},
      {kInf, std::nullopt},
      {-kInf, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(access_value_text(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace vesk_ui
