// Hostile and merely large inputs together, in one run of the live application: a yt-dlp on
// PATH that lists 3,000 trending entries (0.9 MB), each with a 2 KB PNG thumbnail declaring
// 4096 × 4096 pixels at its own address, the first titled with hundreds of combining marks; no
// direct stream, so the stream comes from an Invidious instance (VESK_ORBA_INVIDIOUS) on
// loopback that answers the probe's small range at once and then sends the stream itself one
// byte every half second. The probe program (hostile_probe.cpp) is the live application under a
// private X server, driven as a person would: home feed, first screen of pictures, a click on
// the zalgo card, the player until it gives up.
//
// A second run with ordinary inputs (30 entries, photo-like 480 × 360 JPEG thumbnails, a plain
// title, the same stalled stream) is the baseline.
//
// Four more runs load 30 pictures past their bound into the same home feed: photo-like
// 4096 × 4096 JPEGs, baseline and then progressive (whose decoder would hold every coefficient
// of the picture), bodies that never end (each transfer stops at the fetch's cap), and bodies
// one byte short of the cap (an ordinary thumbnail followed by filler, which decodes). Their
// figures are the peak and the resident set once the pictures have settled and later.
//
// Printed for each run: the child's own peak resident set (the VmHWM it prints as it ends:
// wait4's figure also counts this benchmark's memory, in whose address space a spawned child
// starts before it becomes the probe; a probe that died before printing it has no figure, and
// the bound is not read as held), its CPU time beside the wall time,
// when each step was reached, how each hostile input ended (the lines the application logged
// about it, the message the player showed), and the CPU time and frames over the stall.
// The bounds (peak under 150 MB, every request ended) are read from the figures, not asserted.
// Nothing leaves 127.0.0.1: the child runs with ORBA_TEST_LOOPBACK_ONLY=1.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/machine_load.h"
#include "bench/support/process_bench.h"
#include "src/fetch/image_fetch.h"
#include "tests/support/loopback_server.h"
#include "tests/support/paths.h"
#include "tests/vesk/media/test_clips.h"
#include "tests/vesk/media/test_pictures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orba_test::ScriptedReply;

constexpr const char* kZalgoId = "hostile0000";
constexpr int kCombiningMarks = 600;
constexpr double kRssBoundMb = 150;

enum class Pictures {
  PngBomb,
  OrdinaryJpeg,
  NeverAnswered,
  LargeJpeg,
  LargeProgressiveJpeg,
  EndlessBody,
  LargeFiniteBody,
};

struct Scenario {
  const char* what;
  int entries;
  Pictures pictures;
  bool zalgo;
  int resolve_seconds = 0;  // how long yt-dlp takes to say there is no direct stream
};

const char* picture_path(Pictures p) {
  switch (p) {
    case Pictures::PngBomb: return "/bomb.png";
    case Pictures::OrdinaryJpeg: return "/photo.jpg";
    case Pictures::NeverAnswered: return "/stalled.jpg";
    case Pictures::LargeJpeg: return "/large.jpg";
    case Pictures::LargeProgressiveJpeg: return "/large-progressive.jpg";
    case Pictures::EndlessBody: return "/endless.jpg";
    case Pictures::LargeFiniteBody: return "/large-finite.jpg";
  }
  return "";
}

// "Z", then `marks` combining marks (U+0300 to U+036F in turn), then the rest of the title.
std::string zalgo_title(int marks) {
  std::string t = "Z";
  for (int i = 0; i < marks; ++i) {
    const unsigned cp = 0x300 + static_cast<unsigned>(i % 0x70);
    t += static_cast<char>(0xC0 | (cp >> 6));
    t += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return t + "algo strikes the title";
}

std::string entry_id(int i) {
  char id[24];
  std::snprintf(id, sizeof id, "hostile%04d", i);
  return id;
}

std::string listing(const Scenario& s, const std::string& picture_origin) {
  std::string out = R"({"id": "trending", "title": "Trending", "entries": [)";
  for (int i = 0; i < s.entries; ++i) {
    if (i) out += ",\n";
    const std::string title = i == 0 && s.zalgo ? zalgo_title(kCombiningMarks) : "Entry " + std::to_string(i);
    const std::string picture = picture_origin + picture_path(s.pictures) + "?n=" + std::to_string(i);
    out += R"({"_type": "url", "ie_key": "Youtube", "id": ")" + entry_id(i) + R"(", "title": ")" + title +
           R"(", "channel": "Channel )" + std::to_string(i % 50) + R"(", "channel_id": "UChostile)" +
           std::to_string(i % 50) + R"(", "view_count": )" + std::to_string(1000 + i) +
           R"(, "duration": 300, "thumbnails": [{"url": ")" + picture + R"(", "width": 480, "height": 360}]})";
  }
  return out + "]}\n";
}

