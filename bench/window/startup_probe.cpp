// The program the start-up benchmark runs: opens the window through the launcher, draws one
// frame of a trivial root and ends. It prints when `main` began, when the window was open
// (the factory runs right after) and when the first frame was shown, as CLOCK_MONOTONIC
// nanoseconds, which the benchmark compares with the moment it started the process.

#include <time.h>

#include <cstdint>
#include <cstdio>

#include "vesk/ui/launch.h"

namespace {

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Fills the window with the theme's background; nothing else.
struct TrivialRoot : vesk_ui::Widget {
  layout::NodeId build_layout(vesk_ui::LayoutCtx& ctx) override {
    layout::Style style;
    style.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
    return ctx.tree.new_leaf(style);
  }
  std::string_view type_name() const override { return "TrivialRoot"; }
  vesk_ui::Rect bounds() const override { return {}; }
  void apply_layout(const layout::Tree&, layout::NodeId, double, double) override {}
  void draw(vesk_ui::Scene&, const vesk_ui::Theme&, vesk_ui::TextRenderer&, vesk_ui::State&,
            const vesk_ui::DrawCtx&) override {}
};

}  // namespace

int main() {
  const std::int64_t at_main = monotonic_ns();
  std::int64_t at_window = 0, at_frame = 0;
  vesk_ui::launch::LaunchDescription d;
  d.application_id = "dev.vesk.startup-probe";
  d.make_app = [&at_window]() -> std::unique_ptr<vesk_ui::Widget> {
    at_window = monotonic_ns();
    return std::make_unique<TrivialRoot>();
  };
  vesk_ui::launch::TestHook hook;
  hook.frames = 1;
  hook.on_frame = [&at_frame](const vesk_ui::LoopStats&) { at_frame = monotonic_ns(); };
  d.test_hook = hook;
  const auto ran = vesk_ui::launch::run_with(std::move(d), {"startup-probe", "--window-size", "640x480"});
  if (!ran) {
    std::fprintf(stderr, "startup-probe: %s\n", ran.error().message().c_str());
    return 1;
  }
  std::printf("main=%lld window=%lld frame=%lld\n", static_cast<long long>(at_main),
              static_cast<long long>(at_window), static_cast<long long>(at_frame));
  return 0;
}
