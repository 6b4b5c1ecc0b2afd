// quarnet-decode KIND FILE
//
// Decodes one reply body with the response model and prints one line of JSON:
//   {"ok":true,"items":{"videoRenderer":20,...},"warnings":N}
//   {"ok":false,"error":"missing field `contents`"}
// KIND is search, trending or error (item counts include nested items, by variant), or one
// of the page kinds of pages.h (watch, comments, channel, playlist), which count each list.
// Exit status: 0 decoded, 1 did not decode, 2 usage or file error (missing, unreadable, not a
// regular file, or over 64 MiB).

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "lib/json/write.h"
#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/search.h"
#include "tools/quarnet-decode/pages.h"
#include "tools/read_input.h"

namespace {

namespace r = quarnet::response;

constexpr std::size_t kMaxBody = 64u << 20;
constexpr std::string_view kUsage = "usage: quarnet-decode search|trending|error|watch|comments|channel|playlist FILE";

struct Counts {
  std::array<std::size_t, r::YouTubeListItem::kVariantKeys.size()> by_variant{};
  void operator()(const r::YouTubeListItem& i) { ++by_variant[i.value.index()]; }
};

std::string ok_line(const Counts& counts, std::size_t warnings) {
  json::Writer w;
  w.begin_object().key("ok").boolean(true).key("items").begin_object();
  for (std::size_t v = 0; v < counts.by_variant.size(); ++v)
    if (counts.by_variant[v] != 0) w.key(r::YouTubeListItem::kVariantKeys[v]).number(static_cast<std::uint64_t>(counts.by_variant[v]));
  w.end_object().key("warnings").number(static_cast<std::uint64_t>(warnings)).end_object();
  return std::move(w).take();
}

std::string error_line(std::string_view message) {
  json::Writer w;
  w.begin_object().key("ok").boolean(false).key("error").string(message).end_object();
  return std::move(w).take();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << kUsage << '\n';
    return 2;
  }
  const std::string_view kind = argv[1];
  if (kind != "search" && kind != "trending" && kind != "error" && !quarnet_decode::is_page_kind(kind)) {
    std::cerr << kUsage << '\n';
    return 2;
  }
  auto read = tool_input::read_file(argv[2], kMaxBody);
  if (!read) {
    std::cerr << "quarnet-decode: " << argv[2] << ": " << read.error() << '\n';
    return 2;
  }
  const std::string body = std::move(*read);

  if (quarnet_decode::is_page_kind(kind)) {
    int status = 0;
    std::cout << quarnet_decode::decode_page(kind, body, status) << '\n';
    return status;
  }

  Counts counts;
  std::size_t warnings = 0;
  if (kind == "search") {
    auto reply = r::decode_search(body);
    if (!reply) {
      std::cout << error_line(reply.error().message) << '\n';
      return 1;
    }
    r::for_each_item(reply->items(), counts);
    warnings = r::warnings_of(*reply).size();
  } else if (kind == "trending") {
    auto reply = r::decode_trending(body);
    if (!reply) {
      std::cout << error_line(reply.error().message) << '\n';
      return 1;
    }
    for (const auto& tab : reply->tabs()) r::for_each_item(tab.tab_renderer.content.section_list_renderer.contents, counts);
    warnings = r::warnings_of(*reply).size();
  } else {
    auto reply = r::decode_error_response(body);
    if (!reply) {
      std::cout << error_line(reply.error().message) << '\n';
      return 1;
    }
  }
  std::cout << ok_line(counts, warnings) << '\n';
  return 0;
}
