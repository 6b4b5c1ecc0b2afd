// Opening and saving the shared library document: a fresh start, a saved file loaded back,
// damaged files moved aside (never deleted), unusable places kept in memory (never written).

#include "vesk/persist/persist.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "lib/automerge/chunk.h"
#include "tests/support/odd_paths.h"
#include "tests/support/paths.h"
#include "tests/support/pipe_at_open/pipe_at_open.h"
#include "tests/support/stale_temporaries.h"
#include "vesk/core/clock.h"

namespace {

namespace fs = std::filesystem;
using namespace vesk::persist;
using automerge::ROOT;
using automerge::ScalarValue;

// Maps to the application folder orba under vesk, as the folder-name test shows.
constexpr char kAppId[] = "dev.vesk.orba";

// The file is truncated before writing, and chmod runs afterwards so the mode is exactly the one
// given, whatever the process umask.
void write_file(const fs::path& p, const std::string& bytes, mode_t mode = 0600) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(p.c_str(), mode);
}

// lstat reports a symbolic link's own mode rather than its target's; only the permission bits are
// kept.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Bytes of a valid saved document holding key set to true, used to plant a loadable file.
std::string saved_document(const std::string& key) {
  automerge::AutoCommit doc;
  EXPECT_TRUE(doc.put(ROOT, key, ScalarValue::boolean(true)));
  const auto bytes = doc.save();
  return std::string(bytes.begin(), bytes.end());
}

// True only when the lookup succeeds, finds a value, and that value reads as boolean true.
bool has(const Store& s, const std::string& key) {
  auto v = s.document().get(ROOT, key);
  return v && *v && (*v)->as_bool() == true;
}

// tmp is the data home, and file() is where Store is expected to put the document for kAppId.
struct Fixture : ::testing::Test {
  orba_test::TempDir tmp;
  fs::path file() const { return tmp.path() / "vesk" / "orba" / "library.automerge"; }
  // Passes no clock and no write function of its own.
  Store open_here() { return open_with(Options{kAppId, tmp.path(), nullptr, {}}); }
};

TEST_F(Fixture, FirstStartCreatesThePrivateFileOnTheFirstChange) {
  Store s = open_here();
  EXPECT_EQ(s.outcome(), OpenOutcome::New);
  EXPECT_TRUE(s.persisted());
  EXPECT_EQ(s.path(), file());
  EXPECT_FALSE(fs::exists(file()));
  // write_if_changed returns an expected. Comparing it with false means it succeeded and had
  // nothing to write; EXPECT_FALSE on it, used further down, means the write failed.
  EXPECT_EQ(s.write_if_changed(), false);  // nothing to save yet

  ASSERT_TRUE(s.document().put(ROOT, "liked", ScalarValue::boolean(true)));
  EXPECT_EQ(s.write_if_changed(), true);  // also commits the open transaction
  // The file must be owner-only at 0600 and its folder at 0700, whatever the process umask.
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(file().parent_path()), 0700u);
  EXPECT_EQ(s.write_if_changed(), false);  // unchanged since

  Store again = open_here();
  EXPECT_EQ(again.outcome(), OpenOutcome::Loaded);
  EXPECT_TRUE(has(again, "liked"));
  // Loading must not mark the store changed, or every start would rewrite the file.
  EXPECT_EQ(again.write_if_changed(), false);  // loading is not a change
}

TEST_F(Fixture, ALoadedFileIsMadePrivate) {
  // Planted at 0644 on purpose; opening must tighten it to 0600.
  write_file(file(), saved_document("k"), 0644);
  Store s = open_here();
  EXPECT_EQ(s.outcome(), OpenOutcome::Loaded);
  EXPECT_TRUE(has(s, "k"));
  EXPECT_EQ(mode_of(file()), 0600u);
}

