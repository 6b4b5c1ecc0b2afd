// The owner-history document: entry records, concurrent values, clears, the visible history
// and compaction, on real documents (conflicts made with fork + merge).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/history/store.h"
#include "src/library/read.h"

namespace {

using automerge::AutoCommit;
using automerge::ObjId;
using automerge::ROOT;
using automerge::ScalarValue;
using orba::HistoryEntryRecord;
using orba::OwnerHistoryAction;
using orba::VisibleHistory;

// Builds a SetEntry action. The defaults (present, mutation id "m") let most tests give only the
// video id and the time, and the compaction test relies on "m" when it checks stored records.
OwnerHistoryAction set_entry(std::string video, std::uint64_t at, bool present = true,
                             std::string mutation = "m") {
  return {OwnerHistoryAction::SetEntry{std::move(video), at, present, std::move(mutation)}};
}
// Clears made with the default id all share one key in the clears map, so two concurrent clears
// with the same id become conflicting values of that key.
OwnerHistoryAction clear(std::uint64_t at, std::string id = "c") {
  return {OwnerHistoryAction::Clear{at, std::move(id)}};
}

// A failed ASSERT here leaves only this helper, not the calling test, but the failure and the
// action's error message are still recorded against the test.
void apply(AutoCommit& doc, const OwnerHistoryAction& a) {
  auto r = orba::apply_history_action_to_doc(doc, a);
  ASSERT_TRUE(r) << r.error().message;
}

// Finds a sub-map such as "entries" or "clears" under the owner-history map at the document root.
// Callers use it only after an action has created both maps.
ObjId section(const AutoCommit& doc, std::string_view key) {
  auto owner = orba::map_under(doc, ROOT, orba::kOwnerHistoryKey);
  EXPECT_TRUE(owner);
  auto m = orba::map_under(doc, *owner, key);
  EXPECT_TRUE(m);
  return *m;
}

// Two concurrent writes of one key: `a` on the document, `b` on a fork, then merged.
template <class WriteA, class WriteB>
void conflict(AutoCommit& doc, WriteA a, WriteB b) {
  // The fork is taken before either write, so the two writes are concurrent. Both sides are
  // committed before the merge, and after it the key holds both values; the conflict tests check
  // for two values with get_all.
  AutoCommit other = doc.fork();
  a(doc);
  b(other);
  doc.commit();
  other.commit();
  ASSERT_TRUE(doc.merge(other));
}

// Reads the current value as text. A value of another kind yields "<not a text>", so a failed
// comparison still prints something readable.
std::string text_value(const AutoCommit& doc, ObjId obj, std::string_view key) {
  auto v = doc.get(obj, key);
  EXPECT_TRUE(v && *v);
  return std::string((*v)->as_str().value_or("<not a text>"));
}

// ---- Entry records --------------------------------------------------------------------------

TEST(HistoryEntryJson, WrittenCompactInFieldOrder) {
  // The encoded record has no spaces and a fixed field order (present, watched_at_ms,
  // mutation_id), and the quote inside the id is escaped.
  EXPECT_EQ(orba::encode_history_entry({true, 1700000000000, "m\"1"}),
            R"({"present":true,"watched_at_ms":1700000000000,"mutation_id":"m\"1"})");
}

