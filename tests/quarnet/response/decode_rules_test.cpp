// The decoding discipline every record shares: keys, aliases, duplicates, missing fields,
// presence kinds, the positional form, number kinds, closed sets, variant sets, lists and
// whole-document limits.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/list_item.h"
#include "quarnet/src/client/response/oauth.h"
#include "quarnet/src/client/response/search.h"
#include "tests/quarnet/response/decode_helpers.h"

namespace r = quarnet::response;
using quarnet_test::decode;
using quarnet_test::decode_with;
using quarnet_test::error_of;

namespace {

// One field of each presence kind, an alias and a default-on-error field.
struct Probe {
  // Required, because it has no presence kind: an absent key gives "missing field `name`", and
  // null fails. The key "title" is read into the same field, so both keys in one object count as a
  // duplicate of `name`, in either order.
  std::string name;
  // Defaulted: when the key is absent the member keeps 7. An explicit null is not absence and
  // fails as a u32.
  std::uint32_t count = 7;
  // Optional: null or absence gives none. In the positional form it cannot be cut off the end, so
  // ["x"] fails even though `count` before it is defaulted.
  std::optional<std::string> note;
  // DefaultedNone: null and absence both give none. In the positional form it may be left off the
  // end.
  std::optional<std::string> tag;
  // Read through DefaultOnError, so an integer, an unknown name or an object all leave Unknown
  // instead of failing the record.
  r::PageType kind = r::PageType::Unknown;

