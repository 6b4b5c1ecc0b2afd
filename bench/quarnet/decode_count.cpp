// Instruction counts of decoding, mapping and raw parsing, one kind of recorded reply at a
// time, for callgrind: the shared machine's load moves wall and CPU times, instruction counts
// stay put. Run alone, it prints the process CPU and wall time of a round, for runs of the
// modes taken in turn. Only `measured` is counted:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measured*'
//            quarnet_decode_count search decode 5
// Modes: parse (simdjson's raw parse), decode (parse + typed records), map (decode + mapping),
// copied (decode of a text without room after it, which the parser copies first), walk (the
// typed records read from replies parsed beforehand: decode less its parse).
// Each body is handled once before counting starts, so parser buffers are already grown.

#include <simdjson.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/quarnet/recorded.h"
#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/response/channel.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/playlist.h"
#include "quarnet/src/client/response/search.h"
#include "quarnet/src/client/response/video_details.h"

namespace {

namespace r = quarnet::response;

enum class Mode { Parse, Decode, Map, Copied, Walk };

template <auto Decode>
bool once(const std::string& body, Mode mode, simdjson::dom::parser& parser) {
  if (mode == Mode::Parse || mode == Mode::Walk) {
    simdjson::dom::element root;
    return parser.parse(body).get(root) == simdjson::SUCCESS;
  }
  auto reply = mode == Mode::Copied ? Decode(std::string_view(body)) : Decode(body);
  if (!reply) return false;
  if (mode == Mode::Map) {
    quarnet::MapContext ctx;
    ctx.id = "id";
    ctx.lang = "en";
    // Some recorded replies map to an error by design (a removed channel): the work counts
    // either way.
    auto mapped = quarnet::map_response(std::move(*reply), ctx);
    static_cast<void>(mapped);
  }
  return true;
}

template <class D>
struct RecordOf;
template <class T>
struct RecordOf<r::Decoded<T>> {
  using type = T;
};

// The record reading alone: each reply parsed once beforehand, its records read every round,
// within the budget its decode has.
template <class T>
[[gnu::noinline]] bool measured_walk(const std::vector<json::Document>& docs, const std::vector<std::string>& bodies,
                                     int rounds) {
  bool ok = true;
  for (int i = 0; i < rounds; ++i)
    for (std::size_t k = 0; k < docs.size(); ++k)
      ok &= r::decode_element<T>(docs[k].root(), r::record_budget(bodies[k].size())).has_value();
  return ok;
}

template <auto Decode>
[[gnu::noinline]] bool measured(const std::vector<std::string>& bodies, Mode mode, int rounds,
                                simdjson::dom::parser& parser) {
  bool ok = true;
  for (int i = 0; i < rounds; ++i)
    for (const auto& b : bodies) ok &= once<Decode>(b, mode, parser);
  return ok;
}

// Process CPU time (every thread) and wall time, in microseconds: the shared machine's load
// shows in the wall time first.
struct Clocks {
  double cpu;
  double wall;
};
Clocks now() {
  const auto us = [](clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  };
  return {us(CLOCK_PROCESS_CPUTIME_ID), us(CLOCK_MONOTONIC)};
}

template <auto Decode>
int run(std::string_view kind, Mode mode, int rounds) {
  const auto& bodies = quarnet_bench::replies(kind);
  if (bodies.empty()) {
    std::fprintf(stderr, "no recorded replies of kind %.*s\n", static_cast<int>(kind.size()), kind.data());
    return 1;
  }
  simdjson::dom::parser parser;
  for (const auto& b : bodies)
    if (!once<Decode>(b, mode, parser)) {
      std::fprintf(stderr, "a recorded reply failed\n");
      return 1;
    }
  std::vector<json::Document> docs;
  if (mode == Mode::Walk)
    for (const auto& b : bodies) {
      auto doc = json::parse(b);
      if (!doc) return 1;
      docs.push_back(*std::move(doc));
    }
  const Clocks start = now();
  if (mode == Mode::Walk) {
    using T = typename RecordOf<std::remove_cvref_t<decltype(*Decode(std::string_view{}))>>::type;
    if (!measured_walk<T>(docs, bodies, rounds)) return 1;
  } else if (!measured<Decode>(bodies, mode, rounds, parser)) return 1;
  const Clocks end = now();
  const double n = rounds > 0 ? rounds : 1;
  std::printf("%.*s: %zu replies, %lld bytes, %d rounds; per round: %.1f us process CPU, %.1f us wall\n",
              static_cast<int>(kind.size()), kind.data(), bodies.size(),
              static_cast<long long>(quarnet_bench::total_bytes(bodies)), rounds, (end.cpu - start.cpu) / n,
              (end.wall - start.wall) / n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s search|watch|comments|channel|playlist parse|decode|map|copied|walk [rounds]\n", argv[0]);
    return 2;
  }
  const std::string_view kind = argv[1];
  const std::string_view m = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;
  Mode mode = Mode::Decode;
  if (m == "parse") mode = Mode::Parse;
  else if (m == "map") mode = Mode::Map;
  else if (m == "copied") mode = Mode::Copied;
  else if (m == "walk") mode = Mode::Walk;
  else if (m != "decode") {
    std::fprintf(stderr, "unknown mode %s\n", argv[2]);
    return 2;
  }
  if (kind == "search") return run<r::decode_search>(kind, mode, rounds);
  if (kind == "watch") return run<r::decode_video_details>(kind, mode, rounds);
  if (kind == "comments") return run<r::decode_video_comments>(kind, mode, rounds);
  if (kind == "channel") return run<r::decode_channel>(kind, mode, rounds);
  if (kind == "playlist") return run<r::decode_playlist>(kind, mode, rounds);
  std::fprintf(stderr, "unknown kind %s\n", argv[1]);
  return 2;
}
