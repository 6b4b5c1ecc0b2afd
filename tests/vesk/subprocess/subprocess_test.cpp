#include "vesk/net/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/paths.h"

namespace {

using namespace std::chrono_literals;
using vesk::RunBounds;
using vesk::RunFailure;
using vesk::RunFinished;
using vesk::RunOutcome;
using vesk::SpawnError;

RunOutcome run(std::string program, std::vector<std::string> args, RunBounds bounds = {},
               std::stop_token stop = {}) {
  return vesk::run_with_bounds(program, args, bounds, std::move(stop));
}

// True when the process is gone or dead (a zombie waiting for a reaper that may never come in
// a container without an init).
bool process_dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool eventually_dead(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (process_dead(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

pid_t read_pid(const std::filesystem::path& file) {
  std::ifstream in(file);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

struct Case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  RunBounds bounds;
  RunOutcome expected;
};

TEST(RunWithBounds, AnswersEachKindOfRun) {
  const std::string mib(1 << 20, '\0');
  const std::vector<Case> cases = {
      {"bare name found on PATH", "echo", {"hello"}, {}, RunFinished{"hello\n", "", 0}},
      {"exit status", "sh", {"-c", "echo out; echo err >&2; exit 3"}, {}, RunFinished{"out\n", "err\n", 3}},
      {"death by a signal is non-zero", "sh", {"-c", "kill -9 $$"}, {}, RunFinished{"", "", 137}},
      {"arguments arrive unchanged, no shell",
       "printf",
       {"%s|", "a b", "\"q'", "$(x)", ";", "-n", "`id`", "*"},
       {},
       RunFinished{"a b|\"q'|$(x)|;|-n|`id`|*|", "", 0}},
      {"standard input is at its end", "sh", {"-c", "cat; echo done"}, {}, RunFinished{"done\n", "", 0}},
      {"1 MiB on both pipes at once",
       "sh",
       {"-c", "head -c 1048576 /dev/zero >&2 & head -c 1048576 /dev/zero; wait"},
       {.output_limit = 3 << 20, .time_limit = 20s},
       RunFinished{mib, mib, 0}},
      {"output over the limit",
       "sh",
       {"-c", "while :; do echo yyyyyyyyyyyyyyyyyyyy; done"},
       {.output_limit = 1000, .time_limit = 20s},
       RunFailure{"sh output exceeded 1000 bytes"}},
      {"output exactly at the limit", "printf", {"12345"}, {.output_limit = 5}, RunFinished{"12345", "", 0}},
      {"missing program", "orba-no-such-program", {}, {}, SpawnError{"could not start orba-no-such-program: No such file or directory"}},
      {"argument holding NUL", "echo", {std::string("a\0b", 3)}, {}, SpawnError{"could not start echo: an argument holds a NUL byte"}},
      {"time limit", "sleep", {"30"}, {.time_limit = 200ms}, RunFailure{"sleep timed out after 0.2 s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOutcome got = run(c.program, c.args, c.bounds);
    if (const auto* f = std::get_if<RunFinished>(&got); f && std::holds_alternative<RunFinished>(c.expected)) {
      const auto& want = std::get<RunFinished>(c.expected);
      EXPECT_EQ(f->status, want.status);
      EXPECT_EQ(f->out.size(), want.out.size());
      EXPECT_TRUE(f->out == want.out);
      EXPECT_EQ(f->err.size(), want.err.size());
      EXPECT_TRUE(f->err == want.err);
    } else {
      EXPECT_EQ(got.index(), c.expected.index());
      if (const auto* e = std::get_if<SpawnError>(&got)) {
        EXPECT_EQ(e->message, std::get<SpawnError>(c.expected).message);
      }
      if (const auto* e = std::get_if<RunFailure>(&got)) {
        EXPECT_EQ(e->message, std::get<RunFailure>(c.expected).message);
      }
    }
  }
}

TEST(RunWithBounds, ChildSeesOnlyStandardDescriptorsAndDefaultSignals) {
  // A descriptor the runner's process holds open without close-on-exec, as a library might.
  const int leaked = fcntl(1, F_DUPFD, 40);
  ASSERT_GE(leaked, 40);
  // Ignored here; the child must start with the default action and so die of it.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGUSR1, &ignore, &before);

  const RunOutcome fds = run("sh", {"-c", "ls /proc/$$/fd"});
  const RunOutcome sig = run("sh", {"-c", "kill -USR1 $$; echo survived"});

  sigaction(SIGUSR1, &before, nullptr);
  close(leaked);
  ASSERT_TRUE(std::holds_alternative<RunFinished>(fds));
  EXPECT_EQ(std::get<RunFinished>(fds).out, "0\n1\n2\n");
  ASSERT_TRUE(std::holds_alternative<RunFinished>(sig));
  EXPECT_EQ(std::get<RunFinished>(sig).out, "");
  EXPECT_EQ(std::get<RunFinished>(sig).status, 128 + SIGUSR1);
}

TEST(RunWithBounds, TimeLimitKillsTheWholeGroup) {
  orba_test::TempDir dir;
  const auto pid_file = dir / "grandchild";
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome got =
      run("sh", {"-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; sleep 30"}, {.time_limit = 300ms});
  ASSERT_TRUE(std::holds_alternative<RunFailure>(got));
  EXPECT_EQ(std::get<RunFailure>(got).message, "sh timed out after 0.3 s");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  const pid_t grandchild = read_pid(pid_file);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(eventually_dead(grandchild));
}

TEST(RunWithBounds, ChildExitingWhileGrandchildHoldsThePipeReturnsAtOnce) {
  orba_test::TempDir dir;
  const auto pid_file = dir / "grandchild";
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome got =
      run("sh", {"-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; echo hi"}, {.time_limit = 60s});
  ASSERT_TRUE(std::holds_alternative<RunFinished>(got));
  EXPECT_EQ(std::get<RunFinished>(got), (RunFinished{"hi\n", "", 0}));
  // Far below the grandchild's 30 s: the run did not wait for the pipe to close by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(eventually_dead(read_pid(pid_file)));
}

// The grandchild starts writing without end once the child has exited (it waits to see the
// child a zombie). What gets through is bounded by counting, not by time: the runner reads a
// pipe once per wake-up, a megabyte at most, so before it kills the group it reads at most
// twice after the exit, and afterwards at most what the one-megabyte pipe still holds. A
// runner that went on reading after the exit would take in zeros for as long as it read.
TEST(RunWithBounds, NothingWrittenAfterTheChildExitedIsWaitedFor) {
  const std::string script =
      "p=$$; (s=R; while [ \"$s\" != Z ]; do read -r _ _ s _ < /proc/$p/stat; done; exec cat /dev/zero) & echo hi";
  const RunOutcome got = run("sh", {"-c", script}, {.output_limit = std::size_t{64} << 20, .time_limit = 60s});
  ASSERT_TRUE(std::holds_alternative<RunFinished>(got))
      << (std::holds_alternative<RunFailure>(got) ? std::get<RunFailure>(got).message : "could not start");
  const auto& done = std::get<RunFinished>(got);
  EXPECT_EQ(done.status, 0);
  EXPECT_TRUE(done.out.starts_with("hi\n"));
  EXPECT_LE(done.out.size(), (std::size_t{4} << 20) + 3);
}

TEST(RunWithBounds, StopTokenEndsTheRun) {
  std::stop_source source;
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    source.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  const RunOutcome got = run("sleep", {"30"}, {.time_limit = 60s}, source.get_token());
  stopper.join();
  ASSERT_TRUE(std::holds_alternative<RunFailure>(got));
  EXPECT_EQ(std::get<RunFailure>(got).message, "sleep stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // A token set before the call starts nothing.
  EXPECT_EQ(run("echo", {"x"}, {}, source.get_token()), RunOutcome(RunFailure{"echo stopped"}));
}

}  // namespace