// yt-dlp's "--print" line for the opened video: its fields as JSON, tab-separated.
std::string video_line(const Scenario& s) {
  const std::string title = s.zalgo ? zalgo_title(kCombiningMarks) : "Entry 0";
  return std::string("\"") + kZalgoId + "\"\t\"" + title +
         "\"\t\"Channel 0\"\t\"UChostile0\"\tNA\t1000\t10\t300\t\"20250101\"\t\"A video.\"\tfalse\n";
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The fake yt-dlp: a shell script answering from files, and a folder holding the one tool it
// needs, so that the child's PATH has no other yt-dlp on it.
fs::path fake_ytdlp(const fs::path& dir, const Scenario& s, const std::string& picture_origin) {
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  write(dir / "listing.json", listing(s, picture_origin));
  write(dir / "video.txt", video_line(s));
  // No direct address: as for a video whose formats are all protected; the Invidious probe runs.
  write(dir / "format.txt", "NA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\n");
  const std::string d = dir.string();
  write(bin / "yt-dlp",
        "#!/bin/sh\n"
        "case \"$1\" in --version) echo 2024.08.06; exit 0;; esac\n"
        "for a in \"$@\"; do\n"
        "  case \"$a\" in\n"
        "    -f) sleep " + std::to_string(s.resolve_seconds) + "; exec cat '" + d + "/format.txt';;\n"
        "    --print) exec cat '" + d + "/video.txt';;\n"
        "    --flat-playlist) exec cat '" + d + "/listing.json';;\n"
        "  esac\n"
        "done\n"
        "echo 'ERROR: unexpected arguments' >&2\n"
        "exit 1\n");
  fs::permissions(bin / "yt-dlp", fs::perms::owner_all);
  for (const char* tool : {"cat", "sleep"}) {
    for (const char* from : {"/usr/bin/", "/bin/"}) {
      if (fs::exists(fs::path(from) / tool)) {
        fs::create_symlink(fs::path(from) / tool, bin / tool);
        break;
      }
    }
  }
  return bin;
}

struct Step {
  double at_ms = 0, cpu_ms = 0, rss_mb = 0, peak_mb = 0;
  unsigned long long frames = 0, idle_ticks = 0;
  std::string text;
};

std::map<std::string, Step> read_steps(const std::string& out, std::vector<std::string>& order) {
  std::map<std::string, Step> steps;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    char name[32] = {};
    Step s;
    int used = 0;
    if (std::sscanf(line.c_str(), "step=%31s at_ms=%lf cpu_ms=%lf frames=%llu idle_ticks=%llu rss_mb=%lf peak_mb=%lf%n",
                    name, &s.at_ms, &s.cpu_ms, &s.frames, &s.idle_ticks, &s.rss_mb, &s.peak_mb, &used) >= 7) {
      s.text = line.substr(static_cast<std::size_t>(used));
      if (s.text.starts_with(" ")) s.text.erase(0, 1);
    } else if (std::sscanf(line.c_str(), "step=%31s", name) != 1) {
      continue;
    }
    order.emplace_back(name);
    steps[name] = s;
  }
  return steps;
}

struct Child {
  int status = -1;
  double wall_ms = 0, cpu_ms = 0, peak_mb = 0;
  std::string out, err;
};

double tv_ms(const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3; }