  // Used in the expectation texts, as in "expected struct Probe" and "struct Probe with 5
  // elements".
  static constexpr std::string_view kName = "Probe";
  // The tuple's order is the positional order of elements. It is also the order in which absent
  // required fields are checked, so it decides which missing field is reported.
  static constexpr auto fields() {
    using r::Presence;
    // `.also` adds an alias key that fills the same member and counts toward the same duplicate
    // check.
    return std::tuple{r::field<&Probe::name>("name").also("title"),
                      r::field<&Probe::count>("count", Presence::Defaulted),
                      r::field<&Probe::note>("note", Presence::Optional),
                      r::field<&Probe::tag>("tag", Presence::DefaultedNone),
                      r::field<&Probe::kind, r::DefaultOnError<r::ClosedSetCodec<r::PageType>>>("kind",
                                                                                             Presence::Defaulted)};
  }
  // Member-wise equality lets each case compare the whole decoded record with the expected one.
  bool operator==(const Probe&) const = default;
};

// Builds an expected Probe; its defaults match the member initialisers, so probe("x") is what
// `{"name":"x"}` should give.
Probe probe(std::string name, std::uint32_t count = 7, std::optional<std::string> note = std::nullopt,
            std::optional<std::string> tag = std::nullopt, r::PageType kind = r::PageType::Unknown) {
  // Aggregate initialisation in declaration order: name, count, note, tag, kind.
  return Probe{std::move(name), count, std::move(note), std::move(tag), kind};
}

// One input text with either the record it must decode to or the exact error message it must give.
struct RecordCase {
  const char* json;
  std::optional<Probe> want;  // none: `error` is expected
  const char* error = "";
};

// Covers the object form (aliases, duplicates, unknown keys, presence kinds) and the array form,
// in which fields are matched by position.
TEST(DecodeRules, RecordObjectsAndPositionalForms) {
  // Unknown keys are skipped even when repeated or differing only in case ("NAME"). Values are
  // checked as they are met, so `{"count":"3"}` reports the bad count rather than the missing
  // name.
  const RecordCase cases[] = {
      {R"({"name":"x"})", probe("x")},
      // Unknown keys are skipped whatever they hold, repeated or not.
      {R"({"zz":{"a":[1,{"b":[[[{"c":null}]]]}]},"name":"x","zz":2,"NAME":3})", probe("x")},
      {R"({"title":"y"})", probe("y")},
      {R"({"name":"x","count":3,"note":"n","tag":"t","kind":"WEB_PAGE_TYPE_CHANNEL"})",
       probe("x", 3, "n", "t", r::PageType::Channel)},
      {R"({"name":"x","name":"y"})", std::nullopt, "duplicate field `name`"},
      {R"({"name":"x","title":"y"})", std::nullopt, "duplicate field `name`"},
      {R"({"title":"x","name":"y"})", std::nullopt, "duplicate field `name`"},
      {R"({})", std::nullopt, "missing field `name`"},
      {R"({"count":1})", std::nullopt, "missing field `name`"},
      // A failing value fails the record before absent fields are looked at.
      {R"({"count":"3"})", std::nullopt, "invalid type: string \"3\", expected u32"},
      {R"({"name":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"name":"x","note":null,"tag":null})", probe("x")},
      {R"({"name":"x","count":null})", std::nullopt, "invalid type: null, expected u32"},
      // Default on error: any failure, and absence, gives the default member.
      {R"({"name":"x","kind":42})", probe("x")},
      {R"({"name":"x","kind":"NOT_A_PAGE"})", probe("x")},
      {R"({"name":"x","kind":{"a":1}})", probe("x")},
      {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct Probe"},
      {R"(5)", std::nullopt, "invalid type: integer `5`, expected struct Probe"},
      {R"(null)", std::nullopt, "invalid type: null, expected struct Probe"},
      // Positional form: fields in order; defaulted fields may be left out at the end, an
      // optional one may not; an extra element fails.
      {R"(["x",3,null])", probe("x", 3)},
      {R"(["x",3,"n","t","MUSIC_PAGE_TYPE_ALBUM"])", probe("x", 3, "n", "t", r::PageType::Album)},
      {R"(["x",3,"n","t",false])", probe("x", 3, "n", "t")},
      {R"(["x"])", std::nullopt, "invalid length 1, expected struct Probe with 5 elements"},
      {R"([])", std::nullopt, "invalid length 0, expected struct Probe with 5 elements"},
      {R"(["x",3,null,null,"Unknown",1])", std::nullopt, "invalid length 6, expected fewer elements in array"},
      {R"([1])", std::nullopt, "invalid type: integer `1`, expected a string"},
  };
  // Each case either decodes to its expected Probe or fails with exactly its message.
  for (const auto& c : cases) {
    // Labels any failure with the input text, since the table holds many cases.
    SCOPED_TRACE(c.json);
    const auto got = decode<Probe>(c.json);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(error_of(got), c.error);
    }
  }
}

// Checks that the missing field reported is the first absent one in field order, whatever order
// the keys came in, and checks the wording of length errors.
TEST(DecodeRules, MissingFieldIsTheFirstInFieldOrderAndExpectationTexts) {
  // Thumbnail's fields are url, width, height. `{"height":1}` still reports `url`, and
  // `{"url":"u"}` reports `width` before `height`.
  const std::pair<const char*, const char*> thumbnail_cases[] = {
      {R"({})", "missing field `url`"},
      {R"({"height":1})", "missing field `url`"},
      {R"({"url":"u"})", "missing field `width`"},
      {R"({"url":"u","width":1})", "missing field `height`"},
      {R"(["u",1])", "invalid length 2, expected struct Thumbnail with 3 elements"},
  };
  // The input is streamed after the message, so a failing case names its JSON.
  for (const auto& [json, want] : thumbnail_cases) EXPECT_EQ(error_of(decode<r::Thumbnail>(json)), want) << json;

  // One field: "element", not "elements"; struct variants name their set.
  EXPECT_EQ(error_of(decode<r::TextBox>("[]")), "invalid length 0, expected struct TextBox with 1 element");
  // A one-field record decodes from a one-element array.
  EXPECT_EQ(decode<r::TextBox>(R"(["a"])").value().text, "a");
  // Any element past the last field fails with "fewer elements" rather than a count.
  EXPECT_EQ(error_of(decode<r::TextBox>(R"(["a","b"])")), "invalid length 2, expected fewer elements in array");
  // A record marked as a struct variant names its enclosing set in the length error.
  EXPECT_EQ(error_of(decode<r::ChannelAgeGateRenderer>(R"(["t"])")),
            "invalid length 1, expected struct variant YouTubeListItem::ChannelAgeGateRenderer with 2 elements");

  // A record without fields takes any object and only the empty array.
  EXPECT_TRUE(decode<r::Empty>(R"({"a":1,"b":[2]})").has_value());
  // With no fields, only the empty array fits the positional form.
  EXPECT_TRUE(decode<r::Empty>("[]").has_value());
  // One element is already too many for a record with no fields.
  EXPECT_EQ(error_of(decode<r::Empty>("[1]")), "invalid length 1, expected fewer elements in array");
}

// JSON numbers must be integers that fit the target's range. A kind mismatch reads "invalid type",
// while a negative or too large integer reads "invalid value".
TEST(DecodeRules, IntegerKinds) {
  // Either the value expected or the exact error; `want` is none for failures.
  struct Case {
    const char* json;
    std::optional<std::uint32_t> want;
    const char* error = "";
  };
  // Both ends of the u32 range are accepted. 15.0 fails as floating point even though its value is
  // whole, and 4294967296 (one past the maximum) fails as a value.
  const Case u32_cases[] = {
      {"15", 15u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"1.5", std::nullopt, "invalid type: floating point `1.5`, expected u32"},
      {"15.0", std::nullopt, "invalid type: floating point `15.0`, expected u32"},
      {R"("15")", std::nullopt, "invalid type: string \"15\", expected u32"},
      {"-1", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {"4294967296", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected u32"},
      {"null", std::nullopt, "invalid type: null, expected u32"},
      {"[]", std::nullopt, "invalid type: sequence, expected u32"},
      {"{}", std::nullopt, "invalid type: map, expected u32"},
  };
  // Same shape as the record loop: compare the value, or compare the message.
  for (const auto& c : u32_cases) {
    SCOPED_TRACE(c.json);
    const auto got = decode<std::uint32_t>(c.json);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(error_of(got), c.error);
    }
  }
  // The u64 maximum decodes without loss.
  EXPECT_EQ(decode<std::uint64_t>("18446744073709551615").value(), 18446744073709551615u);
  // decode_with reaches a codec that has no type of its own to name. Its messages call the target
  // "usize".
  EXPECT_EQ(error_of(decode_with<r::UsizeCodec>("-3")), "invalid value: integer `-3`, expected usize");
}

// Integers carried inside JSON strings, parsed in base ten with an optional leading sign.
TEST(DecodeRules, DecimalStringNumbers) {
  using U32 = r::DecimalStringCodec<std::uint32_t>;
  using U64 = r::DecimalStringCodec<std::uint64_t>;
  using I64 = r::DecimalStringCodec<std::int64_t>;
  // Zero is accepted.
  EXPECT_EQ(decode_with<U32>(R"("0")").value(), 0u);
  // A leading '+' is accepted and dropped.
  EXPECT_EQ(decode_with<U32>(R"("+12")").value(), 12u);
  // The u32 maximum fits.
  EXPECT_EQ(decode_with<U32>(R"("4294967295")").value(), 4294967295u);
  // The u64 maximum fits.
  EXPECT_EQ(decode_with<U64>(R"("18446744073709551615")").value(), 18446744073709551615u);
  // A '-' sign is accepted for the signed target.
  EXPECT_EQ(decode_with<I64>(R"("-5")").value(), -5);
  // The lowest int64 value parses, so the magnitude 9223372036854775808 does not overflow on the
  // way.
  EXPECT_EQ(decode_with<I64>(R"("-9223372036854775808")").value(), INT64_MIN);

  // A sign alone, a '-' for an unsigned target, a colon or a leading space each give "invalid
  // digit". A bare JSON integer fails because a string is required.
  const std::pair<const char*, const char*> failures[] = {
      {R"("")", "cannot parse integer from empty string"},
      {R"("+")", "invalid digit found in string"},
      {R"("-1")", "invalid digit found in string"},
      {R"("1:30")", "invalid digit found in string"},
      {R"(" 1")", "invalid digit found in string"},
      {R"("4294967296")", "number too large to fit in target type"},
      {"12", "invalid type: integer `12`, expected a string"},
      {"null", "invalid type: null, expected a string"},
  };
  // Every failure here uses the u32 codec.
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode_with<U32>(json)), want) << json;
  // One below INT64_MIN reports "too small", not "too large".
  EXPECT_EQ(error_of(decode_with<I64>(R"("-9223372036854775809")")), "number too small to fit in target type");
  // One past the u64 maximum overflows.
  EXPECT_EQ(error_of(decode_with<U64>(R"("18446744073709551616")")), "number too large to fit in target type");
}

