/*
 * Starts and stops a private Xvfb child process. `unavailable` looks for an executable Xvfb in
 * PATH. The constructor spawns the server with its standard streams on /dev/null and a pipe on
 * descriptor 3, then reads the display number it writes there, waiting for a newline for up to 20
 * seconds. `display_` is set only when the text read is all digits. The destructor asks the server
 * to stop, waits about two seconds and then kills it, always reaping the child. `use` points this
 * process's environment at the server.
 */
#include "tests/support/window_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace orba_test {
namespace {

// Splits PATH on ':', skips empty entries and asks `access` whether dir/program is executable.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p(path);
  std::size_t start = 0;
  // Uses `<=` so the text after the last colon is still checked: "/bin:/usr/bin" tests "/bin",
  // then "/usr/bin".
  while (start <= p.size()) {
    const auto end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> Xvfb::unavailable() {
  if (!on_path("Xvfb")) return "Xvfb is not installed (scripts/install-deps installs xvfb)";
  return std::nullopt;
}

Xvfb::Xvfb(const std::vector<std::string>& extra) {
  int fds[2];
  // Both pipe ends are close-on-exec, so the child keeps only the copy made on descriptor 3. If
  // the pipe fails, `pid_` stays -1 and `running()` is false.
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // The server writes its display number to descriptor 3.
  std::vector<std::string> words = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                    // No server reset when the last client leaves: a window
                                    // opened right after another would be refused mid-reset.
                                    "-noreset"};
  words.insert(words.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicated descriptor 3 does not inherit close-on-exec, so it survives into Xvfb.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int r = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (r != 0) {
    pid_ = -1;
    ::close(fds[0]);
    return;
  }
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // Polls in 200 ms steps; a timeout or interruption just loops until the deadline.
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[32];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // End of file or a read error ends the wait with whatever has arrived.
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  // Empty or non-numeric output leaves `display_` empty: `running()` is false, but the destructor
  // still stops the spawned process.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return;
  display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // 100 checks 20 ms apart give the server about two seconds to exit after SIGTERM.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

void Xvfb::use() const {
  ::setenv("DISPLAY", display_.c_str(), 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace orba_test
