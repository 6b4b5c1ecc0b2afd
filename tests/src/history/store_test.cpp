// The owner-history file: opening with every check, saving, refusing, restoring.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "lib/blake3/blake3.h"
#include "src/history/store.h"
#include "tests/src/history/doc_helpers.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"
#include "tests/support/pipe_at_open/pipe_at_open.h"
#include "tests/support/stale_temporaries.h"

namespace {

namespace fs = std::filesystem;
using orba_test::mode_of;
using orba_test::write_file;
using automerge::ROOT;
using automerge::ScalarValue;
using orba::OwnerHistoryStore;

// Owner id used by every fixture test; the store file's name is derived from it, so changing it
// moves the file the tests inspect.
constexpr char kOwner[] = "user:abc";
// Exact warning the store logs when it refuses an existing file; tests count it by this text, so
// it must match the logged message.
constexpr char kRecoveryWarning[] =
    "owner history recovery required; refusing to overwrite existing store";

// Builds a real saved document holding one `true` under the key and returns its bytes as a string
// for `write_file`. Tests use it as content that must load.
std::string saved_with(const std::string& key) {
  automerge::AutoCommit doc;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  EXPECT_TRUE(doc.put(ROOT, key, ScalarValue::boolean(true)));
  const auto bytes = doc.save();
  return std::string(bytes.begin(), bytes.end());
}

// True only when the key is present and holds boolean true. An absent key, a failed get or any
// other value gives false.
bool has(OwnerHistoryStore& s, const std::string& key) {
  auto v = s.document.get(ROOT, key);
  return v && *v && (*v)->as_bool() == true;
}

// Fixture: each test gets a fresh temporary data folder and a capture of the history log target,
// so log counts start from zero in every test.
struct Store : ::testing::Test {
  orba_test::TempDir tmp;
  orba_test::LogCapture log{orba::kHistoryLogTarget};
  // The expected path comes from the library's own `owner_history_path`, so tests follow whatever
  // layout it produces.
  fs::path file() const { return orba::owner_history_path(tmp.path(), kOwner); }
  OwnerHistoryStore open() { return orba::open_owner_history(kOwner, tmp.path()); }

  // Recovery with the given reason, the file left exactly as it was.
  void expect_recovery(const std::string& reason) {
    // The file is read only when it is a regular file, checked without following links, so a
    // symlink's target or a folder is never read as the "before" content.
    std::string before;
    if (fs::is_regular_file(fs::symlink_status(file()))) before = orba_test::read_file(file());
    OwnerHistoryStore s = open();
    EXPECT_TRUE(s.recovery_required);
    // A refused store carries no path, so a later persist has nothing to write to.
    EXPECT_FALSE(s.path);
    EXPECT_EQ(log.count(spdlog::level::warn, kRecoveryWarning), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "error=" + reason), 1u) << reason;
    // An empty or non-regular original is not compared; otherwise the bytes on disk must be
    // unchanged after the refusal.
    if (!before.empty()) {
      EXPECT_EQ(orba_test::read_file(file()), before);
    }
  }
};

// Expected layout: data folder / vesk / orba / history / hex BLAKE3 of the owner id, plus
// ".automerge".
TEST_F(Store, PathIsNamedByTheBlake3OfTheOwnerId) {
  EXPECT_EQ(file(), tmp.path() / "vesk" / "orba" / "history" /
                        (blake3::to_hex(blake3::hash(std::string_view(kOwner))) + ".automerge"));
}

