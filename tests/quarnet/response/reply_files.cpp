/*
 * Lists a folder's .json files in sorted order and reads a tab-separated index into a map from its
 * second column to the rest of each line.
 */
#include "tests/quarnet/response/reply_files.h"

#include <algorithm>
#include <fstream>

namespace quarnet_test {

std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".json") out.push_back(e.path());
  // Directory iteration order is unspecified, so sorting gives callers a stable file order.
  std::sort(out.begin(), out.end());
  return out;
}

// Each line needs two tabs: "x\tsearch/a.json\tq=1" maps "search/a.json" to "q=1". Shorter lines
// are skipped, and a repeated key keeps its first line.
std::map<std::string, std::string> recorded_requests(const std::filesystem::path& index) {
  std::map<std::string, std::string> out;
  std::ifstream in(index);
  std::string line;
  while (std::getline(in, line)) {
    const auto first = line.find('\t');
    // A missing first tab carries npos into `second`, so one check skips both cases.
    const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    out.emplace(line.substr(first + 1, second - first - 1), line.substr(second + 1));
  }
  return out;
}

}  // namespace quarnet_test