// String names map to enum members. Several names may share one member: AUDIO_BADGE and
// MUSIC_FILLED both give MusicFilled.
TEST(DecodeRules, ClosedValueSets) {
  // A plain name-to-member match.
  EXPECT_EQ(decode<r::IconType>(R"("LIKE")").value(), r::IconType::Like);
  // The JSON name and the member name differ; the mapping decides the member.
  EXPECT_EQ(decode<r::MusicVideoType>(R"("MUSIC_VIDEO_TYPE_UGC")").value(), r::MusicVideoType::Video);
  // One of the two names that share MusicFilled.
  EXPECT_EQ(decode<r::IconName>(R"("AUDIO_BADGE")").value(), r::IconName::MusicFilled);
  // The other name gives the same member.
  EXPECT_EQ(decode<r::IconName>(R"("MUSIC_FILLED")").value(), r::IconName::MusicFilled);
  // Catch-all members take every other string.
  EXPECT_EQ(decode<r::WeightLabel>(R"("FONT_WEIGHT_NORMAL")").value(), r::WeightLabel::Other);
  // A listed name is still matched exactly, before the catch-all takes the rest.
  EXPECT_EQ(decode<r::WeightLabel>(R"("FONT_WEIGHT_MEDIUM")").value(), r::WeightLabel::Medium);

  // An unknown name lists the accepted names: one as a single name, two joined by "or", more as
  // "one of". Names that share a member are each listed.
  const std::pair<std::string, std::string> failures[] = {
      {error_of(decode<r::IconType>(R"("STAR")")),
       "unknown variant `STAR`, expected one of `CHECK`, `OFFICIAL_ARTIST_BADGE`, `LIKE`"},
      {error_of(decode<r::ChannelBadgeStyle>(R"("BADGE_STYLE_TYPE_SIMPLE")")),
       "unknown variant `BADGE_STYLE_TYPE_SIMPLE`, expected `BADGE_STYLE_TYPE_VERIFIED` or "
       "`BADGE_STYLE_TYPE_VERIFIED_ARTIST`"},
      {error_of(decode<r::VideoBadgeStyle>(R"("BADGE_STYLE_TYPE_SIMPLE")")),
       "unknown variant `BADGE_STYLE_TYPE_SIMPLE`, expected `BADGE_STYLE_TYPE_LIVE_NOW`"},
      {error_of(decode<r::IconName>(R"("PLAYLISTS")")),
       "unknown variant `PLAYLISTS`, expected one of `CHECK_CIRCLE_FILLED`, `AUDIO_BADGE`, `MUSIC_FILLED`"},
      // Without its default-on-error adapter a page type is strict.
      {error_of(decode<r::PageType>(R"("WEB_PAGE_TYPE_WATCH")")),
       "unknown variant `WEB_PAGE_TYPE_WATCH`, expected one of `MUSIC_PAGE_TYPE_ARTIST`, "
       "`MUSIC_PAGE_TYPE_AUDIOBOOK_ARTIST`, `MUSIC_PAGE_TYPE_ALBUM`, `MUSIC_PAGE_TYPE_AUDIOBOOK`, "
       "`MUSIC_PAGE_TYPE_USER_CHANNEL`, `WEB_PAGE_TYPE_CHANNEL`, `MUSIC_PAGE_TYPE_PLAYLIST`, "
       "`WEB_PAGE_TYPE_PLAYLIST`, `MUSIC_PAGE_TYPE_PODCAST_SHOW_DETAIL_PAGE`, "
       "`MUSIC_PAGE_TYPE_NON_MUSIC_AUDIO_TRACK_PAGE`, `Unknown`"},
      {error_of(decode<r::IconType>("3")), "invalid type: integer `3`, expected a string"},
  };
  // Each pair holds the error already produced and the exact text it must equal.
  for (const auto& [got, want] : failures) EXPECT_EQ(got, want);
}

