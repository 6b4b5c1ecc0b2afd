#pragma once
// A named worker thread that is joined with a time bound. A worker still busy when the bound
// passes (blocked in a network operation, say) is detached and noted in the process-wide
// flag of vesk/core/exit_flag.h, so the process ends in order instead of hanging on it.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vesk {

// Linux keeps 15 bytes of a thread's name.
inline constexpr std::size_t kThreadNameBytes = 15;

class WorkerThread {
 public:
  // Runs `body` on a new thread named `name` (cut to 15 bytes; a naming failure is ignored).
  // The error is the system's text when no thread can be started.
  static std::expected<WorkerThread, std::string> spawn(std::string name, std::function<void()> body);

  WorkerThread(WorkerThread&&) noexcept = default;
  WorkerThread& operator=(WorkerThread&& o) noexcept;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Joins within two seconds, else detaches (see join_for).
  ~WorkerThread();

  // Waits up to `bound` for the body to return. True when the thread was joined; false when
  // it was still running and has been detached (and the flag set), or was already gone.
  bool join_for(std::chrono::milliseconds bound);
  bool joinable() const noexcept { return thread_.joinable(); }

 private:
  struct Done;
  WorkerThread(std::thread thread, std::shared_ptr<Done> done);
  std::thread thread_;
  std::shared_ptr<Done> done_;
};

}  // namespace vesk
