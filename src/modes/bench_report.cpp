#include "src/modes/bench_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <ostream>

namespace orba {
namespace {

double ms(std::uint64_t micros) { return static_cast<double>(micros) / 1000.0; }

}  // namespace

std::uint64_t median_duration(std::span<const std::uint64_t> durations) {
  if (durations.empty()) return 0;
  std::vector<std::uint64_t> sorted(durations.begin(), durations.end());
  const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), mid, sorted.end());
  return *mid;
}

std::uint64_t max_duration(std::span<const std::uint64_t> durations) {
  return durations.empty() ? 0 : *std::max_element(durations.begin(), durations.end());
}

std::vector<std::uint64_t> frame_totals(const BenchPhases& p) {
  const std::size_t n = std::min({p.sync.size(), p.compute.size(), p.apply.size(), p.draw.size()});
  std::vector<std::uint64_t> totals(n);
  for (std::size_t i = 0; i < n; ++i) totals[i] = p.sync[i] + p.compute[i] + p.apply[i] + p.draw[i];
  return totals;
}

void print_bench_report(std::ostream& out, std::string_view label, const BenchPhases& p) {
  const auto totals = frame_totals(p);
  const std::uint64_t sum = std::accumulate(totals.begin(), totals.end(), std::uint64_t{0});
  const std::uint64_t average = totals.empty() ? 0 : sum / totals.size();
  out << fmt::format("  {:<20} frame(total)  median {:>5.2f}ms  avg {:>5.2f}ms  max {:>5.2f}ms\n", label,
                     ms(median_duration(totals)), ms(average), ms(max_duration(totals)));
  out << fmt::format(
      "  {:<20}   sync med/max {:>5.2f}/{:>6.2f} | compute med/max {:>5.2f}/{:>6.2f} | apply med/max {:>5.2f}/{:>6.2f} | "
      "draw med/max {:>5.2f}/{:>6.2f} ms\n",
      label, ms(median_duration(p.sync)), ms(max_duration(p.sync)), ms(median_duration(p.compute)),
      ms(max_duration(p.compute)), ms(median_duration(p.apply)), ms(max_duration(p.apply)),
      ms(median_duration(p.draw)), ms(max_duration(p.draw)));
}

}  // namespace orba
