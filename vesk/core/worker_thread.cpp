/*
 * Runs a named thread whose body, once it returns, marks a shared `Done` record and signals its
 * condition variable, so that an owner can wait for it with a time limit instead of blocking in
 * `join`. The owner and the thread each hold `Done` through a `shared_ptr`, so the record outlives
 * whichever side lets go first, including a detached thread. Destruction and move assignment both
 * call `join_for` with two seconds.
 */
#include "vesk/core/worker_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "vesk/core/exit_flag.h"

namespace vesk {

struct WorkerThread::Done {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
};

namespace {

// The longest prefix of at most 15 bytes that ends on a character boundary.
std::string thread_name(std::string name) {
  if (name.size() <= kThreadNameBytes) return name;
  std::size_t end = kThreadNameBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

}  // namespace

WorkerThread::WorkerThread(std::thread thread, std::shared_ptr<Done> done)
    : thread_(std::move(thread)), done_(std::move(done)) {}

std::expected<WorkerThread, std::string> WorkerThread::spawn(std::string name, std::function<void()> body) {
  auto done = std::make_shared<Done>();
  try {
    std::thread thread([done, body = std::move(body), name = thread_name(std::move(name))]() mutable {
      ::pthread_setname_np(::pthread_self(), name.c_str());
      body();
      // What the body owned goes before the joiner hears that it is done.
      body = nullptr;
      {
        // Setting `finished` under the lock means the predicate in `join_for` cannot miss it
        // between its check and its wait.
        std::lock_guard lock(done->mutex);
        done->finished = true;
      }
      done->cv.notify_all();
    });
    return WorkerThread(std::move(thread), std::move(done));
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

WorkerThread& WorkerThread::operator=(WorkerThread&& o) noexcept {
  if (this != &o) {
    // Assigning over a joinable `std::thread` would call `std::terminate`, so the old thread is
    // joined or detached first.
    if (thread_.joinable()) join_for(std::chrono::seconds(2));
    thread_ = std::move(o.thread_);
    done_ = std::move(o.done_);
  }
  return *this;
}

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) join_for(std::chrono::seconds(2));
}

bool WorkerThread::join_for(std::chrono::milliseconds bound) {
  if (!thread_.joinable()) return false;
  bool finished;
  {
    std::unique_lock lock(done_->mutex);
    finished = done_->cv.wait_for(lock, bound, [&] { return done_->finished; });
  }
  if (finished) {
    thread_.join();
    return true;
  }
  // The detached thread keeps its own copy of `done`, so it can still write to the record safely
  // after this object is gone.
  thread_.detach();
  note_detached_thread();
  return false;
}

}  // namespace vesk
