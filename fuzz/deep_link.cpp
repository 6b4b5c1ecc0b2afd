// Deep links ("orba://watch/<id>", "orba://channel/<id>"): any text is at most one of the two;
// a link that strips encodes back to itself, and any id encodes to a link that strips back to
// the id, whatever it holds (slashes, nothing, bytes that are no text).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/actions/deep_link.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto video = orba::strip_watch_link(text);
  const auto channel = orba::strip_channel_link(text);
  fail_if(video && channel);
  if (video) fail_if(orba::watch_link(*video) != text);
  if (channel) fail_if(orba::channel_link(*channel) != text);

  const std::string watch = orba::watch_link(text);
  fail_if(orba::strip_watch_link(watch) != text || orba::strip_channel_link(watch));
  const std::string channel_text = orba::channel_link(text);
  fail_if(orba::strip_channel_link(channel_text) != text || orba::strip_watch_link(channel_text));
  return 0;
}
