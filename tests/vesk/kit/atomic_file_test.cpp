/*
 * Checks the atomic file writes: missing parents are made, the file gets exactly the requested
 * mode, and a replacement leaves no temporary file beside it. A failure, whether a non-empty
 * folder in the file's place or a file in a parent's place, returns an error naming the path or
 * carrying errno, and leaves what was there untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/paths.h"
#include "vesk/core/atomic_file.h"

namespace {

namespace fs = std::filesystem;

// Counts a folder's entries, so a leftover temporary file shows up as one entry too many.
std::size_t entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicFile, CreatesParentsAndWritesWithTheModeFromTheStart) {
  orba_test::TempDir tmp;
  const auto path = tmp / "a/b/state.automerge";
  // Under umask 0077 a mode of 0640 applied through it would become 0600, so finding exactly 0640
  // shows the mode is set regardless of the umask.
  const mode_t old = ::umask(0077);
  ASSERT_TRUE(vesk::write_creating_parent_with_mode(path, "one", 0640));
  ::umask(old);
  EXPECT_EQ(orba_test::read_file(path), "one");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // exact, whatever the umask
  ASSERT_EQ(::stat((tmp / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(vesk::write_creating_parent_with_mode(path, "two, longer", 0600));
  EXPECT_EQ(orba_test::read_file(path), "two, longer");
  EXPECT_EQ(entries(tmp / "a/b"), 1u);  // no temporary left behind
}

TEST(AtomicFile, FailedRenameLeavesTargetAndNoTemporary) {
  orba_test::TempDir tmp;
  // A non-empty folder where the file should go: the rename must fail.
  fs::create_directories(tmp / "target/inside");
  auto r = vesk::write_creating_parent(tmp / "target", "bytes");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("target"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(tmp / "target/inside"));
  // Only "target" may remain in the temporary folder: one entry, no stray temporary file.
  EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(AtomicFile, FileWhereAFolderShouldBeIsAnError) {
  orba_test::TempDir tmp;
  std::ofstream(tmp / "blocker") << "x";
  auto r = vesk::write_creating_parent(tmp / "blocker/sub/file", "bytes");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ENOTDIR);
  EXPECT_EQ(orba_test::read_file(tmp / "blocker"), "x");
}

}  // namespace
