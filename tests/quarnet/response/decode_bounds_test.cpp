// What hostile replies cannot make the decoder do: keep unbounded warnings, decode a value it
// then throws away for a repeated key, or build records far larger than the reply.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "lib/text/utf8.h"
#include "quarnet/src/client/response/list_item.h"
#include "quarnet/src/client/response/search.h"
#include "tests/quarnet/response/decode_helpers.h"

namespace r = quarnet::response;
using quarnet_test::decode;
using quarnet_test::error_of;

namespace {

std::string list_of(const std::string& item, std::size_t n) {
  std::string out = R"({"contents":[)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += item;
  }
  return out + "]}";
}

std::string search_reply_of(const std::string& item, std::size_t n) {
  return R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":)" +
         list_of(item, n) + R"(}}},"responseContext":{}})";
}

TEST(DecodeBounds, WarningsAreCappedAndCounted) {
  const auto list = decode<r::YouTubeListRenderer>(list_of(R"({"videoRenderer":{}})", 100));
  ASSERT_TRUE(list.has_value()) << list.error();
  ASSERT_EQ(list->contents.warnings.size(), r::kMaxWarnings + 1);
  EXPECT_EQ(list->contents.warnings[0], R"(error deserializing item: {"videoRenderer":{}})");
  EXPECT_EQ(list->contents.warnings.back(), "… and 36 more");

  // Exactly the cap: no count.
  const auto full = decode<r::YouTubeListRenderer>(list_of("1", r::kMaxWarnings));
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->contents.warnings.size(), r::kMaxWarnings);
  EXPECT_EQ(full->contents.warnings.back(), "error deserializing item: 1");
}

TEST(DecodeBounds, LongWarningsAreCutAtACharacterBoundary) {
  // Failing items whose compact form overflows the cut at every byte offset of a two-byte
  // and a four-byte character.
  for (const std::string ch : {"\xC3\xA9", "\xF0\x9F\x98\x80"}) {
    for (std::size_t pad = 0; pad < 4; ++pad) {
      std::string text(pad, 'x');
      while (text.size() < 2000) text += ch;
      const auto list = decode<r::YouTubeListRenderer>(list_of(R"({"videoRenderer":{"title":")" + text + R"("}})", 1));
      ASSERT_TRUE(list.has_value()) << list.error();
      ASSERT_EQ(list->contents.warnings.size(), 1u);
      const std::string& w = list->contents.warnings[0];
      EXPECT_LE(w.size(), r::kMaxWarningBytes);
      EXPECT_GT(w.size(), r::kMaxWarningBytes - 8);
      EXPECT_TRUE(w.starts_with(R"(error deserializing item: {"videoRenderer":{"title":")" + text.substr(0, 8)));
      EXPECT_TRUE(w.ends_with("…")) << w;
      EXPECT_TRUE(text::is_valid_utf8(w));
    }
  }
}

TEST(DecodeBounds, RepeatedKeyFailsBeforeAnyValueIsDecoded) {
  // The first value would fail on its own; the repetition is what is reported, so the value
  // was never decoded.
  EXPECT_EQ(error_of(decode<r::RichItemRenderer>(R"({"content":{"videoRenderer":5},"content":1})")),
            "duplicate field `content`");
  EXPECT_EQ(error_of(decode<r::ItemSectionRenderer>(R"({"contents":7,"items":[]})")), "duplicate field `contents`");
  // A value that fails before any repetition is still its own error.
  EXPECT_EQ(error_of(decode<r::RichItemRenderer>(R"({"content":{"videoRenderer":5}})")),
            "invalid type: integer `5`, expected struct VideoRenderer");
}

// A record far larger than its shortest JSON form.
struct Heavy {
  std::array<std::uint64_t, 512> pad{};
  std::string name;

  static constexpr std::string_view kName = "Heavy";
  static constexpr auto fields() { return std::tuple{r::field<&Heavy::name>("name")}; }
  bool operator==(const Heavy&) const = default;
};

struct HeavyLists {
  r::LenientList<Heavy> lenient;
  std::vector<Heavy> fallback;

  static constexpr std::string_view kName = "HeavyLists";
  static constexpr auto fields() {
    using r::Presence;
    return std::tuple{r::field<&HeavyLists::lenient>("lenient", Presence::Defaulted),
                      r::field<&HeavyLists::fallback, r::DefaultOnError<r::ListCodec<r::RecordCodec<Heavy>>>>(
                          "fallback", Presence::Defaulted)};
  }
  bool operator==(const HeavyLists&) const = default;
};

std::string heavy_items(const char* item) {
  return list_of(item, 2 * r::kRecordBytesBase / sizeof(Heavy)).substr(std::string_view(R"({"contents":)").size());
}

TEST(DecodeBounds, RecordsBeyondTheBudgetRefuseTheWholeReply) {
  // Records that need more memory than the reply's size allows fail the whole decode: a
  // lenient list or a default-on-error field does not swallow that.
  const std::string named = heavy_items(R"({"name":""})");
  EXPECT_EQ(error_of(decode<HeavyLists>(R"({"lenient":)" + named)), r::kTooLargeMessage);
  EXPECT_EQ(error_of(decode<HeavyLists>(R"({"fallback":)" + named)), r::kTooLargeMessage);

  // Elements that fail give back what they took: the same count of failing elements decodes.
  const std::string unnamed = heavy_items("{}");
  const auto dropped = decode<HeavyLists>(R"({"lenient":)" + unnamed);
  ASSERT_TRUE(dropped.has_value()) << dropped.error();
  EXPECT_TRUE(dropped->lenient.items.empty());
  EXPECT_EQ(dropped->lenient.warnings.size(), r::kMaxWarnings + 1);
  const auto fell_back = decode<HeavyLists>(R"({"fallback":[{"name":""},{}],"lenient":)" + unnamed);
  ASSERT_TRUE(fell_back.has_value()) << fell_back.error();
  EXPECT_TRUE(fell_back->fallback.empty());

  // The real reply: catch-all list items are hundreds of bytes built from seven.
  const std::size_t n = 2 * r::kRecordBytesBase / sizeof(r::YouTubeListItem);
  EXPECT_EQ(error_of(decode<r::Search>(search_reply_of(R"({"a":0})", n))), r::kTooLargeMessage);
  const std::string nested = R"({"itemSectionRenderer":)" + list_of(R"({"a":0})", n) + "}";
  EXPECT_EQ(error_of(decode<r::Search>(search_reply_of(nested, 1))), r::kTooLargeMessage);
  // Far fewer decode, as real replies do.
  EXPECT_TRUE(decode<r::Search>(search_reply_of(R"({"a":0})", n / 8)).has_value());
}

}  // namespace
