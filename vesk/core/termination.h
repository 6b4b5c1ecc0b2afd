#pragma once
// The process's end on SIGTERM and SIGINT, whatever its threads are doing. A thread of its own
// answers the signal: it asks the running window loop to end, as the window's close button
// would, and when the process has not ended within the grace (a library call that never
// returns holds the interface thread, say), it ends it with `_Exit`. Nothing is left half
// written: the program's files are replaced whole or not at all (vesk/core/atomic_file.h), and
// the shared document is saved after every frame that changed it.
//
// Without a loop to ask (before the window opens, in a mode without one) the process ends at
// once; so does a second signal.

#include <chrono>
#include <functional>

namespace vesk {

inline constexpr std::chrono::seconds kTerminationGrace{5};

// What a process ended by the watch exits with: 128 + the signal's number, as a shell reports
// a process the signal killed.
int termination_status(int signal) noexcept;

// Catches SIGTERM and SIGINT from now on and starts the thread that answers them. Once per
// process (later calls change nothing), before any other thread starts.
void watch_termination(std::chrono::milliseconds grace = kTerminationGrace);

// Whether SIGTERM or SIGINT has arrived.
bool termination_requested() noexcept;

// What asks the running loop to end: it runs on the watching thread, under a lock that this
// call also takes, so it may only wake the loop; the loop then ends when it reads
// `termination_requested`. Empty: nothing runs that could end, and a signal ends the process at
// once. Replaces the one before.
void set_termination_request(std::function<void()> ask);

}  // namespace vesk
