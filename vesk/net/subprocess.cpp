#include "vesk/net/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "vesk/core/unique_fd.h"

extern char** environ;

namespace vesk {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long the runner keeps reading after the child exited and its group was killed. Only a
// process that left the group (a daemon in a session of its own) can still hold a pipe then;
// its output is not the child's and is not waited for.
constexpr std::chrono::milliseconds kDrainAfterExit{250};
// Without a pidfd (old kernels) the child's exit is looked for this often.
constexpr std::chrono::milliseconds kExitPollSlice{10};
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

std::string could_not_start(std::string_view program, std::string_view why) {
  std::string m = "could not start ";
  m += program;
  m += ": ";
  m += why;
  return m;
}

bool holds_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Spawn attributes and file actions, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actions_ok = false;
  bool attr_ok = false;
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

// 0 on success, else an errno value.
// `in_fd` < 0: standard input reads /dev/null.
int prepare(SpawnSetup& s, int in_fd, int out_fd, int err_fd) {
  if (int rc = posix_spawn_file_actions_init(&s.actions); rc != 0) return rc;
  s.actions_ok = true;
  if (in_fd < 0) {
    if (int rc = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0); rc != 0) return rc;
  } else {
    if (int rc = posix_spawn_file_actions_adddup2(&s.actions, in_fd, 0); rc != 0) return rc;
  }
  if (int rc = posix_spawn_file_actions_adddup2(&s.actions, out_fd, 1); rc != 0) return rc;
  if (int rc = posix_spawn_file_actions_adddup2(&s.actions, err_fd, 2); rc != 0) return rc;
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3); rc != 0) return rc;

  if (int rc = posix_spawnattr_init(&s.attr); rc != 0) return rc;
  s.attr_ok = true;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (int rc = posix_spawnattr_setsigdefault(&s.attr, &all); rc != 0) return rc;
  if (int rc = posix_spawnattr_setsigmask(&s.attr, &none); rc != 0) return rc;
  if (int rc = posix_spawnattr_setpgroup(&s.attr, 0); rc != 0) return rc;
  const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  return posix_spawnattr_setflags(&s.attr, flags);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Larger than the default 64 KiB, so that a child writing megabytes wakes the runner far less
// often. A refusal (over the system's limit) keeps the default.
constexpr int kPipeBytes = 1 << 20;

std::optional<Pipe> make_pipe(int& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = errno;
    return std::nullopt;
  }
  fcntl(fds[0], F_SETPIPE_SZ, kPipeBytes);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return 255;
}

int reap(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return 255;
  }
  return decode_status(raw);
}

// Whether the child has exited, without reaping it.
bool child_exited(pid_t pid) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return true;  // ECHILD: nothing left to wait for
  }
  return info.si_pid == pid;
}

void kill_group(pid_t pid) {
  // The child leads its group, so the group's id is its pid. While the child is not reaped
  // the id cannot belong to anyone else.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

struct WakeWriter {
  int fd;
  void operator()() const noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(fd, &one, sizeof one);
  }
};

class Run {
 public:
  // `wake` (may be -1) becomes readable when the stop token is set; the caller owns it.
  Run(std::string_view program, pid_t pid, UniqueFd out, UniqueFd err, int wake, RunBounds bounds,
      std::stop_token stop)
      : program_(program), pid_(pid), out_(std::move(out)), err_(std::move(err)), wake_(wake), bounds_(bounds),
        stop_(std::move(stop)) {
    // Readable once the child exits. Through syscall(): the C library header of some systems
    // declares the wrapper without C linkage.
    pidfd_ = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  }

