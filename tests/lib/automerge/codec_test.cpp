// The byte-level codecs at their edges: LEB128 limits and refusals, run-length encoding
// (runs, literals, nulls), delta wrap-around, booleans, values, SHA-256, DEFLATE streams
// (literal-only ones too).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lib/automerge/chunk.h"
#include "lib/automerge/columns.h"
#include "lib/automerge/encoding.h"
#include "lib/automerge/key_table.h"
#include "lib/automerge/deflate.h"
#include "lib/automerge/op_index.h"
#include "lib/automerge/sha256.h"
#include "lib/text/utf8.h"

namespace {

using namespace automerge;
using namespace automerge::detail;

Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    if (h[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(Leb128, UnsignedEdges) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "00"},
      {1, "01"},
      {127, "7f"},
      {128, "8001"},
      {16383, "ff7f"},
      {16384, "808001"},
      {std::numeric_limits<std::uint64_t>::max(), "ffffffffffffffffff01"},
  };
  for (const auto& [v, h] : cases) {
    Bytes out;
    put_uleb(out, v);
    EXPECT_EQ(out, hex(h)) << v;
    EXPECT_EQ(uleb_size(v), out.size());
    Reader r(out);
    EXPECT_EQ(r.uleb(), v);
    EXPECT_TRUE(r.ok() && r.at_end());
  }
}

TEST(Leb128, SignedEdges) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "00"},
      {-1, "7f"},
      {-64, "40"},
      {63, "3f"},
      {64, "c000"},
      {-65, "bf7f"},
      {8191, "ff3f"},
      {-8192, "8040"},
      {std::numeric_limits<std::int64_t>::max(), "ffffffffffffffffff00"},
      {std::numeric_limits<std::int64_t>::min(), "8080808080808080807f"},
  };
  for (const auto& [v, h] : cases) {
    Bytes out;
    put_leb(out, v);
    EXPECT_EQ(out, hex(h)) << v;
    EXPECT_EQ(leb_size(v), out.size());
    Reader r(out);
    EXPECT_EQ(r.leb(), v);
    EXPECT_TRUE(r.ok() && r.at_end());
  }
}

TEST(Leb128, RefusesOverlongOverflowingAndTruncated) {
  const struct {
    const char* bytes;
    bool is_signed;
  } cases[] = {
      {"8000", false},                    // 0 in two bytes
      {"ff00", false},                    // 127 in two bytes
      {"ffffffffffffffffff02", false},    // 2^65 - 1
      {"ffffffffffffffffff8100", false},  // eleven bytes
      {"80", false},                      // truncated
      {"ff7f", true},                     // -1 in two bytes
      {"8000", true},                     // 0 in two bytes
      {"ffffffffffffffffff01", true},     // 2^63
      {"8080808080808080807e", true},     // below -2^63
      {"", true},
  };
  for (const auto& c : cases) {
    const Bytes b = hex(c.bytes);
    Reader r(b);
    if (c.is_signed) {
      r.leb();
    } else {
      r.uleb();
    }
    EXPECT_FALSE(r.ok()) << c.bytes;
  }
}

template <class Codec>
std::vector<std::optional<typename Codec::value_type>> roundtrip(
    const std::vector<std::optional<typename Codec::value_type>>& values,
    Bytes* encoded = nullptr) {
  RleEncoder<Codec> enc;
  for (const auto& v : values) enc.append(v);
  Bytes bytes = std::move(enc).finish();
  // Decodes as many values as went in: a column may end early when only nulls remain.
  RleDecoder<Codec> dec(bytes);
  std::vector<std::optional<typename Codec::value_type>> out;
  for (std::size_t i = 0; i < values.size(); ++i) out.push_back(dec.next());
  EXPECT_TRUE(dec.ok() && dec.done());
  if (encoded) *encoded = bytes;
  return out;
}