TEST_F(Store, FirstChangeCreatesThePrivateFolderAndFile) {
  OwnerHistoryStore s = open();
  EXPECT_EQ(s.path, file());
  EXPECT_FALSE(s.recovery_required);
  // Opening alone writes nothing; the file appears only at the first persist.
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(s.document.put(ROOT, "x", ScalarValue::boolean(true)));
  ASSERT_TRUE(orba::persist_owner_history(s));
  EXPECT_EQ(mode_of(file()), 0600u);
  // Walks up from the history folder to the data folder, not including the data folder itself, so
  // "history", "orba" and "vesk" must each be 0700.
  for (fs::path folder = file().parent_path(); folder != tmp.path(); folder = folder.parent_path())
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  OwnerHistoryStore again = open();
  EXPECT_TRUE(has(again, "x"));
  // A clean create-and-save logs nothing at the history target.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Store, FoldersThatExistKeepTheModeTheirUserGaveThem) {
  // Opened up or made read-only, a folder stays as its user set it; only a missing one is made
  // private. (Root writes into the read-only one all the same; others are refused.)
  const fs::path orba_folder = tmp.path() / "vesk" / "orba";
  // 0755 stands for a folder that was opened up and 0500 for a read-only one. Persist results are
  // ignored because the read-only case may fail, depending on the user.
  for (const mode_t mode : {0755u, 0500u}) {
    SCOPED_TRACE(mode);
    // Each mode starts from a fresh tree, so the previous iteration's modes do not carry over.
    fs::remove_all(tmp.path() / "vesk");
    fs::create_directories(file().parent_path());
    // The parent is set to 0755 too, to check that an existing ancestor also keeps its mode.
    ASSERT_EQ(::chmod(orba_folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file().parent_path().c_str(), mode), 0);
    OwnerHistoryStore s = open();
    (void)orba::persist_owner_history(s);
    (void)orba::persist_owner_history(s);
    // Persisting twice must still leave the user's modes on both folders.
    EXPECT_EQ(mode_of(file().parent_path()), mode);
    EXPECT_EQ(mode_of(orba_folder), 0755u);
  }
}

TEST_F(Store, LooserPermissionsAreTightenedAndTheFileLoads) {
  // A group- and world-readable 0644 file is accepted: the store narrows it to 0600 instead of
  // refusing it.
  write_file(file(), saved_with("kept"), 0644);
  OwnerHistoryStore s = open();
  EXPECT_FALSE(s.recovery_required);
  EXPECT_TRUE(has(s, "kept"));
  EXPECT_EQ(mode_of(file()), 0600u);
}

TEST_F(Store, SymbolicLinkToAValidFileOfTheSameUserIsRefused) {
  const fs::path real = tmp.path() / "real.automerge";
  write_file(real, saved_with("kept"));
  fs::create_directories(file().parent_path());
  // The link's target is a valid document of the same user, yet opening still refuses, so a link
  // is refused whatever it points to.
  fs::create_symlink(real, file());
  expect_recovery("history target is not a regular file");
  // The refusal leaves the link itself in place.
  EXPECT_TRUE(fs::is_symlink(file()));
}

TEST_F(Store, FolderAtTheFilesPlaceIsRefused) {
  // `create_directories` on the file path puts a folder exactly where the file belongs.
  fs::create_directories(file());
  expect_recovery("history target is not a regular file");
}

TEST_F(Store, FileOfAnotherUserIsRefusedWhateverItsMode) {
  // Only root can give a file to another uid, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  write_file(file(), saved_with("kept"), 0600);
  // Running as root, any non-zero owner differs from the current user; the file's 0600 mode does
  // not prevent the refusal.
  ASSERT_EQ(::chown(file().c_str(), 4242, 4242), 0);
  expect_recovery("history file is not owned by the current user");
}

TEST_F(Store, APipePutInTheFilesPlaceAsItIsOpenedIsRefusedWithoutWaiting) {
  const std::string bytes = saved_with("kept");
  write_file(file(), bytes);
  // While the store opens the file, the helper puts a FIFO in its place and keeps the original
  // bytes reachable through `aside()`.
  orba_test::PipeAtOpen pipe(file());
  OwnerHistoryStore s = open();
  EXPECT_TRUE(s.recovery_required);
  EXPECT_EQ(log.count(spdlog::level::warn, "error=history target changed while opening"), 1u);
  ASSERT_TRUE(pipe.swapped());
  // Opening a FIFO for reading normally blocks until a writer opens it, so the store must detect
  // the swap without that wait.
  EXPECT_FALSE(pipe.waited()) << "the open waits for a writer that never comes";
  // The refusal leaves the FIFO where it is.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file())));
  // The original document survives, unchanged, where the helper moved it.
  EXPECT_EQ(orba_test::read_file(pipe.aside()), bytes);
}

