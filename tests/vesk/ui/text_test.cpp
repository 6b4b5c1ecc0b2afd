#include "vesk/ui/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/long_texts.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/scene.h"

namespace vesk_ui {
namespace {

TEST(Text, MeasureGrowsWithTextAndSize) {
  TextRenderer text;
  const TextSize one = text.measure("Orba", 14);
  const TextSize two = text.measure("Orba Orba", 14);
  const TextSize big = text.measure("Orba", 28);
  EXPECT_GT(one.width, 0);
  EXPECT_GT(two.width, one.width * 1.8f);
  EXPECT_NEAR(big.width, one.width * 2, one.width * 0.05f) << "no hinting: widths scale with the size";
  // Sizes are pixels: DejaVu Sans's line box is about 1.16 of the size.
  EXPECT_NEAR(text.measure("Ag", 20).height, 23.3f, 1.2f);
  EXPECT_EQ(text.measure("", 14).width, 0);

  TextRenderer doubled(2.0f);
  EXPECT_NEAR(doubled.measure("Orba", 14).width, big.width, 0.01f) << "the renderer's scale multiplies sizes";
}

TEST(Text, WrapsByWordsThenCharactersWithTheLineHeight) {
  TextRenderer text;
  const TextStyle style{20, 1.25f};
  const TextSize single = text.measure_style("two words", style, 1000);
  EXPECT_FLOAT_EQ(single.height, 25.0f) << "one line of size × line height";

  const float word = text.measure("words", 20).width;
  const TextSize wrapped = text.measure_style("two words", style, word + 2);
  EXPECT_FLOAT_EQ(wrapped.height, 50.0f);
  EXPECT_LE(wrapped.width, word + 2);

  // One long word in a narrow box breaks between characters instead of overflowing.
  const TextSize chars = text.measure_style("abcdefghijklmnopqrstuvwxyz", style, 60);
  EXPECT_LE(chars.width, 60.0f);
  EXPECT_GE(chars.height, 75.0f);

  EXPECT_GT(text.measure_style("x", style, 0).height, 0) << "a zero width still lays out";
  EXPECT_GT(text.measure("bad \xff byte", 14).width, 0) << "invalid UTF-8 is shown, not dropped";
  // As U+FFFD (a NUL too), which the layout holds: the positions it answers with are in its own
  // text.
  for (const std::string& bad : {std::string("bad \xff byte"), std::string("bad \0 byte", 10)}) {
    const auto mended = text.layout(bad, 14, 0, std::nullopt);
    EXPECT_EQ(mended->text(), "bad \uFFFD byte");
    EXPECT_LT(mended->index_at(1000).first, mended->text().size());
  }

  // A huge text is cut before shaping, at a character boundary.
  std::string huge;
  while (huge.size() <= TextRenderer::kMaxTextBytes) huge += "\xc3\xa9";  // é
  huge.insert(0, "x");
  const auto cut = text.layout(huge, 10, 0, std::nullopt);
  EXPECT_LE(cut->text().size(), TextRenderer::kMaxTextBytes);
  EXPECT_EQ(cut->text().size() % 2, 1u) << "no half character at the end";
}

// A word's width, measured without a layout, is the width its layout has, bit for bit: a box's
// narrowest width decides where its text wraps.
TEST(Text, LineWidthIsTheLayoutsWidth) {
  std::string long_word;
  while (long_word.size() <= TextRenderer::kMaxTextBytes) long_word += "AVA";
  std::string marks = "a";
  for (int i = 0; i < 40; ++i) marks += "\xcc\x81";  // U+0301, more in a row than are shaped
  const std::vector<std::string> texts = {
      "Orba", "AVATAR", "To", "Wave", "fluffy", "office", "3.8M", "•", "K&", "#12", "Days:", "patch,",
      "caf\xc3\xa9", "e\xcc\x81t\xc3\xa9",          // precomposed and combining accents
      "\xd0\x9f\xd1\x80\xd0\xb8",                   // Cyrillic
      "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",          // Hebrew, right to left
      "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85",          // Arabic, joined
      "abc\xd7\xa9\xd7\x9c(1)",                       // both directions, a mirrored bracket
      "\xe6\x97\xa5\xe6\x9c\xac",                   // CJK: another font than the interface's
      "\xf0\x9f\x8e\xb5x",                            // an emoji beside a letter
      "a\tb", "two\nlines", "a\xe2\x80\xa8" "b",     // a tab, a line break, a line separator
      "bad \xff byte", "", " ", "x", long_word, marks};
  for (const float scale : {1.0f, 1.5f}) {
    TextRenderer measured(scale);
    TextRenderer laid_out(scale);
    for (const float size : {11.0f, 14.5f, 21.0f}) {
      for (const std::string& t : texts) {
        const float width = measured.line_width(t, size, 1.3f);
        EXPECT_EQ(width, laid_out.layout(t, size, 1.3f, std::nullopt)->size().width)
            << "\"" << t.substr(0, 40) << "\" at " << size << " × " << scale;
        // Asked again, or at another line height: the same answer.
        EXPECT_EQ(measured.line_width(t, size, 0), width);
      }
    }
    EXPECT_EQ(measured.cache_size(), 0u) << "nothing laid out";
  }
}

// A character with hundreds of combining marks is one cluster no line break can split: its
// marks beyond the first few in a row are not shaped, so it fits a box like any short word.
TEST(Text, LongRunsOfCombiningMarksAreCut) {
  const auto marks = [](int n, unsigned first = 0x300) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      const unsigned cp = first + static_cast<unsigned>(i % 0x70);
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
  };
  const std::size_t kept = TextRenderer::kMaxMarksInARow;
  const struct {
    const char* name;
    std::string text, shaped;
  } cases[] = {
      {"zalgo", "Z" + marks(600) + "algo", "Z" + marks(static_cast<int>(kept)) + "algo"},
      {"every character", "a" + marks(20) + "b" + marks(20), "a" + marks(8) + "b" + marks(8)},
      {"as many as kept", "a" + marks(8) + "b", "a" + marks(8) + "b"},
      {"Vietnamese", "Vi\u1EC7t Nam ti\u00EA\u0301ng", "Vi\u1EC7t Nam ti\u00EA\u0301ng"},
      {"Devanagari", "\u0915\u094D\u0937\u093F", "\u0915\u094D\u0937\u093F"},
      {"not UTF-8 between marks", "a" + marks(9) + "\xff" + marks(9), "a" + marks(8) + "\uFFFD" + marks(8)},
  };
  TextRenderer text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text.layout(c.text, 14, 0, std::nullopt)->text(), c.shaped);
  }
  // Drawn in a card-wide box, the zalgo title takes the room of its short twin.
  const TextStyle style{14, 1.25f};
  const TextSize zalgo = text.measure_style(cases[0].text, style, 280);
  const TextSize twin = text.measure_style(cases[0].shaped, style, 280);
  EXPECT_EQ(zalgo.width, twin.width);
  EXPECT_EQ(zalgo.height, twin.height);
  EXPECT_LE(zalgo.width, 280.0f);
}

