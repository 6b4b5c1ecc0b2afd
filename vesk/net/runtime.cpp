/*
 * Implements the worker pool. create starts threads that loop, taking tasks from one shared queue
 * under one mutex; spawn appends a task and wakes one worker. shutdown closes the queue, drops
 * pending tasks, sets the stop token and waits up to join_bound for running_workers to reach zero.
 * Workers capture only the shared State, so a detached straggler keeps that state alive after the
 * Runtime is destroyed.
 */
#include "vesk/net/runtime.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "vesk/core/exit_flag.h"
#include "vesk/core/log.h"

namespace vesk {

bool RealSleeper::sleep_for(std::chrono::milliseconds duration, std::stop_token stop) const {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // The predicate never holds, so the wait ends only at the timeout or when the token is set. The
  // result therefore rests on the token alone: true when the full duration passed unstopped.
  return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

struct Runtime::State {
  std::mutex mutex;
  std::condition_variable work_cv;
  std::condition_variable exit_cv;
  std::deque<std::move_only_function<void()>> queue;
  bool closed = false;
  std::size_t running_workers = 0;
  std::vector<std::thread::id> worker_ids;
};

Runtime::Runtime(RuntimeOptions options)
    : state_(std::make_shared<State>()),
      sleeper_(options.sleeper ? std::move(options.sleeper) : std::make_shared<const RealSleeper>()),
      join_bound_(options.join_bound) {
  // Only a token that can be stopped gets a forwarding callback; a default token needs none.
  if (options.stop.stop_possible()) forward_stop_.emplace(options.stop, ForwardStop{stop_});
}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::create(RuntimeOptions options) {
  // With zero workers, queued tasks would never run, so at least one worker is always started.
  const std::size_t count = options.workers == 0 ? 1 : options.workers;
  std::string name = options.thread_name.substr(0, 15);  // the kernel's limit
  std::unique_ptr<Runtime> rt(new Runtime(std::move(options)));
  for (std::size_t i = 0; i < count; ++i) {
    try {
      std::shared_ptr<State> state = rt->state_;
      {
        std::lock_guard lock(state->mutex);
        // Counted before the thread exists, so a shutdown that runs before the new thread takes
        // the mutex still waits for it. The catch below undoes the count if the thread cannot
        // start.
        ++state->running_workers;
      }
      rt->threads_.emplace_back([state, name] {
        pthread_setname_np(pthread_self(), name.c_str());
        {
          std::lock_guard lock(state->mutex);
          state->worker_ids.push_back(std::this_thread::get_id());
        }
        for (;;) {
          std::move_only_function<void()> task;
          {
            std::unique_lock lock(state->mutex);
            state->work_cv.wait(lock, [&] { return state->closed || !state->queue.empty(); });
            // Closing wins over queued work: once shutdown begins, no further queued task runs
            // here.
            if (state->closed) break;
            task = std::move(state->queue.front());
            state->queue.pop_front();
          }
          try {
            // Runs without the lock, so a task may call spawn. An exception is logged and the
            // worker goes on to the next task.
            task();
          } catch (const std::exception& e) {
            vesk::log("vesk::runtime")->error("task failed error={}", e.what());
          } catch (...) {
            vesk::log("vesk::runtime")->error("task failed error=unknown");
          }
        }
        std::lock_guard lock(state->mutex);
        --state->running_workers;
        state->exit_cv.notify_all();
      });
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(rt->state_->mutex);
        --rt->state_->running_workers;
      }
      // Stops the workers already started before reporting the failure.
      rt->shutdown();
      return std::unexpected(std::string("could not start a worker thread: ") + e.what());
    }
  }
  return rt;
}

Runtime::~Runtime() { shutdown(); }

bool Runtime::spawn(std::move_only_function<void()> task) {
  std::unique_lock lock(state_->mutex);
  if (state_->closed) {
    lock.unlock();
    task = nullptr;  // destroyed outside the lock: a block_on task wakes its caller
    return false;
  }
  state_->queue.push_back(std::move(task));
  state_->work_cv.notify_one();
  return true;
}

bool Runtime::on_worker_thread() const noexcept {
  std::lock_guard lock(state_->mutex);
  for (const auto& id : state_->worker_ids)
    if (id == std::this_thread::get_id()) return true;
  return false;
}

bool Runtime::shutdown() {
  // A second call returns true without waiting again, even if the first call detached workers.
  if (shut_down_) return true;
  shut_down_ = true;
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    // Tasks are moved out under the lock but destroyed after it, so their destructors run without
    // the runtime's mutex held.
    dropped.swap(state_->queue);
    state_->work_cv.notify_all();
  }
  stop_.request_stop();
  dropped.clear();  // wakes callers of block_on whose tasks never ran

  bool all_ended;
  {
    std::unique_lock lock(state_->mutex);
    all_ended = state_->exit_cv.wait_for(lock, join_bound_, [&] { return state_->running_workers == 0; });
  }
  for (std::thread& t : threads_) {
    if (!t.joinable()) continue;
    // A worker cannot join itself when shutdown is reached from a task. If any worker overran the
    // bound, every remaining thread is detached, so shutdown never blocks past the bound.
    if (t.get_id() == std::this_thread::get_id() || !all_ended) {
      t.detach();
    } else {
      t.join();
    }
  }
  if (!all_ended) {
    // A detached worker may still log or touch globals: the entry point must end the process
    // with `_Exit` rather than return.
    note_detached_thread();
    vesk::log("vesk::runtime")->error("workers still busy after shutdown bound_ms={}", join_bound_.count());
  }
  // Leaves workers() at zero after shutdown.
  threads_.clear();
  return all_ended;
}

}  // namespace vesk
