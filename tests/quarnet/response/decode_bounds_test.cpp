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

TEST(DecodeBounds, RoomOfFailedElementsIsGivenBack) {
  // A list whose elements all fit the budget is read into room made for all of them at once.
  // The room of the elements that fail goes back to the budget, for the rest of the reply, and
  // is let go: the list keeps only what decoded. Room the budget cannot hold is not taken;
  // the elements are then charged one by one, as they decode.
  constexpr std::size_t kSlot = sizeof(Heavy);
  // Room for the failing elements' warnings, far less than a slot.
  constexpr std::size_t kWarnings = 1024;
  struct Case {
    const char* lenient;
    const char* fallback;
    std::size_t budget;
    bool decodes;
    std::size_t kept;
  };
  const Case cases[] = {
      // Room for four at once; three fail and give theirs back, which the strict list needs.
      {R"([{},{},{},{"name":""}])", R"([{"name":""},{"name":""},{"name":""}])", 4 * kSlot + kWarnings, true, 1},
      // Room for six does not fit: one at a time, the same three for the strict list.
      {R"([{},{},{},{},{},{"name":""}])", R"([{"name":""},{"name":""},{"name":""}])", 4 * kSlot + kWarnings, true, 1},
      // What decodes is still charged: one slot more than the budget holds fails the reply.
      {R"([{},{"name":""},{"name":""}])", R"([{"name":""},{"name":""},{"name":""}])", 4 * kSlot + kWarnings, false, 0},
      {R"([{"name":""},{"name":""}])", "[]", 2 * kSlot + kWarnings, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lenient);
    const std::string text = std::string(R"({"lenient":)") + c.lenient + R"(,"fallback":)" + c.fallback + "}";
    auto doc = json::parse(text);
    ASSERT_TRUE(doc.has_value());
    const auto lists = r::decode_element<HeavyLists>(doc->root(), c.budget);
    if (!c.decodes) {
      ASSERT_FALSE(lists.has_value());
      EXPECT_EQ(lists.error().message, r::kTooLargeMessage);
      continue;
    }
    ASSERT_TRUE(lists.has_value()) << lists.error().message;
    EXPECT_EQ(lists->lenient.items.size(), c.kept);
    EXPECT_EQ(lists->lenient.items.capacity(), c.kept);
    EXPECT_EQ(lists->fallback.size(), std::string_view(c.fallback) == "[]" ? 0u : 3u);
  }
}

// A small record, whose failed slots are worth keeping.
struct Light {
  std::string name;

  static constexpr std::string_view kName = "Light";
  static constexpr auto fields() { return std::tuple{r::field<&Light::name>("name")}; }
  bool operator==(const Light&) const = default;
};

struct LightLists {
  std::vector<Light> skip;
  std::vector<Light> strict;

  static constexpr std::string_view kName = "LightLists";
  static constexpr auto fields() {
    using r::Presence;
    return std::tuple{r::field<&LightLists::skip, r::SkipList<r::RecordCodec<Light>>>("skip", Presence::Defaulted),
                      r::field<&LightLists::strict>("strict", Presence::Defaulted)};
  }
  bool operator==(const LightLists&) const = default;
};

TEST(DecodeBounds, LittleIdleRoomIsKeptAndStaysCharged) {
  // A skip list of small records keeps the room of its few failed slots rather than making its
  // room again, and that room stays charged: what follows has that much less.
  constexpr std::size_t kSlot = sizeof(Light);
  const std::string long_name(100, 'n');  // charged at 101 bytes
  struct Case {
    std::string skip;
    std::string strict;
    std::size_t budget;
    bool decodes;
    std::size_t capacity;
  };
  const Case cases[] = {
      // Four failed slots kept: the strict list's two fit in what is left.
      {R"([{},{},{},{},{"name":""}])", R"([{"name":""},{"name":""}])", 7 * kSlot, true, 5},
      // One byte less: the kept room is charged, so the strict list no longer fits.
      {R"([{},{},{},{},{"name":""}])", R"([{"name":""},{"name":""}])", 7 * kSlot - 1, false, 0},
      // The long name takes what the failed slots gave back: the room cannot be charged again
      // and is let go.
      {R"([{},{},{},{},{"name":")" + long_name + R"("}])", "[]", 4 * kSlot + 101, true, 1},
      // Nothing decoded: nothing kept.
      {R"([{},{},{}])", "[]", 3 * kSlot, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skip);
    const std::string text = R"({"skip":)" + c.skip + R"(,"strict":)" + c.strict + "}";
    auto doc = json::parse(text);
    ASSERT_TRUE(doc.has_value());
    const auto lists = r::decode_element<LightLists>(doc->root(), c.budget);
    if (!c.decodes) {
      ASSERT_FALSE(lists.has_value());
      EXPECT_EQ(lists.error().message, r::kTooLargeMessage);
      continue;
    }
    ASSERT_TRUE(lists.has_value()) << lists.error().message;
    EXPECT_EQ(lists->skip.capacity(), c.capacity);
  }
}

}  // namespace
