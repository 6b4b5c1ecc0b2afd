#pragma once
// A small task runtime: a fixed number of worker threads taking tasks from one queue.
//
// Tasks are plain blocking functions that run from start to end on one worker. `spawn`
// starts one and never waits for it; `block_on` runs one and makes the caller wait for its
// result (called on a worker, it runs the task in place, so it can never wait on itself).
// No task should wait on another task: with few workers that can starve the pool.
//
// Waits go through the runtime's `Sleeper`, which tests replace. Shutdown refuses new tasks,
// drops the queued ones, sets the stop token (a running HTTP transfer or sleep sees it at
// once) and joins the workers within a bound.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Waits `duration`; returns false when the token ended the wait early.
  virtual bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) const = 0;
};

// Real time; wakes at once when the token is set.
class RealSleeper final : public Sleeper {
 public:
  bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) const override;
};

struct RuntimeOptions {
  std::size_t workers = 2;
  std::string thread_name = "vesk-rt";
  std::shared_ptr<const Sleeper> sleeper;  // RealSleeper when empty
  std::chrono::milliseconds join_bound{2000};
  // An owner's token: once set, the tasks' transfers and sleeps end as at shutdown (the
  // runtime's own token is set), while the runtime stays open for the owner to shut it down.
  std::stop_token stop;
};

class Runtime {
 public:
  // Fails when a worker thread cannot be started.
  static std::expected<std::unique_ptr<Runtime>, std::string> create(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Queues `task`; false once the runtime is shutting down.
  bool spawn(std::move_only_function<void()> task);

  // Runs `f` on a worker and waits for its result; nothing when the runtime refused or
  // dropped the task (shutdown).
  template <class F>
  auto block_on(F&& f) -> std::optional<std::invoke_result_t<F&>>;

  // Sleeps on the runtime's sleeper; false when shutdown cut the wait short.
  bool sleep(std::chrono::milliseconds duration) const { return sleeper_->sleep_for(duration, stop_.get_token()); }

  std::stop_token stop_token() const noexcept { return stop_.get_token(); }
  const Sleeper& sleeper() const noexcept { return *sleeper_; }
  std::size_t workers() const noexcept { return threads_.size(); }
  bool on_worker_thread() const noexcept;

  // Idempotent. True when every worker ended within the bound; stragglers are detached
  // (they hold only the runtime's shared state, never the Runtime object) and noted in the
  // process-wide flag of vesk/core/exit_flag.h.
  bool shutdown();

 private:
  struct State;
  explicit Runtime(RuntimeOptions options);

  // Sets the runtime's token when the owner's token is set.
  struct ForwardStop {
    std::stop_source target;
    void operator()() const { (void)target.request_stop(); }
  };

  std::shared_ptr<State> state_;
  std::shared_ptr<const Sleeper> sleeper_;
  std::stop_source stop_;
  std::optional<std::stop_callback<ForwardStop>> forward_stop_;  // after stop_: removed first
  std::vector<std::thread> threads_;
  std::chrono::milliseconds join_bound_;
  bool shut_down_ = false;
};

namespace detail {
// The result slot shared by `block_on` and its task. The task marks it abandoned when it is
// destroyed without having run (dropped at shutdown), which wakes the waiting caller.
template <class R>
struct BlockSlot {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::optional<R> value;
  bool done = false;
  void finish(std::optional<R> v) {
    std::lock_guard lock(mutex);
    if (done) return;
    value = std::move(v);
    done = true;
    done_cv.notify_all();
  }
};
template <class R>
struct BlockTask {
  std::shared_ptr<BlockSlot<R>> slot;
  std::move_only_function<R()> body;
  bool ran = false;
  void operator()() {
    ran = true;
    slot->finish(body());
  }
  BlockTask(std::shared_ptr<BlockSlot<R>> s, std::move_only_function<R()> b) : slot(std::move(s)), body(std::move(b)) {}
  BlockTask(BlockTask&& o) noexcept : slot(std::move(o.slot)), body(std::move(o.body)), ran(o.ran) { o.ran = true; }
  BlockTask(const BlockTask&) = delete;
  BlockTask& operator=(const BlockTask&) = delete;
  BlockTask& operator=(BlockTask&&) = delete;
  ~BlockTask() {
    if (!ran && slot) slot->finish(std::nullopt);
  }
};
}  // namespace detail

template <class F>
auto Runtime::block_on(F&& f) -> std::optional<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "block_on hands back a result; use spawn for work without one");
  if (on_worker_thread()) return std::optional<R>(f());
  auto slot = std::make_shared<detail::BlockSlot<R>>();
  // A refused task is destroyed inside `spawn`, which abandons the slot.
  spawn(detail::BlockTask<R>(slot, std::move_only_function<R()>(std::forward<F>(f))));
  std::unique_lock lock(slot->mutex);
  slot->done_cv.wait(lock, [&] { return slot->done; });
  return std::move(slot->value);
}

}  // namespace vesk