  RunOutcome wait() {
    const auto deadline = SteadyClock::now() + bounds_.time_limit;
    std::optional<SteadyClock::time_point> drain_until;
    while (out_.valid() || err_.valid()) {
      if (stop_.stop_requested()) return fail(run_stopped_message(program_));
      const auto now = SteadyClock::now();
      if (!drain_until && now >= deadline) return fail(run_timed_out_message(program_, bounds_.time_limit));
      if (drain_until && now >= *drain_until) break;

      std::array<pollfd, 4> fds{};
      std::size_t n = 0;
      const std::size_t out_at = out_.valid() ? n++ : fds.size();
      if (out_at < fds.size()) fds[out_at] = {out_.get(), POLLIN, 0};
      const std::size_t err_at = err_.valid() ? n++ : fds.size();
      if (err_at < fds.size()) fds[err_at] = {err_.get(), POLLIN, 0};
      const bool watch_exit = !drain_until && pidfd_.valid();
      const std::size_t pid_at = watch_exit ? n++ : fds.size();
      if (pid_at < fds.size()) fds[pid_at] = {pidfd_.get(), POLLIN, 0};
      if (wake_ >= 0) fds[n++] = {wake_, POLLIN, 0};

      auto wait_for = (drain_until ? *drain_until : deadline) - now;
      if (!drain_until && !pidfd_.valid() && wait_for > kExitPollSlice) wait_for = kExitPollSlice;
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait_for).count();
      const int ready = poll(fds.data(), n, static_cast<int>(std::min<long long>(ms, 1 << 30)));
      if (ready < 0 && errno != EINTR) return fail("poll failed: " + std::string(std::strerror(errno)));

      if (ready > 0) {
        if (out_at < fds.size() && fds[out_at].revents != 0 && !drain(out_, result_.out)) return too_much();
        if (err_at < fds.size() && fds[err_at].revents != 0 && !drain(err_, result_.err)) return too_much();
      }
      if (!drain_until) {
        const bool exited = pid_at < fds.size() ? (fds[pid_at].revents != 0 && child_exited(pid_))
                                                : child_exited(pid_);
        if (exited) {
          kill_group(pid_);
          drain_until = SteadyClock::now() + kDrainAfterExit;
        }
      }
    }
    // Both pipes are closed: the child has exited or is about to. Kill what is left of its
    // group before reaping, for the same reason as above.
    if (!drain_until) {
      while (!child_exited(pid_)) {
        if (stop_.stop_requested()) return fail(run_stopped_message(program_));
        if (SteadyClock::now() >= deadline) return fail(run_timed_out_message(program_, bounds_.time_limit));
        wait_exit(deadline);
      }
    }
    kill_group(pid_);
    result_.status = reap(pid_);
    return std::move(result_);
  }

 private:
  // Reads what the pipe holds; false once the output limit is passed.
  bool drain(UniqueFd& fd, std::string& into) {
    // Read straight into the output, never more than one byte past the limit.
    const std::size_t chunk = std::min<std::size_t>(bounds_.output_limit - total_, kReadChunk - 1) + 1;
    const std::size_t old = into.size();
    if (into.capacity() < old + chunk) into.reserve(std::max(old + chunk, 2 * into.capacity()));
    into.resize(old + chunk);
    const ssize_t got = read(fd.get(), into.data() + old, chunk);
    into.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      if (errno != EINTR && errno != EAGAIN) fd.reset();
      return true;
    }
    if (got == 0) {
      fd.reset();
      return true;
    }
    total_ += static_cast<std::size_t>(got);
    return total_ <= bounds_.output_limit;
  }

  // Waits for the child's exit, the stop token or the deadline, whichever comes first.
  void wait_exit(SteadyClock::time_point deadline) {
    std::array<pollfd, 2> fds{};
    std::size_t n = 0;
    if (pidfd_.valid()) fds[n++] = {pidfd_.get(), POLLIN, 0};
    if (wake_ >= 0) fds[n++] = {wake_, POLLIN, 0};
    auto wait_for = deadline - SteadyClock::now();
    if (!pidfd_.valid() && wait_for > kExitPollSlice) wait_for = kExitPollSlice;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait_for).count();
    poll(fds.data(), n, static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30)));
  }

  RunOutcome too_much() { return fail(run_output_exceeded_message(program_, bounds_.output_limit)); }

  RunOutcome fail(std::string message) {
    kill_group(pid_);
    reap(pid_);
    return RunFailure{std::move(message)};
  }

  std::string_view program_;
  pid_t pid_;
  UniqueFd out_;
  UniqueFd err_;
  int wake_;
  UniqueFd pidfd_;
  RunBounds bounds_;
  std::stop_token stop_;
  RunFinished result_;
  std::size_t total_ = 0;
};

