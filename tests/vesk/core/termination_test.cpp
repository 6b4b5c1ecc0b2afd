// SIGTERM ends a program within its grace whatever its interface thread is doing: a program
// whose loop answers ends in order (status 0); one whose interface thread is stuck in a call
// that never returns is ended by the watch once the grace has passed, saying so (status 128 +
// 15); one with no loop to ask ends at once. Each is a real subprocess (termination_probe.cpp);
// the test waits for its end with a generous bound, never timing it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/paths.h"
#include "vesk/core/termination.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

struct Ended {
  bool exited = false;  // by exit or _Exit, not killed by a signal
  int status = -1;
  std::string err;
};

// The probe in one of its ways, signalled once it is ready.
class Probe {
 public:
  // `sigint_ignored`: started as a script's background job is, with SIGINT ignored.
  explicit Probe(const char* how, const std::string& file = "", bool sigint_ignored = false) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, err[1], STDERR_FILENO);
    char* argv[] = {const_cast<char*>(TERMINATION_PROBE), const_cast<char*>(how), const_cast<char*>(file.c_str()),
                    nullptr};
    char* shell_argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                          const_cast<char*>("trap '' INT; exec \"$0\" \"$@\""), argv[0], argv[1], argv[2], nullptr};
    char* const* run = sigint_ignored ? shell_argv : argv;
    if (posix_spawn(&pid_, run[0], &files, nullptr, run, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Probe() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  bool ready() {
    std::string line;
    char c = 0;
    pollfd p{out_, POLLIN, 0};
    while (::poll(&p, 1, 20'000) == 1 && ::read(out_, &c, 1) == 1) {
      if (c == '\n') return line == "ready";
      line += c;
    }
    return false;
  }

  // Whether the probe ignores `signal` and does not catch it (its /proc status masks say).
  bool ignores(int signal) const {
    std::string status = orba_test::read_file("/proc/" + std::to_string(pid_) + "/status");
    const auto mask = [&](const std::string& name) {
      const auto at = status.find(name + ":\t");
      return at == std::string::npos ? 0ull : std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
    };
    const unsigned long long bit = 1ull << (signal - 1);
    return (mask("SigIgn") & bit) != 0 && (mask("SigCgt") & bit) == 0;
  }

  // Sends `signal`, then waits up to a minute for the end.
  std::optional<Ended> signal_and_wait(int signal) {
    ::kill(pid_, signal);
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    Ended e;
    e.exited = WIFEXITED(status);
    e.status = e.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    char buffer[512];
    for (ssize_t n; (n = ::read(err_, buffer, sizeof buffer)) > 0;) e.err.append(buffer, static_cast<std::size_t>(n));
    return e;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

TEST(Termination, SigtermEndsTheProgramWhateverItsInterfaceThreadDoes) {
  const struct {
    const char* how;
    int signal;
    int status;
    bool says_overdue;
  } cases[] = {
      {"answering", SIGTERM, 0, false},
      {"stuck", SIGTERM, vesk::termination_status(SIGTERM), true},
      {"stuck", SIGINT, vesk::termination_status(SIGINT), true},
      {"no-loop", SIGTERM, vesk::termination_status(SIGTERM), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.signal));
    Probe probe(c.how);
    ASSERT_TRUE(probe.ready());
    const std::optional<Ended> ended = probe.signal_and_wait(c.signal);
    ASSERT_TRUE(ended) << "still running a minute after the signal";
    EXPECT_TRUE(ended->exited) << "killed by the signal, not ended by the program";
    EXPECT_EQ(ended->status, c.status);
    EXPECT_EQ(ended->err.find("did not end within 5 s of the request to end") != std::string::npos, c.says_overdue)
        << ended->err;
  }
}

// A program started with SIGINT ignored (a script's background job) keeps it ignored: the
// script's Ctrl+C is not for it; SIGTERM still ends it.
TEST(Termination, ASigintIgnoredAtTheStartStaysIgnored) {
  Probe probe("stuck", "", true);
  ASSERT_TRUE(probe.ready());
  EXPECT_TRUE(probe.ignores(SIGINT));
  EXPECT_FALSE(probe.ignores(SIGTERM));
  const std::optional<Ended> ended = probe.signal_and_wait(SIGTERM);
  ASSERT_TRUE(ended) << "still running a minute after the signal";
  EXPECT_TRUE(ended->exited);
  EXPECT_EQ(ended->status, vesk::termination_status(SIGTERM));
}

}  // namespace

namespace {

// Ended by the watch while it replaces a file, the program leaves the file whole: one version
// or the next, never a part of one.
TEST(Termination, AnEndInTheMiddleOfASaveLeavesTheFileWhole) {
  orba_test::TempDir dir;
  const std::filesystem::path file = dir / "library.automerge";
  Probe probe("writing", file.string());
  ASSERT_TRUE(probe.ready());
  const std::optional<Ended> ended = probe.signal_and_wait(SIGTERM);
  ASSERT_TRUE(ended) << "still running a minute after the signal";
  EXPECT_TRUE(ended->exited);
  EXPECT_EQ(ended->status, vesk::termination_status(SIGTERM));
  const std::string bytes = orba_test::read_file(file);
  ASSERT_EQ(bytes.size(), 8u << 20);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [&](char c) { return c == bytes.front(); }));
}

}  // namespace
