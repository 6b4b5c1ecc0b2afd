// Which mode a command line selects: the order of the switches, the value forms and the bench's
// frame count.

#include "src/modes/select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orba {
namespace {

struct Case {
  std::vector<std::string> args;  // after the program name
  Mode expected;
};

TEST(SelectMode, Table) {
  using namespace mode;
  const std::string demo(kDemoVideoId);
  const std::string probe_q(kProbeSearchQuery);
  const std::string demo_q(kDemoSearchQuery);
  const std::vector<Case> cases = {
      {{}, Launch{}},
      {{"--narrow", "--route", "home"}, Launch{}},
      // Priority: trending anywhere wins; then the engine over the stills, and so on.
      {{"--bench-scroll", "5", "--probe", "--probe-trending"}, ProbeTrending{}},
      {{"--live-shots", "out", "--probe-engine"}, ProbeEngine{demo}},
      {{"--probe-ytdlp", "q", "--live-shots", "out"}, LiveShots{"out", probe_q}},
      {{"--probe", "--probe-avatars", "--probe-ytdlp"}, ProbeYtdlp{demo_q}},
      {{"--probe", "x", "--probe-avatars", "y"}, ProbeAvatars{"y"}},
      {{"--bench-scroll", "--probe=z"}, ProbeLive{"z"}},
      // Engine switch value forms.
      {{"--probe-engine"}, ProbeEngine{demo}},
      {{"--probe-engine", "--narrow"}, ProbeEngine{demo}},
      {{"--probe-engine="}, ProbeEngine{demo}},
      {{"--probe-engine", "abc"}, ProbeEngine{"abc"}},
      {{"--probe-engine=abc"}, ProbeEngine{"abc"}},
      {{"--probe-gst", "g", "--probe-play", "p"}, ProbeEngine{"p"}},
      {{"--probe-stream=s", "--probe-gst"}, ProbeEngine{"s"}},
      {{"--probe-engineer"}, Launch{}},
      // Live stills: both forms, the query after the folder.
      {{"--live-shots", "out", "my query"}, LiveShots{"out", "my query"}},
      {{"--live-shots=out"}, LiveShots{"out", probe_q}},
      {{"--live-shots=", "q"}, LiveShots{"", "q"}},
      {{"--live-shots", "out", "--narrow"}, LiveShots{"out", probe_q}},
      {{"--live-shots=out", "--x", "q"}, LiveShots{"out", probe_q}},
      // Last on the line: ignored, and the later checks still run.
      {{"--bench-scroll", "7", "--live-shots"}, BenchScroll{7, false, false}},
      // "--probe-ytdlp" is not "--probe".
      {{"--probe-ytdlp=q"}, ProbeYtdlp{"q"}},
      {{"--probe"}, ProbeLive{probe_q}},
      {{"--probe="}, ProbeLive{probe_q}},
      {{"--probe", "--watch"}, ProbeLive{probe_q}},
      {{"--probe-avatars"}, ProbeAvatars{demo_q}},
      // Bench counts.
      {{"--bench-scroll"}, BenchScroll{90, false, false}},
      {{"--bench-scroll", "abc"}, BenchScroll{90, false, false}},
      {{"--bench-scroll", "-5"}, BenchScroll{90, false, false}},
      {{"--bench-scroll", "+40"}, BenchScroll{40, false, false}},
      {{"--bench-scroll=+40"}, BenchScroll{40, false, false}},
      {{"--bench-scroll", "++4"}, BenchScroll{90, false, false}},
      {{"--bench-scroll", "+"}, BenchScroll{90, false, false}},
      {{"--bench-scroll", "18446744073709551615"}, BenchScroll{18446744073709551615ULL, false, false}},
      {{"--bench-scroll", "18446744073709551616"}, BenchScroll{90, false, false}},
      {{"--bench-scroll=0", "--watch", "--loaded"}, BenchScroll{0, true, true}},
      {{"--loaded", "--bench-scroll", "12 "}, BenchScroll{90, false, true}},
      {{"--bench-scroll", "--watch"}, BenchScroll{90, true, false}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"orba"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(debug(select_mode(args)), debug(c.expected)) << testing::PrintToString(c.args);
  }
}

TEST(SelectMode, DemoVideoIdIsASetting) {
  const std::vector<std::string> args = {"orba", "--probe-gst"};
  EXPECT_EQ(select_mode(args, "other_video"), Mode(mode::ProbeEngine{"other_video"}));
}

TEST(ArgValueOr, AbsentAndPresent) {
  const std::vector<std::string> args = {"orba", "--a", "--b=", "--c", "v"};
  EXPECT_EQ(arg_value_or(args, "--z", "d"), std::nullopt);
  EXPECT_EQ(arg_value_or(args, "--a", "d"), "d");
  EXPECT_EQ(arg_value_or(args, "--b", "d"), "d");
  EXPECT_EQ(arg_value_or(args, "--c", "d"), "v");
  // The first matching argument decides, even when a later one has a value.
  const std::vector<std::string> twice = {"orba", "--c=", "--c", "later"};
  EXPECT_EQ(arg_value_or(twice, "--c", "d"), "d");
}

}  // namespace
}  // namespace orba
