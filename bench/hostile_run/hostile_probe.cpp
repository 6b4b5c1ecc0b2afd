// The program the hostile-run benchmark starts: Orba's live application as the entry point
// launches it (the same factory, launcher and logging; no diagnostic switch), driven the way a
// person would: it waits for the home feed's card of the video named on the command line, waits
// for the pictures of the first screen to settle, clicks that card, and watches the player
// until it reports a status (or the watch limit passes). Then it closes the window.
//
// Usage: orba_hostile_probe VIDEO_ID WATCH_LIMIT_S [LIMIT_S]
//
// Each step is one line on standard output:
//   step=NAME at_ms=N cpu_ms=N frames=N idle_ticks=N rss_mb=N peak_mb=N [text]
// at_ms is since `main` began (CLOCK_MONOTONIC), cpu_ms the process's CPU time (all threads,
// user and system), frames and idle_ticks the frame loop's counts so far, rss_mb and peak_mb the
// resident set now and at its highest so far. The last step is "step=exit ..."; after it, once
// the window is gone, "hwm_mb=N" is the peak resident set of the whole run. A run that never
// reaches a step says so in the next step it does reach ("limit" when the overall limit closed
// the window).

#include <SDL.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/app/app.h"
#include "src/modes/entry.h"
#include "src/model/lookup.h"
#include "src/modes/launch.h"
#include "src/screens/kit.h"
#include "src/widgets/helpers.h"
#include "tests/support/sdl_click.h"
#include "vesk/net/http.h"
#include "vesk/ui/launch.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/tree_walk.h"
#include "tests/support/proc_status.h"

namespace {

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

const std::int64_t kStarted = monotonic_ns();

using orba_test::status_kb;

void step(const char* name, const vesk_ui::LoopStats& stats, const std::string& text = {}) {
  std::printf("step=%s at_ms=%.1f cpu_ms=%.1f frames=%llu idle_ticks=%llu rss_mb=%.1f peak_mb=%.1f%s%s\n", name,
              static_cast<double>(monotonic_ns() - kStarted) / 1e6, cpu_ms(),
              static_cast<unsigned long long>(stats.frames), static_cast<unsigned long long>(stats.idle_ticks),
              static_cast<double>(status_kb("VmRSS")) / 1024.0, static_cast<double>(status_kb("VmHWM")) / 1024.0,
              text.empty() ? "" : " ", text.c_str());
  std::fflush(stdout);
}

void push_quit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  orba_test::push_sdl_event(quit);
}

void push_click(vesk_ui::Point at) { orba_test::push_sdl_click(static_cast<int>(at.x), static_cast<int>(at.y)); }

// With HOSTILE_STILLS_DIR set, the window as last presented goes to DIR/NAME.png (to look at;
// the run does not depend on it).
void still(const char* name) {
  const char* dir = std::getenv("HOSTILE_STILLS_DIR");
  const auto& sdl = orba_test::window_sdl();
  SDL_Window* window = sdl.get_window_from_id(1);
  SDL_Surface* surface = window ? sdl.get_window_surface(window) : nullptr;
  if (!dir || !surface || surface->format->BytesPerPixel != 4) return;
  const auto w = static_cast<std::uint32_t>(surface->w), h = static_cast<std::uint32_t>(surface->h);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                             static_cast<std::size_t>(y) * surface->pitch);
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t r = 0, g = 0, b = 0;
      sdl.get_rgb(row[x], surface->format, &r, &g, &b);
      std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      out[0] = r;
      out[1] = g;
      out[2] = b;
      out[3] = 255;
    }
  }
  auto png = vesk_ui::encode_png(w, h, rgba);
  if (png) std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
               .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// Closes the window at a moment, unless cancelled first. SDL's event queue takes pushes from
