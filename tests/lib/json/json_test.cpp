#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/json/read.h"
#include "lib/json/write.h"
#include "lib/text/utf8.h"

namespace {

TEST(JsonRead, StrictIntegerKinds) {
  struct Case {
    const char* json;
    std::optional<json::IntError> err;  // for u32
  } cases[] = {
      {"15", std::nullopt},
      {"0", std::nullopt},
      {"4294967295", std::nullopt},
      {"4294967296", json::IntError::OutOfRange},
      {"-1", json::IntError::OutOfRange},
      {"1.5", json::IntError::Float},
      {"15.0", json::IntError::Float},
      {"1e2", json::IntError::Float},
      {"\"15\"", json::IntError::NotANumber},
      {"null", json::IntError::NotANumber},
  };
  for (const auto& c : cases) {
    auto doc = json::parse(c.json);
    ASSERT_TRUE(doc) << c.json;
    auto v = json::as_int<std::uint32_t>(doc->root());
    if (c.err) {
      ASSERT_FALSE(v) << c.json;
      EXPECT_EQ(v.error(), *c.err) << c.json;
    } else {
      EXPECT_TRUE(v) << c.json;
    }
  }
  auto big = json::parse("18446744073709551615");
  EXPECT_EQ(json::as_int<std::uint64_t>(big->root()).value(), UINT64_MAX);
  EXPECT_FALSE(json::as_int<std::int64_t>(big->root()));
  auto neg = json::parse("-9223372036854775808");
  EXPECT_EQ(json::as_int<std::int64_t>(neg->root()).value(), INT64_MIN);
}

TEST(JsonRead, DuplicateKeysKeepOrderAndAreFound) {
  auto doc = json::parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(doc);
  auto obj = doc->root().get_object().value();
  EXPECT_EQ(json::find_duplicate_key(obj).value_or(""), "a");
  EXPECT_EQ(json::as_int<int>(*json::member(obj, "a")).value(), 3);
  EXPECT_EQ(json::to_compact(doc->root()), R"({"a":1,"b":2,"a":3})");
  auto clean = json::parse(R"({"a":1,"b":2})");
  EXPECT_FALSE(json::find_duplicate_key(clean->root().get_object().value()));
  // Many keys take the set path.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":0,";
  many += "\"k7\":1}";
  auto m = json::parse(many);
  EXPECT_EQ(json::find_duplicate_key(m->root().get_object().value()).value_or(""), "k7");
}

TEST(JsonRead, DepthIsBoundedAndGarbageRefused) {
  std::string deep(300, '[');
  deep += std::string(300, ']');
  EXPECT_FALSE(json::parse(deep));
  std::string ok(200, '[');
  ok += std::string(200, ']');
  EXPECT_TRUE(json::parse(ok));
  EXPECT_FALSE(json::parse("{} x"));
  EXPECT_FALSE(json::parse("\"\xFF\""));
  EXPECT_FALSE(json::parse(""));
}

// A text of no bytes is refused with the parser's own word for it, wherever it lies: an empty
// vector's and a default view's bytes are at no address at all, and a received payload or a
// secret can be either. The thread's kept parser reads on afterwards.
TEST(JsonRead, EmptyTextIsAnErrorWhereverItLies) {
  const std::string expected = simdjson::error_message(simdjson::EMPTY);
  const std::vector<std::uint8_t> none;
  std::vector<std::uint8_t> roomy;
  roomy.reserve(json::kReadPadding);
  const std::string empty_string;
  struct Case {
    const char* name;
    json::Input input;
  };
  const Case cases[] = {
      {"default view", json::Input(std::string_view{})},
      {"empty vector", json::Input(std::string_view(reinterpret_cast<const char*>(none.data()), none.size()))},
      {"literal", json::Input("")},
      {"empty string", json::Input(empty_string)},
      {"padded", json::Input(*json::PaddedText::of(roomy))},
      {"secret at no address", json::Input::secret(std::string_view{})},
      {"secret literal", json::Input::secret("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = json::parse(c.input);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), expected);
    auto after = json::parse("[1]");
    ASSERT_TRUE(after);
    EXPECT_EQ(json::to_compact(after->root()), "[1]");
  }
}

// Parsers are kept per thread between documents: a document read while another is alive must
// not disturb it, a short text after a long one reads only itself, and each read keeps the depth
// limit it asked for whatever the parser before it allowed.
TEST(JsonRead, DocumentsReadOneAfterAnotherStayApart) {
  auto outer = json::parse(R"({"name":"outer","items":[1,2,3]})");
  ASSERT_TRUE(outer);
  {
    auto inner = json::parse(R"(["inner"])");
    ASSERT_TRUE(inner);
    EXPECT_EQ(json::as_string(inner->root().at(0).value_unsafe()), "inner");
  }
  auto again = json::parse("7");
  ASSERT_TRUE(again);
  EXPECT_EQ(json::as_int<int>(again->root()), 7);
  const auto obj = outer->root().get_object().value_unsafe();
  EXPECT_EQ(json::as_string(*json::member(obj, "name")), "outer");

  const std::string nested = std::string(10, '[') + std::string(10, ']');
  EXPECT_TRUE(json::parse(nested, 64));
  EXPECT_FALSE(json::parse(nested, 5));
  EXPECT_TRUE(json::parse(nested, 64));
  const std::string long_text = "[" + std::string(100'000, ' ') + "1]";
  EXPECT_TRUE(json::parse(long_text));
  EXPECT_FALSE(json::parse("{} x"));
  EXPECT_EQ(json::as_int<int>(json::parse("12")->root()), 12);
}

// A text read in place reads as the same text copied: values, errors, and a text of megabytes
// (whose parser asks for huge pages), from a vector or a string with room after the text. A
// vector or string without that room is not read in place.
TEST(JsonRead, PaddedTextReadsAsTheTextDoes) {
  std::string big = "[";
  while (big.size() < (3u << 20)) big += R"({"url":"https://example.org/watch?v=0123456789","n":12345},)";
  big += "7]";
  const std::string cases[] = {R"({"a":[1,2.5,"x",null,true]})", "[", "{} x", "\"\xff\"", big};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    std::vector<std::uint8_t> roomy;
    roomy.reserve(text.size() + json::kReadPadding);
    roomy.assign(text.begin(), text.end());
    auto padded = json::PaddedText::of(roomy);
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->text(), text);
    std::string roomy_string;
    roomy_string.reserve(text.size() + json::kReadPadding);
    roomy_string = text;
    ASSERT_TRUE(json::Input(roomy_string).padded());
    const auto copied = json::parse(std::string_view(text));
    for (const json::Input in : {json::Input(*padded), json::Input(roomy_string)}) {
      auto in_place = json::parse(in);
      ASSERT_EQ(in_place.has_value(), copied.has_value());
      if (copied) {
        EXPECT_EQ(json::to_compact(in_place->root()), json::to_compact(copied->root()));
      } else {
        EXPECT_EQ(in_place.error(), copied.error());
      }
    }
  }
  std::vector<std::uint8_t> tight;
  tight.reserve(2 + json::kReadPadding - 1);
  tight.assign({'[', ']'});
  EXPECT_FALSE(json::PaddedText::of(tight));
  std::string tight_string(200, ' ');
  tight_string.reserve(200 + json::kReadPadding - 1);
  tight_string.shrink_to_fit();
  EXPECT_FALSE(json::Input(tight_string).padded());
  EXPECT_FALSE(json::Input(std::string("[1]")).padded());
  EXPECT_FALSE(json::Input(std::string_view(tight_string)).padded());
}

// The parser's UTF-8 check is the one replies are let through by, and the lossy reading is
// the fallback for what it refuses: the two must agree on every sequence.
TEST(JsonRead, Utf8CheckAgreesWithTheTextRules) {
  const std::string cases[] = {
      "",
      "plain ascii {}",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",  // 2, 3 and 4 byte forms
      "\xef\xbf\xbe\xef\xbf\xbf",                   // noncharacters are valid
      "\xf4\x8f\xbf\xbf",                             // U+10FFFF
      "\xf4\x90\x80\x80",                             // above U+10FFFF
      "\xed\xa0\x80",                                  // a surrogate
      "\xc0\xaf",                                       // overlong
      "\xe0\x80\xaf",                                  // overlong, three bytes
      "\xc3",                                            // cut at the end
      "ab\xe2\x82",                                     // cut at the end, longer
      "\x80",                                            // stray continuation
      "\xff",
      std::string(100, 'a') + "\xc3\xa9" + std::string(100, 'b') + "\xff" + std::string(50, 'c'),
      std::string(1000, 'x') + "\xe2\x82\xac",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.substr(0, 24)));
    EXPECT_EQ(json::is_valid_utf8(c), text::is_valid_utf8(c));
  }
}

