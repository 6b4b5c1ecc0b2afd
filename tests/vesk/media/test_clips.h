#pragma once
// Short clips made at test time through GStreamer's own encoders, so no media file is kept in
// the repository: WebM with VP8 video only, MP4 with H.264 video and AAC audio, and MPEG-TS with
// H.264 video only (the segments of an HLS playlist).

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace orba_test {

enum class ClipKind { WebmVp8, Mp4H264Aac, TsH264 };

struct ClipSpec {
  ClipKind kind = ClipKind::WebmVp8;
  int seconds = 4;
  int width = 320;
  int height = 180;
  int fps = 25;
  // A key picture every this many pictures (sparse key pictures make inaccurate seeks visible).
  int keyframe_every = 50;
};

// The encoded file's bytes, or what went wrong.
std::expected<std::vector<std::uint8_t>, std::string> make_clip(const ClipSpec& spec);

}  // namespace orba_test
