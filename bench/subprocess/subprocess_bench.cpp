// The bounded runner: one run of a child writing 8 MiB to standard output (the largest reply
// a yt-dlp listing may give), and the bare cost of starting and reaping a program.

#include <benchmark/benchmark.h>

#include <string>
#include <variant>
#include <vector>

#include "vesk/net/subprocess.h"

namespace {

void run_or_fail(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
                 std::size_t expected_bytes) {
  const vesk::RunBounds bounds{.output_limit = std::size_t{16} << 20, .time_limit = std::chrono::seconds(30)};
  for (auto _ : state) {
    const vesk::RunOutcome outcome = vesk::run_with_bounds(program, args, bounds);
    const auto* done = std::get_if<vesk::RunFinished>(&outcome);
    if (done == nullptr || done->status != 0 || done->out.size() != expected_bytes) {
      state.SkipWithError("the run did not finish as expected");
      break;
    }
    benchmark::DoNotOptimize(done->out.data());
  }
}

void BM_Output8MiB(benchmark::State& state) {
  run_or_fail(state, "head", {"-c", "8388608", "/dev/zero"}, std::size_t{8} << 20);
  state.SetBytesProcessed(state.iterations() * (std::int64_t{8} << 20));
}
BENCHMARK(BM_Output8MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SpawnAndReapTrue(benchmark::State& state) { run_or_fail(state, "true", {}, 0); }
BENCHMARK(BM_SpawnAndReapTrue)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
