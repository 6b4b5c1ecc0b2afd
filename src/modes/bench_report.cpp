/*
 * Turns the scroll bench's per-frame microsecond lists into medians, averages and maxima, and
 * writes one run's report. frame_totals adds the phases of each frame so that the first line can
 * set whole-frame wall time beside the process CPU time.
 */
#include "src/modes/bench_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <ostream>

namespace orba {
namespace {

double ms(std::uint64_t micros) { return static_cast<double>(micros) / 1000.0; }

// The sum divided by the count in whole microseconds; 0 for none.
std::uint64_t average(std::span<const std::uint64_t> values) {
  if (values.empty()) return 0;
  // Integer division truncates: {3, 4} averages to 3.
  return std::accumulate(values.begin(), values.end(), std::uint64_t{0}) / values.size();
}

std::string med_max(std::string_view name, std::span<const std::uint64_t> values) {
  return fmt::format("{} med/max {:>5.2f}/{:>6.2f}", name, ms(median_duration(values)), ms(max_duration(values)));
}

}  // namespace

std::uint64_t median_duration(std::span<const std::uint64_t> durations) {
  if (durations.empty()) return 0;
  // Works on a copy because nth_element reorders. With an even count it takes the upper middle:
  // {10, 20, 30, 40} gives index 2, which is 30.
  std::vector<std::uint64_t> sorted(durations.begin(), durations.end());
  const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), mid, sorted.end());
  return *mid;
}

std::uint64_t max_duration(std::span<const std::uint64_t> durations) {
  return durations.empty() ? 0 : *std::max_element(durations.begin(), durations.end());
}

std::vector<std::uint64_t> frame_totals(const BenchPhases& p) {
  // The shortest list bounds the loop, so lists of unequal length are never read past their end;
  // extra entries are ignored.
  const std::size_t n =
      std::min({p.event.size(), p.sync.size(), p.compute.size(), p.apply.size(), p.draw.size(), p.present.size()});
  std::vector<std::uint64_t> totals(n);
  for (std::size_t i = 0; i < n; ++i) {
    totals[i] = p.event[i] + p.sync[i] + p.compute[i] + p.apply[i] + p.draw[i] + p.present[i];
  }
  return totals;
}

void print_bench_report(std::ostream& out, std::string_view label, const BenchPhases& p) {
  const auto totals = frame_totals(p);
  out << fmt::format(
      "  {:<20} frame(total)  median {:>5.2f}ms  avg {:>5.2f}ms  max {:>5.2f}ms | CPU median {:>5.2f}ms  avg {:>5.2f}ms  "
      "max {:>5.2f}ms\n",
      label, ms(median_duration(totals)), ms(average(totals)), ms(max_duration(totals)), ms(median_duration(p.cpu)),
      ms(average(p.cpu)), ms(max_duration(p.cpu)));
  out << fmt::format("  {:<20}   {} | {} | {} | {} | {} | {} ms\n", label, med_max("event", p.event),
                     med_max("sync", p.sync), med_max("compute", p.compute), med_max("apply", p.apply),
                     med_max("draw", p.draw), med_max("present", p.present));
  // Uses the CPU list's length as the frame count, raised to 1 so an empty run divides by 1
  // instead of zero.
  const std::uint64_t frames = std::max<std::uint64_t>(p.cpu.size(), 1);
  out << fmt::format("  {:<20}   per frame: painted {} px, moved {} px, shown {} px; {} of {} frames showed nothing\n",
                     label, p.painted_pixels / frames, p.moved_pixels / frames, p.shown_pixels / frames,
                     p.showed_nothing, p.cpu.size());
}

}  // namespace orba
