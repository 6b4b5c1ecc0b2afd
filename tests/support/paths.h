#pragma once
// Paths tests need: a private temporary folder, the read-only shared folder (recorded replies,
// reference vectors), and the source and build trees.

#include <filesystem>
#include <optional>
#include <string>

namespace orba_test {

// A fresh folder under the system temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// ../shared beside the repository (ORBA_SHARED_DIR); absent when the folder is missing.
std::optional<std::filesystem::path> shared_dir();
// The repository root (ORBA_SOURCE_DIR) and the build tree (ORBA_BINARY_DIR).
std::filesystem::path source_dir();
std::filesystem::path binary_dir();

std::string read_file(const std::filesystem::path& p);

}  // namespace orba_test

namespace orba_test {

// Written before the reason of a test skipped for something the machine lacks; CTest reports
// a program whose output has it as skipped, not passed (SKIP_REGULAR_EXPRESSION).
inline constexpr const char* kMissingMarker = "ORBA-MISSING: ";
// Whether this runs under CI (CI=true), where nothing a test needs may be missing.
bool under_ci();

}  // namespace orba_test

// For a test that needs what this machine may lack (../shared, the Node packages, Xvfb, a
// private bus): outside CI the test is skipped and reported as skipped; under CI it fails,
// naming what is missing. Returns from the current function.
#define ORBA_MISSING(what)                                                                      \
  do {                                                                                          \
    if (::orba_test::under_ci()) GTEST_FAIL() << "missing under CI=true: " << (what);          \
    GTEST_SKIP() << ::orba_test::kMissingMarker << (what);                                      \
  } while (false)

// Skips (or, under CI, fails) the current test when ../shared is absent.
#define ORBA_REQUIRE_SHARED(var)                                                \
  auto var##_opt = ::orba_test::shared_dir();                                   \
  if (!var##_opt) ORBA_MISSING("../shared is absent (set ORBA_SHARED_DIR)");    \
  const std::filesystem::path var = *var##_opt
