#include "src/modes/entry.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "lib/text/utf8.h"
#include "src/app/app.h"
#include "src/modes/launch.h"
#include "src/modes/modes.h"
#include "vesk/core/exit_flag.h"
#include "vesk/core/termination.h"
#include "vesk/net/http.h"

namespace orba {
namespace {

// Once, before anything else: the default logger writes spdlog's default text format to
// standard error, so that reports on standard output stay clean.
void init_logging() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto logger = spdlog::get("orba");
    if (!logger) logger = spdlog::stderr_color_mt("orba");
    spdlog::set_default_logger(std::move(logger));
  });
}

[[noreturn]] void end_process_now(int status) {
  flush_process_output();
  std::_Exit(status);
}

ModeOutcome launch(const std::vector<std::string>& args, const EntryOptions& options) {
  // Every launch opens the owner's history; begun now, a long one loads while the window
  // opens.
  auto description = launch_description(HistoryPreload::start());
  description.test_hook = options.test_hook;
  auto ran = vesk_ui::launch::run_with(std::move(description), args);
  if (!ran) return ModeOutcome::failure(ran.error().debug());
  return ModeOutcome::success();
}

ModeOutcome run_mode(const Mode& selected, const ModeContext& ctx, const std::vector<std::string>& args,
                     const EntryOptions& options) {
  return std::visit(
      [&](const auto& m) -> ModeOutcome {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, mode::ProbeEngine>) {
          return run_probe_engine(ctx, m.video_id);
        } else if constexpr (std::is_same_v<M, mode::ProbeYtdlp>) {
          return run_probe_ytdlp(ctx, m.query);
        } else if constexpr (std::is_same_v<M, mode::ProbeTrending>) {
          return run_probe_trending(ctx);
        } else if constexpr (std::is_same_v<M, mode::LiveShots>) {
          return run_live_shots(ctx, m.folder, m.query);
        } else if constexpr (std::is_same_v<M, mode::ProbeAvatars>) {
          return run_probe_avatars(ctx, m.query);
        } else if constexpr (std::is_same_v<M, mode::ProbeLive>) {
          return run_probe_live(ctx, m.query);
        } else if constexpr (std::is_same_v<M, mode::BenchScroll>) {
          return run_bench_scroll(ctx, m);
        } else {
          return launch(args, options);
        }
      },
      selected);
}

}  // namespace

void flush_process_output() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
}

int run_entry(const std::vector<std::string>& raw_args, const EntryOptions& options) {
  // First of all, before any thread starts: SIGTERM and SIGINT end the process within a bound.
  vesk::watch_termination();
  init_logging();
  // Before any thread starts, so that every client sees the environment's test guard.
  vesk::http::global_init();
  std::vector<std::string> args;
  args.reserve(raw_args.size());
  for (const auto& a : raw_args) args.push_back(text::is_valid_utf8(a) ? a : text::from_utf8_lossy(a));

  ModeContext ctx;
  ctx.end_process = end_process_now;
  const ModeOutcome outcome = run_mode(select_mode(args, ctx.demo_video_id), ctx, args, options);
  // The mode's objects are gone here (their threads joined within their bounds).
  if (outcome.status == 1) std::cerr << "Error: " << outcome.error << '\n';
  flush_process_output();
  if (outcome.status == kExitFoundNothing || outcome.status == kExitNoPicture || vesk::detached_thread_exists()) {
    std::_Exit(outcome.status);
  }
  return outcome.status;
}

}  // namespace orba
