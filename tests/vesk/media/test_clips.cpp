/*
 * Builds a gst-launch style pipeline description from a ClipSpec and runs it into a file in a
 * temporary directory. It waits up to 60 s on the bus for end of stream or an error, then returns
 * the file's bytes. Any failure comes back as a message: GStreamer not starting, the description
 * not parsing, an error message, or the timeout.
 */
#include "tests/vesk/media/test_clips.h"

#include <gst/gst.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/paths.h"

namespace orba_test {
namespace {

std::string pipeline_text(const ClipSpec& s, const std::string& path) {
  // For example, 4 seconds at 25 fps gives num-buffers=100.
  const int frames = s.seconds * s.fps;
  const std::string video = "videotestsrc pattern=ball num-buffers=" + std::to_string(frames) +
                            " ! video/x-raw,format=I420,width=" + std::to_string(s.width) +
                            ",height=" + std::to_string(s.height) + ",framerate=" + std::to_string(s.fps) + "/1";
  const std::string sink = "filesink location=\"" + path + "\"";
  if (s.kind == ClipKind::WebmVp8) {
    return video + " ! vp8enc deadline=1 keyframe-max-dist=" + std::to_string(s.keyframe_every) +
           " ! webmmux ! " + sink;
  }
  const std::string h264 = video + " ! openh264enc gop-size=" + std::to_string(s.keyframe_every) + " ! h264parse ! ";
  // MPEG-TS and WebM clips carry video only, with no audio branch.
  if (s.kind == ClipKind::TsH264) return h264 + "mpegtsmux ! " + sink;
  // Integer division: 4 × 44100 / 1024 = 172 buffers, which is 176128 samples, a little under 4 s.
  const int audio_buffers = s.seconds * 44100 / 1024;
  // The audio branch ends in "mux.", which links it to the mp4mux named mux.
  return h264 + "mp4mux name=mux ! " + sink + " audiotestsrc num-buffers=" + std::to_string(audio_buffers) +
         " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! voaacenc ! aacparse ! mux.";
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> make_clip(const ClipSpec& spec) {
  // gst_init_check may be called again after GStreamer has started.
  if (!gst_init_check(nullptr, nullptr, nullptr)) return std::unexpected("GStreamer does not start");
  TempDir dir;
  const auto path = (dir / "clip").string();
  GError* err = nullptr;
  GstElement* pipeline = gst_parse_launch(pipeline_text(spec, path).c_str(), &err);
  if (!pipeline) {
    std::string m = err ? err->message : "parse failed";
    if (err) g_error_free(err);
    return std::unexpected("clip pipeline: " + m);
  }
  // A pipeline can come back together with a non-fatal error, so err is freed here as well.
  if (err) g_error_free(err);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  std::string problem;
  // A null message means 60 s passed with neither end of stream nor an error.
  GstMessage* msg = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (!msg) {
    problem = "clip pipeline did not finish";
  } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
    GError* e = nullptr;
    gst_message_parse_error(msg, &e, nullptr);
    problem = std::string("clip pipeline: ") + (e ? e->message : "error");
    if (e) g_error_free(e);
  }
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  // The pipeline is set to NULL before its last reference is dropped, so the file sink closes its
  // file before the file is read.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  if (!problem.empty()) return std::unexpected(problem);
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orba_test