TEST_F(Store, StaleTemporariesAreSweptAtOpen) {
  write_file(file(), saved_with("kept"));
  // Temporaries are planted beside the store file; opening must remove them and still load the
  // real file.
  orba_test::PlantedTemporaries planted(file());
  OwnerHistoryStore s = open();
  EXPECT_TRUE(has(s, "kept"));
  EXPECT_TRUE(planted.swept());
}

TEST_F(Store, SizeLimitIsExactlyFourMebibytes) {
  // Exactly at the limit passes every size check and then fails to load as a document.
  write_file(file(), std::string(orba::kMaxHistoryFileBytes, 'g'));
  {
    OwnerHistoryStore s = open();
    EXPECT_TRUE(s.recovery_required);
    // No size warning at exactly the limit, so only a size strictly above it is rejected; this
    // file is refused only because its bytes are not a document.
    EXPECT_EQ(log.count(spdlog::level::warn, "exceeds size limit"), 0u);
    EXPECT_EQ(log.count(spdlog::level::warn, kRecoveryWarning), 1u);
  }
  // One byte over the limit triggers the size error itself.
  write_file(file(), std::string(orba::kMaxHistoryFileBytes + 1, 'g'));
  OwnerHistoryStore s = open();
  EXPECT_TRUE(s.recovery_required);
  EXPECT_EQ(log.count(spdlog::level::warn, "error=history file exceeds size limit"), 1u);
}

TEST_F(Store, UnloadableFileLeadsToRecoveryAndEveryChangeIsRefused) {
  write_file(file(), "not an automerge document");
  expect_recovery("");
  // A store in recovery still accepts edits in memory. Persist refuses them with a fixed message
  // and leaves the unloadable bytes on disk.
  OwnerHistoryStore s = open();
  ASSERT_TRUE(s.document.put(ROOT, "x", ScalarValue::boolean(true)));
  auto r = orba::persist_owner_history(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "owner history persistence is disabled pending recovery");
  EXPECT_EQ(orba_test::read_file(file()), "not an automerge document");
}

TEST_F(Store, UninspectablePathDisablesPersistence) {
  // "history" is a file, so the path below it cannot be inspected.
  write_file(tmp.path() / "vesk" / "orba" / "history", "a file");
  // Because "history" is a plain file, the checks below it fail and the store falls back to
  // recovery with no path.
  OwnerHistoryStore s = open();
  EXPECT_TRUE(s.recovery_required);
  EXPECT_FALSE(s.path);
  EXPECT_EQ(log.count(spdlog::level::warn, "could not inspect owner history store; persistence disabled"), 1u);
}

TEST_F(Store, NoDataFolderIsMemoryOnly) {
  // An empty data folder gives a memory-only store: it has no path and no recovery flag, and
  // persist reports success without writing or logging.
  OwnerHistoryStore s = orba::open_owner_history(kOwner, fs::path());
  EXPECT_FALSE(s.path);
  EXPECT_FALSE(s.recovery_required);
  ASSERT_TRUE(s.document.put(ROOT, "x", ScalarValue::boolean(true)));
  EXPECT_TRUE(orba::persist_owner_history(s));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Store, OversizeSaveIsRefusedAndTheFileKeepsItsContent) {
  OwnerHistoryStore s = open();
  ASSERT_TRUE(s.document.put(ROOT, "small", ScalarValue::boolean(true)));
  ASSERT_TRUE(orba::persist_owner_history(s));
  // The small save succeeds, and its bytes become the baseline the refused save must not disturb.
  const std::string before = orba_test::read_file(file());

  // Random bytes do not compress: 5 MiB of them make a saved form over the limit.
  std::string noise(5u << 20, '\0');
  // libsodium fills the buffer with random bytes; these do not compress, so the saved form stays
  // above the limit.
  randombytes_buf(noise.data(), noise.size());
  ASSERT_TRUE(s.document.put(ROOT, "big", ScalarValue::bytes(noise)));
  auto r = orba::persist_owner_history(s);
  ASSERT_FALSE(r);
  // The oversize save is refused before anything is written, so the file still holds the small
  // save.
  EXPECT_EQ(r.error().message, "history store exceeds its size limit");
  EXPECT_EQ(orba_test::read_file(file()), before);
}