TEST(HistoryEntryJson, Reading) {
  struct Case {
    std::string json;
    std::optional<HistoryEntryRecord> record;  // none: undecodable
  } cases[] = {
      {R"({"mutation_id":"m","present":false,"watched_at_ms":5})", HistoryEntryRecord{false, 5, "m"}},
      {R"({"present":true,"watched_at_ms":5,"mutation_id":"m","extra":[1,{"x":2}]})",
       HistoryEntryRecord{true, 5, "m"}},
      {R"([true,18446744073709551615,"m"])", HistoryEntryRecord{true, 18446744073709551615ull, "m"}},
      {R"({"present":true,"watched_at_ms":5})", std::nullopt},
      {R"({"present":true,"present":true,"watched_at_ms":5,"mutation_id":"m"})", std::nullopt},
      {R"({"present":"true","watched_at_ms":5,"mutation_id":"m"})", std::nullopt},
      {R"({"present":true,"watched_at_ms":-5,"mutation_id":"m"})", std::nullopt},
      {R"({"present":true,"watched_at_ms":5.0,"mutation_id":"m"})", std::nullopt},
      {R"({"present":true,"watched_at_ms":"5","mutation_id":"m"})", std::nullopt},
      {R"([true,5])", std::nullopt},
      {R"([true,5,"m",1])", std::nullopt},
      {R"({"present":true,"watched_at_ms":5,"mutation_id":"m"} x)", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
      // The written form and texts just beside it: each reads as JSON says, never by its shape.
      {R"({"present":true,"watched_at_ms":1700000000000,"mutation_id":"user:ab:watch:v:17"})",
       HistoryEntryRecord{true, 1700000000000, "user:ab:watch:v:17"}},
      {R"({"present":false,"watched_at_ms":0,"mutation_id":""})", HistoryEntryRecord{false, 0, ""}},
      {R"({"present":true,"watched_at_ms":9999999999999999999,"mutation_id":"m"})",
       HistoryEntryRecord{true, 9999999999999999999ull, "m"}},
      {R"({"present":true,"watched_at_ms":18446744073709551615,"mutation_id":"m"})",
       HistoryEntryRecord{true, 18446744073709551615ull, "m"}},
      {R"({"present":true,"watched_at_ms":18446744073709551616,"mutation_id":"m"})", std::nullopt},
      {R"({"present":true,"watched_at_ms":05,"mutation_id":"m"})", std::nullopt},
      {R"({"present":true,"watched_at_ms":5e3,"mutation_id":"m"})", std::nullopt},
      {R"({"present":true,"watched_at_ms":5,"mutation_id":"m\"1"})", HistoryEntryRecord{true, 5, "m\"1"}},
      {R"({"present":true,"watched_at_ms":5,"mutation_id":"m\u0041"})", HistoryEntryRecord{true, 5, "mA"}},
      {R"({"present":true,"watched_at_ms":5,"mutation_id":"m\\"})", HistoryEntryRecord{true, 5, "m\\"}},
      {"{\"present\":true,\"watched_at_ms\":5,\"mutation_id\":\"\xc3\xa9\"}", HistoryEntryRecord{true, 5, "\xc3\xa9"}},
      {"{\"present\":true,\"watched_at_ms\":5,\"mutation_id\":\"\x7f\"}", HistoryEntryRecord{true, 5, "\x7f"}},
      {"{\"present\":true,\"watched_at_ms\":5,\"mutation_id\":\"\xc3\"}", std::nullopt},
      {"{\"present\":true,\"watched_at_ms\":5,\"mutation_id\":\"a\x01\"}", std::nullopt},
      {R"({"present":true,"watched_at_ms":5,"mutation_id":"a"b"})", std::nullopt},
      {R"({"present":true,"watched_at_ms":5,"mutation_id":"m"}})", std::nullopt},
      {R"({"present":true,"watched_at_ms":5,"mutation_id":"m")", std::nullopt},
      {R"({"present":true,"watched_at_ms":5,"mutation_id":"m"} )", HistoryEntryRecord{true, 5, "m"}},
      {R"({"present":tru,"watched_at_ms":5,"mutation_id":"m"})", std::nullopt},
      {R"({"present":true,"watched_at_ms":,"mutation_id":"m"})", std::nullopt},
  };
  // Cases that should decode must give the exact record. All other cases only have to fail; their
  // error text is not compared.
  for (const Case& c : cases) {
    auto r = orba::decode_history_entry(c.json);
    if (c.record) {
      ASSERT_TRUE(r) << c.json << ": " << r.error();
      EXPECT_EQ(*r, *c.record) << c.json;
    } else {
      EXPECT_FALSE(r) << c.json;
    }
  }
  // A missing field is named in the error, in backquotes.
  EXPECT_EQ(orba::decode_history_entry(R"({"present":true,"watched_at_ms":5})").error(),
            "missing field `mutation_id`");
}

