#pragma once
// The guard that keeps every source GStreamer makes in this process to http and https, however
// deep in a stream it is asked for: a playlist or manifest fetched over http names its segments,
// keys and base addresses itself, and an adaptive demuxer opens each with whatever source its
// scheme picks, inside its own bin or, for a key or a manifest, outside any bin. For every other
// scheme a source here claims, the guard is the source picked: it opens nothing, fails, and tells
// the stream that named the address (internal to the GStreamer module).

#include <gst/gst.h>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vesk/core/wake.h"

namespace vesk::media::detail {

// The first address the guard refused on behalf of one pipeline: noted on a streaming thread,
// read by the engine that owns the pipeline, which is woken for it.
class RefusedAddress {
 public:
  explicit RefusedAddress(vesk::WakeHandle wake) : wake_(std::move(wake)) {}
  void note(std::string address);
  std::optional<std::string> first() const;

 private:
  vesk::WakeHandle wake_;
  mutable std::mutex mutex_;
  std::optional<std::string> first_;
};

// Puts the guard in place, once GStreamer has started; the reason when it cannot be (the engine
// then does not decode at all, rather than open what a stream names).
std::expected<void, std::string> install_uri_guard();

// Addresses the guard refuses in `pipeline`, or for what an element of it makes outside any bin,
// are noted in `refused`.
void note_refusals_of(GstElement* pipeline, const std::shared_ptr<RefusedAddress>& refused);

}  // namespace vesk::media::detail
