// Reply decoding: the first byte picks the kind of reply, the rest is its body. Every reply
// either decodes or fails with a message; the warnings of lenient lists stay within their
// bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/oauth.h"
#include "quarnet/src/client/response/playlist.h"
#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/response/video_details.h"

namespace r = quarnet::response;

namespace {

template <class T>
void check(const std::expected<T, r::DecodeError>& result) {
  if (!result && result.error().message.empty()) std::abort();  // a failure always says why
}

void check_warnings(const std::vector<std::string>& warnings) {
  for (const auto& w : warnings)
    if (w.size() > r::kMaxWarningBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 8) {
    case 0: {
      auto reply = r::decode_search(body);
      check(reply);
      if (reply) check_warnings(r::warnings_of(*reply));
      break;
    }
    case 1: {
      auto reply = r::decode_trending(body);
      check(reply);
      if (reply) check_warnings(r::warnings_of(*reply));
      break;
    }
    case 2: check(r::decode_error_response(body)); break;
    case 3: check(r::decode_oauth_token_response(body)); break;
    case 4: check(r::decode_video_details(body)); break;
    case 5: check(r::decode_video_comments(body)); break;
    case 6: check(r::decode_channel(body)); break;
    default: check(r::decode_playlist(body)); break;
  }
  return 0;
}
