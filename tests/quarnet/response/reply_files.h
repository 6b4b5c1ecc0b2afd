#pragma once
// The recorded replies of ../shared/fixtures/innertube as the reply tests read them: the
// files of one folder, and the request each file answered (index.tsv).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quarnet_test {

// The .json files of `dir`, sorted.
std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir);

// index.tsv as "folder/file.json" → its request column ("videoId=...", "continuation", ...).
std::map<std::string, std::string> recorded_requests(const std::filesystem::path& index);

}  // namespace quarnet_test
