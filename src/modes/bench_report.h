#pragma once
// The scroll bench's figures: per-phase frame times and each frame's CPU time in whole
// microseconds, their median and maximum, what the presents painted, and the report lines of
// one run.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

namespace orba {

// One entry per scroll frame in each list.
struct BenchPhases {
  std::vector<std::uint64_t> event;  // the wheel event's handling
  std::vector<std::uint64_t> sync;
  std::vector<std::uint64_t> compute;  // 0 for a frame that skipped the layout computation
  std::vector<std::uint64_t> apply;
  std::vector<std::uint64_t> draw;     // recording the scene
  std::vector<std::uint64_t> present;  // painting the picture and handing it to the screen
  std::vector<std::uint64_t> cpu;      // the whole frame's CPU time, every thread of the process
  // At least one scroll frame needed no layout measure.
  bool fast_path_seen = false;
  // Over all scroll frames, in device pixels: painted again, moved instead, handed to the screen.
  std::uint64_t painted_pixels = 0;
  std::uint64_t moved_pixels = 0;
  std::uint64_t shown_pixels = 0;
  std::uint64_t showed_nothing = 0;  // frames that handed nothing to the screen
};

// The element at index len/2 of a sorted copy (the upper median); 0 for none.
std::uint64_t median_duration(std::span<const std::uint64_t> durations);
// The largest; 0 for none.
std::uint64_t max_duration(std::span<const std::uint64_t> durations);

// Per frame, up to the shortest list of phases: the phases added (the frame's wall time).
std::vector<std::uint64_t> frame_totals(const BenchPhases& phases);

// The run's three lines: the frame's wall time and CPU time (median, average, maximum); each
// phase's median and maximum; the pixels painted, moved and shown per frame.
void print_bench_report(std::ostream& out, std::string_view label, const BenchPhases& phases);

}  // namespace orba
