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

#include "lib/json/read.h"

namespace quarnet_bench {

inline const std::filesystem::path& fixtures() {
  static const std::filesystem::path dir = std::filesystem::path(ORBA_SHARED_DIR) / "fixtures/innertube";
  return dir;
}

// With the spare room the request loop leaves after a reply, so that the decoders and the raw
// parse both read it where it lies.
inline std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  body.reserve(body.size() + json::kReadPadding);
  return body;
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

// The recorded replies of one kind: "search", "watch", "comments", "channel" (the channel
// tabs and a continuation of one) or "playlist" (the playlist pages and a continuation of a
// long one); empty for any other name. The recorded playlist pages lack "responseContext": an
// empty one is spliced in after the opening brace (in memory only) so that they decode whole.
inline const std::vector<std::string>& replies(std::string_view kind) {
  static const auto search = folder("search");
  static const auto watch = folder("watch");
  static const auto comments = folder("comments");
  static const auto channel = [] {
    auto out = folder("browse_channel_tab");
    out.push_back(read(fixtures() / "browse_cont/youtubechanneltabextractor_videos_4.json"));
    return out;
  }();
  static const auto playlist = [] {
    auto out = folder("browse_playlist");
    for (auto& b : out) {
      const auto brace = b.find('{');
      if (brace != std::string::npos) b.insert(brace + 1, R"("responseContext":{},)");
      b.reserve(b.size() + json::kReadPadding);
    }
    out.push_back(read(fixtures() / "browse_cont/youtubeplaylistextractor_hugeplaylist_3.json"));
    return out;
  }();
  static const std::vector<std::string> none;
  if (kind == "search") return search;
  if (kind == "watch") return watch;
  if (kind == "comments") return comments;
  if (kind == "channel") return channel;
  if (kind == "playlist") return playlist;
  return none;
}

inline std::int64_t total_bytes(const std::vector<std::string>& bodies) {
  std::int64_t n = 0;
  for (const auto& b : bodies) n += static_cast<std::int64_t>(b.size());
  return n;
}

}  // namespace quarnet_bench
