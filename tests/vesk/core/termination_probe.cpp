// A program whose interface thread is stuck, or not, when SIGTERM comes; watched from outside
// by termination_test.cpp. Its one argument says how it runs:
//   "stuck":     a loop is registered to be asked to end, and the main thread waits in a read
//                that never returns (a library call that holds the interface thread);
//   "answering": the main thread's loop ends when asked, and the program returns 0;
//   "no-loop":   nothing is registered to be asked, and the main thread is stuck as in "stuck";
//   "writing":   as "stuck", but the main thread replaces the file named by its second argument
//                again and again (8 MB of one letter, the next letter each time), never looking
//                at the request.
// It writes "ready" on standard output once the watch is in place (and the file first written).

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>

#include <string>

#include "vesk/core/atomic_file.h"
#include "vesk/core/termination.h"

int main(int argc, char** argv) {
  const std::string_view how = argc > 1 ? argv[1] : "";
  vesk::watch_termination();
  std::mutex mutex;
  std::condition_variable woken;
  if (how != "no-loop") vesk::set_termination_request([&] { woken.notify_all(); });
  if (how == "writing") {
    if (argc < 3 || !vesk::write_creating_parent(argv[2], std::string(8 << 20, 'a'))) return 2;
    std::puts("ready");
    std::fflush(stdout);
    for (int i = 1;; ++i) {
      (void)vesk::write_creating_parent(argv[2], std::string(8 << 20, static_cast<char>('a' + i % 26)));
    }
  }
  std::puts("ready");
  std::fflush(stdout);
  if (how == "answering") {
    std::unique_lock lock(mutex);
    woken.wait(lock, [] { return vesk::termination_requested(); });
    return 0;
  }
  int never[2];
  if (::pipe(never) != 0) return 2;
  char byte = 0;
  while (true) (void)!::read(never[0], &byte, 1);  // nobody writes: it never returns
}
