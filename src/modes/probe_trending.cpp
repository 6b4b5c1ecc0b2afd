// The trending probe: the dedicated trending endpoint, and when it gives nothing, the popular
// feed composed from view-count-sorted searches of six topics; all within a time limit.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ostream>

#include "src/fetch/worker.h"
#include "src/modes/backends.h"
#include "src/modes/probe_trending.h"
#include "vesk/net/time_limit.h"

namespace orba {
namespace {

constexpr std::size_t kTrendingListed = 15;

ModeOutcome gave_up(const ModeContext& ctx) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(ctx.limits.trending_probe).count();
  ctx.progress() << fmt::format("probe-trending: gave up at its time limit of {} s: the video site did not answer.\n",
                                seconds);
  return ModeOutcome::message(fmt::format("probe-trending: time limit of {} s reached", seconds));
}

// What the popular feed drew on: the number of videos, and whether any topic was answered.
struct PopularFeed {
  std::size_t total = 0;
  bool answered = false;
};

// The popular feed from the six topics. No topic is asked once the limit is reached.
PopularFeed compose_popular_feed(const ModeContext& ctx, LiveBackend& live, const vesk::TimeLimit& limit) {
  PopularFeed feed;
  for (std::string_view topic : popular_topics()) {
    if (limit.reached()) break;
    auto answer = live.popular_search(topic);
    if (!answer) {
      ctx.progress() << fmt::format("  {:>10}: FAILED: {}\n", topic, answer.error().display());
      continue;
    }
    feed.answered = true;
    const auto* videos = videos_of(*answer);
    if (!videos || videos->empty()) {
      ctx.report() << fmt::format("  {:>10}: empty\n", topic);
      continue;
    }
    feed.total += videos->size();
    const Video& top = videos->front();
    ctx.report() << fmt::format("  {:>10}: {} popular videos; top: [{}] {} ({} views)\n", topic, videos->size(),
                                top.id, top.title, top.views);
  }
  return feed;
}

}  // namespace

ModeOutcome run_probe_trending(const ModeContext& ctx) {
  ctx.progress() << "probe-trending: constructing the live quarnet backend…\n";
  auto made = make_live_backend(ctx);
  if (!made) return ModeOutcome::message("live backend construction failed: " + made.error().message);
  LiveBackend& live = **made;
  // Once the probe's time limit has passed on the clock, the live backend's page ends, and with
  // it every query still waiting and every later one.
  const vesk::RealSleeper real_clock;
  const vesk::TimeLimit limit(ctx.sleeper ? ctx.sleeper : &real_clock, ctx.limits.trending_probe);
  live.begin_page(limit.token());

  ctx.report() << "probe-trending: calling the dedicated trending endpoint (FEtrending)…\n";
  auto trending = live.trending();
  if (limit.reached()) return gave_up(ctx);
  if (!trending) {
    ctx.report() << fmt::format("  dedicated endpoint FAILED (as expected, it is retired): {}\n",
                                trending.error().display());
  } else if (const auto* videos = videos_of(*trending); videos && !videos->empty()) {
    ctx.report() << fmt::format("  REAL trending returned {} videos:\n", videos->size());
    for (std::size_t i = 0; i < std::min(kTrendingListed, videos->size()); ++i) {
      const Video& v = (*videos)[i];
      ctx.report() << fmt::format("  {:>2}. [{}] {} — {}\n", i + 1, v.id, v.title, v.channel_name);
    }
    return ModeOutcome::success();
  } else {
    ctx.report() << "  dedicated endpoint returned EMPTY (no error, no videos).\n";
  }

  ctx.report() << "\nprobe-trending: composing a REAL popular feed via view-count-sorted, last-week search…\n";
  const PopularFeed feed = compose_popular_feed(ctx, live, limit);
  if (limit.reached()) return gave_up(ctx);
  // Nothing answered, or nothing that could be read, is an error; found nothing is only an
  // answer that listed no video.
  if (!feed.answered) {
    ctx.progress() << "probe-trending: no popular results at all — network/parse failure.\n";
    return ModeOutcome::message("probe-trending: no topic was answered");
  }
  if (feed.total == 0) {
    ctx.progress() << "probe-trending: no topic that answered listed a video.\n";
    return end_now(ctx, kExitFoundNothing);
  }
  ctx.report() << fmt::format("probe-trending: composed feed draws on {} real popular videos across {} topics.\n",
                              feed.total, popular_topics().size());
  return ModeOutcome::success();
}

}  // namespace orba