TEST(RunLength, EncodesRunsLiteralsAndNulls) {
  using V = std::vector<std::optional<std::uint64_t>>;
  const struct {
    V values;
    const char* bytes;
  } cases[] = {
      {{0, 0, 0, std::nullopt, std::nullopt, 1, 2, 3}, "0300 0002 7d010203"},
      {{5}, "7f05"},
      {{5, 5}, "0205"},
      {{1, 2, 2, 3}, "7f01 0202 7f03"},
      {{std::nullopt, std::nullopt}, ""},  // only nulls: an empty column
      {{std::nullopt, 7}, "0001 7f07"},
      {{7, std::nullopt}, "7f07 0001"},
      {{1, 2, 3, 3, 3, 4}, "7e0102 0303 7f04"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    Bytes encoded;
    EXPECT_EQ(roundtrip<UlebCodec>(c.values, &encoded), c.values) << c.bytes;
    EXPECT_EQ(encoded, hex(c.bytes)) << c.bytes;
  }
}

TEST(RunLength, StringsAndLongMixedSequencesRoundTrip) {
  const std::vector<std::optional<std::string_view>> strings = {"a", "", std::nullopt, "boo",
                                                                "boo"};
  StringEncoder enc;
  for (const auto& s : strings) enc.append(s);
  const Bytes encoded = std::move(enc).finish();
  EXPECT_EQ(encoded, hex("7e016100 0001 0203626f6f"));
  StringDecoder dec(encoded);
  for (const auto& s : strings) EXPECT_EQ(dec.next(), s);
  EXPECT_TRUE(dec.ok() && dec.done());

  std::mt19937_64 rng(7);
  std::vector<std::optional<std::int64_t>> mixed;
  for (int i = 0; i < 5000; ++i) {
    const int kind = static_cast<int>(rng() % 4);
    const std::int64_t v = static_cast<std::int64_t>(rng() % 5) - 2;
    const int repeat = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < repeat; ++k) {
      mixed.push_back(kind == 0 ? std::nullopt
                                : std::optional<std::int64_t>(v + (kind == 3 ? k : 0)));
    }
  }
  mixed.push_back(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(roundtrip<LebCodec>(mixed), mixed);
}

TEST(RunLength, DecoderRefusesEmptyNullRunAndTruncation) {
  for (const char* bad : {"0000", "7d0102", "02", "00"}) {
    const Bytes b = hex(bad);
    UlebDecoder dec(b);
    for (int i = 0; i < 4; ++i) dec.next();
    EXPECT_FALSE(dec.ok()) << bad;
  }
}

TEST(Delta, EncodesDifferencesAndWrapsAt64Bits) {
  DeltaEncoder enc;
  for (std::uint64_t v : {3, 4, 5, 6, 9, 7, 8}) enc.append(v);
  EXPECT_EQ(std::move(enc).finish(), hex("7f03 0301 7d03 7e01"));

  const std::vector<std::optional<std::uint64_t>> values = {
      0,
      std::numeric_limits<std::uint64_t>::max(),
      0,
      std::nullopt,
      1ull << 63,
      1,
      (1ull << 63) - 1};
  DeltaEncoder wrap;
  for (const auto& v : values) wrap.append(v);
  const Bytes bytes = std::move(wrap).finish();
  DeltaDecoder dec(bytes);
  std::vector<std::optional<std::uint64_t>> out;
  while (!dec.done()) out.push_back(dec.next());
  EXPECT_TRUE(dec.ok());
  EXPECT_EQ(out, values);
}

TEST(Boolean, CountsAlternatingRunsFromFalse) {
  const struct {
    std::vector<bool> values;
    const char* bytes;
  } cases[] = {
      {{true, true, false, false, false}, "000203"}, {{false}, "01"}, {{true}, "0001"},
      {{false, true, false, true}, "01010101"},      {{}, ""},
  };
  for (const auto& c : cases) {
    BooleanEncoder enc;
    for (bool v : c.values) enc.append(v);
    const Bytes bytes = std::move(enc).finish();
    EXPECT_EQ(bytes, hex(c.bytes));
    BooleanDecoder dec(bytes);
    std::vector<bool> out;
    while (!dec.done()) out.push_back(dec.next());
    EXPECT_EQ(out, c.values);
    EXPECT_FALSE(dec.next());  // past the end: false
  }
}

// A change of one operation (most changes of a long history) is encoded on a short road of
// its own; its columns must be byte for byte those of the general encoder, or the change's hash
// differs from every other implementation's.
TEST(OpColumns, OneRowEncodesAsTheGeneralEncoderDoesInBothForms) {
  const std::vector<std::uint32_t> actor_map = {0, 1, 2};
  const Bytes long_value(300, 'x');
  const Bytes text = hex("68656c6c6f");
  const OpId far{(std::uint64_t{1} << 40) + 3, 2};
  const std::vector<OpId> one_ref = {{7, 1}}, far_ref = {far}, none;
  OpRow put;  // a map put at the root: no object, one key, a string, no predecessor
  put.id = {1, 0};
  put.key = "k";
  put.value = {kValStr, text};
  std::vector<OpRow> rows;
  const auto with = [&](auto change) {
    OpRow r = put;
    change(r);
    rows.push_back(r);
  };
  with([](OpRow&) {});
  with([&](OpRow& r) { r.obj = {2, 1}, r.refs = one_ref; });                    // nested map, overwrite
  with([&](OpRow& r) { r.obj = far, r.id = far, r.refs = far_ref; });            // numbers of many bytes
  with([&](OpRow& r) { r.value = {kValBytes, long_value}; });                    // long value
  with([&](OpRow& r) { r.value = {}, r.action = kDelete, r.refs = one_ref; });   // deletion: null value
  with([&](OpRow& r) { r.action = 1234; });                                      // unknown action
  with([&](OpRow& r) { r.key_is_elem = true, r.key = {}, r.insert = true; });    // insert at the head
  with([&](OpRow& r) { r.key_is_elem = true, r.key = {}, r.elem = {100, 2}; });  // set an element
  with([&](OpRow& r) { r.obj = {3, 0}, r.key = "", r.refs = none; });           // empty key
  for (const OpForm form : {OpForm::Change, OpForm::Document}) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "row " << i << (form == OpForm::Document ? " (document)" : " (change)"));
      OpColumnsEncoder one, general;
      one.encode(std::span(&rows[i], 1), form, actor_map);
      general.begin(0);
      general.add(std::span(&rows[i], 1), form, actor_map);
      general.end(form);
      ASSERT_EQ(one.columns().size(), general.columns().size());
      for (std::size_t c = 0; c < one.columns().size(); ++c) {
        EXPECT_EQ(one.columns()[c].spec, general.columns()[c].spec);
        EXPECT_EQ(Bytes(one.columns()[c].data.begin(), one.columns()[c].data.end()),
                  Bytes(general.columns()[c].data.begin(), general.columns()[c].data.end()))
            << "column " << one.columns()[c].spec;
      }
      // Taken as owned columns too (a save takes them so).
      const std::vector<ColumnOut> taken = one.take_columns(), expected = general.take_columns();
      ASSERT_EQ(taken.size(), expected.size());
      for (std::size_t c = 0; c < taken.size(); ++c) EXPECT_EQ(taken[c].data, expected[c].data) << taken[c].spec;
    }
  }
}

