// The program the first-use benchmark runs, one use per fresh process:
//   orba_first_use_probe open CLIP_FILE      the clip served on loopback, from `open` to its
//                                            first picture through a new media engine
//   orba_first_use_probe search REPLY_FILE   a new live backend (its client on loopback origins)
//                                            and its first search, answered with the reply
// It prints "wall_us=N cpu_us=N": the time the use took and the process's CPU time meanwhile
// (every thread's, so the engine's and the backend's own threads count).

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "src/backend/live.h"
#include "tests/support/loopback_server.h"
#include "tests/support/paths.h"
#include "vesk/media/engine.h"
#include "vesk/net/http.h"

namespace {

std::int64_t clock_us(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1'000;
}

bool first_open(const orba_test::LoopbackServer& server) {
  vesk::media::MediaEngine engine;
  engine.open(server.url("/clip.mp4"));
  engine.play();
  for (;;) {
    for (const auto& e : engine.poll()) {
      if (const auto* error = std::get_if<vesk::media::event::Error>(&e)) {
        std::fprintf(stderr, "first_use_probe: %s\n", error->message.c_str());
        return false;
      }
    }
    if (engine.current_picture()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

bool first_search(const orba_test::LoopbackServer& server) {
  static const orba::NullBotguard provider;
  auto backend = orba::live_backend_new(provider, orba::Origins::all_at(server.origin()));
  if (!backend) {
    std::fprintf(stderr, "first_use_probe: %s\n", backend.error().message.c_str());
    return false;
  }
  auto found = (*backend)->search("cats");
  if (!found) std::fprintf(stderr, "first_use_probe: %s\n", found.error().message.c_str());
  const auto* videos = found ? std::get_if<orba::CatalogueResult::Videos>(&found->value) : nullptr;
  return videos && !videos->videos.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string_view use = argv[1];
  vesk::http::set_loopback_only(true);
  orba_test::LoopbackServer server;
  const std::string body = orba_test::read_file(argv[2]);
  if (use == "open") {
    server.route("/clip.mp4", orba_test::ScriptedReply::text(body));
  } else {
    orba_test::ScriptedReply start = orba_test::ScriptedReply::text("<html></html>");
    start.headers.push_back({"Set-Cookie", "__Secure-YEC=CgtWSVNJVE9SMDAx; Path=/; Secure"});
    server.route("/", start);
    server.route("/sw.js", orba_test::ScriptedReply::text(R"(var a={"clientVersion":"2.20250101.00.00"};)"));
    server.route("/youtubei/v1/search", orba_test::ScriptedReply::json(body));
  }
  const std::int64_t wall = clock_us(CLOCK_MONOTONIC), cpu = clock_us(CLOCK_PROCESS_CPUTIME_ID);
  const bool ok = use == "open" ? first_open(server) : first_search(server);
  const std::int64_t wall_us = clock_us(CLOCK_MONOTONIC) - wall, cpu_us = clock_us(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  if (!ok) return 1;
  std::printf("wall_us=%lld cpu_us=%lld\n", static_cast<long long>(wall_us), static_cast<long long>(cpu_us));
  return 0;
}
