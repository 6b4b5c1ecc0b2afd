/*
 * Provides temporary folders and the locations tests read from. Each location comes from an
 * environment variable when it is set and not empty, else from a fixed path relative to the
 * working directory.
 */
#include "tests/support/paths.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace orba_test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orba-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place and creates the folder; failure throws.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

static std::filesystem::path env_path(const char* name, const char* fallback) {
  if (const char* v = std::getenv(name); v && *v) return v;
  return fallback;
}

std::optional<std::filesystem::path> shared_dir() {
  // The folder counts only if it holds fixtures or reference, so an unrelated folder there gives
  // nothing.
  auto p = env_path("ORBA_SHARED_DIR", "../shared");
  if (std::filesystem::is_directory(p / "fixtures") || std::filesystem::is_directory(p / "reference"))
    return p;
  return std::nullopt;
}

bool under_ci() {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts; "1" or "TRUE" do not.
  return ci && std::string_view(ci) == "true";
}

std::filesystem::path source_dir() { return env_path("ORBA_SOURCE_DIR", "."); }
std::filesystem::path binary_dir() { return env_path("ORBA_BINARY_DIR", "build"); }

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened throws; otherwise every byte is returned, zero bytes included.
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace orba_test