// The least a video renderer needs to decode: videoId, thumbnail and title. The failure case below
// drops videoId.
constexpr const char* kMinimalVideo = R"({"videoId":"v1","thumbnail":{},"title":"T"})";

// Wraps a raw JSON value under one key, giving `{"key":value}`. `value` is pasted in as JSON, not
// quoted.
std::string item(const std::string& key, const std::string& value) { return "{\"" + key + "\":" + value + "}"; }

// Items are objects with exactly one key, and the key picks the variant. Several keys pick the
// same variant, and any unknown key gives "none" without its value being read.
TEST(DecodeRules, SingleKeyVariantSets) {
  // Aliases select the same variant; unknown keys are the catch-all whatever their value.
  const std::pair<std::string, std::string_view> selections[] = {
      {item("videoRenderer", kMinimalVideo), "videoRenderer"},
      {item("gridVideoRenderer", kMinimalVideo), "videoRenderer"},
      {item("compactVideoRenderer", kMinimalVideo), "videoRenderer"},
      {item("gridPlaylistRenderer", R"({"playlistId":"p","title":"P"})"), "playlistRenderer"},
      {item("shelfRenderer", item("content", item("videoRenderer", kMinimalVideo))), "richItemRenderer"},
      {item("gridRenderer", R"({"items":[]})"), "itemSectionRenderer"},
      {item("expandedShelfContentsRenderer", R"({"items":[]})"), "itemSectionRenderer"},
      {item("gridShelfViewModel", R"({"anything":[1,2]})"), "none"},
      {item("adSlotRenderer", "null"), "none"},
      {item("adSlotRenderer", "[1]"), "none"},
      {item("none", "7"), "none"},
  };
  // variant_name reports the variant chosen, so an alias key shows the name it resolves to.
  for (const auto& [json, want] : selections) {
    const auto got = decode<r::YouTubeListItem>(json);
    ASSERT_TRUE(got.has_value()) << json << ": " << got.error();
    // Fails with the input text when a key selects the wrong variant.
    EXPECT_EQ(got->variant_name(), want) << json;
  }

  // Inserting at offset 1 puts `"extra":1,` right after the opening brace, giving two keys. A bare
  // string is read as a unit variant, which every variant refuses.
  const std::pair<std::string, std::string> failures[] = {
      {item("videoRenderer", kMinimalVideo).insert(1, R"("extra":1,)"),
       "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"("videoRenderer")", "invalid type: unit variant, expected newtype variant"},
      {R"("itemSectionRenderer")", "invalid type: unit variant, expected struct variant"},
      {R"("none")", "invalid type: unit variant, expected newtype variant"},
      {R"("somethingElse")", "invalid type: unit variant, expected newtype variant"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
      {item("videoRenderer", R"({"thumbnail":{},"title":"T"})"), "missing field `videoId`"},
  };
  // Checks each failing input's message.
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::YouTubeListItem>(json)), want) << json;

  // This set has no catch-all, so an unknown key fails and the message lists its two accepted
  // keys.
  EXPECT_EQ(error_of(decode<r::ContentImage>(R"({"imageViewModel":{}})")),
            "unknown variant `imageViewModel`, expected `thumbnailViewModel` or `collectionThumbnailViewModel`");
}