// A byte that JSON treats otherwise than a plain letter, anywhere in a long mutation id.
TEST(HistoryEntryJson, EveryByteOfALongMutationIdCounts) {
  // Each case is placed at every position of a 40-letter id. Control bytes below 0x20, a bare
  // quote, an unknown escape such as \q and the byte 0xff all fail. DEL, space, tilde and the
  // two-byte é all decode.
  struct Case {
    std::string bytes;
    bool decodes;
  } cases[] = {
      {"\x01", false}, {"\x1f", false}, {"\"", false},      {"\\q", false}, {"\xff", false},
      {"\x7f", true},  {" ", true},     {"~", true},        {"\xc3\xa9", true},
  };
  const std::string plain(40, 'a');
  for (const Case& c : cases) {
    // at + size <= 40 keeps each replacement inside the plain id, so every id stays 40 bytes long.
    // A two-byte case is tried at 39 positions.
    for (std::size_t at = 0; at + c.bytes.size() <= plain.size(); ++at) {
      const std::string id = std::string(plain).replace(at, c.bytes.size(), c.bytes);
      const std::string text = R"({"present":true,"watched_at_ms":5,"mutation_id":")" + id + R"("})";
      const auto r = orba::decode_history_entry(text);
      ASSERT_EQ(r.has_value(), c.decodes) << text;
      if (r) {
        // The accepted cases contain no escapes, so the decoded id must equal the raw bytes that
        // were inserted.
        EXPECT_EQ(r->mutation_id, id) << text;
      }
    }
  }
}

// ---- Writing -------------------------------------------------------------------------------

TEST(HistoryDocument, ChangesWriteTheLayout) {
  // An entry is stored as JSON text under entries/<video id>, keeping present false. A clear is
  // stored as its time in decimal text under clears/<clear id>.
  AutoCommit doc;
  apply(doc, set_entry("v1", 7, false, "mut"));
  apply(doc, clear(150, "clear-1"));
  apply(doc, {OwnerHistoryAction::LegacyMigrationComplete{}});
  EXPECT_EQ(text_value(doc, section(doc, "entries"), "v1"),
            R"({"present":false,"watched_at_ms":7,"mutation_id":"mut"})");
  EXPECT_EQ(text_value(doc, section(doc, "clears"), "clear-1"), "150");
  EXPECT_TRUE(orba::read_migration_marker(doc));
}

// A scalar found where the owner-history map or the clears map should be is replaced by a map when
// an action needs it. After both replacements the clear at 5 is the latest, and v1 at 7 is still
// visible because 7 > 5.
TEST(HistoryDocument, DamagedSectionsAreReplacedByMaps) {
  AutoCommit doc;
  ASSERT_TRUE(doc.put(ROOT, "owner_history", ScalarValue::str("damaged")));
  apply(doc, set_entry("v1", 7));
  auto owner = orba::map_under(doc, ROOT, orba::kOwnerHistoryKey);
  ASSERT_TRUE(owner);
  ASSERT_TRUE(doc.put(*owner, "clears", ScalarValue::int64(3)));
  apply(doc, clear(5));
  EXPECT_EQ(orba::latest_clear_time(doc, *owner), 5u);
  EXPECT_EQ(orba::owner_visible_history(doc), (VisibleHistory{{"v1", 7}}));
}

