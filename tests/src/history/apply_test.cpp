// Changing the owner history through the executor: one change, a batch, compaction, a change
// kept when the disk refuses it and rolled back when no save can succeed, the legacy migration
// with its back-off, and the actions' JSON.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "src/history/actions.h"
#include "src/history/document.h"
#include "src/history/migration.h"
#include "src/history/store.h"
#include "src/library/apply.h"
#include "src/library/read.h"
#include "tests/src/history/doc_helpers.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"
#include "vesk/core/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using automerge::AutoCommit;
using automerge::ObjId;
using automerge::ROOT;
using automerge::ScalarValue;
using orba::MigrationOutcome;
using orba::OwnerHistoryAction;
using orba::OwnerHistoryStore;
using orba::VisibleHistory;
using spdlog::level::warn;

// Owner id used both to derive the per-owner history file and, in the migration tests, as the key
// under which legacy entries sit in the shared document.
constexpr char kOwner[] = "user:abc";

// Builds a SetEntry action with defaults present=true and mutation "m"; tests pass a mutation
// holding the byte 0xff to make the entry fail to encode, which the executor then refuses.
OwnerHistoryAction set_entry(std::string video, std::uint64_t at, bool present = true,
                             std::string mutation = "m") {
  return {OwnerHistoryAction::SetEntry{std::move(video), at, present, std::move(mutation)}};
}

// Counts the times a file in one folder is replaced (the atomic writer renames into place).
class FileWrites {
 public:
  // The watch reports only renames that happen after construction, and inotify_add_watch fails if
  // the folder does not exist yet, so tests build this after a first save has created the folder.
  explicit FileWrites(const fs::path& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_TRUE(fd_.valid());
    EXPECT_GE(::inotify_add_watch(fd_.get(), folder.c_str(), IN_MOVED_TO), 0);
  }
  // Drains every queued event with non-blocking reads until read stops returning data, so each
  // call counts only the renames since the previous call.
  std::size_t count() {
    std::size_t n = 0;
    // Aligned so the bytes can be read in place as inotify_event headers; one read may return
    // several events.
    alignas(inotify_event) char buf[4096];
    ssize_t got;
    while ((got = ::read(fd_.get(), buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + got;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        // Only renames of a name ending in ".automerge" count, so renames of files with any other
        // name are not counted.
        if (e->len > 0 && std::string_view(e->name).ends_with(".automerge")) ++n;
        // Each record is a fixed header followed by len bytes of name, so this steps to the next
        // event.
        p += sizeof(inotify_event) + e->len;
      }
    }
    return n;
  }

 private:
  vesk::UniqueFd fd_;
};

// Each test gets a fresh temporary folder, captures of the history and "orba::app" log targets,
// and an ActionHost that records what the executor dispatches.
struct Apply : ::testing::Test {
  orba_test::TempDir tmp;
  orba_test::LogCapture history_log{orba::kHistoryLogTarget};
  orba_test::LogCapture app_log{"orba::app"};
  vesk_actions::ActionHost host;

  // The per-owner file's location under the temporary folder; its parent is the folder that
  // unsaveable() blocks.
  fs::path file() const { return orba::owner_history_path(tmp.path(), kOwner); }
  OwnerHistoryStore open() { return orba::open_owner_history(kOwner, tmp.path()); }
  // A store whose next save fails: "history" became a file after opening.
  OwnerHistoryStore unsaveable() {
    OwnerHistoryStore s = open();
    // Writes a regular file at the folder's own path, so a later save cannot create the folder and
    // fails.
    orba_test::write_file(file().parent_path(), "in the way");
    return s;
  }
  // Reopens from disk, so the result reflects what was saved rather than the in-memory document.
  std::optional<VisibleHistory> on_disk() {
    OwnerHistoryStore again = open();
    return orba::owner_visible_history(again.document);
  }
};

TEST_F(Apply, ChangeIsDispatchedAndPersisted) {
  OwnerHistoryStore store = open();
  ASSERT_TRUE(orba::apply_owner_history_action(store, host, set_entry("v1", 100)));
  // The clear at 50 is earlier than v1's watch at 100, and v1 is expected to stay visible after
  // it.
  ASSERT_TRUE(orba::apply_owner_history_action(store, host, {OwnerHistoryAction::Clear{50, "c"}}));
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"v1", 100}}));
  EXPECT_EQ(on_disk(), (VisibleHistory{{"v1", 100}}));
  // The host keeps the last dispatched action under the history kind, encoded as JSON, and has
  // heads pending after it.
  ASSERT_TRUE(host.last_action());
  EXPECT_EQ(host.last_action()->kind, "orba.owner-history.action");
  EXPECT_EQ(host.last_action()->json, R"({"Clear":{"cleared_at_ms":50,"clear_id":"c"}})");
  EXPECT_TRUE(host.pending_heads());
  EXPECT_TRUE(history_log.lines().empty());
}