// Shapes are tried in a fixed order, and the first that decodes wins even when a later one would
// fit too.
TEST(DecodeRules, UntaggedSetsTakeTheFirstShapeThatDecodes) {
  // Text: the simple shape is tried before runs.
  EXPECT_EQ(decode<r::Text>(R"({"simpleText":"a","runs":[{"text":"b"}]})").value().value, "a");
  // A duplicate through an alias fails the first shape; the others do not fit.
  EXPECT_EQ(error_of(decode<r::Text>(R"({"simpleText":"a","text":"b"})")),
            "data did not match any variant of untagged enum Text");

  // Navigation endpoint: the watch shape wins over the browse shape.
  const auto nav = decode<r::NavigationEndpoint>(
      R"({"browseEndpoint":{"browseId":"UC1"},"watchEndpoint":{"videoId":"v"}})");
  // Both endpoint keys are present; the watch shape is tried first.
  ASSERT_TRUE(nav.has_value()) << nav.error();
  // watch() gives null unless the watch shape was chosen.
  ASSERT_NE(nav->watch(), nullptr);
  // The value comes from the watch key, not the browse key.
  EXPECT_EQ(nav->watch()->video_id, "v");

  // Continuation endpoint: the command shape wins over the executor.
  const auto cont = decode<r::ContinuationEndpoint>(
      R"({"commandExecutorCommand":{"commands":[]},"continuationCommand":{"token":"t"}})");
  // The executor key is also present, but the command shape is tried first.
  ASSERT_TRUE(cont.has_value()) << cont.error();
  // std::get throws if another alternative was chosen.
  EXPECT_EQ(std::get<r::ContinuationCommandWrap>(cont->value).continuation_command.token, "t");

  // An empty object fits no shape.
  EXPECT_EQ(error_of(decode<r::NavigationEndpoint>("{}")),
            "data did not match any variant of untagged enum NavigationEndpoint");
  // A bare token, without its wrapping command key, fits no shape either.
  EXPECT_EQ(error_of(decode<r::ContinuationEndpoint>(R"({"token":"t"})")),
            "data did not match any variant of untagged enum ContinuationEndpoint");
}

// Two internally tagged sets shaped like the watch page's: one strict, one with a catch-all.
struct EntryPoint {
  // Required and read as a string, so an integer count fails unless another variant is selected.
  std::string count;
  // The set's name is prefixed, as in the real variant names.
  static constexpr std::string_view kName = "ItemSection::EntryPoint";
  static constexpr bool kStructVariant = true;
  // One required field.
  static constexpr auto fields() { return std::tuple{r::field<&EntryPoint::count>("count")}; }
  bool operator==(const EntryPoint&) const = default;
};
// The list variant. Its items default to empty, so the tag alone is enough to select and decode
// it.
struct Listing {
  std::vector<std::string> items;
  static constexpr std::string_view kName = "ItemSection::Listing";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() { return std::tuple{r::field<&Listing::items>("items", r::Presence::Defaulted)}; }
  bool operator==(const Listing&) const = default;
};
// Strict: only its three tag names, or an index 0..2, select a variant. Anything else fails.
struct Section {
  using Value = std::variant<EntryPoint, Listing, r::Ignored>;
  Value value;
  static constexpr std::string_view kName = "ItemSection";
  // The key that holds the tag; it may appear anywhere among the object's keys.
  static constexpr std::string_view kTag = "sectionIdentifier";
  // Names matched in order. An integer tag indexes this list directly, so 1 selects Listing.
  static constexpr std::array<std::string_view, 3> kTagValues{"comments-entry-point", "comment-item-section", "none"};
  // Forwards to the shared decoder, which reads the tag and then decodes the same object as the
  // chosen variant.
  static bool decode(r::Element e, Section& out, r::Ctx& ctx) { return r::decode_internally_tagged<Section>(e, out.value, ctx); }
};
// Shares its alternatives with Section but names only two tags and marks a catch-all.
struct Panel {
  using Value = std::variant<EntryPoint, Listing, r::Ignored>;
  // Index 2, Ignored, is reached only through kCatchAll, since no tag names it.
  Value value;
  static constexpr std::string_view kName = "Panel";
  static constexpr std::string_view kTag = "targetId";
  // Only two names, so index 2 has no name of its own.
  static constexpr std::array<std::string_view, 2> kTagValues{"chapters", "comments"};
  // Index of the alternative used for unknown names and out-of-range indices; its content is not
  // read.
  static constexpr std::size_t kCatchAll = 2;
  // Same decoder; the presence of kCatchAll changes how unmatched tags are handled.
  static bool decode(r::Element e, Panel& out, r::Ctx& ctx) { return r::decode_internally_tagged<Panel>(e, out.value, ctx); }
};

