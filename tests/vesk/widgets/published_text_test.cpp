// Published texts: publication only through an open wake handle, a version that never wraps,
// and consistent reads while other threads publish.

#include "vesk/core/published_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "vesk/ui/wake_set.h"

namespace {

using vesk::PublishedText;
using vesk::WakeHandle;

TEST(PublishedText, PublishesThroughAnOpenHandleAndWakesIt) {
  auto cell = PublishedText::create("start");
  int woken = 0;
  vesk::WakeHandle(cell->wake()).set_waker([&woken] { ++woken; });
  EXPECT_EQ(cell->publish("one"), (PublishedText::Publication{true, 1}));
  EXPECT_EQ(cell->publish(""), (PublishedText::Publication{true, 2}));
  EXPECT_EQ(cell->read(), "");
  EXPECT_EQ(woken, 2);
}

// The wake-up follows the store: a loop woken by a publication reads the new text, never the
// one before it.
TEST(PublishedText, TheWakeUpSeesTheStoredText) {
  auto cell = PublishedText::create("start");
  std::string expected;
  int stale = 0, woken = 0;
  vesk::WakeHandle(cell->wake()).set_waker([&] {
    ++woken;
    if (cell->read() != expected) ++stale;
  });
  for (int i = 0; i < 2000; ++i) {
    expected = "text " + std::to_string(i);
    ASSERT_TRUE(cell->publish(expected).accepted);
  }
  EXPECT_EQ(woken, 2000);
  EXPECT_EQ(stale, 0);
}

// Once the loop's wake set is closed, no wake-up runs and none is still running, however many
// threads publish meanwhile: nothing may post into a window system that is shutting down.
TEST(WakeSet, NoWakeUpRunsAfterCloseAllReturns) {
  constexpr int kRounds = 200, kPublishers = 3;
  int late = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto cell = PublishedText::create();
    std::atomic<int> running{0}, calls{0}, late_here{0};
    std::atomic<bool> closed{false}, stop{false};
    vesk_ui::WakeSet set([&] {
      ++running;
      if (closed.load()) ++late_here;
      std::this_thread::yield();
      --running;
      ++calls;
    });
    set.adopt(cell->wake());
    std::vector<std::thread> publishers;
    for (int t = 0; t < kPublishers; ++t) {
      publishers.emplace_back([&] {
        while (!stop.load()) cell->publish("x");
      });
    }
    while (calls.load() == 0) std::this_thread::yield();
    set.close_all();
    if (running.load() != 0) ++late_here;
    closed = true;
    // Publications keep coming for a moment after the close.
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    stop = true;
    for (auto& p : publishers) p.join();
    late += late_here.load();
    EXPECT_FALSE(cell->publish("after").accepted);
  }
  EXPECT_EQ(late, 0) << "wake-ups ran during or after close_all";
}

// A handle adopted after the loop ended (a text field built while the window closes) is closed
// on the spot: its publications are refused and the loop's wake-up never runs for it.
TEST(WakeSet, AdoptingAfterCloseAllClosesTheHandle) {
  int woken = 0;
  vesk_ui::WakeSet set([&woken] { ++woken; });
  set.close_all();
  auto cell = PublishedText::create("start");
  set.adopt(cell->wake());
  EXPECT_FALSE(cell->wake().is_open());
  EXPECT_EQ(set.size(), 0u);
  EXPECT_FALSE(cell->publish("late").accepted);
  EXPECT_EQ(cell->read(), "start");
  EXPECT_EQ(woken, 0);
}

// A refused publication and one that would overflow the version leave text and version alone.
TEST(PublishedText, RefusalAndOverflowLeaveTheCellUnchanged) {
  struct Case {
    const char* name;
    WakeHandle wake;
    std::uint64_t version;
  };
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"refusing handle", WakeHandle::refusing(), 7},
      {"version at its limit", WakeHandle(), top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = PublishedText::create_with("kept", c.wake, c.version);
    EXPECT_EQ(cell->publish("lost"), (PublishedText::Publication{false, c.version}));
    EXPECT_EQ(cell->read_versioned(), std::make_pair(std::string("kept"), c.version));
  }
  // One below the limit still publishes, once.
  auto cell = PublishedText::create_with("a", WakeHandle(), top - 1);
  EXPECT_EQ(cell->publish("b"), (PublishedText::Publication{true, top}));
  EXPECT_FALSE(cell->publish("c").accepted);
  EXPECT_EQ(cell->read(), "b");
}

TEST(PublishedText, ClosingTheHandleStopsLaterPublications) {
  auto cell = PublishedText::create();
  ASSERT_TRUE(cell->publish("before").accepted);
  WakeHandle(cell->wake()).close();
  EXPECT_FALSE(cell->publish("after").accepted);
  EXPECT_EQ(cell->read(), "before");
}

// Every accepted publication counts exactly once while readers copy the text.
TEST(PublishedText, ConcurrentPublishersAndReaders) {
  auto cell = PublishedText::create("0");
  constexpr int kThreads = 4, kEach = 500;
  std::atomic<bool> bad_read{false};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const std::string text = cell->read();
      if (text != "0" && text.rfind("x", 0) != 0) bad_read = true;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&cell] {
      for (int i = 0; i < kEach; ++i) cell->publish("x" + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_FALSE(bad_read);
  EXPECT_EQ(cell->version(), static_cast<std::uint64_t>(kThreads * kEach));
}

}  // namespace