// Texts from outside that once ended the process when wrapped narrower than a glyph: a space
// carrying combining marks, a joiner or an emoji modifier (a cluster the line-breaking rules
// would break inside), around text of the other direction. Each is shaped at every whole width
// from 1 to 400 pixels at every size from 8 to 40 (and the interface's own half sizes), in a
// child process of its own, since the shaper's failure aborts the process it runs in.
TEST(TextDeathTest, HostileTextsShapeAtEveryWidthAndSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      // U+202E, "a", a space, U+0302, U+0303, "τ".
      {"an unclosed override, a space with marks, a Greek letter",
       "\xe2\x80\xae\x61\x20\xcc\x82\xcc\x83\xcf\x84"},
      {"the same, closed", "\xe2\x80\xae\x61\x20\xcc\x82\xcc\x83\xcf\x84\xe2\x80\xac"},
      {"the same inside an isolate", "\xe2\x81\xa8\xe2\x80\xae\x61\x20\xcc\x82\xcc\x83\xcf\x84\xe2\x81\xa9"},
      // "τ", a no-break space, Arabic alef, a space, U+200D, "a", alef: no control at all.
      {"Arabic with a joiner after a space", "\xcf\x84\xc2\xa0\xd8\xa7\x20\xe2\x80\x8d\x61\xd8\xa7"},
      // Arabic heh, a joiner, an isolate, a Hebrew point, lam, a skin-tone modifier, U+0303.
      {"an emoji modifier after an Arabic letter",
       "\xd9\x87\xe2\x80\x8d\xe2\x81\xa7\xd6\xb7\xd9\x84\xf0\x9f\x8f\xbd\xcc\x83\x20\x20\xe3\x80\x80"},
      // Devanagari ka, U+0303, a skin-tone modifier, a Hebrew point, a Hangul jamo, Arabic beh,
      // a joiner, Devanagari ssa, a line break.
      {"an emoji modifier after a mark",
       "\xe0\xa4\x95\xcc\x83\xf0\x9f\x8f\xbd\xd6\xb7\xe1\x84\x80\xd8\xa8\xe2\x80\x8d\xe0\xa4\xb7\x0a"},
      // Clusters broken where they join too many characters, with skin tones and marks between.
      {"emoji joined past the longest sequence",
       orba_test::repeated("\U0001F600\U0001F3FD\u0301", 12, "\u200D") + " \u05D0"},
      {"a row of Hangul leading consonants after a mark", "a\u0301" + orba_test::repeated("\u1100", 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          TextRenderer text;
          std::vector<float> sizes;
          for (int px = 8; px <= 40; ++px) sizes.push_back(static_cast<float>(px));
          sizes.insert(sizes.end(), {11.5f, 12.5f, 13.5f, 14.5f});
          for (const float size : sizes) {
            for (int width = 1; width <= 400; ++width) {
              const auto laid = text.layout(c.text, size, 1.25f, static_cast<float>(width));
              if (laid->line_count() < 1 || !(laid->size().height > 0)) {
                std::fprintf(stderr, "no lines at size %g, width %d\n", static_cast<double>(size), width);
                std::exit(1);
              }
            }
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// With a bound on lines a wrapped text shows that many at most, the last one ending in an
// ellipsis; line breaks count as spaces (the bound would otherwise hold for each paragraph).
TEST(Text, ABoundOnLinesCutsTheTextWithAnEllipsis) {
  const std::string words = orba_test::repeated("word", 200, " ");
  const struct {
    const char* name;
    std::string text;
    std::size_t max_lines;
    float width;
    int lines;
    bool cut;
  } cases[] = {
      {"a short text", "Orba", 2, 300, 1, false},
      {"a long text", words, 2, 300, 2, true},
      {"one line of a long text", words, 1, 300, 1, true},
      {"16 KiB in three scripts", orba_test::mixed_title(TextRenderer::kMaxTextBytes), 2, 300, 2, true},
      {"a run without a break", orba_test::repeated("M", 200), 2, 300, 2, true},
      {"line breaks taken as spaces", "one\ntwo\r\nthree\u2028four", 2, 1000, 1, false},
      {"a hundred paragraphs", orba_test::repeated("a", 100, "\n"), 2, 40, 2, true},
      {"no bound", words, 0, 300, 15, false},
  };
  TextRenderer text;
  const TextStyle style{14, 1.25f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto laid = text.layout(c.text, style.size, style.line_height, c.width, c.max_lines);
    if (c.max_lines > 0) {
      EXPECT_EQ(laid->line_count(), c.lines);
    } else {
      EXPECT_GE(laid->line_count(), c.lines);
    }
    EXPECT_EQ(laid->cut(), c.cut);
    EXPECT_FLOAT_EQ(laid->size().height, static_cast<float>(laid->line_count()) * style.size * style.line_height);
    EXPECT_LE(laid->size().width, c.width + 0.5f);
    EXPECT_EQ(text.measure_style(c.text, TextStyle{style.size, style.line_height, c.max_lines}, c.width), laid->size())
        << "the style carries the bound";
  }
}

// Emoji joined by zero-width joiners, or a row of Hangul leading consonants, make one cluster,
// which no line break may split, as long as the row: in a wrapped layout it breaks after a few
// joined characters, so it fits a box like any word; a real emoji sequence stays whole.
TEST(Text, LongJoinedClustersBreakInAWrappedLayout) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  TextRenderer text;
  for (const std::string& run : orba_test::unbreakable_titles()) {
    SCOPED_TRACE(run.substr(0, 24));
    for (const float width : {60.0f, 200.0f}) {
      const auto laid = text.layout(run, 14, 1.25f, width);
      EXPECT_LE(laid->size().width, width + 0.5f);
      EXPECT_GT(laid->line_count(), 1);
    }
    EXPECT_EQ(text.layout(run, 14, 0, std::nullopt)->text(), run) << "one line keeps the text as it is";
  }
  EXPECT_EQ(text.layout(family + " " + family, 14, 1.25f, 20)->text(), family + " " + family);
}

// A text's narrowest wrap width is its widest piece no line break can split: wrapped to it, no
// line is wider. (A letter of a joining script measures in its joined form there; broken off, it
// may take its wider final form, a few pixels more.)
TEST(Text, NarrowestWidthIsTheWidestPieceNoBreakSplits) {
  TextRenderer text;
  const float m = text.measure("M", 14).width;
  std::vector<std::pair<std::string, float>> texts;  // and the slack its lines may take past it
  for (const std::string& t : orba_test::unbreakable_titles()) texts.emplace_back(t, 0.5f);
  texts.emplace_back("\u05E9\u05DC\u05D5\u05DD\u05E9\u05DC\u05D5\u05DD\u05E9\u05DC\u05D5\u05DD", 0.5f);
  texts.emplace_back(orba_test::mixed_title(4000), m / 2);
  for (const auto& [t, slack] : texts) {
    SCOPED_TRACE(t.substr(0, 24));
    const float narrowest = text.narrowest_width(t, 14);
    EXPECT_GT(narrowest, 0);
    EXPECT_LE(narrowest, 4 * 2 * m) << "a few characters at most";
    EXPECT_LE(text.layout(t, 14, 1.25f, narrowest + slack)->size().width, narrowest + slack);
  }
  EXPECT_NEAR(text.narrowest_width(orba_test::repeated("M", 200), 14), m, 0.01f);
}

// The layout cache counts each layout's bytes (its text and what its shaped form stores) and
// keeps them under its bound, however many widths a long text is laid out at. What no frame
// used since the last layout pass can be handed back whole.
TEST(Text, TheLayoutCacheStaysUnderItsBoundInBytes) {
  TextRenderer text;
  const std::string title = orba_test::mixed_title(TextRenderer::kMaxTextBytes);
  std::size_t most = 0;
  for (int width = 300; width < 800; ++width) {
    text.layout(title, 14.5f, 1.25f, static_cast<float>(width));
    most = std::max(most, text.cache_bytes());
    ASSERT_LE(text.cache_bytes(), TextRenderer::kCacheBytes) << "at width " << width;
  }
  EXPECT_GT(most, TextRenderer::kCacheBytes / 2) << "the bound, not the count, limited the cache";
  EXPECT_GT(text.cache_size(), 1u);

  text.begin_pass();
  EXPECT_EQ(text.unused_bytes(), text.cache_bytes());
  const auto kept = text.layout(title, 14.5f, 1.25f, 799.0f);  // what the next frame draws
  const std::size_t unused = text.unused_bytes();
  EXPECT_LT(unused, text.cache_bytes());
  EXPECT_EQ(text.release_unused(), unused);
  EXPECT_EQ(text.cache_size(), 1u);
  EXPECT_EQ(text.unused_bytes(), 0u);
  EXPECT_GT(text.cache_bytes(), 2 * title.size()) << "its text, twice, and its glyphs";
  const auto misses = text.cache_misses();
  EXPECT_EQ(text.layout(title, 14.5f, 1.25f, 799.0f), kept);
  EXPECT_EQ(text.cache_misses(), misses);
}

TEST(Text, DrawRecordsAndRendersCachedLayouts) {
  TextRenderer text;
  Scene scene;
  text.draw_style(scene, "Hello there", TextStyle{16, 1.25f}, vesk::Color::rgba8(255, 255, 255), {4, 6}, 200);
  text.draw_text(scene, "Hello there", 16, vesk::Color::rgba8(255, 255, 255), {4, 40});
  ASSERT_EQ(scene.commands().size(), 2u);
  const auto& run = std::get<cmd::Text>(scene.commands()[0]);
  EXPECT_EQ(run.layout->text(), "Hello there");
  EXPECT_EQ(run.layout->font_size(), 16);
  EXPECT_EQ(run.layout->wrap_width(), 200);
  EXPECT_EQ(run.origin, (Point{4, 6}));

  const auto misses = text.cache_misses();
  text.measure_style("Hello there", TextStyle{16, 1.25f}, 200);
  EXPECT_EQ(text.cache_misses(), misses) << "the same text, style and width is shaped once";

  const RgbaImage img = OffscreenRenderer(120, 30).render_resilient(scene);
  int inked = 0;
  for (std::uint32_t y = 6; y < 26; ++y) {
    for (std::uint32_t x = 4; x < 110; ++x) inked += img.at(x, y)[3] > 0;
  }
  EXPECT_GT(inked, 100) << "glyphs reach the pixels";
}

}  // namespace
}  // namespace vesk_ui
