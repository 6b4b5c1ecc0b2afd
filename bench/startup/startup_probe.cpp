// The program the cold-start benchmark runs: Orba's own entry (`run_entry`, the body of `main`)
// with a test hook that notes the first frame shown, lets the window sit idle, then closes. It
// prints when `main` began, when the first frame was shown (CLOCK_MONOTONIC nanoseconds, which
// the benchmark compares with the moment it started the process), the resident set size after
// the idle second, the shared objects already mapped when `main` began, and the process's CPU
// time and page faults at `main` and at the first frame (the loader's work shows there apart from
// the load on a shared machine), and the peak resident set of its own address space. Run under
// callgrind, it dumps the counts at the first frame.

#include <link.h>
#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "src/modes/entry.h"
#include "tests/support/proc_status.h"

namespace {

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1'000;
}

// Shared objects in the process: every one the loader reports but the program itself (no
// name) and the kernel's vDSO.
int shared_objects() {
  int count = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        if (!name.empty() && !name.starts_with("linux-vdso")) ++*static_cast<int*>(data);
        return 0;
      },
      &count);
  return count;
}

// Page faults so far: on a virtual machine each costs several microseconds of the process's own
// time, and unlike that time their count does not depend on the load.
long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The kernel's count of page-fault traps from here on, in this thread and the threads it starts.
// The resource counters above also count pages mapped ahead on request (which cost no trap), so
// past `main` this one is read; -1 when the kernel does not allow it.
class FaultTraps {
 public:
  FaultTraps() {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_PAGE_FAULTS;
    attr.inherit = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~FaultTraps() {
    if (fd_ >= 0) ::close(fd_);
  }
  FaultTraps(const FaultTraps&) = delete;
  FaultTraps& operator=(const FaultTraps&) = delete;
  long read() const {
    std::uint64_t n = 0;
    if (fd_ < 0 || ::read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return -1;
    return static_cast<long>(n);
  }

 private:
  int fd_ = -1;
};

using orba_test::resident_kb;

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t at_main = monotonic_ns();
  const std::int64_t cpu_at_main = cpu_us();
  const long faults_at_main = minor_faults();
  const FaultTraps traps;
  const int libs_at_main = shared_objects();
  std::int64_t at_frame = 0, cpu_at_frame = 0;
  long faults_at_frame = 0;
  long rss_kb = -1;
  orba::EntryOptions options;
  vesk_ui::launch::TestHook hook;
  // The first frame comes within a few hundred milliseconds; the window then idles until this.
  hook.close_after = std::chrono::milliseconds(1'500);
  hook.on_frame = [&at_frame, &cpu_at_frame, &faults_at_frame, &traps, faults_at_main](const vesk_ui::LoopStats&) {
    if (at_frame != 0) return;
    at_frame = monotonic_ns();
    cpu_at_frame = cpu_us();
    const long since_main = traps.read();
    faults_at_frame = since_main < 0 ? -1 : faults_at_main + since_main;
    // Under callgrind, the counts up to here go to a dump of their own ("first-frame"), so the
    // instructions of a start can be read apart from the idle second and the exit.
    CALLGRIND_DUMP_STATS_AT("first-frame");
  };
  hook.on_exit = [&rss_kb](const vesk_ui::LoopStats&) { rss_kb = resident_kb(); };
  options.test_hook = hook;
  const int status = orba::run_entry(std::vector<std::string>(argv, argv + argc), options);
  if (status != 0) return status;
  // The peak of this program's own memory: the kernel's high-water mark of the address space
  // exec made. (What wait4 reports is at least the high-water mark of the process that spawned
  // this one, which a benchmark that has just written a large profile would pass off as ours.)
  const long hwm_kb = orba_test::status_kb("VmHWM");
  std::printf(
      "main=%lld frame=%lld rss_kb=%ld libs=%d cpu_main_us=%lld cpu_frame_us=%lld faults_main=%ld faults_frame=%ld "
      "hwm_kb=%ld\n",
      static_cast<long long>(at_main), static_cast<long long>(at_frame), rss_kb, libs_at_main,
      static_cast<long long>(cpu_at_main), static_cast<long long>(cpu_at_frame), faults_at_main, faults_at_frame,
      hwm_kb);
  return 0;
}