TEST_F(Fixture, UnloadableFilesAreMovedAsideAndAFreshDocumentStarts) {
  const std::map<std::string, std::string> files = {
      {"garbage", "this is not an automerge document"},
      {"oversize", std::string(kMaxFileBytes + 1, 'x')},
  };
  for (const auto& [name, bytes] : files) {
    // Each case starts from an empty data home.
    fs::remove_all(tmp.path() / "vesk");
    write_file(file(), bytes);
    Store s = open_here();
    EXPECT_EQ(s.outcome(), OpenOutcome::MovedAside) << name;
    EXPECT_EQ(s.moved_to(), file().parent_path() / "library.automerge.unreadable") << name;
    // Moving aside keeps every byte, and the original path is then free for the fresh document.
    EXPECT_EQ(orba_test::read_file(s.moved_to()), bytes) << name;
    EXPECT_FALSE(fs::exists(file())) << name;
    ASSERT_TRUE(s.document().put(ROOT, "fresh", ScalarValue::boolean(true)));
    EXPECT_EQ(s.write_if_changed(), true) << name;
    // The new save lands at the original path and loads back.
    EXPECT_TRUE(has(open_here(), "fresh")) << name;
  }
}

TEST_F(Fixture, AnEarlierAsideFileIsNeverReplaced) {
  write_file(file().parent_path() / "library.automerge.unreadable", "first");
  write_file(file(), "second");
  Store s = open_here();
  EXPECT_EQ(s.outcome(), OpenOutcome::MovedAside);
  // An existing .unreadable is kept, and the new copy takes the next name, with -2 added.
  EXPECT_EQ(s.moved_to(), file().parent_path() / "library.automerge.unreadable-2");
  EXPECT_EQ(orba_test::read_file(file().parent_path() / "library.automerge.unreadable"), "first");
  EXPECT_EQ(orba_test::read_file(s.moved_to()), "second");
}

// Places that cannot be used safely: the document lives in memory and nothing is written.
TEST_F(Fixture, UnusablePlacesKeepTheDocumentInMemoryAndTheFileUntouched) {
  const fs::path elsewhere = tmp.path() / "elsewhere.automerge";
  // A valid document outside the folder: a link to it must not be loaded, or "theirs" would
  // appear.
  write_file(elsewhere, saved_document("theirs"));
  const struct {
    const char* name;
    std::function<void()> prepare;
    fs::path untouched;
  } cases[] = {
      {"symbolic link to a valid document",
       [&] {
         fs::create_directories(file().parent_path());
         fs::create_symlink(elsewhere, file());
       },
       elsewhere},
      {"a folder in the file's place", [&] { fs::create_directories(file()); }, file()},
      {"a file where a folder is expected", [&] { write_file(tmp.path() / "vesk", "blocker"); },
       tmp.path() / "vesk"},
  };
  for (const auto& c : cases) {
    fs::remove_all(tmp.path() / "vesk");
    c.prepare();
    // Only a regular file has content to compare; in the folder case the untouched path is a
    // directory.
    const auto before = fs::is_regular_file(c.untouched) ? orba_test::read_file(c.untouched) : "";
    Store s = open_here();
    EXPECT_EQ(s.outcome(), OpenOutcome::MemoryOnly) << c.name;
    EXPECT_FALSE(s.persisted()) << c.name;
    EXPECT_FALSE(has(s, "theirs")) << c.name;
    ASSERT_TRUE(s.document().put(ROOT, "mine", ScalarValue::boolean(true)));
    // In memory the write succeeds with nothing written, yet the change is still visible in the
    // document.
    EXPECT_EQ(s.write_if_changed(), false) << c.name;
    EXPECT_TRUE(has(s, "mine")) << c.name;  // the run goes on in memory
    if (fs::is_regular_file(c.untouched)) {
      EXPECT_EQ(orba_test::read_file(c.untouched), before) << c.name;
    }
    if (fs::is_symlink(file())) {
      // The link itself is left as it was, still pointing at the same place.
      EXPECT_EQ(fs::read_symlink(file()), elsewhere);
    }
  }
}

