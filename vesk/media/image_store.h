#pragma once
// The image store: pictures by address, fetched and decoded on the store's own threads.
//
// `get` answers at once: pending, ready (a decoded vesk::Image) or failed. The first `get` of an
// address starts the only fetch of it; later ones see its state. Decoded pictures are kept up
// to a byte budget, least recently used first out; failures are remembered for five minutes,
// then tried again. Every finished picture (decoded or failed) authorises a publication on the
// store's wake handle, so a window loop that adopted it runs one more frame after the last one.
//
// The fetch function is the program's (its transport, its user agent); it is called from the
// store's threads with a stop token that is set when the store is dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesk/core/clock.h"
#include "vesk/net/body_pages.h"
#include "vesk/ui/image.h"
#include "vesk/core/wake.h"

namespace vesk {

using ImageBytes = std::vector<std::uint8_t>;

// A picture's body as a fetch hands it over: bytes of its own, or the pages a reply arrived in,
// kept there so that a body of megabytes never exists twice on its way to the decoder and its
// memory goes back to the system the moment the picture is decoded.
class ImageBody {
 public:
  // Implicit on purpose: a fetch returns either as it is.
  ImageBody() = default;
  ImageBody(ImageBytes bytes) : held_(std::move(bytes)) {}        // NOLINT
  ImageBody(http::BodyPages pages) : held_(std::move(pages)) {}  // NOLINT

  std::span<const std::uint8_t> bytes() const noexcept {
    if (const auto* own = std::get_if<ImageBytes>(&held_)) return *own;
    return std::get<http::BodyPages>(held_).bytes();
  }
  std::size_t size() const noexcept { return bytes().size(); }

 private:
  std::variant<ImageBytes, http::BodyPages> held_;
};

// The body at `address`, or nothing on any failure. Thread-safe; should return soon after
// `stop` is set.
using ImageFetch = std::function<std::optional<ImageBody>(const std::string& address, std::stop_token stop)>;

enum class ImageStatus : std::uint8_t { Pending, Ready, Failed };

struct ImageLookup {
  ImageStatus status = ImageStatus::Pending;
  Image image;  // when ready

  bool pending() const noexcept { return status == ImageStatus::Pending; }
  bool ready() const noexcept { return status == ImageStatus::Ready; }
  bool failed() const noexcept { return status == ImageStatus::Failed; }
};

struct ImageStoreOptions {
  std::size_t threads = 4;
  std::size_t cache_bytes = 64u * 1024 * 1024;
  std::uint32_t max_side = 960;
  // And at most this many pixels (0: no such bound): a square or tall picture then costs no more
  // than the widest one within `max_side` (960 × 540, about 2 MiB), so pictures that declare a
  // large square fill the budget, and the screen that borrows from it, no faster than real
  // thumbnails do.
  std::uint64_t max_pixels = 960u * 540u;
  std::chrono::milliseconds failure_lifetime = std::chrono::minutes(5);
  std::chrono::milliseconds stop_limit = std::chrono::seconds(2);
  // Failure lifetimes and `block_until_idle` limits are measured on it; must outlive the store.
  const Clock* clock = &system_clock();
};

class ImageStore {
 public:
  explicit ImageStore(ImageFetch fetch, ImageStoreOptions options = {});
  // Stops the transfers in flight and joins the threads (waiting at most the stop limit).
  ~ImageStore();
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // An empty address fails without a fetch.
  ImageLookup get(std::string_view address);
  // Addresses whose fetch or decode has not finished.
  std::size_t pending() const;
  // Waits until nothing is pending or `limit` has passed; true when nothing is pending.
  bool block_until_idle(std::chrono::milliseconds limit);
  WakeHandle wake_handle() const;
  // Bytes of decoded pixels held.
  std::size_t cached_bytes() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vesk
