#pragma once
// A bounded run of another program: it starts, its output is collected, and it ends within
// a time limit and an output limit, whatever it does.
//
// - The program is looked up on PATH when its name holds no "/" and started directly with
//   the arguments as given (no shell, so no text of an argument is ever interpreted). An
//   argument holding a NUL byte cannot be passed and is refused before anything starts.
// - The child reads end of file on standard input, inherits only descriptors 0 to 2, starts
//   with every signal at its default disposition and an empty signal mask, and leads a process
//   group of its own, so everything it starts can be killed with it.
// - Standard output and standard error are read together, so a child filling one pipe never
//   blocks while the runner waits on the other.
// - At the time limit, when the stop token is set, or once standard output and standard error
//   together pass the output limit, the whole group is killed (SIGKILL) and the run answers a
//   failure message. When the child exits by itself, what is left of its group is killed
//   before the child is reaped (a reaped pid may be reused by an unrelated process), so a
//   background grandchild holding a pipe cannot hold up the run either.

#include <chrono>
#include <cstddef>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

namespace vesk {

// The program could not be started: "could not start {program}: {reason}".
struct SpawnError {
  std::string message;
  bool operator==(const SpawnError&) const = default;
};

// The runner ended the run: time limit, output limit or stop token.
struct RunFailure {
  std::string message;
  bool operator==(const RunFailure&) const = default;
};

// The program ran to its end.
struct RunFinished {
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error
  // The exit status; a child killed by a signal answers 128 + the signal's number.
  int status = 0;
  bool success() const noexcept { return status == 0; }
  bool operator==(const RunFinished&) const = default;
};

using RunOutcome = std::variant<RunFinished, RunFailure, SpawnError>;

struct RunBounds {
  std::size_t output_limit = std::size_t{8} << 20;  // standard output and error together
  std::chrono::milliseconds time_limit{30'000};
};

RunOutcome run_with_bounds(std::string_view program, std::span<const std::string> args, RunBounds bounds,
                           std::stop_token stop = {});

// The same, with `input` on the child's standard input in place of end of file. Text that
// must stay out of the process's arguments (which every local user can read) goes this way;
// the bytes are readable only through the child's own descriptor.
RunOutcome run_with_input(std::string_view program, std::span<const std::string> args, std::string_view input,
                          RunBounds bounds, std::stop_token stop = {});

// The failure texts, for callers and tests that match on them.
std::string run_timed_out_message(std::string_view program, std::chrono::milliseconds limit);
std::string run_output_exceeded_message(std::string_view program, std::size_t limit);
std::string run_stopped_message(std::string_view program);

}  // namespace vesk
