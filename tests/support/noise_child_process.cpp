/*
 * Starts child programs with posix_spawnp and talks to them over two pipes: the child's standard
 * input is a write end kept here and its standard output a read end, while standard error is
 * inherited. Output collects in buffered_ and next_line hands it out one newline-ended line at a
 * time, polling against a deadline. stop closes the input first so a script that exits at end of
 * input can end by itself, and kills it with SIGKILL only after about two seconds (100 tries 20 ms
 * apart). signal_and_wait reaps the child itself and clears pid_, so stop does not wait for it
 * again.
 */
#include "tests/support/noise_child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <thread>

#include "tests/support/paths.h"

extern char** environ;

namespace orba_test {

namespace {

std::filesystem::path interop_dir() { return source_dir() / "tools/interop"; }

// E.g. script "x.js" with args {"a"} gives {"node", "<source>/tools/interop/noise/x.js", "a"}.
std::vector<std::string> node_argv(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"node", (interop_dir() / "noise" / script).string()};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

}  // namespace

bool program_runs(const std::vector<std::string>& words) {
  // The words are copied because posix_spawnp takes non-const char pointers; argv points into the
  // copy, which must outlive the spawn call.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output and errors go to /dev/null so a probe such as node --version prints nothing into the
  // test log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv[0] is searched on PATH; a nonzero result means the program could not be started, which
  // counts as not running.
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Only a normal exit with status 0 counts; an end by a signal does not.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> node_peer_unavailable() {
  // The packages are checked first, so a machine lacking both reports the missing packages.
  if (!std::filesystem::exists(interop_dir() / "node_modules/noise-protocol/package.json"))
    return "tools/interop/node_modules is not installed (scripts/install-deps runs npm ci)";
  if (!program_runs({"node", "--version"})) return "node is not on PATH";
  return std::nullopt;
}

NodeProcess::NodeProcess(const std::string& script, const std::vector<std::string>& args)
    : ChildProcess(node_argv(script, args)) {}

ChildProcess::ChildProcess(const std::vector<std::string>& command) {
  int in[2], out[2];
  // O_CLOEXEC keeps the pipe ends out of other children; the dup2 onto 0 and 1 gives the child
  // copies without that flag. On a failure here pid_ stays -1 and no descriptors are kept, so
  // running() is false, writes and reads fail, and stop does nothing.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Afterwards the parent closes its copies of the child's ends whatever the result; an open
  // out[1] here would keep next_line from ever seeing end of output.
  const int r = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (r != 0) {
    // Reset so running() is false and stop never signals or waits.
    pid_ = -1;
    ::close(in[1]);
    ::close(out[0]);
    return;
  }
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  // Closing the input is the request to end; the descriptor is cleared so a second stop, such as
  // the destructor's after an explicit one, does nothing.
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) {
    // The script exits when its input closes; give it a moment, then end it.
    for (int i = 0; i < 100; ++i) {
      // WNOHANG polls without blocking; a result equal to pid_ means the child has been reaped.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  stdout_fd_ = -1;
}

std::optional<int> ChildProcess::signal_and_wait(int signal, std::chrono::milliseconds within) {
  if (pid_ <= 0) return std::nullopt;
  ::kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // E.g. a child ended by SIGTERM (15) gives 143; one that exits with 3 gives 3.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ChildProcess::write_line(std::string_view line) {
  if (stdin_fd_ < 0) return false;
  // A child that has already ended must fail the write, not end the test with SIGPIPE.
  static const bool pipe_signal_ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)pipe_signal_ignored;
  std::string bytes(line);
  bytes += '\n';
  std::size_t done = 0;
  // write may take fewer bytes than asked, so it loops; EINTR retries, and any other failure or a
  // zero write returns false, perhaps after part of the line went out.
  while (done < bytes.size()) {
    const ssize_t n = ::write(stdin_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> ChildProcess::next_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A whole line already buffered is returned before any read, so several lines from one read
    // are served without waiting.
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    if (stdout_fd_ < 0) return std::nullopt;
    // The time left is recomputed each pass, so the call as a whole waits about timeout however
    // many reads it takes.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{stdout_fd_, POLLIN, 0};
    // A poll that times out or fails loops back to recheck the deadline.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = ::read(stdout_fd_, chunk, sizeof chunk);
    // End of output or a read error gives nothing; text after the last newline stays in buffered_
    // and is never returned.
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace orba_test
