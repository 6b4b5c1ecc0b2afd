// Moving the legacy shared history into the owner's document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/history/migration.h"
#include "src/history/store.h"
#include "tests/src/history/doc_helpers.h"

namespace {

using orba_test::put_map;

using automerge::AutoCommit;
using automerge::ObjId;
using automerge::ObjType;
using automerge::ROOT;
using automerge::ScalarValue;
using orba::OwnerHistoryAction;

// This owner's id is the key of the legacy section and the id passed to legacy_history_actions.
constexpr char kOwner[] = "user:abc";

// A shared document with the owner's legacy section.
struct Legacy {
  AutoCommit doc;
  ObjId owner, entries, clears;
  // The legacy layout is orba / private_history / <owner id>, holding the entries and clears maps.
  Legacy(std::string_view owner_id = kOwner) {
    owner = put_map(doc, put_map(doc, put_map(doc, ROOT, "orba"), "private_history"), owner_id);
    entries = put_map(doc, owner, "entries");
    clears = put_map(doc, owner, "clears");
  }
  // Stores the entry as encoded JSON text, the same form the owner-history document uses.
  void entry(std::string_view id, std::uint64_t at, bool present, std::string mutation) {
    EXPECT_TRUE(doc.put(entries, id,
                        ScalarValue::str(orba::encode_history_entry({present, at, std::move(mutation)}))));
  }
  void clear(std::string_view id, std::string time) {
    EXPECT_TRUE(doc.put(clears, id, ScalarValue::str(std::move(time))));
  }
};

OwnerHistoryAction set_entry(std::string video, std::uint64_t at, bool present, std::string mutation) {
  return {OwnerHistoryAction::SetEntry{std::move(video), at, present, std::move(mutation)}};
}

// Only entries newer than the latest usable legacy clear become actions. The clear time is 150,
// since "not a time" is ignored, so "at-clear" and "before-clear" are dropped and the undecodable
// "{}" is skipped. Each kept entry keeps its time and present state, and its mutation id gets the
// prefix "legacy:". The actions come out in key order, so "a-watched" comes first although it was
// written second.
TEST(LegacyHistory, EntriesAfterTheLegacyClearMoveWithTheirOwnState) {
  Legacy l;
  l.entry("b-removed", 300, false, "m2");
  l.entry("a-watched", 200, true, "m1");
  l.entry("at-clear", 150, true, "m3");
  l.entry("before-clear", 100, true, "m4");
  EXPECT_TRUE(l.doc.put(l.entries, "broken", ScalarValue::str("{}")));
  l.clear("c1", "150");
  l.clear("c2", "not a time");
  auto actions = orba::legacy_history_actions(l.doc, kOwner);
  ASSERT_TRUE(actions);
  EXPECT_EQ(*actions, (std::vector<OwnerHistoryAction>{set_entry("a-watched", 200, true, "legacy:m1"),
                                                       set_entry("b-removed", 300, false, "legacy:m2")}));
}

// There are no actions for an empty document, for a section of another owner only, or when the
// owner's key holds text. An owner section with nothing in it gives an empty list instead.
TEST(LegacyHistory, NothingWithoutTheOwnersSection) {
  EXPECT_FALSE(orba::legacy_history_actions(AutoCommit(), kOwner));
  Legacy other("user:someone-else");
  other.entry("v", 1, true, "m");
  EXPECT_FALSE(orba::legacy_history_actions(other.doc, kOwner));
  AutoCommit text;
  ASSERT_TRUE(text.put(put_map(text, put_map(text, ROOT, "orba"), "private_history"), kOwner,
                       ScalarValue::str("x")));
  EXPECT_FALSE(orba::legacy_history_actions(text, kOwner));
  Legacy empty;
  EXPECT_EQ(orba::legacy_history_actions(empty.doc, kOwner), std::vector<OwnerHistoryAction>{});
}

// In JSON each action is an object keyed by its kind and holding its fields, except the marker,
// which is a bare string. The debug form names the kind and lists its fields in braces, with text
// fields quoted and escaped.
TEST(OwnerHistoryActionForms, JsonAndDebug) {
  const OwnerHistoryAction set = set_entry("v\"1", 5, true, "m");
  const OwnerHistoryAction clear{OwnerHistoryAction::Clear{7, "c"}};
  const OwnerHistoryAction marker{OwnerHistoryAction::LegacyMigrationComplete{}};
  EXPECT_EQ(orba::encode_owner_history_action(set),
            R"({"SetEntry":{"video_id":"v\"1","watched_at_ms":5,"present":true,"mutation_id":"m"}})");
  EXPECT_EQ(orba::encode_owner_history_action(clear), R"({"Clear":{"cleared_at_ms":7,"clear_id":"c"}})");
  EXPECT_EQ(orba::encode_owner_history_action(marker), R"("LegacyMigrationComplete")");
  EXPECT_EQ(set.debug(), R"(SetEntry { video_id: "v\"1", watched_at_ms: 5, present: true, mutation_id: "m" })");
  EXPECT_EQ(clear.debug(), R"(Clear { cleared_at_ms: 7, clear_id: "c" })");
  EXPECT_EQ(marker.debug(), "LegacyMigrationComplete");
}

}  // namespace
