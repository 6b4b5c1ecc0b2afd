// The history owner's identity: the platform identity first, then the owner file, a fresh
// saved id, and the user-and-host hash, with injected identity, environment and folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "src/history/store.h"
#include "tests/src/history/doc_helpers.h"
#include "tests/support/odd_paths.h"
#include "tests/support/paths.h"
#include "tests/support/pipe_at_open/pipe_at_open.h"
#include "tests/support/stale_temporaries.h"

namespace {

namespace fs = std::filesystem;
using orba_test::mode_of;
using orba_test::write_file;
using orba::history_owner_id;
using orba::OwnerIdSources;

using Env = std::map<std::string, std::string>;

vesk::IdentityLoader no_identity() {
  return [] { return std::expected<vesk::UnixIdentity, vesk::IdentityError>(
                  std::unexpected(vesk::IdentityError{"none"})); };
}

OwnerIdSources sources(Env env, vesk::IdentityLoader identity = no_identity()) {
  return OwnerIdSources{std::move(identity), [env = std::move(env)](std::string_view name)
                                                 -> std::optional<std::string> {
                          auto it = env.find(std::string(name));
                          if (it == env.end()) return std::nullopt;
                          return it->second;
                        }};
}

std::string read(const fs::path& p) { return orba_test::read_file(p); }

// "user:" and 32 lower-case hexadecimal digits.
bool is_fresh_id(const std::string& id) {
  return id.size() == 37 && id.starts_with("user:") &&
         id.find_first_not_of("0123456789abcdef", 5) == std::string::npos;
}

struct OwnerId : ::testing::Test {
  orba_test::TempDir tmp;
  fs::path data() const { return tmp.path() / "data"; }
  fs::path owner_file() const { return data() / "vesk" / "orba" / "history-owner"; }
  Env env(Env extra = {}) const {
    extra.emplace("XDG_DATA_HOME", data().string());
    extra.emplace("USER", "a");
    extra.emplace("HOSTNAME", "b");
    return extra;
  }
  // The data folder's "vesk" is a file, so nothing below it can be written.
  Env unwritable(Env vars) const {
    write_file(data() / "vesk", "not a folder");
    vars.emplace("XDG_DATA_HOME", data().string());
    return vars;
  }
};

TEST_F(OwnerId, PlatformIdentityWinsAndTheOwnerFileIsNeitherReadNorWritten) {
  vesk::UnixIdentity identity;
  for (std::size_t i = 0; i < identity.key.size(); ++i) identity.key[i] = static_cast<std::uint8_t>(i * 8);
  auto loader = [identity] { return std::expected<vesk::UnixIdentity, vesk::IdentityError>(identity); };
  EXPECT_EQ(history_owner_id(sources(env(), loader)),
            "user:0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");
  EXPECT_FALSE(fs::exists(owner_file()));

  write_file(owner_file(), "user:stored");
  EXPECT_TRUE(history_owner_id(sources(env(), loader)).starts_with("user:0008"));
  EXPECT_EQ(read(owner_file()), "user:stored");
}

TEST_F(OwnerId, FreshIdIsSavedPrivatelyAndReusedOnTheNextStart) {
  const std::string first = history_owner_id(sources(env()));
  EXPECT_TRUE(is_fresh_id(first)) << first;
  EXPECT_EQ(read(owner_file()), first);
  EXPECT_EQ(mode_of(owner_file()), 0600u);
  EXPECT_EQ(mode_of(owner_file().parent_path()), 0700u);
  EXPECT_EQ(history_owner_id(sources(env())), first);
}

TEST_F(OwnerId, OwnerFileContentIsTakenWholeOrReplaced) {
  struct Case {
    std::string content;
    bool kept;
  } cases[] = {
      {"user:x", true},                      // prefix and one byte: the shortest accepted
      {"user:abc\n", true},                  // a line end stays part of the id
      {"user:" + std::string(4091, 'z'), true},  // 4,096 bytes
      {"user:", false},                      // the prefix alone
      {"User:abc", false},                   // the prefix is case-sensitive
      {"user:\xff\xfe", false},              // not UTF-8
      {"user:" + std::string(4092, 'z'), false},  // 4,097 bytes: over the read bound
      {"", false},
  };
  for (const Case& c : cases) {
    write_file(owner_file(), c.content);
    const std::string id = history_owner_id(sources(env()));
    if (c.kept) {
      EXPECT_EQ(id, c.content);
    } else {
      EXPECT_TRUE(is_fresh_id(id)) << id;
      EXPECT_EQ(read(owner_file()), id) << "the bad file is overwritten";
    }
  }
}

TEST_F(OwnerId, AnOwnerFileThatCannotBeUsedIsLeftUntouchedAndTheHistoryGoesIntoRecovery) {
  // A new id would open an empty history beside the real one, so nothing at the path is
  // followed or replaced; the history runs in recovery and its page says so.
  using orba_test::PathKind;
  for (const auto& c : orba_test::kPathKinds) {
    fs::remove_all(data());
    if (!orba_test::make_path_kind(owner_file(), c.kind, "user:stored")) continue;
    const auto before = orba_test::snapshot_path(owner_file());
    std::optional<orba::OwnerIdentity> owner;
    std::string again;
    {
      orba_test::WithoutPermissionOverride unprivileged;
      owner = orba::history_owner(sources(env()));
      again = history_owner_id(sources(env()));
    }
    if (c.kind == PathKind::Regular) {
      EXPECT_EQ(owner->id, "user:stored") << c.name;
      EXPECT_FALSE(owner->owner_file_problem) << c.name;
      continue;
    }
    EXPECT_EQ(orba_test::snapshot_path(owner_file()), before) << c.name;
    ASSERT_TRUE(owner->owner_file_problem) << c.name;
    EXPECT_EQ(owner->id, "user:e6ac991904e00a72") << c.name;  // the user-and-host id
    EXPECT_TRUE(orba::owner_file_recovery(*owner->owner_file_problem).recovery_required) << c.name;
    EXPECT_EQ(again, owner->id) << c.name;  // the next start alike
    EXPECT_EQ(orba_test::snapshot_path(owner_file()), before) << c.name;
  }
}

TEST_F(OwnerId, APipePutInTheOwnerFilesPlaceAsItIsOpenedIsLeftAloneWithoutWaiting) {
  write_file(owner_file(), "user:stored");
  orba_test::PipeAtOpen pipe(owner_file());
  const orba::OwnerIdentity owner = orba::history_owner(sources(env()));
  ASSERT_TRUE(pipe.swapped());
  EXPECT_FALSE(pipe.waited()) << "the open waits for a writer that never comes";
  EXPECT_TRUE(owner.owner_file_problem);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(owner_file())));
  EXPECT_EQ(read(pipe.aside()), "user:stored");
}

