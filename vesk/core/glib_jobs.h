#pragma once
// Work handed to a thread that runs a GLib main context of its own (the D-Bus services: the
// media keys' and the accessibility layer's), for the modules that link GLib.

#include <glib.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace vesk {

// Runs `fn(shared)` on the thread of `shared.context`, queued there. `Shared` holds that
// `context`, a `mutex` and a `finished` flag the thread sets under the mutex as it ends: once
// it has, nothing more is queued; what was queued and never ran is freed with the context.
template <class Shared, class F>
void run_on_context_thread(Shared& shared, F fn) {
  struct Job {
    Shared* shared;
    F fn;
  };
  std::lock_guard lock(shared.mutex);
  if (shared.finished) return;
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        auto* job = static_cast<Job*>(p);
        job->fn(*job->shared);
        return G_SOURCE_REMOVE;
      },
      new Job{&shared, std::move(fn)}, [](gpointer p) { delete static_cast<Job*>(p); });
  g_source_attach(source, shared.context);
  g_source_unref(source);
}

// The last thing the thread of `shared.context` does: leaves the context and says it has
// finished, so nothing more is queued and whoever waits to stop it goes on.
template <class Shared>
void finish_context_thread(Shared& shared) {
  g_main_context_pop_thread_default(shared.context);
  std::lock_guard lock(shared.mutex);
  shared.finished = true;
  shared.finished_cv.notify_all();
}

// Ends the thread of `shared.context`: quits its `loop` and waits at most `limit` for it to set
// `finished` (with `finished_cv`), then joins it. A thread that has not finished by then is
// detached, holding its own reference to the shared state, and false is answered.
template <class Shared>
bool stop_context_thread(Shared& shared, std::thread& thread, std::chrono::milliseconds limit) {
  run_on_context_thread(shared, [](Shared& s) { g_main_loop_quit(s.loop); });
  std::unique_lock lock(shared.mutex);
  const bool finished = shared.finished_cv.wait_for(lock, limit, [&] { return shared.finished; });
  lock.unlock();
  if (finished) {
    thread.join();
  } else {
    thread.detach();
  }
  return finished;
}

}  // namespace vesk