TEST_F(Fixture, AFileOfAnotherUserIsNotUsed) {
  // Root is needed to hand the file to another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  const std::string bytes = saved_document("theirs");
  write_file(file(), bytes);
  // Gives the file to another user and group id, so it is no longer the caller's own.
  ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
  Store s = open_here();
  EXPECT_EQ(s.outcome(), OpenOutcome::MemoryOnly);
  EXPECT_FALSE(has(s, "theirs"));
  // The other user's file is neither loaded nor rewritten.
  EXPECT_EQ(orba_test::read_file(file()), bytes);
}

TEST_F(Fixture, EachKindOfThingAtTheFilesPathIsUsedOrLeftUntouchedAndSaidSo) {
  using orba_test::PathKind;
  for (const auto& c : orba_test::kPathKinds) {
    fs::remove_all(tmp.path() / "vesk");
    // A kind this system cannot create is skipped.
    if (!orba_test::make_path_kind(file(), c.kind, saved_document("theirs"))) continue;
    const auto before = orba_test::snapshot_path(file());
    // An optional lets the Store built inside the inner scope outlive that scope.
    std::optional<Store> opened;
    {
      // The open runs while this guard is in scope; the checks below run after it ends.
      orba_test::WithoutPermissionOverride unprivileged;
      opened.emplace(open_here());
    }
    Store& s = *opened;
    if (c.kind == PathKind::Regular) {
      EXPECT_EQ(s.outcome(), OpenOutcome::Loaded) << c.name;
      EXPECT_TRUE(has(s, "theirs")) << c.name;
      // Only a regular file of ours loads and reports Saved.
      EXPECT_EQ(s.save_state(), vesk_ui::DocumentSaveState::Saved) << c.name;
      continue;
    }
    EXPECT_EQ(s.outcome(), OpenOutcome::MemoryOnly) << c.name;
    // The person is told that changes are not being kept.
    EXPECT_EQ(s.save_state(), vesk_ui::DocumentSaveState::NotSaved) << c.name;
    ASSERT_TRUE(s.document().put(ROOT, "mine", ScalarValue::boolean(true)));
    EXPECT_EQ(s.write_if_changed(), false) << c.name;
    // Even the closing flush must leave the thing at the path exactly as it was snapshotted.
    s.flush();
    EXPECT_EQ(orba_test::snapshot_path(file()), before) << c.name;
  }
}

// Another program may put a pipe in the file's place between the look at the file and its
// open: the open must not wait for a writer, and the pipe is refused like any other odd thing.
TEST_F(Fixture, APipePutInTheFilesPlaceAsItIsOpenedDoesNotHoldTheStart) {
  const std::string bytes = saved_document("kept");
  write_file(file(), bytes);
  // Swaps a pipe into the file's place at the moment it is opened, keeping the original bytes at
  // aside().
  orba_test::PipeAtOpen pipe(file());
  Store s = open_here();
  ASSERT_TRUE(pipe.swapped());
  // waited() would be true had the open blocked waiting for a pipe writer.
  EXPECT_FALSE(pipe.waited()) << "the open waits for a writer that never comes";
  EXPECT_EQ(s.outcome(), OpenOutcome::MemoryOnly);
  ASSERT_TRUE(s.document().put(ROOT, "mine", ScalarValue::boolean(true)));
  s.flush();
  // The pipe is left in place and the saved bytes are never written through it.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file())));
  EXPECT_EQ(orba_test::read_file(pipe.aside()), bytes);
}

