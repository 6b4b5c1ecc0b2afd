// The scroll bench's arithmetic and report lines.

#include "src/modes/bench_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orba {
namespace {

TEST(BenchReport, MedianAndMax) {
  // An empty list gives 0 for both rather than failing.
  EXPECT_EQ(median_duration({}), 0u);
  EXPECT_EQ(max_duration({}), 0u);
  const std::vector<std::uint64_t> odd = {9, 1, 5};
  EXPECT_EQ(median_duration(odd), 5u);
  const std::vector<std::uint64_t> even = {4, 1, 3, 2};
  // Sorted, {1, 2, 3, 4} has two middle values; the upper one, 3, is taken, not their mean 2.5.
  EXPECT_EQ(median_duration(even), 3u);  // the upper median
  EXPECT_EQ(max_duration(even), 4u);
  const std::vector<std::uint64_t> one = {7};
  EXPECT_EQ(median_duration(one), 7u);
}

TEST(BenchReport, ZeroFramesPrintZeros) {
  std::ostringstream out;
  // A default BenchPhases has no frames, so every time prints as 0.00 and the frame count as "0 of
  // 0".
  print_bench_report(out, "FAST (reposition)", BenchPhases{});
  EXPECT_EQ(out.str(),
            "  FAST (reposition)    frame(total)  median  0.00ms  avg  0.00ms  max  0.00ms | CPU median  0.00ms  avg  "
            "0.00ms  max  0.00ms\n"
            "  FAST (reposition)      event med/max  0.00/  0.00 | sync med/max  0.00/  0.00 | compute med/max  0.00/  "
            "0.00 | apply med/max  0.00/  0.00 | draw med/max  0.00/  0.00 | present med/max  0.00/  0.00 ms\n"
            "  FAST (reposition)      per frame: painted 0 px, moved 0 px, shown 0 px; 0 of 0 frames showed nothing\n");
}

TEST(BenchReport, TotalsUpToTheShortestListAndWholeMicrosecondAverage) {
  BenchPhases p;
  p.event = {0, 0, 0};
  p.sync = {100, 200, 300};
  p.compute = {0, 1000, 0};
  p.apply = {10, 20, 30};
  p.draw = {1000, 2000, 12345};
  p.present = {0, 0, 0};  // totals 1110, 3220, 12675 → average 5668 µs (5668.33 cut)
  // Frames are counted by the shortest list, 3 here, so draw's fourth value is left out of every
  // total.
  p.draw.push_back(1);    // a longer list adds no frame
  p.cpu = {900, 3000, 12000};
  p.painted_pixels = 3000;
  p.moved_pixels = 30;
  p.shown_pixels = 3030;
  p.showed_nothing = 1;
  // Each total sums one frame's phases: 100 + 0 + 10 + 1000 = 1110, 200 + 1000 + 20 + 2000 = 3220,
  // 300 + 30 + 12345 = 12675.
  EXPECT_EQ(frame_totals(p), (std::vector<std::uint64_t>{1110, 3220, 12675}));
  std::ostringstream out;
  // Pixel counts are divided by the 3 frames (3000 → 1000, 30 → 10, 3030 → 1010), CPU averages
  // (900 + 3000 + 12000) / 3 = 5300 µs, printed 5.30ms, and the 12675 µs maximum prints rounded as
  // 12.68ms.
  print_bench_report(out, "BASELINE (re-solve)", p);
  EXPECT_EQ(out.str(),
            "  BASELINE (re-solve)  frame(total)  median  3.22ms  avg  5.67ms  max 12.68ms | CPU median  3.00ms  avg  "
            "5.30ms  max 12.00ms\n"
            "  BASELINE (re-solve)    event med/max  0.00/  0.00 | sync med/max  0.20/  0.30 | compute med/max  0.00/  "
            "1.00 | apply med/max  0.02/  0.03 | draw med/max  2.00/ 12.35 | present med/max  0.00/  0.00 ms\n"
            "  BASELINE (re-solve)    per frame: painted 1000 px, moved 10 px, shown 1010 px; 1 of 3 frames showed "
            "nothing\n");
}

}  // namespace
}  // namespace orba