std::optional<Child> run_child(const std::vector<std::string>& args, const std::vector<std::string>& env,
                               const fs::path& err_file) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::int64_t started = orba_bench::monotonic_ns();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  Child c;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) c.out.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  rusage usage{};
  if (::wait4(pid, &c.status, 0, &usage) != pid) return std::nullopt;
  c.wall_ms = static_cast<double>(orba_bench::monotonic_ns() - started) / 1e6;
  c.cpu_ms = tv_ms(usage.ru_utime) + tv_ms(usage.ru_stime);
  c.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  c.err = orba_test::read_file(err_file);
  return c;
}

// The probe's own peak resident set over its run: the highest of the figure it prints once its
// window is gone and those of its steps (the kernel's counts may lag a little behind one
// another); nothing when it printed none (it died first).
std::optional<double> own_peak_mb(const std::string& out, const std::map<std::string, Step>& steps) {
  std::optional<double> peak;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    double mb = 0;
    if (std::sscanf(line.c_str(), "hwm_mb=%lf", &mb) == 1) peak = mb;
  }
  for (const auto& [name, step] : steps) {
    if (step.peak_mb > 0) peak = std::max(peak.value_or(0), step.peak_mb);
  }
  return peak;
}

// How the probe ended, in words.
std::string exit_text(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}

// Whether the peak held the bound: only a probe that ran to its end and printed its peak says so.
std::string bound_verdict(std::optional<double> peak_mb, int status) {
  if (!peak_mb) return "NOT HELD (no figure)";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "NOT HELD (the probe did not end well)";
  return *peak_mb < kRssBoundMb ? "held" : "NOT HELD";
}

// The application's log lines that tell how a hostile input ended.
std::vector<std::string> telling_lines(const std::string& err) {
  static const char* const kWords[] = {"listing cut", "stalled", "picture", "image", "decode", "stream", "Invidious",
                                       "error", "warning"};
  std::vector<std::string> kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    for (const char* w : kWords) {
      if (line.find(w) != std::string::npos) {
        kept.push_back(line.size() > 300 ? line.substr(0, 300) + "…" : line);
        break;
      }
    }
  }
  return kept;
}

// The GStreamer registry of the user running the benchmark, so the child (with its private
// home) does not rebuild one and count that as its own work.
std::optional<std::string> gst_registry() {
  if (const char* set = std::getenv("GST_REGISTRY")) return set;
  fs::path cache;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) {
    cache = x;
  } else if (const char* h = std::getenv("HOME")) {
    cache = fs::path(h) / ".cache";
  }
  std::error_code missing;
  for (const auto& e : fs::directory_iterator(cache / "gstreamer-1.0", missing))
    if (e.path().filename().string().starts_with("registry.")) return e.path().string();
  return std::nullopt;
}

// The reply every picture address of the scenario gets.
ScriptedReply picture_reply(Pictures p) {
  const auto bytes = [](const std::vector<std::uint8_t>& b) { return ScriptedReply::text(std::string(b.begin(), b.end())); };
  switch (p) {
    case Pictures::PngBomb: return bytes(orba_test::png_bomb(4096, 4096, false));
    case Pictures::OrdinaryJpeg: return bytes(orba_test::encode_textured_jpeg(480, 360));
    case Pictures::LargeJpeg: return bytes(orba_test::encode_textured_jpeg(4096, 4096));
    case Pictures::LargeProgressiveJpeg:
      return bytes(orba_test::encode_textured_jpeg(4096, 4096, 85, orba_test::JpegScans::Progressive));
    case Pictures::NeverAnswered: break;
    case Pictures::EndlessBody: {
      // A picture's first bytes, then the same 64 KiB again and again.
      ScriptedReply endless = bytes(orba_test::encode_textured_jpeg(128, 128));
      endless.body.resize(std::size_t{64} << 10, 'x');
      endless.endless = true;
      return endless;
    }
    case Pictures::LargeFiniteBody: {
      // An ordinary thumbnail padded to 64 KiB, sent again and again to one byte short of the
      // fetch's cap: the decoder reads the first picture and stops at its end.
      ScriptedReply large = bytes(orba_test::encode_textured_jpeg(480, 360));
      large.body.resize(std::size_t{64} << 10, 'x');
      large.repeated_to = orba::kImageBodyLimit - 1;
      return large;
    }
  }
  ScriptedReply stalled;
  stalled.stall = true;
  return stalled;
}