TEST_F(Apply, RefusedChangeLeavesDocumentAndFile) {
  OwnerHistoryStore store = open();
  ASSERT_TRUE(orba::apply_owner_history_action(store, host, set_entry("v1", 100)));
  const std::string before = orba_test::read_file(file());
  // The 0xff byte makes encoding fail, so the action is refused.
  EXPECT_FALSE(orba::apply_owner_history_action(store, host, set_entry("v2", 200, true, "bad\xff")));
  EXPECT_EQ(history_log.count(warn, "refused owner-local Orba history action error=could not encode owner history entry: "), 1u);
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"v1", 100}}));
  // The file is byte-for-byte unchanged and the host still holds the first action: the refused
  // action was neither saved nor dispatched.
  EXPECT_EQ(orba_test::read_file(file()), before);
  EXPECT_EQ(host.last_action()->json, orba::encode_owner_history_action(set_entry("v1", 100)));
}

// The disk refusing the write (here a file where the folder goes) keeps the change, unsaved,
// until a later save writes it; a save that can never succeed takes the change back.
TEST_F(Apply, ARefusedWriteKeepsTheChangeUntilALaterSave) {
  OwnerHistoryStore store = unsaveable();
  // The apply still succeeds: the change stays in the document, flagged unsaved, and one warning
  // says it is kept in memory.
  EXPECT_TRUE(orba::apply_owner_history_action(store, host, set_entry("v1", 100)));
  EXPECT_TRUE(store.unsaved);
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"v1", 100}}));
  EXPECT_EQ(history_log.count(warn, "could not persist owner-local Orba history; kept in memory, trying again error="),
            1u);
  EXPECT_FALSE(orba::save_owner_history(store)) << "the folder is still in the way";
  EXPECT_TRUE(store.unsaved);

  // Removing the blocking file lets the next save create the folder and write the document.
  fs::remove(file().parent_path());
  EXPECT_TRUE(orba::save_owner_history(store));
  EXPECT_FALSE(store.unsaved);
  EXPECT_EQ(on_disk(), (VisibleHistory{{"v1", 100}}));
  // With nothing unsaved a save succeeds without needing anything new.
  EXPECT_TRUE(orba::save_owner_history(store)) << "nothing left to save";

  OwnerHistoryStore nowhere = orba::new_history_doc();
  // A bare file name has no parent folder, so every save fails with "history path has no parent".
  nowhere.path = fs::path("history.automerge");  // no folder: no save can ever succeed
  EXPECT_FALSE(orba::apply_owner_history_action(nowhere, host, set_entry("v1", 100)));
  // Here the change is taken back: nothing is flagged unsaved and the document shows no history at
  // all.
  EXPECT_FALSE(nowhere.unsaved);
  EXPECT_EQ(orba::owner_visible_history(nowhere), std::nullopt);
  EXPECT_EQ(history_log.count(warn, "could not persist owner-local Orba history error=history path has no parent"), 1u);
}