// The tag is read first, and the whole object, including the tag key, is then decoded as the
// chosen variant.
TEST(DecodeRules, InternallyTaggedSets) {
  // Unknown keys ("other") are ignored. With "none", count 5 is never read as an EntryPoint field.
  const std::pair<const char*, std::size_t> selections[] = {
      {R"({"sectionIdentifier":"comments-entry-point","count":"5","other":[1]})", 0},
      {R"({"items":["a"],"sectionIdentifier":"comment-item-section"})", 1},
      {R"({"sectionIdentifier":"none","count":5})", 2},
      {R"({"sectionIdentifier":1})", 1},
  };
  // Checks that each input decodes and selects the expected alternative index.
  for (const auto& [json, index] : selections) {
    const auto got = decode<Section>(json);
    ASSERT_TRUE(got.has_value()) << json << ": " << got.error();
    EXPECT_EQ(got->value.index(), index) << json;
  }
  // The chosen variant's fields are filled from the same object.
  EXPECT_EQ(std::get<EntryPoint>(decode<Section>(selections[0].first).value().value).count, "5");
  // The tag came after the items and still selected Listing.
  EXPECT_EQ(std::get<Listing>(decode<Section>(selections[1].first).value().value).items, std::vector<std::string>{"a"});

  // An out-of-range index reports the valid range, and a boolean is not an identifier. A known tag
  // still needs its variant's required fields, and the array form is refused.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"sectionIdentifier":"related-items"})",
       "unknown variant `related-items`, expected one of `comments-entry-point`, `comment-item-section`, `none`"},
      {R"({"sectionIdentifier":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"sectionIdentifier":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"count":"5"})", "missing field `sectionIdentifier`"},
      {R"({"sectionIdentifier":"none","sectionIdentifier":"none"})", "duplicate field `sectionIdentifier`"},
      {R"({"sectionIdentifier":"comments-entry-point"})", "missing field `count`"},
      {R"(["none"])", "invalid type: sequence, expected internally tagged enum ItemSection"},
  };
  // Checks each failing input's message.
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<Section>(json)), want) << json;

  // With a catch-all, unknown names and positions select it and its content is not read.
  EXPECT_EQ(decode<Panel>(R"({"targetId":"engagement-panel-ads","content":{"x":1}})").value().value.index(), 2u);
  // An index with no entry falls to the catch-all instead of failing.
  EXPECT_EQ(decode<Panel>(R"({"targetId":9})").value().value.index(), 2u);
  // A named tag still decodes its variant.
  EXPECT_EQ(decode<Panel>(R"({"targetId":"comments","items":[]})").value().value.index(), 1u);
  // A named tag decodes its content strictly: the catch-all does not absorb that failure.
  EXPECT_EQ(error_of(decode<Panel>(R"({"targetId":"comments","items":[1]})")), "invalid type: integer `1`, expected a string");
}

// Lenient lists drop failing elements with a warning, skip lists drop them silently, and strict
// lists fail on the first bad element.
TEST(DecodeRules, LenientSkipAndStrictLists) {
  // Lenient: [good, bad, good] gives two items in order and one warning with the bad element
  // written back compactly.
  const auto list = decode<r::YouTubeListRenderer>(R"({"contents": [
      {"videoRenderer": {"videoId": "a", "thumbnail": {}, "title": "A"}},
      {"videoRenderer": {"thumbnail": {"thumbnails": [ ]}, "title": {"runs": [{"text": "B"}]}}},
      {"channelRenderer": {"channelId": "c", "title": "C", "thumbnail": {}}}
  ]})");
  // The middle video lacks videoId, so it fails and is kept only as a warning.
  ASSERT_TRUE(list.has_value()) << list.error();
  // Good items keep their input order around the dropped one.
  ASSERT_EQ(list->contents.items.size(), 2u);
  EXPECT_EQ(std::get<r::VideoRenderer>(list->contents.items[0].value).video_id, "a");
  EXPECT_EQ(std::get<r::ChannelRenderer>(list->contents.items[1].value).channel_id, "c");
  // The warning writes the failed element back compactly: spaces go and "[ ]" becomes "[]".
  EXPECT_EQ(list->contents.warnings,
            std::vector<std::string>{
                R"(error deserializing item: {"videoRenderer":{"thumbnail":{"thumbnails":[]},"title":{"runs":[{"text":"B"}]}}})"});

  // A bare string is an item that fails, not a catch-all item.
  const auto bare = decode<r::YouTubeListRenderer>(R"({"contents":["none"]})");
  // A bare string is read as a unit variant and fails like any other bad element.
  ASSERT_TRUE(bare.has_value());
  // Nothing decoded.
  EXPECT_TRUE(bare->contents.items.empty());
  // The failure appears as a warning holding the string written back.
  EXPECT_EQ(bare->contents.warnings, std::vector<std::string>{R"(error deserializing item: "none")"});

  // An empty array gives no items and no warnings.
  const auto empty = decode<r::YouTubeListRenderer>(R"({"contents":[]})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->contents.items.empty());
  EXPECT_TRUE(empty->contents.warnings.empty());

  // A lenient list that is not an array fails the enclosing record.
  EXPECT_EQ(error_of(decode<r::YouTubeListRenderer>(R"({"contents":{}})")), "invalid type: map, expected a sequence");

  // Skip list: the failing badge is dropped without a trace.
  const auto video = decode<r::VideoRenderer>(R"({"videoId":"v","thumbnail":{},"title":"T",
      "badges":[{"metadataBadgeRenderer":{"style":"BADGE_STYLE_TYPE_LIVE_NOW"}},
                {"metadataBadgeRenderer":{"style":"BADGE_STYLE_TYPE_SIMPLE","label":"New"}}],
      "ownerBadges":[{"metadataBadgeRenderer":{"style":"BADGE_STYLE_TYPE_VERIFIED_ARTIST"}}, 5]})");
  // The SIMPLE badge fails the video badge style, which only takes LIVE_NOW. The integer 5 fails
  // as an owner badge.
  ASSERT_TRUE(video.has_value()) << video.error();
  // Only the LIVE_NOW badge is kept.
  EXPECT_EQ(video->badges.size(), 1u);
  // Only the verified-artist badge survives; the bare 5 is gone.
  ASSERT_EQ(video->owner_badges.size(), 1u);
  // The surviving badge keeps its decoded style.
  EXPECT_EQ(video->owner_badges[0].metadata_badge_renderer.style, r::ChannelBadgeStyle::VerifiedArtist);

  // Strict list: one bad size fails the image.
  EXPECT_EQ(error_of(decode<r::Thumbnails>(R"({"thumbnails":[{"url":"a","width":1,"height":1},{"url":"b","width":1.5,"height":1}]})")),
            "invalid type: floating point `1.5`, expected u32");
}