TEST_F(Fixture, AFailedSaveStaysPendingAndIsRetriedUntilItSucceeds) {
  const struct {
    const char* name;
    int error;
  } cases[] = {{"disk full", ENOSPC}, {"read-only file system", EROFS}};
  for (const auto& c : cases) {
    const fs::path home = tmp.path() / c.name;
    const fs::path path = home / "vesk" / "orba" / "library.automerge";
    // A manual clock, so the back-off is stepped through exactly instead of slept.
    vesk::ManualClock clock;
    // Each write while this is above zero fails with the case's errno and lowers it by one.
    int refusals = 0;  // writes still to fail
    int attempts = 0;
    Options options{kAppId, home, &clock, [&](const fs::path& p, std::string_view bytes, mode_t mode)
                                              -> std::expected<void, vesk::IoError> {
                      ++attempts;
                      if (refusals > 0) {
                        --refusals;
                        return std::unexpected(vesk::IoError{c.error, "write " + p.string()});
                      }
                      // Once the refusals are used up, the real write runs, so later checks read a
                      // genuine file.
                      return vesk::write_creating_parent_with_mode(p, bytes, mode);
                    }};
    Store s = open_with(options);
    ASSERT_TRUE(s.document().put(ROOT, "a", ScalarValue::boolean(true)));
    ASSERT_EQ(s.write_if_changed(), true) << c.name;
    const std::string first = orba_test::read_file(path);

    // The like made while the disk refuses: not saved, still pending, and said so.
    refusals = 2;
    ASSERT_TRUE(s.document().put(ROOT, "liked", ScalarValue::boolean(true)));
    EXPECT_FALSE(s.write_if_changed()) << c.name;
    EXPECT_EQ(s.save_state(), vesk_ui::DocumentSaveState::Retrying) << c.name;
    // The first failure schedules a retry one retry_delay(1) after the failure.
    EXPECT_EQ(s.save_retry_at(), clock.now() + retry_delay(1)) << c.name << ": the window loop wakes then";
    EXPECT_EQ(orba_test::read_file(path), first) << c.name;

    // Without a change, each retry waits for its back-off.
    const int after_first = attempts;
    // No new change and the back-off not yet over: no write is attempted, and the result is
    // success with nothing written.
    EXPECT_EQ(s.write_if_changed(), false) << c.name;
    EXPECT_EQ(attempts, after_first) << c.name;
    // At the retry time the write is tried again and fails; the next retry is retry_delay(2), 2 s,
    // after this moment.
    clock.advance(retry_delay(1));
    EXPECT_FALSE(s.write_if_changed()) << c.name;  // the second refusal
    EXPECT_EQ(attempts, after_first + 1) << c.name;
    // One nanosecond short of the 2 s wait does nothing; the next nanosecond reaches it exactly
    // and the write succeeds.
    clock.advance(retry_delay(2) - std::chrono::nanoseconds(1));
    EXPECT_EQ(s.write_if_changed(), false) << c.name;
    EXPECT_EQ(attempts, after_first + 1) << c.name;
    clock.advance(std::chrono::nanoseconds(1));
    EXPECT_EQ(s.write_if_changed(), true) << c.name;  // the disk has room again
    EXPECT_EQ(s.save_state(), vesk_ui::DocumentSaveState::Saved) << c.name;
    EXPECT_EQ(s.save_retry_at(), std::nullopt) << c.name;
    // Reopening with the same options proves the like reached the file.
    EXPECT_TRUE(has(open_with(options), "liked")) << c.name;

    // A new change retries at once, whatever the back-off.
    refusals = 1;
    ASSERT_TRUE(s.document().put(ROOT, "b", ScalarValue::boolean(true)));
    EXPECT_FALSE(s.write_if_changed()) << c.name;
    ASSERT_TRUE(s.document().put(ROOT, "c", ScalarValue::boolean(true)));
    EXPECT_EQ(s.write_if_changed(), true) << c.name;

    // And the closing flush does too: nothing is lost at a clean exit.
    refusals = 1;
    ASSERT_TRUE(s.document().put(ROOT, "d", ScalarValue::boolean(true)));
    EXPECT_FALSE(s.write_if_changed()) << c.name;
    // flush ignores the pending back-off and writes d.
    s.flush();
    EXPECT_EQ(s.save_state(), vesk_ui::DocumentSaveState::Saved) << c.name;
    Store again = open_with(options);
    EXPECT_TRUE(has(again, "a") && has(again, "liked") && has(again, "b") && has(again, "c") && has(again, "d"))
        << c.name;
  }
}