// The store's writer is the one that writes its file (a test's refusing disk, say).
TEST_F(Apply, TheStoresWriterWritesItsFile) {
  OwnerHistoryStore store = open();
  int refused = 0;
  // Replaces the store's writer with one that always reports ENOSPC and counts its calls.
  store.write = [&](const fs::path& path, std::string_view, mode_t) -> std::expected<void, vesk::IoError> {
    ++refused;
    return std::unexpected(vesk::IoError{ENOSPC, "write " + path.string()});
  };
  EXPECT_TRUE(orba::apply_owner_history_action(store, host, set_entry("v1", 100)));
  // Exactly one call shows the save went through store.write; the file never appears on disk, and
  // the change is kept as unsaved.
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(store.unsaved);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Apply, StoreInRecoveryAcceptsNoChange) {
  // A file that is not a document makes open mark the store as needing recovery.
  orba_test::write_file(file(), "not a document");
  OwnerHistoryStore store = open();
  ASSERT_TRUE(store.recovery_required);
  EXPECT_FALSE(orba::apply_owner_history_action(store, host, set_entry("v1", 100)));
  EXPECT_EQ(orba::owner_visible_history(store), std::nullopt);
  EXPECT_EQ(history_log.count(warn, "error=owner history persistence is disabled pending recovery"), 1u);
  // The apply is refused with a warning and the damaged file is left as it was.
  EXPECT_EQ(orba_test::read_file(file()), "not a document");
}

TEST_F(Apply, MemoryOnlyStoreKeepsChangesForTheRun) {
  // An empty base folder gives a store that keeps changes in memory, and applying to it still
  // succeeds.
  OwnerHistoryStore store = orba::open_owner_history(kOwner, fs::path());
  EXPECT_TRUE(orba::apply_owner_history_action(store, host, set_entry("v1", 100)));
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"v1", 100}}));
}