TEST_F(Store, RestorePutsBackTheSavedState) {
  OwnerHistoryStore s = orba::new_history_doc();
  ASSERT_TRUE(s.document.put(ROOT, "before", ScalarValue::boolean(true)));
  // The snapshot is taken after "before" is set and before "after" exists.
  const std::vector<std::uint8_t> saved = s.document.save();
  ASSERT_TRUE(s.document.put(ROOT, "after", ScalarValue::boolean(true)));
  // Restoring replaces the whole document with the snapshot, so the later key disappears.
  orba::restore_owner_history(s, saved);
  EXPECT_TRUE(has(s, "before"));
  EXPECT_FALSE(has(s, "after"));

  // Bytes that cannot load leave the current document as it was, and the failure is logged once at
  // error level.
  const std::uint8_t garbage[] = {1, 2, 3};
  orba::restore_owner_history(s, garbage);
  EXPECT_TRUE(has(s, "before"));
  EXPECT_EQ(log.count(spdlog::level::err, "could not restore owner history after persistence failure restore_error="), 1u);
}

// ---- A store handed over by a loading thread ---------------------------------------------

// The loading thread's side as the program runs it: wait to be let go, then open and hand over.
// `take` never hangs: it lets the load go itself, and a load called off gives nothing.
TEST(OwnerHistoryLoad, TheLoadWaitsToBeLetGoAndTakeNeverHangs) {
  // Each case names what happens before `take` and whether a store is expected to be handed over.
  const struct {
    const char* name;
    std::function<void(orba::OwnerHistoryLoad&)> before_take;
    bool loads;
  } cases[] = {
      {"let go", [](orba::OwnerHistoryLoad& l) { l.begin(); }, true},
      {"let go by take", [](orba::OwnerHistoryLoad&) {}, true},
      {"let go, then called off too late", [](orba::OwnerHistoryLoad& l) { l.begin(); l.cancel(); }, true},
      {"called off", [](orba::OwnerHistoryLoad& l) { l.cancel(); }, false},
      {"called off, then let go too late", [](orba::OwnerHistoryLoad& l) { l.cancel(); l.begin(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh load, because a load hands out its store only once.
    orba::OwnerHistoryLoad load("user:someone");
    std::atomic<int> woken{0};
    // The handle is adopted and its waker set before the loader starts, so the wake from `finish`
    // is counted.
    vesk::WakeHandle handle = load.wake_handle();  // as a window loop adopts it
    handle.set_waker([&] { ++woken; });
    EXPECT_TRUE(load.waiting_to_begin());
    std::thread loader([&] {
      // `wait_to_begin` returns false when the load was called off before being let go; the thread
      // then ends without finishing.
      if (!load.wait_to_begin()) return;
      OwnerHistoryStore store;
      // A made-up path marks the store, so the taken value can be recognised as this one.
      store.path = "/nowhere/history.automerge";
      load.finish(std::move(store));
    });
    // After this step, `take` lets the load go itself if nothing has yet. Once the load is called
    // off first, `take` returns empty instead of waiting.
    c.before_take(load);
    const auto taken = load.take();
    // Joined only after `take`, so a `take` that waited on a thread that never finishes would hang
    // the test.
    loader.join();
    // In every case the load is no longer waiting to begin once `take` has returned.
    EXPECT_FALSE(load.waiting_to_begin());
    EXPECT_EQ(taken.has_value(), c.loads);
    if (taken) {
      EXPECT_EQ(taken->path, fs::path("/nowhere/history.automerge"));
    }
    EXPECT_EQ(load.ready(), c.loads);
    EXPECT_EQ(woken.load(), c.loads ? 1 : 0) << "handing the store over wakes the loop once";
    // A second `take` returns nothing, even after a successful hand-over.
    EXPECT_FALSE(load.take()) << "handed out once";
  }
}

}  // namespace
