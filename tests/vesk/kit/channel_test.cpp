#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "vesk/core/channel.h"
#include "vesk/core/clock.h"

namespace {

using namespace std::chrono_literals;

TEST(Channel, TrySendHandsTheValueBackWhenFullOrClosed) {
  auto [tx, rx] = vesk::bounded<std::unique_ptr<int>>(2);
  EXPECT_TRUE(tx.try_send(std::make_unique<int>(1)));
  EXPECT_TRUE(tx.try_send(std::make_unique<int>(2)));
  auto full = tx.try_send(std::make_unique<int>(3));
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, vesk::TrySendErrorKind::Full);
  EXPECT_EQ(*full.error().value, 3);

  EXPECT_EQ(**rx.try_recv(), 1);
  EXPECT_TRUE(tx.try_send(std::move(full.error().value)));

  rx.close();
  EXPECT_TRUE(tx.is_closed());
  auto closed = tx.try_send(std::make_unique<int>(4));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, vesk::TrySendErrorKind::Closed);
  EXPECT_EQ(*closed.error().value, 4);
}

// The first value a predicate accepts goes ahead of those queued before it, and makes room;
// the rest keep their order.
TEST(Channel, AChosenValueGoesAheadOfThoseBeforeIt) {
  auto [tx, rx] = vesk::bounded<std::unique_ptr<int>>(4);
  for (int i : {1, 2, 3, 4}) ASSERT_TRUE(tx.try_send(std::make_unique<int>(i)));
  const auto even = [](const std::unique_ptr<int>& v) { return *v % 2 == 0; };
  EXPECT_EQ(**rx.try_recv_first(even), 2);
  EXPECT_TRUE(tx.try_send(std::make_unique<int>(5)));  // room was made
  EXPECT_EQ(**rx.try_recv_first(even), 4);
  EXPECT_FALSE(rx.try_recv_first(even));
  for (int want : {1, 3, 5}) EXPECT_EQ(**rx.try_recv(), want);
  EXPECT_FALSE(rx.try_recv_first(even));  // an empty queue
}

TEST(Channel, BlockingSendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = vesk::bounded<std::string>(1);
  ASSERT_TRUE(tx.send("first"));
  std::thread dropper([r = std::move(rx)]() mutable {
    std::this_thread::sleep_for(20ms);
    auto drop = std::move(r);
  });
  // Blocks on the full queue until the receiver is dropped.
  auto res = tx.send("second");
  dropper.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().value, "second");
}

TEST(Channel, ABlockedSendGoesThroughOnceAReceiveMakesRoom) {
  auto [tx, rx] = vesk::bounded<std::string>(1);
  ASSERT_TRUE(tx.send("first"));
  std::atomic<bool> sent{false};
  std::thread sender([&, t = std::move(tx)]() mutable {
    EXPECT_TRUE(t.send("second"));  // the queue is full: blocks until a receive
    sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent);  // cannot have gone through: nothing was received
  EXPECT_EQ(*rx.recv(), "first");
  // The receive wakes the sender; should it never wake, closing the receiver ends the wait
  // (the send then fails) so the test fails instead of hanging.
  for (int i = 0; i < 1000 && !sent; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(sent);
  if (!sent) rx.close();
  sender.join();
  if (sent) {
    EXPECT_EQ(*rx.try_recv(), "second");
  }
}

TEST(Channel, ReceiverSeesDisconnectionAfterDraining) {
  auto [tx, rx] = vesk::unbounded<int>();
  auto tx2 = tx;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.try_send(i));  // unbounded never fills
  { auto gone = std::move(tx); }
  EXPECT_FALSE(rx.senders_gone());  // the copy is alive
  { auto gone = std::move(tx2); }
  EXPECT_TRUE(rx.senders_gone());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(*rx.recv(), i);
  EXPECT_EQ(rx.recv().error(), vesk::RecvError::Disconnected);
  EXPECT_EQ(rx.try_recv().error(), vesk::TryRecvError::Disconnected);
  EXPECT_EQ(rx.recv_timeout(1s).error(), vesk::RecvTimeoutError::Disconnected);
}

TEST(Channel, TimedReceiveFollowsTheInjectedClock) {
  auto [tx, rx] = vesk::bounded<int>(8);
  vesk::ManualClock clock;
  EXPECT_EQ(rx.try_recv().error(), vesk::TryRecvError::Empty);

  // 300 "seconds" pass in a few real milliseconds.
  std::thread ticker([&] {
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(1ms);
      clock.advance(10s);
    }
  });
  EXPECT_EQ(rx.recv_timeout(300s, clock).error(), vesk::RecvTimeoutError::Timeout);
  ticker.join();

  std::thread sender([t = tx]() mutable {
    std::this_thread::sleep_for(5ms);
    (void)t.try_send(7);
  });
  EXPECT_EQ(rx.recv_timeout(1h, clock).value(), 7);
  sender.join();
}

}  // namespace
