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

// Skips the current test with a clear message when ../shared is absent.
#define ORBA_REQUIRE_SHARED(var)                                                       \
  auto var##_opt = ::orba_test::shared_dir();                                          \
  if (!var##_opt) GTEST_SKIP() << "../shared is absent (set ORBA_SHARED_DIR); skipped"; \
  const std::filesystem::path var = *var##_opt
