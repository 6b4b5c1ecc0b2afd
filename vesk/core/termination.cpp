// The signal handler only writes the signal's number into a pipe; a thread of its own reads it
// and does the rest, so that nothing but `write` runs in the handler.

#include "vesk/core/termination.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

// Made once and never destroyed: the watching thread may read it while the process ends.
struct Watch {
  int read_end = -1;
  std::chrono::milliseconds grace{};
  std::string overdue;  // said when the grace has passed
  std::mutex mutex;
  std::function<void()> ask;
};

Watch& watch() {
  static Watch* const w = new Watch;
  return *w;
}

std::atomic<bool> requested{false};
std::atomic<int> write_end{-1};

void caught(int signal) {
  const int saved = errno;
  const char number = static_cast<char>(signal);
  if (const int fd = write_end.load(std::memory_order_relaxed); fd >= 0) (void)!::write(fd, &number, 1);
  errno = saved;
}

// The next signal's number, or nothing when `until` passes first.
std::optional<int> next_signal(int fd, std::optional<Clock::time_point> until) {
  for (;;) {
    int timeout = -1;
    if (until) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      timeout = static_cast<int>(std::min<long long>(left, 60'000));
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    char number = 0;
    const ssize_t n = ::read(fd, &number, 1);
    if (n == 1) return static_cast<unsigned char>(number);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return std::nullopt;
  }
}

[[noreturn]] void end_now(int signal) { std::_Exit(termination_status(signal)); }

void answer_signals(Watch& w) {
  const std::optional<int> first = next_signal(w.read_end, std::nullopt);
  if (!first) return;  // the pipe broke: nothing more can arrive
  requested.store(true, std::memory_order_release);
  {
    std::lock_guard lock(w.mutex);
    if (!w.ask) end_now(*first);
    w.ask();
  }
  // The loop ends, the program saves and returns: the process is gone before this wakes. A
  // second signal means now.
  if (next_signal(w.read_end, Clock::now() + w.grace)) end_now(*first);
  (void)!::write(STDERR_FILENO, w.overdue.data(), w.overdue.size());
  end_now(*first);
}

}  // namespace

int termination_status(int signal) noexcept { return 128 + signal; }

void watch_termination(std::chrono::milliseconds grace) {
  static std::once_flag once;
  std::call_once(once, [grace] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;  // the signals keep their default: they end the process
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);        // the handler never waits
    Watch& w = watch();
    w.read_end = ends[0];
    w.grace = grace;
    const std::string within = grace.count() % 1000 == 0 ? std::to_string(grace.count() / 1000) + " s"
                                                         : std::to_string(grace.count()) + " ms";
    w.overdue = "The program did not end within " + within + " of the request to end; it is ended now.\n";
    write_end.store(ends[1]);
    struct sigaction action {};
    action.sa_handler = caught;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT}) {
      // A signal ignored by whoever started the process (`orba &` from a script, whose Ctrl+C is
      // not meant for it) stays ignored.
      struct sigaction before {};
      if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &action, nullptr);
    }
    std::thread([&w] { answer_signals(w); }).detach();
  });
}

bool termination_requested() noexcept { return requested.load(std::memory_order_acquire); }

void set_termination_request(std::function<void()> ask) {
  Watch& w = watch();
  std::lock_guard lock(w.mutex);
  w.ask = std::move(ask);
}

}  // namespace vesk