// any thread.
class Alarm {
 public:
  void set(std::chrono::steady_clock::time_point at, std::function<void()> ring) {
    cancel();
    std::lock_guard held(mutex_);
    cancelled_ = false;
    thread_ = std::thread([this, at, ring = std::move(ring)] {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, at, [this] { return cancelled_; })) ring();
    });
  }
  void cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ~Alarm() { cancel(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool cancelled_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s VIDEO_ID WATCH_LIMIT_S [LIMIT_S]\n", argv[0]);
    return 2;
  }
  const std::string video_id = argv[1];
  const auto watch_limit = std::chrono::seconds(std::atoi(argv[2]));
  const auto limit = std::chrono::seconds(argc > 3 ? std::atoi(argv[3]) : 120);

  // What the entry point does before it launches the window.
  spdlog::set_default_logger(spdlog::stderr_color_mt("orba"));
  vesk::http::global_init();

  orba::OrbaApp* root = nullptr;
  auto description = orba::launch_description();
  description.make_app = [&root] {
    auto app = orba::make_app();
    root = dynamic_cast<orba::OrbaApp*>(app.get());
    return app;
  };

  enum class Wait { Card, Pictures, WatchPage, Stream, Status, Done } wait = Wait::Card;
  const std::string card_id = std::string(orba::kVideoCardIdPrefix) + video_id;
  Alarm overall, watch_alarm;
  overall.set(std::chrono::steady_clock::now() + limit, [] {
    std::printf("step=limit\n");
    std::fflush(stdout);
    push_quit();
  });

  vesk_ui::launch::TestHook hook;
  hook.on_frame = [&](const vesk_ui::LoopStats& stats) {
    if (root == nullptr) return;
    const orba::AppModel& m = root->model();
    switch (wait) {
      case Wait::Card: {
        const vesk_ui::Widget* card = vesk_ui::find_by_id(*root, card_id);
        if (!card || card->bounds().is_zero()) return;
        std::size_t cards = 0;
        for (const auto& v : m.videos) cards += v.category == "Trending" ? 1 : 0;
        step("home", stats,
             std::to_string(cards) + " trending cards; pictures pending " +
                 std::to_string(root->image_store() ? root->image_store()->pending() : 0));
        wait = Wait::Pictures;
        [[fallthrough]];
      }
      case Wait::Pictures: {
        // The card's own picture asked for (as its leaf does) and every fetch finished.
        vesk::ImageStore* store = root->image_store();
        const orba::Video* v = orba::find_video(m, video_id);
        if (store && v && (store->get(v->thumbnail_url).pending() || store->pending() > 0)) return;
        step("pictures", stats,
             "none pending; decoded pixels held " +
                 std::to_string(store ? store->cached_bytes() / 1024 : 0) + " KiB");
        still("home");
        const vesk_ui::Widget* card = vesk_ui::find_by_id(*root, card_id);
        if (!card) return;
        push_click(card->bounds().center());
        wait = Wait::WatchPage;
        return;
      }
      case Wait::WatchPage: {
        const auto* watch = m.route.get_if<orba::Route::Watch>();
        if (!watch || watch->video_id != video_id) return;
        const orba::Video* v = orba::find_video(m, video_id);
        step("watch", stats, "title bytes " + std::to_string(v ? v->title.size() : 0));
        wait = Wait::Stream;
        watch_alarm.set(std::chrono::steady_clock::now() + watch_limit, [] {
          std::printf("step=watch-limit\n");
          std::fflush(stdout);
          push_quit();
        });
        [[fallthrough]];
      }
      case Wait::Stream:
        if (root->playback().loaded_stream() != video_id) return;
        step("stream", stats, "handed to the player");
        wait = Wait::Status;
        [[fallthrough]];
      case Wait::Status: {
        const auto player = root->playback().player()->borrow();
        const auto status = player->playback_status();
        if (!status) return;
        std::string text = *status == vesk::media::PlaybackStatus::Failed ? "Playback failed: " + player->error_message()
                                                                           : "status " + std::to_string(int(*status));
        step("status", stats, text);
        still("watch");
        wait = Wait::Done;
        push_quit();
        return;
      }
      case Wait::Done: return;
    }
  };
  hook.on_exit = [](const vesk_ui::LoopStats& stats) { step("exit", stats); };
  description.test_hook = hook;

  const auto ran = vesk_ui::launch::run_with(std::move(description), {"orba"});
  watch_alarm.cancel();
  overall.cancel();
  orba::flush_process_output();
  // The peak of this program's own memory over its whole run, the exit included: the kernel's
  // high-water mark of the address space exec made.
  std::printf("hwm_mb=%.1f\n", static_cast<double>(status_kb("VmHWM")) / 1024.0);
  std::fflush(stdout);
  if (!ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().debug().c_str());
    return 1;
  }
  // Threads that would not join in time stay detached; static destructors must not race them.
  std::_Exit(0);
}
