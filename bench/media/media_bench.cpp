// Pictures and playback:
// - decoding a 1280×720 JPEG thumbnail and bringing it to 960 pixels wide, on one core;
// - decoding a 2 KB PNG that declares 4096 × 4096 pixels (stored by rows, and interlaced):
//   its memory bound is a test (the image decoding tests count the heap at its peak);
// - from `open` of a clip served on loopback to its first picture drawn by the player.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/loopback_server.h"
#include "tests/vesk/media/test_clips.h"
#include "tests/vesk/media/test_pictures.h"
#include "vesk/media/image_decode.h"
#include "vesk/media/video_player.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/theme.h"

namespace {

void BM_ThumbnailDecodeAndDownscale(benchmark::State& state) {
  const auto jpeg = orba_test::encode_textured_jpeg(1280, 720);
  for (auto _ : state) {
    auto image = vesk::decode_image(jpeg, 960);
    if (!image || image->width() != 960) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel(std::to_string(jpeg.size()) + " bytes");
}
BENCHMARK(BM_ThumbnailDecodeAndDownscale)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_PngBombDecode(benchmark::State& state) {
  const auto png = orba_test::png_bomb(4096, 4096, state.range(0) != 0);
  for (auto _ : state) {
    auto image = vesk::decode_image(png, 960);
    if (!image || image->width() != 960) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(image);
  }
  state.SetLabel(std::to_string(png.size()) + " bytes" + (state.range(0) ? ", interlaced" : ""));
}
BENCHMARK(BM_PngBombDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoopbackClipOpenToFirstPicture(benchmark::State& state) {
  auto clip = orba_test::make_clip({orba_test::ClipKind::Mp4H264Aac, 10, 640, 360, 25, 50});
  if (!clip) {
    state.SkipWithError(clip.error().c_str());
    return;
  }
  orba_test::LoopbackServer server;
  server.route("/clip.mp4", orba_test::ScriptedReply::text(std::string(clip->begin(), clip->end())));
  const std::string url = server.url("/clip.mp4");
  vesk::media::VideoPlayer player = vesk::media::VideoPlayer().with_engine(vesk::media::MediaEngine());
  vesk_ui::State view;
  vesk_ui::SyncCtx ctx;
  vesk_ui::TextRenderer text;
  const auto theme = vesk_ui::Theme::dark();
  auto first_picture = [&] {
    player.open(url);
    player.play();
    while (!player.playback_status()) {
      player.sync(view, ctx);
      if (!player.playback_status()) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    vesk_ui::Scene scene;
    player.draw(scene, theme, text, view, {});
    benchmark::DoNotOptimize(scene);
    return player.playback_status() == vesk::media::PlaybackStatus::Playing;
  };
  first_picture();  // the first open also asks once whether an audio output exists
  for (auto _ : state) {
    if (!first_picture()) state.SkipWithError(player.error_message().c_str());
  }
}
BENCHMARK(BM_LoopbackClipOpenToFirstPicture)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