void run(benchmark::State& state, const Scenario& s) {
  const auto display = orba_bench::private_display(state);
  if (!display) return;
  auto clip = orba_test::make_clip({orba_test::ClipKind::WebmVp8, 4, 320, 180, 25, 50});
  if (!clip) {
    state.SkipWithError(clip.error().c_str());
    return;
  }
  const std::string clip_bytes(clip->begin(), clip->end());

  orba_test::LoopbackServer server;
  server.route(picture_path(s.pictures), picture_reply(s.pictures));
  // The probe's range is answered at once; the stream itself comes one byte every half second.
  server.route_handler("/latest_version", [clip_bytes](const orba_test::RecordedRequest& r) {
    ScriptedReply reply = ScriptedReply::text(clip_bytes);
    reply.headers = {{"Content-Type", "video/webm"}};
    if (r.header("Range") != "bytes=0-2047") {
      reply.trickle_bytes = 1;
      reply.trickle_interval = std::chrono::milliseconds(500);
    }
    return reply;
  });

  orba_test::TempDir home;
  const fs::path bin = fake_ytdlp(home / "ytdlp", s, server.origin());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view kv = *e;
    for (const char* keep : {"DISPLAY=", "SDL_VIDEODRIVER=", "LANG=", "LC_ALL=", "TZ=", "GLIBC_TUNABLES=",
                             "HOSTILE_STILLS_DIR="})
      if (kv.starts_with(keep)) env.emplace_back(kv);
  }
  env.push_back("PATH=" + bin.string());
  env.push_back("HOME=" + home.path().string());
  for (const char* xdg : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    fs::create_directories(home / xdg);
    env.push_back(std::string(xdg) + "=" + (home / xdg).string());
  }
  env.push_back("ORBA_TEST_LOOPBACK_ONLY=1");
  env.push_back("VESK_ORBA_INVIDIOUS=" + server.origin());
  env.push_back("PULSE_SERVER=unix:/nonexistent/pulse");
  env.push_back("ALSA_CONFIG_PATH=/nonexistent/alsa.conf");
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus");
  if (auto registry = gst_registry()) env.push_back("GST_REGISTRY=" + *registry);

  for (auto _ : state) {
    const std::string load_before = orba_bench::load_average().text();
    const auto child = run_child({HOSTILE_PROBE, kZalgoId, "45", "120"}, env, home / "stderr.txt");
    if (!child) {
      state.SkipWithError("the probe could not be started");
      return;
    }
    std::vector<std::string> order;
    auto steps = read_steps(child->out, order);

    std::printf("\n== %s ==\n", s.what);
    std::printf("  load average before: %s, after: %s\n", load_before.c_str(),
                orba_bench::load_average().text().c_str());
    std::printf("  %s\n", exit_text(child->status).c_str());
    const std::optional<double> peak_mb = own_peak_mb(child->out, steps);
    char peak_text[32] = "unknown";
    if (peak_mb) std::snprintf(peak_text, sizeof peak_text, "%.1f MB", *peak_mb);
    std::printf("  peak RSS %s, the application's own (bound %.0f MB: %s; wait4 with this benchmark's: %.1f MB)\n",
                peak_text, kRssBoundMb, bound_verdict(peak_mb, child->status).c_str(), child->peak_mb);
    std::printf("  process CPU %.0f ms over %.0f ms wall\n", child->cpu_ms, child->wall_ms);
    std::printf("  steps (since main: wall, process CPU, frames, idle ticks, resident set now and highest so far):\n");
    for (const auto& name : order) {
      const Step& st = steps[name];
      std::printf("    %-12s at %8.0f ms  cpu %7.0f ms  frames %5llu  idle %5llu  rss %6.1f MB  peak %6.1f MB  %s\n",
                  name.c_str(), st.at_ms, st.cpu_ms, st.frames, st.idle_ticks, st.rss_mb, st.peak_mb, st.text.c_str());
    }
    std::printf("  requests: %zu to %s, %zu to /latest_version\n", server.count(picture_path(s.pictures)),
                picture_path(s.pictures), server.count("/latest_version"));
    std::printf("  what the application logged about them:\n");
    for (const auto& line : telling_lines(child->err)) std::printf("    %s\n", line.c_str());

    state.counters["peak_rss_mb"] = peak_mb.value_or(0);
    state.counters["cpu_ms"] = child->cpu_ms;
    state.counters["wall_ms"] = child->wall_ms;
    // The windows in which the application waits on others: pictures that are slow to come, a
    // stream address that is slow to be found, a stream that stalls.
    const auto window = [&](const char* from, const char* to, const char* what, const std::string& key) {
      if (!steps.contains(from) || !steps.contains(to)) return;
      const Step& a = steps[from];
      const Step& b = steps[to];
      const double cpu = b.cpu_ms - a.cpu_ms, wall = b.at_ms - a.at_ms;
      std::printf("  %s (%s to %s): %.0f ms CPU over %.0f ms wall (%.1f%% of a core), %llu frames, %llu idle ticks\n",
                  what, from, to, cpu, wall, wall > 0 ? 100.0 * cpu / wall : 0.0, b.frames - a.frames,
                  b.idle_ticks - a.idle_ticks);
      state.counters[key + "_cpu_ms"] = cpu;
      state.counters[key + "_wall_ms"] = wall;
      state.counters[key + "_frames"] = static_cast<double>(b.frames - a.frames);
    };
    window("home", "pictures", "pictures loading", "pictures");
    window("watch", "stream", "stream being found", "resolve");
    window("stream", "status", "stream stalled", "stall");
    std::fflush(stdout);
  }
}

