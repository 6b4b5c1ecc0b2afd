#pragma once
// Channels between threads: multi-producer, single-consumer, bounded or unbounded.
//
// - `try_send` never blocks; on a full or closed queue it hands the value back.
// - `send` blocks while a bounded queue is full and fails (handing the value back) once the
//   receiver is gone.
// - `recv` blocks; `try_recv` never blocks; `recv_timeout` waits up to a duration measured on
//   an injectable clock; `try_recv_first` takes the first queued value a predicate accepts.
// - Disconnection is seen by both ends: the receiver, once every sender is gone and the queue
//   is drained; senders, once the receiver is dropped or closed.

#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "vesk/core/clock.h"

namespace vesk {

enum class TrySendErrorKind { Full, Closed };

template <class T>
struct TrySendError {
  TrySendErrorKind kind;
  T value;
};

// The receiver is gone; the value comes back.
template <class T>
struct SendError {
  T value;
};

enum class RecvError { Disconnected };
enum class TryRecvError { Empty, Disconnected };
enum class RecvTimeoutError { Timeout, Disconnected };

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity);

namespace detail {
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<T> queue;
  std::size_t capacity;  // 0: unbounded
  std::size_t senders = 1;
  bool receiver_open = true;

  bool full() const { return capacity != 0 && queue.size() >= capacity; }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender(const Sender& o) : state_(o.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { release(); }

  std::expected<void, TrySendError<T>> try_send(T value) {
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_open)
      return std::unexpected(TrySendError<T>{TrySendErrorKind::Closed, std::move(value)});
    if (state_->full())
      return std::unexpected(TrySendError<T>{TrySendErrorKind::Full, std::move(value)});
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return {};
  }

  std::expected<void, SendError<T>> send(T value) {
    std::unique_lock lock(state_->mutex);
    state_->not_full.wait(lock, [&] { return !state_->receiver_open || !state_->full(); });
    if (!state_->receiver_open) return std::unexpected(SendError<T>{std::move(value)});
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->not_empty.notify_one();
    return {};
  }

  // True once the receiver is dropped or closed.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_open;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  void release() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->not_empty.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  std::expected<T, RecvError> recv() {
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (state_->queue.empty()) return std::unexpected(RecvError::Disconnected);
    return pop(lock);
  }

  std::expected<T, TryRecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty())
      return std::unexpected(state_->senders == 0 ? TryRecvError::Disconnected : TryRecvError::Empty);
    return pop(lock);
  }

  std::expected<T, RecvTimeoutError> recv_timeout(Clock::duration timeout,
                                                  const Clock& clock = system_clock()) {
    const auto deadline = clock.now() + timeout;
    std::unique_lock lock(state_->mutex);
    for (;;) {
      if (!state_->queue.empty()) return pop(lock);
      if (state_->senders == 0) return std::unexpected(RecvTimeoutError::Disconnected);
      const auto now = clock.now();
      if (now >= deadline) return std::unexpected(RecvTimeoutError::Timeout);
      auto wait = deadline - now;
      if (wait > clock.max_wait_slice()) wait = clock.max_wait_slice();
      state_->not_empty.wait_for(lock, wait);
    }
  }

  // Takes the first queued value for which `wanted` holds, ahead of those queued before it;
  // nothing when none does. Never blocks.
  template <class Pred>
  std::optional<T> try_recv_first(Pred wanted) {
    std::unique_lock lock(state_->mutex);
    auto& queue = state_->queue;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (!wanted(std::as_const(*it))) continue;
      T v = std::move(*it);
      queue.erase(it);
      lock.unlock();
      state_->not_full.notify_one();
      return v;
    }
    return std::nullopt;
  }

  // True once every sender is gone (items may still be queued).
  bool senders_gone() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0;
  }

  std::size_t len() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

  // Refuses further sends and drops what is queued. Idempotent; the destructor calls it.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_open = false;
      dropped.swap(state_->queue);
    }
    state_->not_full.notify_all();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  T pop(std::unique_lock<std::mutex>& lock) {
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    lock.unlock();
    state_->not_full.notify_one();
    return v;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

// A queue of at most `capacity` values (capacity >= 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  assert(capacity >= 1);
  return make_channel<T>(capacity < 1 ? 1 : capacity);
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  return make_channel<T>(0);
}

}  // namespace vesk
