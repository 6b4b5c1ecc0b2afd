// The record rules a record may choose and the two wordings of a fault, on small records of
// their own (the catalogue's rules are tested with its replies, device sync's with its
// messages).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "lib/json/decode.h"

namespace {

struct Endpoint {
  std::string host;
  std::int32_t port = 0;

  static constexpr std::string_view kName = "Endpoint";
  static constexpr bool kObjectOnly = true;
  static constexpr json::RecordRules kRules{.table_order = true};
  static constexpr auto fields() {
    return std::tuple{json::field<&Endpoint::host>("host"), json::field<&Endpoint::port>("port")};
  }
};

// The same record under each set of rules: `Rules` picks them.
template <json::RecordRules Rules>
struct Peer {
  std::string name;
  std::optional<std::string> note;
  std::int64_t since = 5;
  Endpoint endpoint;
  std::vector<std::string> tags;
  std::vector<std::pair<std::string, std::string>> links;

  static constexpr std::string_view kName = "Peer";
  static constexpr json::RecordRules kRules = Rules;
  static constexpr auto fields() {
    using json::field;
    using json::Presence;
    return std::tuple{field<&Peer::name>("name"),
                      field<&Peer::note, json::StringOrNullCodec>("note", Presence::Optional),
                      field<&Peer::since>("since", Presence::Defaulted),
                      field<&Peer::endpoint>("endpoint"),
                      field<&Peer::tags, json::StringListCodec>("tags", Presence::Defaulted),
                      field<&Peer::links, json::StringMapCodec>("links", Presence::Defaulted)};
  }
};

using Default = Peer<json::RecordRules{}>;
using NullAbsent = Peer<json::RecordRules{.null_is_absent = true, .table_order = true}>;
using AnyRepeat = Peer<json::RecordRules{.any_duplicate = true}>;

template <class T>
std::string error_of(std::string_view text, json::Wording wording) {
  auto r = json::decode_text<T>(text, wording);
  return r ? std::string("<decoded>") : r.error();
}

constexpr std::string_view kEndpoint = R"("endpoint":{"host":"h","port":1})";

TEST(JsonDecode, FieldWordingNamesTheFieldAndTheKindNeverTheValue) {
  struct Case {
    std::string json;
    const char* fields;  // the field wording
    const char* values;  // the value wording of the same fault
  };
  const std::string tail = std::string(",") + std::string(kEndpoint) + "}";
  const Case cases[] = {
      {R"({"name":7)" + tail, "invalid type for `name`: expected a string, found integer",
       "invalid type: integer `7`, expected a string"},
      {R"({"name":"n","endpoint":{"host":"h","port":"80"}})",
       "invalid type for `port`: expected a signed 32-bit integer, found string",
       "invalid type: string \"80\", expected i32"},
      {R"({"name":"n","endpoint":{"host":"h","port":2147483648}})",
       "invalid value for `port`: out of range for a signed 32-bit integer",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"name":"n","since":1.5)" + tail, "invalid type for `since`: expected a signed 64-bit integer, found number",
       "invalid type: floating point `1.5`, expected i64"},
      // A record of the wrong kind is named by its shape, wherever it sits.
      {R"({"name":"n","endpoint":"h:1"})", "invalid type: expected an object, found string",
       "invalid type: string \"h:1\", expected struct Endpoint"},
      {R"({"name":"n","note":3)" + tail, "invalid type for `note`: expected a string or null, found integer",
       "invalid type: integer `3`, expected a string or null"},
      {R"({"name":"n","tags":"a")" + tail, "invalid type for `tags`: expected an array, found string",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"name":"n","tags":["a",1])" + tail, "invalid type for `tags`: expected an array of strings, found integer",
       "invalid type: integer `1`, expected an array of strings"},
      {R"({"name":"n","links":[])" + tail, "invalid type for `links`: expected an object, found array",
       "invalid type: sequence, expected a map"},
      {R"({"name":"n","links":{"a":null})" + tail, "invalid type for `links`: expected a map of strings, found null",
       "invalid type: null, expected a map of strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(error_of<Default>(c.json, json::Wording::Fields), c.fields);
    EXPECT_EQ(error_of<Default>(c.json, json::Wording::Values), c.values);
  }
  EXPECT_EQ(error_of<std::vector<Endpoint>>("{}", json::Wording::Fields),
            "invalid type: expected an array, found object");
  EXPECT_EQ(error_of<Endpoint>("[1]", json::Wording::Fields), "invalid type: expected an object, found array");
}