void BM_HostileAllAtOnce(benchmark::State& state) {
  run(state, {"3,000-entry listing, PNG bomb thumbnails, zalgo title, stalled stream", 3000, Pictures::PngBomb, true});
}
BENCHMARK(BM_HostileAllAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OrdinaryInputs(benchmark::State& state) {
  run(state, {"baseline: 30 entries, 480x360 JPEG thumbnails, plain title, stalled stream", 30, Pictures::OrdinaryJpeg,
              false});
}
BENCHMARK(BM_OrdinaryInputs)->Iterations(1)->Unit(benchmark::kMillisecond);

// Peers that are slow rather than large: the pictures are never answered (each fetch ends at its
// own limit) and yt-dlp takes 8 s to find no stream. The application waits on them; it should
// not spend a core doing so.
void BM_SlowPeers(benchmark::State& state) {
  run(state, {"slow peers: 8 entries whose pictures never come, 8 s to find the stream, stalled stream", 8,
              Pictures::NeverAnswered, false, 8});
}
BENCHMARK(BM_SlowPeers)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PicturesLargeJpeg(benchmark::State& state) {
  run(state, {"pictures past the bound: 30 photo-like 4096x4096 baseline JPEGs", 30, Pictures::LargeJpeg, false});
}
BENCHMARK(BM_PicturesLargeJpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PicturesLargeProgressiveJpeg(benchmark::State& state) {
  run(state, {"pictures past the bound: 30 photo-like 4096x4096 progressive JPEGs", 30,
              Pictures::LargeProgressiveJpeg, false});
}
BENCHMARK(BM_PicturesLargeProgressiveJpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PicturesEndlessBodies(benchmark::State& state) {
  run(state, {"pictures past the bound: 30 bodies that never end", 30, Pictures::EndlessBody, false});
}
BENCHMARK(BM_PicturesEndlessBodies)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PicturesLargeFiniteBodies(benchmark::State& state) {
  run(state, {"pictures past the bound: 30 bodies one byte short of the fetch's cap, each a thumbnail and filler",
              30, Pictures::LargeFiniteBody, false});
}
BENCHMARK(BM_PicturesLargeFiniteBodies)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
