#include "vesk/net/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "tests/support/loopback_server.h"
#include "vesk/core/exit_flag.h"
#include "vesk/net/http.h"

namespace {

using namespace std::chrono_literals;

std::unique_ptr<vesk::Runtime> make(std::size_t workers = 2,
                                    std::chrono::milliseconds join_bound = 2000ms) {
  vesk::RuntimeOptions options;
  options.workers = workers;
  options.join_bound = join_bound;
  auto rt = vesk::Runtime::create(options);
  EXPECT_TRUE(rt) << rt.error();
  return std::move(*rt);
}

TEST(Runtime, BlockOnRunsOnAWorkerAndSpawnRunsDetached) {
  auto rt = make();
  EXPECT_EQ(rt->workers(), 2u);
  const auto caller = std::this_thread::get_id();
  auto result = rt->block_on([&] { return std::make_pair(std::this_thread::get_id() != caller, 42); });
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->first);
  EXPECT_EQ(result->second, 42);

  std::promise<bool> spawned;
  auto seen = spawned.get_future();
  ASSERT_TRUE(rt->spawn([&rt, &spawned] { spawned.set_value(rt->on_worker_thread()); }));
  EXPECT_TRUE(seen.get());
  EXPECT_FALSE(rt->on_worker_thread());

  // On a worker, block_on runs in place instead of waiting for a second worker.
  auto one = make(1);
  auto nested = one->block_on([&] { return one->block_on([] { return 7; }).value_or(0); });
  EXPECT_EQ(nested, 7);
}

TEST(Runtime, ShutdownRefusesNewWorkAndWakesWaitingCallers) {
  auto rt = make(1);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  ASSERT_TRUE(rt->spawn([gate] { gate.wait_for(5s); }));
  // Queued behind the busy worker; shutdown drops it and its caller must wake up.
  auto waiting = std::async(std::launch::async, [&] { return rt->block_on([] { return 1; }); });
  std::this_thread::sleep_for(50ms);
  std::jthread opener([&] {
    std::this_thread::sleep_for(100ms);
    release.set_value();
  });
  EXPECT_TRUE(rt->shutdown());
  EXPECT_FALSE(waiting.get().has_value());
  EXPECT_FALSE(rt->spawn([] {}));
  EXPECT_FALSE(rt->block_on([] { return 1; }).has_value());
  EXPECT_TRUE(rt->stop_token().stop_requested());
}

TEST(Runtime, ShutdownEndsStalledTransfersAndSleeps) {
  orba_test::LoopbackServer server;
  orba_test::ScriptedReply stall;
  stall.stall = true;
  server.route("/stall", stall);
  // A generous join bound: on a loaded machine the workers may need more than the usual 2 s to
  // be scheduled, and what matters here is that the stop token ends both 60 s waits.
  auto rt = make(2, 30s);
  vesk::http::Client client;
  std::atomic<int> stopped{0};
  rt->spawn([&] {
    vesk::http::Request r;
    r.url = server.url("/stall");
    r.total_timeout = 60s;
    r.stop = rt->stop_token();
    auto got = client.send(r);
    if (!got && got.error().kind == vesk::http::ErrorKind::Stopped) ++stopped;
  });
  std::promise<void> sleeping;
  rt->spawn([&] {
    sleeping.set_value();
    if (!rt->sleep(60s)) ++stopped;
  });
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  sleeping.get_future().wait();
  // The workers end inside the join bound, far before their 60 s waits.
  EXPECT_TRUE(rt->shutdown());
  EXPECT_EQ(stopped.load(), 2);
}

TEST(Runtime, AnOwnersStopTokenEndsWaitsButLeavesTheRuntimeOpen) {
  std::stop_source owner;
  vesk::RuntimeOptions options;
  options.workers = 1;
  options.stop = owner.get_token();
  auto rt = vesk::Runtime::create(options);
  ASSERT_TRUE(rt);
  std::promise<void> sleeping;
  auto woke = (*rt)->block_on([&] {
    std::jthread stopper([&] {
      sleeping.get_future().wait();
      owner.request_stop();
    });
    sleeping.set_value();
    return (*rt)->sleep(60s);
  });
  ASSERT_TRUE(woke.has_value());
  EXPECT_FALSE(*woke);  // cut short, long before its 60 s
  EXPECT_TRUE((*rt)->stop_token().stop_requested());
  // Still open: the owner decides when it shuts down.
  EXPECT_EQ((*rt)->block_on([] { return 3; }), 3);

  // A token already set stops the runtime's waits from the start.
  std::stop_source early;
  early.request_stop();
  options.stop = early.get_token();
  auto stopped = vesk::Runtime::create(options);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE((*stopped)->stop_token().stop_requested());
}

TEST(Runtime, AWorkerPastTheJoinBoundIsDetachedAndNoted) {
  // A task that ignores the stop token outlives the bound: the worker is detached, and the
  // process-wide flag tells the entry point not to return normally.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = gate->get_future().share();
  std::promise<void> started;
  auto rt = make(1, 50ms);
  ASSERT_TRUE(rt->spawn([released, &started] {
    started.set_value();
    released.wait_for(10s);
  }));
  started.get_future().wait();
  EXPECT_FALSE(rt->shutdown());
  EXPECT_TRUE(vesk::detached_thread_exists());
  gate->set_value();  // the detached worker ends soon after
}

TEST(Runtime, RealSleeperSleepsOrEndsWithItsToken) {
  vesk::RealSleeper sleeper;
  std::stop_source source;
  EXPECT_TRUE(sleeper.sleep_for(1ms, source.get_token()));
  source.request_stop();
  EXPECT_FALSE(sleeper.sleep_for(60s, source.get_token()));
}

}  // namespace