TEST(JsonWrite, EscapesExactly) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"caf\xC3\xA9 \xE2\x80\xA8", "\"caf\xC3\xA9 \xE2\x80\xA8\""},
      {"bad\xFFx", "\"bad\xEF\xBF\xBDx\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_string(json::Value(c.in)), c.out);
}

TEST(JsonWrite, CompactAndPrettyKeepMemberOrder) {
  json::Value v = json::Members{
      {"z", 1}, {"a", json::Items{true, nullptr, 2.5}}, {"e", json::Members{}}, {"l", json::Items{}}, {"f", 1.0}};
  EXPECT_EQ(json::to_string(v), R"({"z":1,"a":[true,null,2.5],"e":{},"l":[],"f":1.0})");
  EXPECT_EQ(json::to_string(v, json::Style::Pretty),
            "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    null,\n    2.5\n  ],\n  \"e\": {},\n  \"l\": [],\n  \"f\": 1.0\n}");
  EXPECT_EQ(json::to_string(json::Value(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(json::to_string(json::Value(std::uint64_t{18446744073709551615ull})), "18446744073709551615");
}

TEST(JsonWrite, CompactFormCutToALimit) {
  const auto doc = json::parse(R"({"k":[1,"\u00e9\u00e9\u00e9",{"x":null}],"z":true})");
  ASSERT_TRUE(doc.has_value());
  const std::string whole = json::to_compact(doc->root());
  EXPECT_EQ(whole, "{\"k\":[1,\"\xC3\xA9\xC3\xA9\xC3\xA9\",{\"x\":null}],\"z\":true}");
  for (std::size_t limit = 0; limit <= whole.size() + 1; ++limit) {
    const std::string cut = json::to_compact(doc->root(), limit);
    // The longest prefix that fits and ends at a character boundary.
    EXPECT_EQ(cut, whole.substr(0, text::prefix_at_boundary(whole, limit))) << limit;
  }
  // A text far longer than the limit is read only as far as the limit needs.
  const std::string big = "[\"" + std::string(1 << 20, 'a') + "\"]";
  const auto big_doc = json::parse(big);
  ASSERT_TRUE(big_doc.has_value());
  EXPECT_EQ(json::to_compact(big_doc->root(), 5), "[\"aaa");
}

}  // namespace
