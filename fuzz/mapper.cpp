// Replies decoded and mapped to the public model, as a query does: the first byte picks the
// kind of reply, the rest is its body. Every reply maps or fails with a message, and the
// warnings stay within their bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/request.h"
#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/playlist.h"
#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/response/video_details.h"

namespace r = quarnet::response;

namespace {

// The mapping context a query builds, made once: it does not depend on the reply.
const quarnet::MapContext& context() {
  static const quarnet::MapContext ctx = [] {
    quarnet::MapContext c;
    c.id = "dQw4w9WgXcQ";
    c.lang = "en";
    c.visitor_data = "VDrequest";
    return c;
  }();
  return ctx;
}

template <class Decode>
void decode_and_map(std::string_view body, Decode&& decode) {
  auto reply = decode(body);
  if (!reply) {
    if (reply.error().message.empty()) std::abort();
    return;
  }
  auto mapped = quarnet::map_response(std::move(*reply), context());
  if (!mapped) {
    if (mapped.error().message.empty()) std::abort();
    return;
  }
  for (const std::string& w : mapped->warnings)
    if (w.size() > r::kMaxWarningBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: decode_and_map(body, r::decode_search); break;
    case 1: decode_and_map(body, r::decode_trending); break;
    case 4: decode_and_map(body, r::decode_video_details); break;
    case 5: decode_and_map(body, r::decode_video_comments); break;
    case 2: decode_and_map(body, r::decode_channel); break;
    default: decode_and_map(body, r::decode_playlist); break;
  }
  return 0;
}