// The list may come under "contents", "tabs" or "items". When several appear, the last one read
// wins, and failing elements are dropped.
TEST(DecodeRules, ContentsRenderers) {
  using Tabs = r::ContentsRenderer<r::Thumbnail>;
  const auto later = decode<Tabs>(R"({"contents":[{"url":"a","width":1,"height":1}],"x":1,
                                      "tabs":[{"url":"b","width":1,"height":1},{"url":"bad"}]})");
  // Decoding succeeds even though the "tabs" list holds a bad element.
  ASSERT_TRUE(later.has_value()) << later.error();
  ASSERT_EQ(later->contents.size(), 1u);  // the later key wins; its bad element is dropped
  // The kept element is from "tabs", not "contents".
  EXPECT_EQ(later->contents[0].url, "b");
  // "items" alone fills the same member.
  EXPECT_EQ(decode<Tabs>(R"({"items":[{"url":"c","width":1,"height":1}]})").value().contents.size(), 1u);
  // With none of the keys present, the record fails and names "contents".
  EXPECT_EQ(error_of(decode<Tabs>(R"({"other":[]})")), "missing field `contents`");
  // Read as the positional form: the one element must be a Thumbnail list, and the message names
  // the set.
  EXPECT_EQ(error_of(decode<Tabs>("[[]]")), "invalid type: sequence, expected struct ContentsRenderer");

  using Logged = r::ContentsRendererLogged<r::Thumbnail>;
  // Unlike the plain renderer, the logged one treats two of its keys as a duplicate.
  EXPECT_EQ(error_of(decode<Logged>(R"({"contents":[],"items":[]})")), "duplicate field `contents`");
  // The second element lacks width and height.
  const auto logged = decode<Logged>(R"({"items":[{"url":"a","width":1,"height":1},{"url":"b"}]})");
  ASSERT_TRUE(logged.has_value());
  // Only the complete element is kept.
  EXPECT_EQ(logged->contents.items.size(), 1u);
  // The dropped element is reported as a lenient-list warning.
  EXPECT_EQ(logged->contents.warnings, std::vector<std::string>{R"(error deserializing item: {"url":"b"})"});
}

