// Downloaded pictures (JPEG, PNG, WebP, told apart by their first bytes): any bytes are a
// picture brought within the asked size or a refusal that says why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vesk/media/image_decode.h"

namespace {
// Small enough that most pictures are brought down, so the scaling paths run too.
constexpr std::uint32_t kMaxSide = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = vesk::decode_image(std::span<const std::uint8_t>(data, size), kMaxSide);
  if (!image) {
    if (image.error().empty()) std::abort();
    return 0;
  }
  if (image->empty() || image->width() > kMaxSide || image->height() > kMaxSide) std::abort();
  // Every pixel is readable: the last one touches the end of the buffer.
  (void)image->rgba_at(image->width() - 1, image->height() - 1);
  return 0;
}