// Which columns a save deflates: those of at least the threshold whose deflated form is
// smaller, within what a load inflates; a column given as pieces comes out deflated from them
// or gathered, its bytes the same either way.
TEST(OpColumns, ColumnsAreDeflatedOnlyWhereItPaysAndLoadsAllow) {
  std::mt19937 rng(3);
  Bytes random_bytes(4000);
  for (auto& b : random_bytes) b = static_cast<std::uint8_t>(rng());
  std::string text;
  for (int i = 0; i < 200; ++i) text += R"({"present":true,"n":)" + std::to_string(i) + "}";
  const Bytes texts(text.begin(), text.end());
  const auto pieces_of = [](const Bytes& b) {
    std::vector<ByteView> pieces;
    for (std::size_t at = 0; at < b.size(); at += 90) pieces.push_back(ByteView(b).subspan(at, std::min<std::size_t>(90, b.size() - at)));
    return pieces;
  };
  struct Case {
    const char* name;
    Bytes data;
    bool as_pieces;
    std::size_t inflate_limit;
    bool deflated;
  };
  const Case cases[] = {
      {"text", texts, false, kMaxInflatedBytes, true},
      {"text as pieces", texts, true, kMaxInflatedBytes, true},
      {"random bytes", random_bytes, false, kMaxInflatedBytes, false},
      {"random bytes as pieces", random_bytes, true, kMaxInflatedBytes, false},
      {"under the threshold", Bytes(texts.begin(), texts.begin() + 255), false, kMaxInflatedBytes, false},
      {"past what a load inflates", texts, true, texts.size() - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ColumnOut> set;
    set.push_back({col::kValRaw, {}, {}});
    set.push_back({col::kKeyStr, hex("7f0161"), {}});  // sorted before it, too small to deflate
    if (c.as_pieces) {
      set[0].pieces = pieces_of(c.data);
    } else {
      set[0].data = c.data;
    }
    std::vector<ColumnOut>* sets[] = {&set};
    sort_and_deflate(sets, 256, c.inflate_limit);
    ASSERT_EQ(set[0].spec & ~col::kDeflateBit, col::kKeyStr);
    EXPECT_EQ(set[0].spec, col::kKeyStr);
    const ColumnOut& v = set[1];
    EXPECT_TRUE(v.pieces.empty());
    EXPECT_EQ((v.spec & col::kDeflateBit) != 0, c.deflated);
    if (c.deflated) {
      EXPECT_LT(v.data.size(), c.data.size());
      InflateBudget budget;
      auto back = budget.inflate(v.data);
      ASSERT_TRUE(back) << back.error().to_string();
      EXPECT_TRUE(std::equal(back->begin(), back->end(), c.data.begin(), c.data.end()));
    } else {
      EXPECT_EQ(v.data, c.data);
    }
  }

  // A column left plain takes nothing of what a load inflates: the one after it still fits.
  std::vector<ColumnOut> set;
  set.push_back({col::kKeyStr, random_bytes, {}});
  set.push_back({col::kValRaw, texts, {}});
  std::vector<ColumnOut>* sets[] = {&set};
  sort_and_deflate(sets, 256, texts.size() + random_bytes.size() - 1);
  EXPECT_EQ(set[0].spec, col::kKeyStr);
  EXPECT_EQ(set[1].spec, col::kValRaw | col::kDeflateBit);
}

TEST(Values, ScalarsRoundTripThroughMetadataAndRawColumns) {
  const std::vector<ScalarValue> values = {
      ScalarValue::null(),
      ScalarValue::boolean(false),
      ScalarValue::boolean(true),
      ScalarValue::int64(std::numeric_limits<std::int64_t>::min()),
      ScalarValue::uint64(std::numeric_limits<std::uint64_t>::max()),
      ScalarValue::f64(-0.25),
      ScalarValue::str("h\xc3\xa9llo \xf0\x9f\x98\x80"),
      ScalarValue::str(std::string("nul\0byte", 8)),
      ScalarValue::bytes(std::string("\x00\xff", 2)),
      ScalarValue::counter(-3),
      ScalarValue::timestamp(1765000000000),
      ScalarValue::unknown(12, "opaque"),
  };
  ValueEncoder enc;
  for (const auto& v : values) append_scalar(enc, v);
  const auto cols = std::move(enc).finish();
  ValueDecoder dec(cols.meta, cols.raw);
  for (const auto& v : values) {
    auto got = decode_scalar(dec.next());
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, v);
  }
  EXPECT_TRUE(dec.done());
}