TEST_F(Apply, CompactionThresholdIsAbove512KiB) {
  // 524'288 bytes is exactly 512 KiB and does not need compaction; one byte more does.
  EXPECT_FALSE(orba::needs_compaction(524'288));
  EXPECT_TRUE(orba::needs_compaction(524'289));
}

TEST_F(Apply, ChangeThatGrowsTheDocumentPastTheThresholdCompactsIt) {
  OwnerHistoryStore store = open();
  // Random mutation ids keep the saved form from compressing well.
  std::size_t entries = 0;
  // Adds entries in rounds of 2000, committing after each round, until the saved size passes the
  // threshold; the 60'000 cap stops the loop if it never does.
  while (!orba::needs_compaction(store.document.save().size())) {
    for (int j = 0; j < 2000; ++j, ++entries) {
      // 24 random bytes become 48 hex characters plus a terminating NUL, hence the 49-byte buffer.
      std::uint8_t noise[24];
      randombytes_buf(noise, sizeof noise);
      char hex[2 * sizeof noise + 1];
      sodium_bin2hex(hex, sizeof hex, noise, sizeof noise);
      // Edits the document directly, with no save and no dispatch, so the file is not written
      // while filling.
      ASSERT_TRUE(orba::apply_history_action_to_doc(
          store.document, set_entry("video-" + std::to_string(entries), 1000 + entries, true, hex)));
    }
    store.document.commit();
    ASSERT_LT(entries, 60'000u);
  }
  ASSERT_TRUE(orba::needs_compaction(store.document.save().size()));
  // One more change through the executor is the one that finds the document over the threshold and
  // compacts it.
  ASSERT_TRUE(orba::apply_owner_history_action(store, host, set_entry("newest", 999'999)));
  const auto visible = orba::owner_visible_history(store);
  ASSERT_TRUE(visible);
  // After compaction 50 entries remain visible, the newest among them, and the saved file is under
  // 16 KiB.
  EXPECT_EQ(visible->size(), 50u);
  EXPECT_EQ(visible->count("newest"), 1u);
  EXPECT_LT(fs::file_size(file()), 16'384u);
  EXPECT_EQ(on_disk(), visible);
}

TEST_F(Apply, BatchIsOneFileWrite) {
  OwnerHistoryStore store = open();
  // The first save creates the folder that the watcher below needs.
  ASSERT_TRUE(orba::apply_owner_history_action(store, host, set_entry("first", 1)));
  FileWrites writes(file().parent_path());
  std::vector<OwnerHistoryAction> batch;
  for (int i = 0; i < 100; ++i) batch.push_back(set_entry("v" + std::to_string(i), 100 + i));
  ASSERT_TRUE(orba::apply_owner_history_actions(store, host, batch));
  // 100 actions lead to a single rename of the history file, and all 101 entries reach the disk.
  EXPECT_EQ(writes.count(), 1u);
  EXPECT_EQ(orba::owner_visible_history(store)->size(), 101u);
  EXPECT_EQ(on_disk()->size(), 101u);
}

TEST_F(Apply, FailingBatchPutsBackTheStateBeforeIt) {
  OwnerHistoryStore store = open();
  ASSERT_TRUE(orba::apply_owner_history_action(store, host, set_entry("first", 1)));
  FileWrites writes(file().parent_path());
  // The middle action fails to encode, so the whole batch fails, including "a", which came before
  // it.
  const std::vector<OwnerHistoryAction> batch = {set_entry("a", 10), set_entry("b", 20, true, "bad\xff"),
                                                 set_entry("c", 30)};
  EXPECT_FALSE(orba::apply_owner_history_actions(store, host, batch));
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"first", 1}}));
  // No rename happened: a failed batch writes nothing.
  EXPECT_EQ(writes.count(), 0u);
}

TEST_F(Apply, BatchThatCannotBeSavedIsTakenBackWhole) {
  OwnerHistoryStore store = orba::new_history_doc();
  store.path = fs::path("history.automerge");
  const std::vector<OwnerHistoryAction> batch = {set_entry("a", 10), set_entry("b", 20)};
  // A batch that can never be saved is taken back as a whole, logging one warning rather than one
  // per action.
  EXPECT_FALSE(orba::apply_owner_history_actions(store, host, batch));
  EXPECT_EQ(orba::owner_visible_history(store), std::nullopt);
  EXPECT_EQ(history_log.count(warn, "could not persist owner-local Orba history"), 1u);
  // An empty batch succeeds.
  EXPECT_TRUE(orba::apply_owner_history_actions(store, host, {})) << "nothing to save";
}

// ---- Legacy migration ----------------------------------------------------------------------

constexpr char kMigrated[] =
    "migrated legacy shared Orba history locally; existing shared replicas and exports cannot be recalled";

// Adds a shared document holding legacy entries, the migration's retry state and a clock starting
// at its epoch; state and clock persist across run() calls within a test.
struct Migration : Apply {
  AutoCommit shared;
  orba::LegacyMigrationState state;
  vesk::Clock::time_point now{};

  // Creates or reuses the maps orba, private_history, the owner and entries under ROOT, then
  // stores the encoded entry as a string keyed by id.
  void legacy_entry(std::string_view id, std::uint64_t at, bool present, std::string mutation) {
    ObjId obj = ROOT;
    for (std::string_view key : {std::string_view("orba"), std::string_view("private_history"),
                                 std::string_view(kOwner), std::string_view("entries")}) {
      auto m = orba::ensure_shared_map(shared, obj, key);
      ASSERT_TRUE(m);
      obj = *m;
    }
    const ObjId entries = obj;
    ASSERT_TRUE(shared.put(entries, id,
                           ScalarValue::str(orba::encode_history_entry({present, at, std::move(mutation)}))));
  }
  MigrationOutcome run(OwnerHistoryStore& store) {
    // Every call shares the fixture's state and now, so back-off carries over from one call to the
    // next.
    return orba::migrate_legacy_shared_history(store, host, shared, kOwner, state, now);
  }
};

TEST_F(Migration, MovesEntriesThenWritesTheMarkerOnce) {
  OwnerHistoryStore store = open();
  legacy_entry("kept", 200, true, "m1");
  legacy_entry("removed", 300, false, "m2");
  FileWrites writes(tmp.path());
  EXPECT_EQ(run(store), MigrationOutcome::Completed);
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"kept", 200}}));
  auto entries = orba::map_under(store.document, *orba::map_under(store.document, ROOT, "owner_history"), "entries");
  // An entry that was not present still migrates, keeping its time; its mutation id gains the
  // "legacy:" prefix.
  EXPECT_EQ(orba::resolve_entry_conflicts(store.document, *entries, "removed"),
            (orba::HistoryEntryRecord{false, 300, "legacy:m2"}));
  EXPECT_TRUE(orba::read_migration_marker(store.document));
  EXPECT_EQ(app_log.count(warn, kMigrated), 1u);
  // A freshly opened store sees the marker, so the marker was saved.
  EXPECT_TRUE(orba::read_migration_marker(open().document));

  // The second run finds the marker, returns AlreadyDone and does not warn again.
  EXPECT_EQ(run(store), MigrationOutcome::AlreadyDone);
  EXPECT_EQ(app_log.count(warn, kMigrated), 1u);
  // The legacy section stays in the shared document.
  EXPECT_TRUE(orba::legacy_history_actions(shared, kOwner));
}

TEST_F(Migration, WithoutALegacySectionNothingHappens) {
  OwnerHistoryStore store = open();
  // With no legacy section nothing is written: no marker, no file and no log lines, however often
  // it runs.
  EXPECT_EQ(run(store), MigrationOutcome::NoLegacyHistory);
  EXPECT_EQ(run(store), MigrationOutcome::NoLegacyHistory);
  EXPECT_FALSE(orba::read_migration_marker(store.document));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(app_log.lines().empty());
  EXPECT_TRUE(history_log.lines().empty());
}

TEST_F(Migration, StoreInRecoveryIsNotEvenTried) {
  orba_test::write_file(file(), "not a document");
  OwnerHistoryStore store = open();
  legacy_entry("kept", 200, true, "m1");
  // Lines already logged by opening the damaged file; the runs below must add none.
  const std::size_t opened = history_log.lines().size();
  // Each run is deferred, and the entries are never moved into the store.
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(run(store), MigrationOutcome::Deferred);
  EXPECT_EQ(history_log.lines().size(), opened);
  EXPECT_TRUE(app_log.lines().empty());
  EXPECT_EQ(orba::owner_visible_history(store), std::nullopt);
}

TEST_F(Migration, AWriteTheDiskRefusedCompletesInMemory) {
  OwnerHistoryStore store = unsaveable();
  legacy_entry("kept", 200, true, "m1");
  // The migration completes even though the save failed; entries and marker stay in memory,
  // flagged unsaved.
  EXPECT_EQ(run(store), MigrationOutcome::Completed);
  EXPECT_TRUE(store.unsaved);
  EXPECT_EQ(orba::owner_visible_history(store), (VisibleHistory{{"kept", 200}}));
  EXPECT_TRUE(orba::read_migration_marker(store.document));
  fs::remove(file().parent_path());
  // Once the folder can be created, one save writes both the entries and the marker.
  EXPECT_TRUE(orba::save_owner_history(store));
  EXPECT_EQ(on_disk(), (VisibleHistory{{"kept", 200}}));
  EXPECT_TRUE(orba::read_migration_marker(open().document));
}

TEST_F(Migration, FailureBacksOffFromOneSecondToFiveMinutes) {
  // Saved nowhere (a path without a folder), every change is taken back.
  OwnerHistoryStore store = orba::new_history_doc();
  store.path = fs::path("history.automerge");
  legacy_entry("kept", 200, true, "m1");
  using std::chrono::seconds;
  // Delays double from one second and stop growing at 300 s: 256 s is followed by 300 s, not 512
  // s.
  const seconds expected_delays[] = {seconds(1),   seconds(2),   seconds(4),  seconds(8),
                                     seconds(16),  seconds(32),  seconds(64), seconds(128),
                                     seconds(256), seconds(300), seconds(300)};
  for (seconds delay : expected_delays) {
    // Each due attempt fails, because the change cannot be saved and is taken back, and logs one
    // persist warning.
    EXPECT_EQ(run(store), MigrationOutcome::Failed);
    // One millisecond before the retry is due the call is deferred and logs nothing; adding that
    // millisecond makes the next run try again.
    now += delay - std::chrono::milliseconds(1);
    EXPECT_EQ(run(store), MigrationOutcome::Deferred) << delay.count();
    now += std::chrono::milliseconds(1);
  }
  // Eleven failures give eleven warnings; deferred calls add none.
  EXPECT_EQ(history_log.count(warn, "could not persist owner-local Orba history"), std::size(expected_delays));
  EXPECT_TRUE(app_log.lines().empty()) << "the WARN comes only once the entries are in";
  EXPECT_FALSE(orba::read_migration_marker(store.document));

  // Once saving works again, the next due attempt completes and the back-off is forgotten.
  store.path = file();
  // now sits exactly at the last retry time, so this attempt runs; success clears retry_at.
  EXPECT_EQ(run(store), MigrationOutcome::Completed);
  EXPECT_EQ(state.retry_at, std::nullopt);
  EXPECT_EQ(on_disk(), (VisibleHistory{{"kept", 200}}));
}

// ---- JSON ----------------------------------------------------------------------------------

TEST(OwnerHistoryActionJson, ReadingAndWriting) {
  // Each case is a JSON input with either the action it must decode to or a part of the error
  // message it must fail with.
  struct Case {
    std::string json;
    std::optional<OwnerHistoryAction> action;
    std::string error;  // part of the message when it fails
  } cases[] = {
      {R"({"SetEntry":{"present":false,"mutation_id":"m","video_id":"v","watched_at_ms":5,"x":[1]}})",
       set_entry("v", 5, false, "m"), ""},
      {R"({"SetEntry":["v",5,true,"m"]})", set_entry("v", 5, true, "m"), ""},
      {R"({"Clear":{"cleared_at_ms":7,"clear_id":"c"}})", OwnerHistoryAction{OwnerHistoryAction::Clear{7, "c"}}, ""},
      {R"("LegacyMigrationComplete")", OwnerHistoryAction{OwnerHistoryAction::LegacyMigrationComplete{}}, ""},
      {R"({"LegacyMigrationComplete":null})", OwnerHistoryAction{OwnerHistoryAction::LegacyMigrationComplete{}}, ""},
      {R"("SetEntry")", std::nullopt, "invalid type"},
      {R"({"SetEntry":{"video_id":"v","watched_at_ms":5,"present":true}})", std::nullopt,
       "missing field `mutation_id`"},
      {R"({"Clear":{"cleared_at_ms":7,"cleared_at_ms":8,"clear_id":"c"}})", std::nullopt,
       "duplicate field `cleared_at_ms`"},
      {R"({"Clear":[7]})", std::nullopt,
       "invalid length 1, expected struct variant OwnerHistoryAction::Clear with 2 elements"},
      {R"({"Clear":{"cleared_at_ms":-7,"clear_id":"c"}})", std::nullopt, ""},
      {R"("Wipe")", std::nullopt,
       "unknown variant `Wipe`, expected one of `SetEntry`, `Clear`, `LegacyMigrationComplete`"},
      {R"({"Clear":{"cleared_at_ms":7,"clear_id":"c"},"SetEntry":{}})", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto got = orba::decode_owner_history_action(c.json);
    if (c.action) {
      ASSERT_TRUE(got) << c.json << ": " << got.error();
      EXPECT_EQ(*got, *c.action) << c.json;
      // Re-encoding a decoded action and decoding it again gives the same action.
      EXPECT_EQ(orba::decode_owner_history_action(orba::encode_owner_history_action(*got)), got);
    } else {
      ASSERT_FALSE(got) << c.json;
      EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
    }
  }
}

}  // namespace
