#pragma once
// Child processes for the device-sync tests (the Node peers in tools/interop/noise, the fake
// Secret portal): standard input is a pipe whose closing asks the child to end, standard
// output is read line by line. Only the child started here is ever signalled.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orba_test {

// Why the Node peers cannot run here (no node, or the pinned packages are not installed),
// or nothing when they can.
std::optional<std::string> node_peer_unavailable();

class ChildProcess {
 public:
  // argv[0] is looked up on PATH.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const noexcept { return pid_ > 0; }
  // Ends the child now: closes its input, gives it a moment, then kills it.
  void stop();
  // Writes one line (a newline is added) to the child's input; false when it could not.
  bool write_line(std::string_view line);
  // The next line of output without its newline; nothing on time-out or end of output.
  std::optional<std::string> next_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends the child `signal` and waits up to `within` for it to end: its exit status (128 + the
  // signal's number when a signal ended it), or nothing while it still runs (`stop` ends it).
  std::optional<int> signal_and_wait(int signal, std::chrono::milliseconds within);

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string buffered_;
};

// `node tools/interop/noise/<script> args...`
class NodeProcess : public ChildProcess {
 public:
  NodeProcess(const std::string& script, const std::vector<std::string>& args);
};

// Whether a program is on PATH and runs with these arguments (exit status 0).
bool program_runs(const std::vector<std::string>& argv);

}  // namespace orba_test