TEST_F(OwnerId, StaleTemporariesOfTheOwnerFileAreSweptWhereverItIsRead) {
  // A start finds an existing id without settling one (before its window is up) or settles it.
  write_file(owner_file(), "user:stored");
  {
    orba_test::PlantedTemporaries planted(owner_file());
    EXPECT_EQ(orba::existing_history_owner(sources(env())), "user:stored");
    EXPECT_TRUE(planted.swept());
  }
  orba_test::PlantedTemporaries planted(owner_file());
  EXPECT_EQ(history_owner_id(sources(env())), "user:stored");
  EXPECT_TRUE(planted.swept());
}

TEST_F(OwnerId, UserAndHostWhenNothingCanBeSaved) {
  struct Case {
    Env vars;
    std::string id;  // empty: a fresh random id each time
  } cases[] = {
      {{{"USER", "a"}, {"HOSTNAME", "b"}}, "user:e6ac991904e00a72"},
      {{{"USERNAME", "a"}, {"HOSTNAME", "b"}}, "user:e6ac991904e00a72"},
      {{{"USER", "\xff"}, {"USERNAME", "a"}, {"HOSTNAME", "b"}}, "user:e6ac991904e00a72"},
      {{{"USER", "a"}, {"USERNAME", "other"}, {"HOSTNAME", "b"}}, "user:e6ac991904e00a72"},
      {{{"HOSTNAME", "box"}}, ""},  // filled below: the hash of "@box"
      {{}, ""},
      {{{"USER", ""}, {"HOSTNAME", ""}}, ""},
  };
  // 64-bit FNV-1a of "@box", worked out independently of the code under test.
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : std::string("@box")) h = (h ^ c) * 0x100000001b3ull;
  char expected_box[40];
  std::snprintf(expected_box, sizeof expected_box, "user:%016llx", static_cast<unsigned long long>(h));
  cases[4].id = expected_box;

  for (const Case& c : cases) {
    const Env vars = unwritable(c.vars);
    const std::string first = history_owner_id(sources(vars));
    const std::string second = history_owner_id(sources(vars));
    if (c.id.empty()) {
      EXPECT_TRUE(is_fresh_id(first)) << first;
      EXPECT_NE(first, second) << "each start gets another random id";
    } else {
      EXPECT_EQ(first, c.id);
      EXPECT_EQ(second, c.id);
    }
  }
  EXPECT_EQ(read(data() / "vesk"), "not a folder");
  EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator()), 1)
      << "no file left behind";
}