TEST(Values, MalformedRawValuesAreRefused) {
  const struct {
    std::uint8_t code;
    const char* bytes;
    ErrorKind kind;
  } cases[] = {
      {kValUint, "8001ff", ErrorKind::Corrupt},  // length says 3, the number takes 2
      {kValInt, "", ErrorKind::Corrupt},           {kValF64, "00000000", ErrorKind::Corrupt},
      {kValNull, "00", ErrorKind::Corrupt},        {kValStr, "c328", ErrorKind::InvalidUtf8},
      {kValStr, "eda080", ErrorKind::InvalidUtf8},  // a surrogate
  };
  for (const auto& c : cases) {
    const Bytes b = hex(c.bytes);
    auto got = decode_scalar(RawValue{c.code, b});
    ASSERT_FALSE(got) << c.bytes;
    EXPECT_EQ(got.error().kind, c.kind) << c.bytes;
  }
}

TEST(Values, StringValidityAgreesWithTheCharacterCheckAtEveryOffset) {
  // Strings are checked eight bytes at a time over ASCII: a bad or multi-byte sequence must be
  // found wherever it falls against those words, and at either end.
  const std::string pieces[] = {
      "\xc3\xa9",          "\xe2\x82\xac",     "\xf0\x9f\x98\x80", "\xc3",     "\xc3\x28",
      "\xed\xa0\x80",     "\xc0\xaf",          "\xf4\x90\x80\x80", "\x80",     "\xff",
      "\xe2\x82",          "\xf0\x9f\x98",
  };
  for (const std::string& piece : pieces) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (const std::size_t after : {0u, 1u, 7u, 8u, 9u}) {
        const std::string s = std::string(before, 'a') + piece + std::string(after, 'z');
        const Bytes b(s.begin(), s.end());
        const bool valid = text::is_valid_utf8(s);
        const auto got = check_scalar(RawValue{kValStr, b});
        EXPECT_EQ(got.has_value(), valid) << before << " + " << piece.size() << " + " << after;
        if (!got) {
          EXPECT_EQ(got.error().kind, ErrorKind::InvalidUtf8);
        }
      }
    }
  }
  const std::string ascii(40, 'q');
  EXPECT_TRUE(check_scalar(RawValue{kValStr, Bytes(ascii.begin(), ascii.end())}));
}