std::string seconds_text(std::chrono::milliseconds limit) {
  std::array<char, 64> buf;
  const double seconds = static_cast<double>(limit.count()) / 1000.0;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), seconds, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(limit.count() / 1000);
  return std::string(buf.data(), end);
}

}  // namespace

std::string run_timed_out_message(std::string_view program, std::chrono::milliseconds limit) {
  return std::string(program) + " timed out after " + seconds_text(limit) + " s";
}

std::string run_output_exceeded_message(std::string_view program, std::size_t limit) {
  return std::string(program) + " output exceeded " + std::to_string(limit) + " bytes";
}

std::string run_stopped_message(std::string_view program) { return std::string(program) + " stopped"; }

namespace {

RunOutcome run_program(std::string_view program, std::span<const std::string> args,
                       std::optional<std::string_view> input, RunBounds bounds, std::stop_token stop) {
  if (holds_nul(program)) return SpawnError{could_not_start(program, "the program name holds a NUL byte")};
  for (const std::string& a : args) {
    if (holds_nul(a)) return SpawnError{could_not_start(program, "an argument holds a NUL byte")};
  }
  if (stop.stop_requested()) return RunFailure{run_stopped_message(program)};

  int error = 0;
  auto out = make_pipe(error);
  if (!out) return SpawnError{could_not_start(program, std::strerror(error))};
  auto err = make_pipe(error);
  if (!err) return SpawnError{could_not_start(program, std::strerror(error))};

  UniqueFd wake;
  if (stop.stop_possible()) {
    wake = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return SpawnError{could_not_start(program, std::strerror(errno))};
  }

  // The input sits in an anonymous file rather than a pipe: written whole before the start,
  // it can never block the runner, whatever its size and whether or not the child reads it.
  UniqueFd in;
  if (input) {
    in = UniqueFd(memfd_create("input", MFD_CLOEXEC));
    if (!in.valid()) return SpawnError{could_not_start(program, std::strerror(errno))};
    for (std::size_t done = 0; done < input->size();) {
      const ssize_t n = ::write(in.get(), input->data() + done, input->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return SpawnError{could_not_start(program, std::strerror(n < 0 ? errno : EIO))};
      done += static_cast<std::size_t>(n);
    }
    if (::lseek(in.get(), 0, SEEK_SET) != 0) return SpawnError{could_not_start(program, std::strerror(errno))};
  }

  SpawnSetup setup;
  if (int rc = prepare(setup, in.valid() ? in.get() : -1, out->write.get(), err->write.get()); rc != 0)
    return SpawnError{could_not_start(program, std::strerror(rc))};

  const std::string name(program);
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (int rc = posix_spawnp(&pid, name.c_str(), &setup.actions, &setup.attr, argv.data(), environ); rc != 0)
    return SpawnError{could_not_start(program, std::strerror(rc))};
  out->write.reset();
  err->write.reset();

  // Setting the token from any thread wakes the run's poll at once. The callback is declared
  // after the eventfd it writes to, so it is gone before the descriptor is closed.
  std::optional<std::stop_callback<WakeWriter>> on_stop;
  if (wake.valid()) on_stop.emplace(stop, WakeWriter{wake.get()});
  in.reset();
  Run run(program, pid, std::move(out->read), std::move(err->read), wake.get(), bounds, stop);
  return run.wait();
}

}  // namespace

RunOutcome run_with_bounds(std::string_view program, std::span<const std::string> args, RunBounds bounds,
                           std::stop_token stop) {
  return run_program(program, args, std::nullopt, bounds, std::move(stop));
}

RunOutcome run_with_input(std::string_view program, std::span<const std::string> args, std::string_view input,
                          RunBounds bounds, std::stop_token stop) {
  return run_program(program, args, input, bounds, std::move(stop));
}

}  // namespace vesk