// Whole-text limits: nesting depth, trailing bytes, truncation, empty input and invalid UTF-8.
TEST(DecodeRules, WholeDocuments) {
  // Hostile nesting is an error, not a stack overflow.
  std::string deep;
  // Ten thousand nested runs objects around one string.
  for (int i = 0; i < 10000; ++i) deep += R"({"runs":[)";
  deep += R"("x")";
  for (int i = 0; i < 10000; ++i) deep += "]}";
  // Too deep to decode; the decode must return an error, not recurse until the stack runs out.
  const auto too_deep = decode<r::Text>(deep);
  ASSERT_FALSE(too_deep.has_value());
  // Only the "too deep" wording is checked, not the full message.
  EXPECT_NE(too_deep.error().find("too deep"), std::string::npos) << too_deep.error();

  // Well below the cap nested runs decode.
  std::string nested;
  // A hundred levels stays under the depth cap.
  for (int i = 0; i < 100; ++i) nested += R"({"runs":[)";
  nested += R"("x")";
  for (int i = 0; i < 100; ++i) nested += "]}";
  // Nested runs reduce to the single innermost string.
  EXPECT_EQ(decode<r::Text>(nested).value().value, "x");

  // Only white space may follow the value.
  EXPECT_TRUE(decode<r::ErrorResponse>("{\"error\":{\"message\":\"m\"}} \n\t").has_value());
  // Any non-space byte after the value fails.
  EXPECT_FALSE(decode<r::ErrorResponse>(R"({"error":{"message":"m"}} x)").has_value());
  // So does a second value.
  EXPECT_FALSE(decode<r::ErrorResponse>(R"({"error":{"message":"m"}}{})").has_value());
  // A truncated object fails.
  EXPECT_FALSE(decode<r::ErrorResponse>(R"({"error":{"message":"m"})").has_value());
  // Empty input fails.
  EXPECT_FALSE(decode<r::ErrorResponse>("").has_value());
  // Invalid UTF-8 is refused by the reader.
  EXPECT_FALSE(decode<r::ErrorResponse>("{\"error\":{\"message\":\"\xff\"}}").has_value());
}

// Decoded texts are views. They must stay valid however many replies are decoded after them, and a
// copy of a reply must keep what it views.
TEST(DecodeRules, TextsLiveAsLongAsTheirReply) {
  // A reply's texts view its own document, or its arena when they were joined from pieces.
  // Replies decoded later (which read with other parsers, or with the one a dropped reply gave
  // back) never change them, and a copy of a reply keeps them after the original is gone.
  struct Case {
    // Title JSON in one of the shapes that Text accepts.
    std::string title_json;
    // The joined text it must read as.
    std::string title;
  };
  // Long, so the title is a view into reply storage rather than a short inline copy.
  const std::string long_text = "a title long enough to live outside any inline string";
  // A simple text, one run, joined runs, nested runs and a bare string. Joined titles come from
  // the arena, not straight from the document.
  const Case cases[] = {
      {R"({"simpleText":")" + long_text + R"("})", long_text},
      {R"({"runs":[{"text":")" + long_text + R"("}]})", long_text},
      {R"({"runs":[{"text":"one, "},{"text":"two, "},{"text":")" + long_text + R"("}]})", "one, two, " + long_text},
      {R"({"runs":[{"runs":[{"text":"in"},{"text":"ner"}]},{"text":" outer"}]})", "inner outer"},
      {R"(")" + long_text + R"(")", long_text},
  };
  // A search reply holding one video whose title is the given JSON.
  const auto reply_of = [](const std::string& title_json) {
    return R"({"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":{"sectionListRenderer":{"contents":[)"
           R"({"videoRenderer":{"videoId":"video-id-that-is-long-enough","thumbnail":{"thumbnails":[]},"title":)" +
           title_json + R"(}}]}}}},"responseContext":{}})";
  };
  // Gives the first item's title, or a marker when the reply does not have the expected shape.
  const auto title_of = [](const r::Search& reply) -> std::string_view {
    // Returns a marker when the reply does not hold exactly one item.
    if (reply.items().items.size() != 1) return "<no item>";
    // get_if gives null when the item is not a video.
    const auto* v = std::get_if<r::VideoRenderer>(&reply.items().items[0].value);
    return v ? v->title : "<not a video>";
  };

  // Replies held across the later decodes, so their titles can be checked afterwards.
  std::vector<r::Decoded<r::Search>> held;
  for (const Case& c : cases) {
    // Each reply is decoded from its own text.
    auto reply = r::decode_search(reply_of(c.title_json));
    ASSERT_TRUE(reply.has_value()) << reply.error().message;
    // Moved in, so the vector holds each reply's storage.
    held.push_back(std::move(*reply));
    // Another reply decoded and dropped in between: its parser is the next one's.
    auto other = r::decode_search(reply_of(R"({"simpleText":"something else entirely, and long too"})"));
    ASSERT_TRUE(other.has_value()) << other.error().message;
  }
  // Three more decodes with different titles, to overwrite any storage a held reply might still
  // share.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r::decode_search(reply_of(R"("overwrite, overwrite, overwrite")")).has_value());
  // Every held title and video id must read as it did when decoded.
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(title_of(held[i]), cases[i].title) << cases[i].title_json;
    // The video id is long too, so it also views the reply.
    const auto* v = std::get_if<r::VideoRenderer>(&held[i].items().items[0].value);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->video_id, "video-id-that-is-long-enough");
  }

  // Copied from the third case, whose title is joined from pieces in the arena.
  const r::Decoded<r::Search> copy = held[2];
  // Destroys every held reply, including the one copied.
  held.clear();
  // One more decode after the originals are gone.
  ASSERT_TRUE(r::decode_search(reply_of(R"("overwrite, overwrite, overwrite")")).has_value());
  // The copy still reads its joined title, so it keeps its own storage alive.
  EXPECT_EQ(title_of(copy), cases[2].title);
}

}  // namespace
