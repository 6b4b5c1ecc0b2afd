#pragma once
// Runs one of the Node scripts in tools/interop/noise as a child process: its standard
// input is a pipe (closing it ends the script), its standard output is read line by line.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orba_test {

// Why the Node peers cannot run here (no node, or the pinned packages are not installed),
// or nothing when they can.
std::optional<std::string> node_peer_unavailable();

class NodeProcess {
 public:
  // `script` relative to tools/interop/noise.
  NodeProcess(const std::string& script, const std::vector<std::string>& args);
  ~NodeProcess();
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  bool running() const noexcept { return pid_ > 0; }
  // The next line of output without its newline; nothing on time-out or end of output.
  std::optional<std::string> next_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string buffered_;
};

}  // namespace orba_test