// The values shown fit doubling from one second with a one-minute ceiling: 2^(7-1) is 64 s, which
// is cut to 60 s, and 1000 stays at 60 s.
TEST(PersistRetry, TheBackOffDoublesFromASecondToAMinute) {
  EXPECT_EQ(retry_delay(1), std::chrono::seconds(1));
  EXPECT_EQ(retry_delay(2), std::chrono::seconds(2));
  EXPECT_EQ(retry_delay(3), std::chrono::seconds(4));
  EXPECT_EQ(retry_delay(7), std::chrono::minutes(1));
  EXPECT_EQ(retry_delay(1000), std::chrono::minutes(1));
}

TEST_F(Fixture, StaleTemporariesOfOursAreSweptAtOpenAndNothingElse) {
  const fs::path folder = file().parent_path();
  fs::create_directories(folder);
  const auto age = orba_test::age_path;
  // A temporary of ours: a leading dot, the file name, .tmp-, then exactly 16 lower-case hex
  // digits.
  const std::string ours = ".library.automerge.tmp-0123456789abcdef";
  const struct {
    std::string name;
    std::chrono::minutes age;
    bool swept;
  } cases[] = {
      {ours, std::chrono::minutes(60), true},
      {".library.automerge.tmp-fedcba9876543210", std::chrono::minutes(60), true},
      {".library.automerge.tmp-00000000000000aa", std::chrono::minutes(1), false},  // a save under way
      {".library.automerge.tmp-0123456789ABCDEF", std::chrono::minutes(60), false},
      {".library.automerge.tmp-0123456789abcde", std::chrono::minutes(60), false},
      {".library.automerge.tmp-0123456789abcdef0", std::chrono::minutes(60), false},
      {".other.automerge.tmp-0123456789abcdef", std::chrono::minutes(60), false},
      {"library.automerge.tmp-0123456789abcdef", std::chrono::minutes(60), false},
  };
  for (const auto& c : cases) {
    write_file(folder / c.name, "partial");
    age(folder / c.name, c.age);
  }
  // Of the right name but not a regular file of ours: left alone.
  const fs::path link = folder / ".library.automerge.tmp-aaaaaaaaaaaaaaaa";
  fs::create_symlink(folder / ours, link);
  age(link, std::chrono::minutes(60));
  const fs::path sub = folder / ".library.automerge.tmp-bbbbbbbbbbbbbbbb";
  fs::create_directory(sub);
  age(sub, std::chrono::minutes(60));

  Store s = open_here();
  EXPECT_EQ(s.outcome(), OpenOutcome::New);
  // Swept means gone: each path must exist exactly when it was not to be swept.
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(folder / c.name), c.swept) << c.name;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_directory(sub));
}