TEST(Sha256, AgreesWithLibsodiumAcrossLengthsAndSplits) {
  std::mt19937 rng(11);
  Bytes data(300);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  for (std::size_t len = 0; len <= data.size(); ++len) {
    for (std::size_t split : {std::size_t{0}, len / 3, len}) {
      const ByteView a = ByteView(data).first(split);
      const ByteView b = ByteView(data).subspan(split, len - split);
      ASSERT_EQ(sha256(a, b), sha256_portable(a, b)) << len << "/" << split;
    }
    // Many pieces, some empty, none on a block boundary.
    std::vector<ByteView> pieces;
    for (std::size_t at = 0; at < len;) {
      const std::size_t n = std::min<std::size_t>(len - at, rng() % 70);
      pieces.push_back(ByteView(data).subspan(at, n));
      at += n;
    }
    ASSERT_EQ(sha256(pieces), sha256_portable(ByteView(data).first(len), {})) << len;
  }
  // The published vector for "abc".
  const std::string abc = "abc";
  EXPECT_EQ(sha256(as_bytes(abc), {}).to_hex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(OpIndexMap, AgreesWithAReferenceMapThroughInsertsAndErases) {
  // Few counters and actors, so ids collide in their home slots and erasing shifts runs back;
  // ids in random order, so some land in an actor's run and some in the hash table.
  automerge::detail::OpIndex index;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::uint32_t> want;
  std::mt19937_64 random(3);
  for (std::uint32_t step = 0; step < 20000; ++step) {
    const automerge::detail::OpId id{random() % 300, static_cast<std::uint32_t>(random() % 3)};
    const auto key = std::make_pair(id.counter, id.actor);
    // Room made ahead in an actor's run now and then, over ids already in the index or not.
    if (step % 500 == 0) index.reserve_run(static_cast<std::uint32_t>(random() % 3), random() % 300, random() % 100);
    if (random() % 3 == 0) {
      index.erase(id);
      want.erase(key);
    } else {
      const bool added = index.emplace(id, step);
      EXPECT_EQ(added, id.counter != 0 && !want.contains(key));
      if (added) want.emplace(key, step);
    }
    if (step % 97 == 0) {
      for (std::uint64_t c = 0; c < 300; ++c) {
        for (std::uint32_t a = 0; a < 3; ++a) {
          const auto it = want.find({c, a});
          const std::uint32_t* got = index.find({c, a});
          ASSERT_EQ(got != nullptr, it != want.end()) << c << "@" << a;
          if (got) {
            EXPECT_EQ(*got, it->second);
          }
        }
      }
      EXPECT_EQ(index.size(), want.size());
    }
  }
}

TEST(ChangeIndexMap, FindsEveryHashAddedAndNoOther) {
  // Hashes that share their first bytes (where the index places them) and differ only later.
  std::mt19937_64 random(5);
  std::vector<ChangeHash> history;
  automerge::detail::ChangeIndex index;
  const auto hashes = [&](std::uint32_t i) -> const ChangeHash& { return history[i]; };
  for (std::uint32_t i = 0; i < 3000; ++i) {
    ChangeHash h;
    h.bytes[0] = static_cast<std::uint8_t>(random() % 4);
    h.bytes[31] = static_cast<std::uint8_t>(i);
    h.bytes[30] = static_cast<std::uint8_t>(i >> 8);
    if (i == 1000) index.reserve(5000);
    index.add(h, i);
    history.push_back(h);
  }
  EXPECT_EQ(index.size(), history.size());
  for (std::uint32_t i = 0; i < history.size(); ++i) {
    const std::uint32_t* at = index.find(history[i], hashes);
    ASSERT_NE(at, nullptr) << i;
    EXPECT_EQ(*at, i);
    ChangeHash absent = history[i];
    absent.bytes[15] ^= 1;
    EXPECT_EQ(index.find(absent, hashes), nullptr) << i;
  }
}

TEST(KeyTableMap, AgreesWithAReferenceMapThroughAddsErasesAndWalksInOrder) {
  // Few distinct keys, so adds find existing entries; erases of the newest key (as a
  // rollback does) and of any key (which moves the last entry), with walks in between.
  // Short keys, long keys that share their first bytes, and bytes above 0x7f (ordered as
  // unsigned).
  KeyTable table;
  std::map<std::string, std::uint32_t> want;  // key -> the one index it holds
  std::mt19937 random(7);
  const std::string forms[] = {"k", "a long shared prefix ", "\xc3\xa9t\xc3\xa9 ", ""};
  for (std::uint32_t step = 0; step < 20000; ++step) {
    const std::string key = forms[random() % 4] + std::to_string(random() % 200);
    const auto action = random() % 10;
    if (action < 6) {
      KeyOps& ops = table.entry(table.get(key)).ops;
      ops.all.clear();
      ops.all.push_back(step);
      want[key] = step;
    } else if (action < 8) {
      table.erase(key);
      want.erase(key);
    } else if (action == 8 && table.size() > 0) {
      const std::string newest = table.entries().back().key;
      table.erase(newest);
      want.erase(newest);
    } else {
      std::vector<std::string> walked;
      for (const std::uint32_t e : table.in_order()) walked.push_back(table.entry(e).key);
      std::vector<std::string> expected;
      for (const auto& [k, v] : want) expected.push_back(k);
      ASSERT_EQ(walked, expected) << "step " << step;
    }
    ASSERT_EQ(table.size(), want.size());
    const KeyOps* found = table.find(key);
    ASSERT_EQ(found != nullptr, want.contains(key)) << key;
    if (found) {
      ASSERT_EQ(found->all.back(), want[key]);
    }
  }
  for (const auto& [k, v] : want) {
    ASSERT_TRUE(table.find(k));
    EXPECT_EQ(table.find(k)->all.back(), v);
  }
}

TEST(IndexListVector, AgreesWithAVectorThroughInsertsErasesCopiesAndMoves) {
  std::mt19937 random(13);
  for (int round = 0; round < 200; ++round) {
    IndexList list;
    std::vector<std::uint32_t> want;
    for (int step = 0; step < 40; ++step) {
      const std::uint32_t v = random() % 6;
      if (random() % 3 != 0 || want.empty()) {
        const std::size_t at = random() % (want.size() + 1);
        list.insert(at, v);
        want.insert(want.begin() + static_cast<std::ptrdiff_t>(at), v);
      } else {
        list.erase_value(v);
        std::erase(want, v);
      }
      ASSERT_EQ(std::vector<std::uint32_t>(list.begin(), list.end()), want);
      const IndexList copy = list;
      IndexList moved = IndexList(copy);
      IndexList assigned;
      assigned = moved;
      ASSERT_EQ(std::vector<std::uint32_t>(assigned.begin(), assigned.end()), want);
      ASSERT_EQ(std::vector<std::uint32_t>(moved.begin(), moved.end()), want);
    }
  }
}

// Inputs of every kind of content (text, random bytes, zeros, and content that changes kind)
// and of many sizes, through both searches: each inflates back to itself, and the stream does
// not depend on how the input was split into pieces (a value column arrives value by value).
TEST(Deflate, EveryKindOfInputInflatesBackHoweverItWasSplit) {
  constexpr std::size_t kLarge = 256u << 10;
  std::mt19937 rng(5);
  const auto text = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i)
      s += R"({"present":true,"watched_at_ms":)" + std::to_string(1765000000000 + i * 60000) + "}";
    s.resize(n);
    return Bytes(s.begin(), s.end());
  };
  const auto random_bytes = [&](std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  };
  const auto zeros = [](std::size_t n) { return Bytes(n, 0); };
  std::vector<Bytes> inputs;
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{256},
                              std::size_t{300}, kLarge + 1, 3 * kLarge + 17}) {
    inputs.push_back(text(n));
    inputs.push_back(random_bytes(n));
    inputs.push_back(zeros(n));
  }
  Bytes mixed = text(kLarge / 2);
  for (const Bytes& part : {random_bytes(kLarge), zeros(kLarge / 3), text(kLarge + 5)})
    mixed.insert(mixed.end(), part.begin(), part.end());
  inputs.push_back(mixed);

  const auto inflates_to = [](const Bytes& deflated, const Bytes& want) {
    InflateBudget budget;
    auto back = budget.inflate(deflated);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(std::equal(back->begin(), back->end(), want.begin(), want.end()));
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Bytes& in = inputs[i];
    SCOPED_TRACE(testing::Message() << "input " << i << " of " << in.size() << " bytes");
    inflates_to(deflate_raw(in), in);
    // Pieces of 0 to 300 bytes.
    std::vector<ByteView> pieces;
    for (std::size_t at = 0; at < in.size();) {
      const std::size_t n = std::min<std::size_t>(rng() % 301, in.size() - at);
      pieces.push_back(ByteView(in).subspan(at, n));
      at += n;
    }
    inflates_to(deflate_pieces(pieces, in.size()), in);
    for (const auto search : {DeflateWriter::Search::Matches, DeflateWriter::Search::Near}) {
      DeflateWriter whole(search, in.size());
      whole.write(in);
      DeflateWriter split(search, in.size());
      for (const ByteView p : pieces) split.write(p);
      EXPECT_EQ(split.size_in(), in.size());
      const Bytes from_whole = std::move(whole).finish();
      inflates_to(from_whole, in);
      EXPECT_EQ(std::move(split).finish(), from_whole);
    }
  }
}

