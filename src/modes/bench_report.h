#pragma once
// The scroll bench's figures: per-phase frame times in whole microseconds, their median and
// maximum, and the two report lines of one run.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

namespace orba {

// One entry per scroll frame in each list.
struct BenchPhases {
  std::vector<std::uint64_t> sync;
  std::vector<std::uint64_t> compute;  // 0 for a frame that skipped the layout computation
  std::vector<std::uint64_t> apply;
  std::vector<std::uint64_t> draw;
  // At least one scroll frame needed no layout measure.
  bool fast_path_seen = false;
};

// The element at index len/2 of a sorted copy (the upper median); 0 for none.
std::uint64_t median_duration(std::span<const std::uint64_t> durations);
// The largest; 0 for none.
std::uint64_t max_duration(std::span<const std::uint64_t> durations);

// Per frame, up to the shortest list: the four phases added.
std::vector<std::uint64_t> frame_totals(const BenchPhases& phases);

// The run's two lines: total median, average and maximum; each phase's median and maximum.
void print_bench_report(std::ostream& out, std::string_view label, const BenchPhases& phases);

}  // namespace orba