// The 0xff byte is not UTF-8, so the record cannot be encoded and the action fails with that
// message prefix. The expected result is an empty history rather than none, so the owner-history
// map exists but holds no entry.
TEST(HistoryDocument, BrokenMutationIdIsNotWritten) {
  AutoCommit doc;
  auto r = orba::apply_history_action_to_doc(doc, set_entry("v1", 7, true, "bad\xff"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("could not encode owner history entry: "));
  EXPECT_EQ(orba::owner_visible_history(doc), VisibleHistory{});
}

// Only a boolean true under the marker key counts. An absent marker, the text "true" and a boolean
// false all read as not migrated.
TEST(HistoryDocument, MarkerNeedsABooleanTrueInAMap) {
  AutoCommit doc;
  EXPECT_FALSE(orba::read_migration_marker(doc));
  apply(doc, set_entry("v", 1));
  auto owner = orba::map_under(doc, ROOT, orba::kOwnerHistoryKey);
  ASSERT_TRUE(doc.put(*owner, orba::kMigrationMarkerKey, ScalarValue::str("true")));
  EXPECT_FALSE(orba::read_migration_marker(doc));
  ASSERT_TRUE(doc.put(*owner, orba::kMigrationMarkerKey, ScalarValue::boolean(false)));
  EXPECT_FALSE(orba::read_migration_marker(doc));
}

// ---- Concurrent values ---------------------------------------------------------------------

TEST(HistoryConflicts, GreatestTimeThenMutationIdWinsInEitherOrder) {
  // The greater watched_at_ms wins whatever present says. On equal times the greater mutation id
  // wins, compared byte by byte after decoding: '"' (0x22) is above '!' (0x21), and 0xc3, the
  // first byte of é, is above 'z' (0x7a).
  struct Case {
    HistoryEntryRecord a, b, winner;
  } cases[] = {
      {{true, 100, "z"}, {true, 200, "a"}, {true, 200, "a"}},
      {{true, 200, "a"}, {true, 100, "z"}, {true, 200, "a"}},
      {{false, 100, "b"}, {true, 100, "a"}, {false, 100, "b"}},
      {{true, 100, "a"}, {false, 100, "b"}, {false, 100, "b"}},
      // Mutation ids compared as decoded: "m\"" (written with an escape) is above "m!".
      {{true, 100, "m!"}, {false, 100, "m\""}, {false, 100, "m\""}},
      {{true, 100, "m\xc3\xa9"}, {false, 100, "mz"}, {true, 100, "m\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    // Each pair is run with its sides swapped, so the winner cannot depend on which side of the
    // merge wrote which value.
    for (bool swap : {false, true}) {
      AutoCommit doc;
      // Writing "other" before the fork creates the entries map once, so both sides write "v" into
      // the same map.
      apply(doc, set_entry("other", 1));
      const auto& first = swap ? c.b : c.a;
      const auto& second = swap ? c.a : c.b;
      conflict(
          doc, [&](AutoCommit& d) { apply(d, set_entry("v", first.watched_at_ms, first.present, first.mutation_id)); },
          [&](AutoCommit& d) { apply(d, set_entry("v", second.watched_at_ms, second.present, second.mutation_id)); });
      const ObjId entries = section(doc, "entries");
      ASSERT_EQ(doc.get_all(entries, "v")->size(), 2u);
      EXPECT_EQ(orba::resolve_entry_conflicts(doc, entries, "v"), c.winner);
    }
  }
}

// When time and mutation id are equal, the value last in get_all order wins, whichever present
// state it carries.
TEST(HistoryConflicts, EqualRecordsTakeTheLaterValueInDocumentOrder) {
  AutoCommit doc;
  apply(doc, set_entry("other", 1));
  conflict(
      doc, [&](AutoCommit& d) { apply(d, set_entry("v", 100, true, "same")); },
      [&](AutoCommit& d) { apply(d, set_entry("v", 100, false, "same")); });
  const ObjId entries = section(doc, "entries");
  auto all = doc.get_all(entries, "v");
  ASSERT_EQ(all->size(), 2u);
  const auto last = orba::decode_history_entry(*all->back().value.as_str());
  EXPECT_EQ(orba::resolve_entry_conflicts(doc, entries, "v"), *last);
}

// An undecodable value is skipped on its own: the record at 100 wins over a text at 900 that lacks
// mutation_id. The result is none only when no value at all decodes.
TEST(HistoryConflicts, UndecodableValuesAreIgnoredOneByOne) {
  AutoCommit doc;
  apply(doc, set_entry("other", 1));
  const ObjId entries = section(doc, "entries");
  conflict(
      doc, [&](AutoCommit& d) { apply(d, set_entry("v", 100)); },
      [&](AutoCommit& d) {
        // entries is an id from the original document; the fork shares its history, so the id
        // names the same map there.
        ASSERT_TRUE(d.put(entries, "v", ScalarValue::str(R"({"present":true,"watched_at_ms":900})")));
      });
  EXPECT_EQ(orba::resolve_entry_conflicts(doc, entries, "v"), (HistoryEntryRecord{true, 100, "m"}));

  struct Bad {
    ScalarValue value;
  } bad[] = {{ScalarValue::str("not json")},
             {ScalarValue::uint64(5)},
             {ScalarValue::bytes(std::string(R"({"present":true,"watched_at_ms":5,"mutation_id":"m"})"))}};
  for (const Bad& b : bad) {
    // Each put replaces the single value of "w", so every case is tested alone. A byte value
    // holding a valid record still does not count, because only text is read.
    ASSERT_TRUE(doc.put(entries, "w", b.value));
    EXPECT_FALSE(orba::resolve_entry_conflicts(doc, entries, "w"));
  }
  EXPECT_FALSE(orba::resolve_entry_conflicts(doc, entries, "absent"));
}

// ---- Clears --------------------------------------------------------------------------------

TEST(HistoryClears, TimeParsing) {
  // A clear time is decimal digits with at most one leading plus, leading zeros allowed, up to
  // 18446744073709551615. Spaces, a minus sign, an exponent, letters and empty text are rejected.
  struct Case {
    std::string text;
    std::optional<std::uint64_t> time;
  } cases[] = {
      {"150", 150},
      {"+150", 150},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"1e3", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(orba::parse_clear_time(c.text), c.time) << '"' << c.text << '"';
}

// Of conflicting values under one clear id, the largest that parses is used (300 over 100). Text
// that does not parse and a plain number value give none, and latest_clear_time ignores them, so
// it stays 300.
TEST(HistoryClears, ConflictingValuesTakeTheLargestUsableTime) {
  AutoCommit doc;
  apply(doc, clear(1, "other"));
  conflict(
      doc, [&](AutoCommit& d) { apply(d, clear(100, "c")); },
      [&](AutoCommit& d) { apply(d, clear(300, "c")); });
  const ObjId clears = section(doc, "clears");
  EXPECT_EQ(orba::read_clear_time(doc, clears, "c"), 300u);

  ASSERT_TRUE(doc.put(clears, "letters", ScalarValue::str("12a")));
  ASSERT_TRUE(doc.put(clears, "number", ScalarValue::uint64(999)));
  EXPECT_EQ(orba::read_clear_time(doc, clears, "letters"), std::nullopt);
  EXPECT_EQ(orba::read_clear_time(doc, clears, "number"), std::nullopt);
  auto owner = orba::map_under(doc, ROOT, orba::kOwnerHistoryKey);
  EXPECT_EQ(orba::latest_clear_time(doc, *owner), 300u);
}

// Without a clears map the latest clear time is 0. A clears key holding text instead of a map is
// also treated as having no clears.
TEST(HistoryClears, NoUsableClearIsTimeZero) {
  AutoCommit doc;
  apply(doc, set_entry("v", 1));
  auto owner = orba::map_under(doc, ROOT, orba::kOwnerHistoryKey);
  EXPECT_EQ(orba::latest_clear_time(doc, *owner), 0u);
  ASSERT_TRUE(doc.put(*owner, "clears", ScalarValue::str("500")));
  EXPECT_EQ(orba::latest_clear_time(doc, *owner), 0u);
}

// ---- Visible history -----------------------------------------------------------------------

TEST(VisibleHistory, ClearsHideWhatIsNotNewer) {
  // An entry is visible only if it is present and newer than the latest clear. "at-clear" at 150
  // is hidden by the clear at 150, and "removed" is hidden whatever its time. Rewriting "old" at
  // 160 brings it back.
  AutoCommit doc;
  apply(doc, set_entry("old", 100));
  apply(doc, set_entry("new", 200));
  apply(doc, set_entry("at-clear", 150));
  apply(doc, set_entry("removed", 300, false));
  apply(doc, clear(150));
  EXPECT_EQ(orba::owner_visible_history(doc), (VisibleHistory{{"new", 200}}));
  apply(doc, set_entry("old", 160));
  EXPECT_EQ(orba::owner_visible_history(doc), (VisibleHistory{{"new", 200}, {"old", 160}}));
}

// There is no history while the owner-history key is missing or holds a scalar. Once an action
// replaces the scalar with a map, the history exists and is empty.
TEST(VisibleHistory, NothingWithoutTheSectionButEmptyWithIt) {
  AutoCommit doc;
  EXPECT_EQ(orba::owner_visible_history(doc), std::nullopt);
  ASSERT_TRUE(doc.put(ROOT, "owner_history", ScalarValue::str("x")));
  EXPECT_EQ(orba::owner_visible_history(doc), std::nullopt);
  apply(doc, clear(5));
  EXPECT_EQ(orba::owner_visible_history(doc), VisibleHistory{});
}

// The store form always reflects the current document: after each write, after restoring the bytes
// saved when only "a" existed, and after the document is replaced by an empty one.
TEST(VisibleHistory, StoreFormFollowsEveryChangeOfHeads) {
  orba::OwnerHistoryStore store = orba::new_history_doc();
  EXPECT_EQ(orba::owner_visible_history(store), std::nullopt);
  apply(store.document, set_entry("a", 10));
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"a", 10}}));
  const std::vector<std::uint8_t> saved = store.document.save();
  apply(store.document, set_entry("b", 20));
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"a", 10}, {"b", 20}}));
  orba::restore_owner_history(store, saved);
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"a", 10}}));
  store.document = AutoCommit();
  EXPECT_EQ(orba::owner_visible_history(store), std::nullopt);
}

