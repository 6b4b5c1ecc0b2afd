// quarnet-map KIND FILE [--id ID]
//
// Decodes one reply body with the response model, maps it with the catalogue client's mapper
// and prints one line of JSON:
//   {"ok":true,"value":{...the public model...},"warnings":["...",...]}
//   {"ok":false,"error":"could not extract data: missing field `contents`"}
// KIND is search, trending, watch, comments, channel or playlist. ID is the id the request
// asked for (the video of a watch page, the playlist of a playlist page); mappers that need
// none ignore it. Every field of the model is printed, null when absent, so that a value
// lost in mapping shows.
// Exit status: 0 mapped, 1 did not decode or map, 2 usage or file error (missing,
// unreadable, not a regular file, over 64 MiB, or not JSON at all).

#include <iostream>
#include <string>
#include <string_view>

#include "lib/json/read.h"
#include "lib/json/write.h"
#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/playlist.h"
#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/response/video_details.h"
#include "tools/quarnet-map/model_json.h"
#include "tools/read_input.h"

namespace {

namespace r = quarnet::response;

constexpr std::size_t kMaxBody = 64u << 20;
constexpr std::string_view kUsage =
    "usage: quarnet-map search|trending|watch|comments|channel|playlist FILE [--id ID]";

std::string error_line(std::string_view message) {
  json::Writer w;
  w.begin_object().key("ok").boolean(false).key("error").string(message).end_object();
  return std::move(w).take();
}

// Decodes with `decode`, maps, and prints; the exit status.
template <class Decode>
int map_and_print(std::string_view body, const quarnet::MapContext& ctx, Decode&& decode) {
  auto reply = decode(body);
  if (!reply) {
    std::cout << error_line(quarnet::Error::from(reply.error()).display()) << '\n';
    return 1;
  }
  auto mapped = quarnet::map_response(std::move(*reply), ctx);
  if (!mapped) {
    std::cout << error_line(mapped.error().display()) << '\n';
    return 1;
  }
  json::Writer w;
  w.begin_object().key("ok").boolean(true).key("value");
  quarnet_map::write(w, mapped->value);
  w.key("warnings").begin_array();
  for (const auto& warning : mapped->warnings) w.string(warning);
  w.end_array().end_object();
  std::cout << std::move(w).take() << '\n';
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string_view(argv[3]) == "--id")) {
    std::cerr << kUsage << '\n';
    return 2;
  }
  const std::string_view kind = argv[1];
  quarnet::MapContext ctx;
  ctx.lang = "en";
  if (argc == 5) ctx.id = argv[4];

  const bool known = kind == "search" || kind == "trending" || kind == "watch" || kind == "comments" ||
                     kind == "channel" || kind == "playlist";
  if (!known) {
    std::cerr << kUsage << '\n';
    return 2;
  }
  auto read = tool_input::read_file(argv[2], kMaxBody);
  if (!read) {
    std::cerr << "quarnet-map: " << argv[2] << ": " << read.error() << '\n';
    return 2;
  }
  const std::string body = std::move(*read);
  if (auto parsed = json::parse(body); !parsed) {
    std::cerr << "quarnet-map: " << argv[2] << ": not JSON: " << parsed.error() << '\n';
    return 2;
  }

  if (kind == "search") return map_and_print(body, ctx, r::decode_search);
  if (kind == "trending") return map_and_print(body, ctx, r::decode_trending);
  if (kind == "watch") return map_and_print(body, ctx, r::decode_video_details);
  if (kind == "comments") return map_and_print(body, ctx, r::decode_video_comments);
  if (kind == "channel") return map_and_print(body, ctx, r::decode_channel);
  return map_and_print(body, ctx, r::decode_playlist);
}
