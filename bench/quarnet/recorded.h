#pragma once
// The recorded replies of ../shared/fixtures/innertube as the benchmarks read them: every
// .json body of one folder, sorted by name; empty when the folder is absent.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quarnet_bench {

inline const std::filesystem::path& fixtures() {
  static const std::filesystem::path dir = std::filesystem::path(ORBA_SHARED_DIR) / "fixtures/innertube";
  return dir;
}

inline std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> folder(std::string_view name) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fixtures() / name, ec))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(read(f));
  return out;
}

inline std::int64_t total_bytes(const std::vector<std::string>& bodies) {
  std::int64_t n = 0;
  for (const auto& b : bodies) n += static_cast<std::int64_t>(b.size());
  return n;
}

}  // namespace quarnet_bench