// An owner file that cannot be written (a full disk) while the history can, later.
struct FullDisk {
  bool full = true;
  vesk::persist::Options::Writer writer() {
    return [this](const fs::path& path, std::string_view bytes, mode_t mode) -> std::expected<void, vesk::IoError> {
      if (full) return std::unexpected(vesk::IoError{ENOSPC, "write " + path.string()});
      return vesk::write_creating_parent_with_mode(path, bytes, mode);
    };
  }
};

TEST_F(OwnerId, AHistoryKeptWhileTheOwnerFileCouldNotBeWrittenIsFoundAgainAtTheNextStart) {
  FullDisk disk;
  OwnerIdSources on_disk = sources(env());
  on_disk.write = disk.writer();
  // The first start: no owner file; the user-and-host id, said to be unsaved.
  const orba::OwnerIdentity first = orba::history_owner(on_disk);
  EXPECT_EQ(first.id, "user:e6ac991904e00a72");
  EXPECT_TRUE(first.owner_file_unsaved);
  EXPECT_FALSE(first.owner_file_problem);
  EXPECT_FALSE(fs::exists(owner_file()));
  // Space comes back and a history is saved under that id; the run ends before anything else.
  disk.full = false;
  {
    orba::OwnerHistoryStore store = orba::open_owner_history(first.id, data());
    ASSERT_TRUE(store.document.put(automerge::ROOT, "watched", automerge::ScalarValue::boolean(true)));
    ASSERT_TRUE(orba::persist_owner_history(store));
  }
  // The next start keeps that id, now in the owner file, and so finds the history.
  const orba::OwnerIdentity second = orba::history_owner(on_disk);
  EXPECT_EQ(second.id, first.id);
  EXPECT_FALSE(second.owner_file_unsaved);
  EXPECT_EQ(read(owner_file()), first.id);
  EXPECT_EQ(history_owner_id(sources(env())), first.id);
}

TEST_F(OwnerId, AnUnsavedIdIsWrittenOnceItCanBeAndNeverOverAnother) {
  FullDisk disk;
  OwnerIdSources on_disk = sources(env());
  on_disk.write = disk.writer();
  EXPECT_FALSE(orba::save_owner_id(on_disk, "user:mine"));
  EXPECT_FALSE(fs::exists(owner_file()));
  disk.full = false;
  EXPECT_TRUE(orba::save_owner_id(on_disk, "user:mine"));
  EXPECT_EQ(read(owner_file()), "user:mine");
  EXPECT_EQ(mode_of(owner_file()), 0600u);
  EXPECT_TRUE(orba::save_owner_id(on_disk, "user:mine"));
  EXPECT_FALSE(orba::save_owner_id(on_disk, "user:other")) << "another start's id is kept";
  EXPECT_EQ(read(owner_file()), "user:mine");
}

TEST_F(OwnerId, TemporaryFolderWhenThereIsNoDataFolder) {
  const Env vars{{"TMPDIR", tmp.path().string()}, {"USER", "a"}, {"HOSTNAME", "b"}};
  const std::string id = history_owner_id(sources(vars));
  EXPECT_TRUE(is_fresh_id(id)) << id;
  const fs::path file = tmp.path() / "vesk" / "orba" / "history-owner";
  EXPECT_EQ(read(file), id);
  EXPECT_EQ(mode_of(tmp.path() / "vesk"), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(history_owner_id(sources(vars)), id);
}

TEST_F(OwnerId, ForeignFoldersUnderTheTemporaryFolderAreNotUsed) {
  const Env vars{{"TMPDIR", tmp.path().string()}, {"USER", "a"}, {"HOSTNAME", "b"}};
  const fs::path planted = tmp.path() / "planted";
  write_file(planted / "orba" / "history-owner", "user:planted");

  // "vesk" a symbolic link to someone's folder: neither read nor written.
  fs::create_symlink(planted, tmp.path() / "vesk");
  EXPECT_EQ(history_owner_id(sources(vars)), "user:e6ac991904e00a72");
  EXPECT_EQ(read(planted / "orba" / "history-owner"), "user:planted");
  fs::remove(tmp.path() / "vesk");

  // "orba" owned by another user.
  write_file(tmp.path() / "vesk" / "orba" / "history-owner", "user:planted");
  if (::geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
  ASSERT_EQ(::chown((tmp.path() / "vesk" / "orba").c_str(), 4242, 4242), 0);
  EXPECT_EQ(history_owner_id(sources(vars)), "user:e6ac991904e00a72");
  EXPECT_EQ(read(tmp.path() / "vesk" / "orba" / "history-owner"), "user:planted");
}

}  // namespace