// The newest part of the visible history is the whole visible history cut to the limit in
// the list's order (time descending, ties by id ascending), whatever the limit.
TEST(VisibleHistory, RecentFormIsTheNewestOfTheWhole) {
  // "before-clear" (90) and "gone" (absent) never appear. For limit 3 the order is f at 500, then
  // the ties at 300 by id, a and b, with d cut off. Limit 0 gives an empty list, and a limit past
  // the six visible entries gives them all.
  AutoCommit doc;
  EXPECT_EQ(orba::owner_recent_history(doc, 3), std::nullopt);
  apply(doc, set_entry("before-clear", 90));
  apply(doc, clear(100));
  for (const auto& [id, at] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"e", 150}, {"b", 300}, {"d", 300}, {"a", 300}, {"c", 120}, {"f", 500}}) {
    apply(doc, set_entry(id, at));
  }
  apply(doc, set_entry("gone", 900, false));
  const struct {
    std::size_t limit;
    VisibleHistory expected;
  } cases[] = {
      {0, {}},
      {1, {{"f", 500}}},
      {3, {{"f", 500}, {"a", 300}, {"b", 300}}},
      {4, {{"f", 500}, {"a", 300}, {"b", 300}, {"d", 300}}},
      {50, {{"f", 500}, {"a", 300}, {"b", 300}, {"d", 300}, {"e", 150}, {"c", 120}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(orba::owner_recent_history(doc, c.limit), c.expected) << c.limit;
  }
  // With a limit above the size, the recent form equals the whole visible history.
  EXPECT_EQ(orba::owner_recent_history(doc, 50), orba::owner_visible_history(doc));

  // The store form follows later writes too: with limit 1, y at 20 replaces x at 10 once y is
  // written.
  orba::OwnerHistoryStore store = orba::new_history_doc();
  EXPECT_EQ(orba::owner_recent_history(store, 1), std::nullopt);
  apply(store.document, set_entry("x", 10));
  EXPECT_EQ(orba::owner_recent_history(store, 1), (VisibleHistory{{"x", 10}}));
  apply(store.document, set_entry("y", 20));
  EXPECT_EQ(orba::owner_recent_history(store, 1), (VisibleHistory{{"y", 20}}));
  EXPECT_EQ(orba::owner_recent_history(store, 2), (VisibleHistory{{"x", 10}, {"y", 20}}));
}

// "old" (100, not newer than the clear at 150), "removed" (absent) and "never" (unwritten) are not
// shown; only "new" is.
TEST(VisibleHistory, ShowsAnEntryExactlyWhenTheWholeHoldsIt) {
  AutoCommit doc;
  EXPECT_FALSE(orba::owner_history_shows(doc, "a"));
  apply(doc, set_entry("old", 100));
  apply(doc, set_entry("new", 200));
  apply(doc, set_entry("removed", 300, false));
  apply(doc, clear(150));
  const VisibleHistory whole = *orba::owner_visible_history(doc);
  for (const std::string id : {"old", "new", "removed", "never"}) {
    EXPECT_EQ(orba::owner_history_shows(doc, id), whole.contains(id)) << id;
  }
}

// ---- Compaction ----------------------------------------------------------------------------

TEST(HistoryCompaction, KeepsTheFiftyNewestVisibleEntriesOneClearAndTheMarker) {
  // The latest usable clear is 900, from c1. "hidden" at 900 is therefore not visible, and
  // "removed" is absent, which leaves 58 + 2 = 60 visible entries.
  orba::OwnerHistoryStore store = orba::new_history_doc();
  AutoCommit& doc = store.document;
  // 60 visible entries: v101..v158 at 1001..1058, and two more at 1010 beside v110.
  for (int i = 1; i <= 58; ++i) {
    apply(doc, set_entry("v" + std::to_string(100 + i), 1000 + i, true, "m" + std::to_string(i)));
  }
  apply(doc, set_entry("z-tie", 1010));
  apply(doc, set_entry("a-tie", 1010));
  apply(doc, set_entry("removed", 5000, false));
  apply(doc, set_entry("hidden", 900));
  apply(doc, clear(900, "c1"));
  apply(doc, clear(400, "c2"));
  apply(doc, {OwnerHistoryAction::LegacyMigrationComplete{}});
  // This checks the setup, so the later counts measure only what compaction removed.
  ASSERT_EQ(orba::owner_visible_history(doc)->size(), 60u);

  // Of the three entries at 1010, ids in ascending order give a-tie < v110 < z-tie, so the 49th
  // and 50th places go to a-tie and v110.
  ASSERT_TRUE(orba::compact_owner_history(store));

  // Newest first, equal times by id: v158..v111 (48), then "a-tie" and "v110" of the three
  // at 1010; "z-tie" and v101..v109 go.
  VisibleHistory expected;
  for (int i = 11; i <= 58; ++i) expected.emplace("v" + std::to_string(100 + i), 1000 + i);
  expected.emplace("a-tie", 1010);
  expected.emplace("v110", 1010);
  EXPECT_EQ(orba::owner_visible_history(store.document), expected);

  const ObjId entries = section(store.document, "entries");
  // Only the 50 kept entries remain as keys, and each keeps its own mutation id, as the check on
  // v158 and m58 shows.
  EXPECT_EQ(store.document.keys(entries)->size(), 50u) << "the removed and hidden entries are gone";
  EXPECT_EQ(orba::resolve_entry_conflicts(store.document, entries, "v158"),
            (HistoryEntryRecord{true, 1058, "m58"}));
  // Both clears are replaced by one key named after the latest clear time, holding that time as
  // text.
  const ObjId clears = section(store.document, "clears");
  EXPECT_EQ(*store.document.keys(clears), std::vector<std::string>{"compacted-clear:900"});
  EXPECT_EQ(text_value(store.document, clears, "compacted-clear:900"), "900");
  EXPECT_TRUE(orba::read_migration_marker(store.document));
}

// A clear at time 0 hides nothing and counts as no clear time, so compaction writes no clears map.
// The marker is not written because it was never set, and the absent entry "gone" is dropped.
TEST(HistoryCompaction, WithoutAClearTimeWritesNoClearAndNoMarkerUnlessSet) {
  orba::OwnerHistoryStore store = orba::new_history_doc();
  apply(store.document, set_entry("v", 10));
  apply(store.document, set_entry("gone", 20, false));
  apply(store.document, clear(0, "zero"));
  ASSERT_TRUE(orba::compact_owner_history(store));
  EXPECT_EQ(orba::owner_visible_history(store.document), (VisibleHistory{{"v", 10}}));
  auto owner = orba::map_under(store.document, ROOT, orba::kOwnerHistoryKey);
  ASSERT_TRUE(owner);
  EXPECT_FALSE(orba::map_under(store.document, *owner, "clears"));
  EXPECT_FALSE(orba::read_migration_marker(store.document));
}

// When every entry is dropped, the owner-history map stays, so the result is an empty history
// rather than none.
TEST(HistoryCompaction, EverythingHiddenLeavesAnEmptyHistoryNotNone) {
  orba::OwnerHistoryStore store = orba::new_history_doc();
  apply(store.document, set_entry("gone", 20, false));
  ASSERT_TRUE(orba::compact_owner_history(store));
  EXPECT_EQ(orba::owner_visible_history(store.document), VisibleHistory{});
}

// Without an owner-history section compaction still succeeds, and it leaves unrelated keys at the
// root in place.
TEST(HistoryCompaction, NoSectionNoCompaction) {
  orba::OwnerHistoryStore store = orba::new_history_doc();
  ASSERT_TRUE(store.document.put(ROOT, "unrelated", ScalarValue::boolean(true)));
  ASSERT_TRUE(orba::compact_owner_history(store));
  auto v = store.document.get(ROOT, "unrelated");
  EXPECT_TRUE(v && *v);
}

}  // namespace