TEST_F(Fixture, ASaveOverTheSizeLimitIsRefusedAndTheFileKept) {
  Store s = open_here();
  ASSERT_TRUE(s.document().put(ROOT, "a", ScalarValue::boolean(true)));
  ASSERT_EQ(s.write_if_changed(), true);
  const std::string first = orba_test::read_file(file());

  // Bytes that do not compress, a little over the limit.
  std::mt19937_64 random(7);
  // Seeded random bytes, 1024 over the limit, so compression cannot bring the saved document under
  // kMaxFileBytes.
  std::string noise(kMaxFileBytes + 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  ASSERT_TRUE(s.document().put(ROOT, "big", ScalarValue::bytes(noise)));
  const auto refused = s.write_if_changed();
  ASSERT_FALSE(refused);
  // The refusal names the size limit, and the earlier file stays byte for byte.
  EXPECT_NE(refused.error().message.find("size limit"), std::string::npos);
  EXPECT_EQ(orba_test::read_file(file()), first);
  Store again = open_here();
  EXPECT_EQ(again.outcome(), OpenOutcome::Loaded);
  EXPECT_TRUE(has(again, "a"));
}

TEST_F(Fixture, ADocumentFilledToItsLimitIsSavedAndLoadedNeverMovedAside) {
  Store s = open_here();
  automerge::AutoCommit& doc = s.document();
  // Every operation the document can hold; one more is refused.
  for (std::size_t i = 0; i < automerge::detail::kMaxRows; ++i) {
    ASSERT_TRUE(doc.put(ROOT, "count", ScalarValue::uint64(i)));
    if (i % 4096 == 0) doc.commit();
  }
  doc.commit();
  // One operation past the row limit must be refused.
  EXPECT_FALSE(doc.put(ROOT, "over", ScalarValue::boolean(true)));
  ASSERT_EQ(s.write_if_changed(), true);
  // A full document must still fit the file limit, so reopening it never moves it aside.
  ASSERT_LE(fs::file_size(file()), kMaxFileBytes);

  Store again = open_here();
  EXPECT_EQ(again.outcome(), OpenOutcome::Loaded);
  EXPECT_FALSE(fs::exists(again.moved_to()));
  const auto count = again.document().get(ROOT, "count");
  ASSERT_TRUE(count && *count);
  ASSERT_TRUE((*count)->scalar());
  // The last put stored kMaxRows - 1, and that is the value read back.
  EXPECT_EQ((*count)->scalar()->as_uint(), std::optional<std::uint64_t>(automerge::detail::kMaxRows - 1));
}

TEST(PersistFolders, TheLauncherOpensThroughItsOpenerUnderTheProcessDataHome) {
  orba_test::TempDir tmp;
  ::setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
  // The persist open must fit the UI's DocumentOpener type and be callable with only the app id.
  const vesk_ui::DocumentOpener opener = vesk::persist::open;
  auto opened = opener(kAppId);
  ASSERT_TRUE(opened && *opened);
  vesk_ui::SharedDocument& shared = **opened;
  ASSERT_TRUE(shared.doc()->put(ROOT, "k", ScalarValue::boolean(true)));
  shared.save_if_changed();
  // Saving through the shared document writes to the XDG location under vesk/orba.
  EXPECT_TRUE(fs::is_regular_file(tmp.path() / "vesk" / "orba" / "library.automerge"));
}

TEST(PersistFolders, DataHomeFollowsTheXdgRules) {
  const struct {
    std::map<std::string, std::string> env;
    fs::path expected;
  } cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{{"HOME", "relative"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const EnvReader env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(data_home(env), c.expected);
  }
}

TEST(PersistFolders, NoDataFolderMeansMemoryOnly) {
  // An empty data home gives MemoryOnly, and saves then succeed without writing anything.
  Store s = open_with(Options{kAppId, {}, nullptr, {}});
  EXPECT_EQ(s.outcome(), OpenOutcome::MemoryOnly);
  ASSERT_TRUE(s.document().put(ROOT, "k", ScalarValue::null()));
  EXPECT_EQ(s.write_if_changed(), false);
}

TEST(PersistFolders, TheApplicationFolderIsAFolderNameNeverAPath) {
  orba_test::TempDir tmp;
  for (const auto& [id, folder] : std::map<std::string, std::string>{
           {"dev.vesk.orba", "orba"}, {"dev.vesk...", "app"}, {"plain", "plain"}}) {
    EXPECT_EQ(open_with(Options{id, tmp.path(), nullptr, {}}).path(),
              tmp.path() / "vesk" / folder / "library.automerge");
  }
  // A folder of the application's own inside its folder; a subfolder that is not one folder
  // name leaves the document in memory.
  Options own{"dev.vesk.orba", tmp.path(), nullptr, {}, "sample"};
  EXPECT_EQ(open_with(own).path(), tmp.path() / "vesk" / "orba" / "sample" / "library.automerge");
  // A parent step, a nested path or an absolute path each give MemoryOnly with an empty path.
  for (const char* bad : {"..", "a/b", "/abs"}) {
    own.subfolder = bad;
    Store s = open_with(own);
    EXPECT_EQ(s.outcome(), OpenOutcome::MemoryOnly) << bad;
    EXPECT_TRUE(s.path().empty()) << bad;
  }
}

}  // namespace