TEST(JsonDecode, RecordRulesForNullsOrderAndRepeatedKeys) {
  struct Case {
    std::string json;
    const char* by_default;
    const char* null_absent;  // nulls absent, faults in table order
    const char* any_repeat;   // any repeated key fails
  };
  const std::string ep(kEndpoint);
  const Case cases[] = {
      {R"({"name":"n",)" + ep + "}", "<decoded>", "<decoded>", "<decoded>"},
      {R"({"name":null,)" + ep + "}", "invalid type: null, expected a string", "missing field `name`",
       "invalid type: null, expected a string"},
      {R"({"name":"n","since":null,)" + ep + "}", "invalid type: null, expected i64", "<decoded>",
       "invalid type: null, expected i64"},
      // An absent required field against a later value of the wrong type: the object's order
      // settles absent fields last, the table's order fails at the first field.
      {R"({"since":"x",)" + ep + "}", "invalid type: string \"x\", expected i64", "missing field `name`",
       "invalid type: string \"x\", expected i64"},
      // Endpoint keeps the table's order whatever the record around it does.
      {R"({"endpoint":{"port":"x"},"name":"n"})", "missing field `host`", "missing field `host`",
       "missing field `host`"},
      // Repeated keys: the table's always fail, others only under `any_duplicate`.
      {R"({"name":"n","name":"m",)" + ep + "}", "duplicate field `name`", "duplicate field `name`",
       "duplicate field `name`"},
      {R"({"name":null,"name":"m",)" + ep + "}", "duplicate field `name`", "duplicate field `name`",
       "duplicate field `name`"},
      {R"({"x":1,"name":"n","x":2,)" + ep + "}", "<decoded>", "<decoded>", "duplicate field"},
      {R"({"x":1,"name":"n","x":2,"name":"m",)" + ep + "}", "duplicate field `name`", "duplicate field `name`",
       "duplicate field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(error_of<Default>(c.json, json::Wording::Values), c.by_default);
    EXPECT_EQ(error_of<NullAbsent>(c.json, json::Wording::Values), c.null_absent);
    EXPECT_EQ(error_of<AnyRepeat>(c.json, json::Wording::Values), c.any_repeat);
  }

  auto peer = json::decode_text<NullAbsent>(R"({"name":"n","note":null,"since":null,"tags":null,)" + ep +
                                            R"(,"links":{"b":"1","a":"2","b":"3"}})");
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_EQ(peer->note, std::nullopt);
  EXPECT_EQ(peer->since, 5) << "a null defaulted field keeps its default";
  EXPECT_TRUE(peer->tags.empty());
  const std::vector<std::pair<std::string, std::string>> links = {{"b", "1"}, {"a", "2"}, {"b", "3"}};
  EXPECT_EQ(peer->links, links) << "a member list keeps every member in order";
}

TEST(JsonDecode, RangeAsTypeReportsAnOutOfRangeValueAsTheWrongType) {
  using Port = json::RangeAsType<json::IntCodec<std::int32_t>>;
  struct Case {
    const char* json;
    const char* fields;
  };
  const Case cases[] = {
      {"2147483648", "invalid type: expected a signed 32-bit integer, found integer"},
      {"\"1\"", "invalid type: expected a signed 32-bit integer, found string"},
      {"1.0", "invalid type: expected a signed 32-bit integer, found number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto doc = json::parse(c.json);
    ASSERT_TRUE(doc);
    std::int32_t out = 0;
    json::Ctx ctx;
    EXPECT_FALSE(Port::decode(doc->root(), out, ctx));
    EXPECT_EQ(ctx.fault.message(json::Wording::Fields), c.fields);
  }
}

// The same record with its texts viewed and owned.
struct Named {
  std::string_view name;
  std::optional<std::string_view> note;
  static constexpr std::string_view kName = "Named";
  static constexpr auto fields() {
    return std::tuple{json::field<&Named::name>("name"), json::field<&Named::note>("note", json::Presence::Optional)};
  }
};
struct Owned {
  std::string name;
  std::optional<std::string> note;
  static constexpr std::string_view kName = "Named";
  static constexpr auto fields() {
    return std::tuple{json::field<&Owned::name>("name"), json::field<&Owned::note>("note", json::Presence::Optional)};
  }
};

// Keys of a constant table are matched with a quick test that turns most other keys away by
// their first byte or their length; it must never turn away one of the table's own keys.
constexpr std::array<std::string_view, 7> kMixedKeys{
    "a", "ab", "ba", "\xc3\xa9t\xc3\xa9",
    "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq",  // 63 bytes
    "rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr",  // 70 bytes
    "ab"};
constexpr std::array<std::string_view, 3> kWithEmptyKey{"x", "", "\xff"};

template <const auto& Keys>
std::size_t plain_position(std::string_view k) {
  std::size_t i = 0;
  while (i < Keys.size() && Keys[i] != k) ++i;
  return i;
}

TEST(JsonDecode, ConstantKeysMatchAsAPlainSearchWould) {
  std::vector<std::string> texts = {"", "\xc3\xa9t\xc3\xa9", "\xc3\xa9", "\xff", std::string(64, 'q'), std::string(62, 'q'),
                                    std::string(70, 'r'), std::string(69, 'r') + "s", std::string(71, 'r'),
                                    "r" + std::string(69, 'q')};
  // Every text of up to three bytes over an alphabet of the keys' bytes and near them.
  const std::string_view alphabet("abqrx\xc3\xff", 7);
  for (char c1 : alphabet) {
    texts.emplace_back(1, c1);
    for (char c2 : alphabet) {
      texts.push_back({c1, c2});
      for (char c3 : alphabet) texts.push_back({c1, c2, c3});
    }
  }
  for (const std::string& t : texts) {
    EXPECT_EQ(json::position_of_key<kMixedKeys>(t), plain_position<kMixedKeys>(t)) << '"' << t << '"';
    EXPECT_EQ(json::position_of_key<kWithEmptyKey>(t), plain_position<kWithEmptyKey>(t)) << '"' << t << '"';
  }
  // Each key is found, the first of a repeated one.
  for (std::size_t i = 0; i + 1 < kMixedKeys.size(); ++i) EXPECT_EQ(json::position_of_key<kMixedKeys>(kMixedKeys[i]), i);
  EXPECT_EQ(json::position_of_key<kMixedKeys>("ab"), 1U);
  EXPECT_EQ(json::position_of_key<kWithEmptyKey>(""), 1U);
  EXPECT_EQ(json::position_of_key<kMixedKeys>(""), kMixedKeys.size());
}

TEST(JsonDecode, ArenaTextsStayWhereTheyWereKept) {
  // Sizes around the chunk rules: empty, small, a quarter of the first chunk and one byte
  // more (a chunk of its own), a chunk's worth, and larger than any chunk; kept in turn until
  // the chunks have grown several times.
  const std::size_t sizes[] = {0, 1, 15, 16, 1023, 1024, 1025, 4095, 4096, 70000};
  std::vector<std::string> sources;
  std::vector<std::string_view> kept;
  json::TextArena arena;
  std::size_t total = 0;
  for (int round = 0; round < 60; ++round)
    for (std::size_t size : sizes) {
      std::string text(size, static_cast<char>('a' + (round + size) % 26));
      if (size > 1) text.back() = '#';
      kept.push_back(arena.keep(text));
      total += size;
      sources.push_back(std::move(text));
    }
  // Moving the arena moves none of the texts.
  json::TextArena moved = std::move(arena);
  ASSERT_EQ(moved.size(), total);
  for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(kept[i], sources[i]) << i;
}

TEST(JsonDecode, ViewedTextsReadAsOwnedOnes) {
  // A view field decodes the same text (escapes resolved) and fails with the same messages as
  // an owned one.
  const std::string_view cases[] = {
      R"({"name":"plain"})",
      R"({"name":"a\u00e9\"b\n","note":"longer than any string kept inline"})",
      R"({"name":"","note":null})",
      R"({"name":1})",
      R"({"note":"n"})",
      R"({"name":"a","note":[]})",
      R"(["positional","n"])",
  };
  for (std::string_view text : cases) {
    auto doc = json::parse(text);
    ASSERT_TRUE(doc.has_value()) << text;
    const auto viewed = json::decode_element<Named>(doc->root());
    const auto owned = json::decode_element<Owned>(doc->root());
    ASSERT_EQ(viewed.has_value(), owned.has_value()) << text;
    if (!owned) {
      EXPECT_EQ(viewed.error(), owned.error()) << text;
      continue;
    }
    EXPECT_EQ(viewed->name, owned->name) << text;
    EXPECT_EQ(viewed->note, owned->note) << text;
  }
}

}  // namespace