// Streams searched near only (for random-looking data): the input comes back whole, and coding
// is used where it makes the data smaller and stored blocks elsewhere (their size is the
// input's plus 5 bytes a block).
TEST(Deflate, NearOnlyStreamsInflateBackNoLargerThanStored) {
  std::mt19937 rng(7);
  const auto uniform = [&](std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  };
  const auto identifiers = [&](std::size_t n) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    Bytes b;
    while (b.size() < n) {
      b.push_back(11);
      for (int j = 0; j < 11; ++j) b.push_back(static_cast<std::uint8_t>(kAlphabet[rng() % 64]));
    }
    b.resize(n);
    return b;
  };
  // Counts in the Fibonacci sequence give a Huffman code far deeper than 15 bits.
  Bytes deep;
  {
    std::uint64_t a = 1, b = 1;
    for (int sym = 0; sym < 30; ++sym) {
      deep.insert(deep.end(), a, static_cast<std::uint8_t>(sym));
      b = std::exchange(a, a + b);
    }
    std::shuffle(deep.begin(), deep.end(), rng);
  }
  // What the stream's size must be against stored blocks' (the input and 5 bytes a block).
  enum class Size { Smaller, Stored, NoLarger };
  struct Case {
    const char* name;
    Bytes input;
    Size size;
  };
  const Case cases[] = {
      {"empty", {}, Size::NoLarger},
      {"one byte", {0x41}, Size::NoLarger},
      {"one byte value, many times", Bytes(100000, 0x7f), Size::Smaller},
      {"two byte values", [&] { Bytes b = uniform(5000); for (auto& x : b) x &= 1; return b; }(), Size::Smaller},
      {"identifiers", identifiers(300000), Size::Smaller},
      {"counts deeper than 15 bits", deep, Size::Smaller},
      {"uniform, under one stored block", uniform(1000), Size::Stored},
      {"uniform, one full stored block", uniform(65535), Size::Stored},
      {"uniform, one past a stored block", uniform(65536), Size::Stored},
      {"uniform, several stored blocks", uniform(200000), Size::Stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeflateWriter writer(DeflateWriter::Search::Near, c.input.size());
    writer.write(c.input);
    const Bytes deflated = std::move(writer).finish();
    InflateBudget budget;
    auto back = budget.inflate(deflated);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(std::equal(back->begin(), back->end(), c.input.begin(), c.input.end()));
    const std::size_t stored = c.input.size() + 5 * std::max<std::size_t>(1, (c.input.size() + 65534) / 65535);
    switch (c.size) {
      case Size::Smaller:
        EXPECT_LT(deflated.size(), stored);
        break;
      case Size::Stored:
        EXPECT_EQ(deflated.size(), stored);
        break;
      case Size::NoLarger:
        EXPECT_LE(deflated.size(), stored);
        break;
    }
  }
}

TEST(Deflate, InflatingPastTheBudgetIsRefused) {
  const Bytes zeros(1u << 20, 0);
  const Bytes deflated = deflate_raw(zeros);
  InflateBudget exact(zeros.size());
  EXPECT_TRUE(exact.inflate(deflated));
  InflateBudget short_by_one(zeros.size() - 1);
  const auto refused = short_by_one.inflate(deflated);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::TooLarge);
}

}  // namespace
