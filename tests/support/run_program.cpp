/*
 * Spawns args[0] with its standard output on the write end of a close-on-exec pipe, reads that
 * pipe to end of file, then reaps the child and keeps its exit status only when it exited
 * normally; any failure to start leaves status at -1 and out empty.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace orba_test {

RunResult run_program(const std::vector<std::string>& args) {
  RunResult r;
  if (args.empty()) return r;
  int fds[2];
  // O_CLOEXEC keeps both ends out of the child; the dup2 below puts the write end on its standard
  // output, and the descriptor dup2 makes is not close-on-exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return r;
  }
  // read returns 0 only once every write end is closed, which is why the parent's copy was closed
  // before this loop.
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  pid_t waited;
  // waitpid is retried when a signal interrupts it; a child killed by a signal leaves status at
  // -1.
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

}  // namespace orba_test
