// The window module's XSync (see vesk/ui/native/x_sync.h), on a private X server: while a
// ServerNotWaitedFor lives it sends what is queued and returns without waiting for the server;
// otherwise it waits as Xlib's own does. Whether it waits is shown with a server that cannot
// answer: another connection holds it grabbed, so a waiting XSync could not return until the
// grab ends.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/window_xvfb.h"
#include "vesk/ui/native/x_sync.h"

// After the project's headers: Xlib's macros (None, Bool, Status…) would meet their names.
#include <X11/Xlib.h>

namespace vesk_ui::native {
namespace {

TEST(ServerNotWaitedFor, XSyncOnlySendsWhileOneLives) {
  if (auto why = orba_test::Xvfb::unavailable()) GTEST_SKIP() << *why;
  orba_test::Xvfb server;
  ASSERT_TRUE(server.running());
  Display* app = XOpenDisplay(server.display().c_str());
  Display* holder = XOpenDisplay(server.display().c_str());
  ASSERT_NE(app, nullptr);
  ASSERT_NE(holder, nullptr);
  const ::Window window = XCreateSimpleWindow(app, DefaultRootWindow(app), 0, 0, 16, 16, 0, 0, 0);
  XSelectInput(app, window, StructureNotifyMask);
  XSync(app, False);

  XGrabServer(holder);
  XSync(holder, False);
  // Should the XSync below wait after all, the grab is let go in the end, so that the test
  // fails instead of hanging; on any machine it returns long before.
  std::mutex mutex;
  std::condition_variable cv;
  bool returned = false;
  std::atomic<bool> let_go_first{false};
  std::thread release([&] {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(120), [&] { return returned; })) {
      let_go_first = true;
      XUngrabServer(holder);
      XFlush(holder);
    }
  });
  {
    const ServerNotWaitedFor not_waiting;
    XMapWindow(app, window);
    XSync(app, False);
  }
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  cv.notify_one();
  release.join();
  EXPECT_FALSE(let_go_first.load()) << "XSync waited for a server that could not answer";

  XUngrabServer(holder);
  XSync(holder, False);
  XSync(app, False);
  // Waited for: the map, sent without waiting, was carried out, and its event read back before
  // the answer XSync waits for.
  ASSERT_GE(XQLength(app), 1) << "no event read back: XSync did not wait";
  XEvent event;
  XNextEvent(app, &event);
  EXPECT_EQ(event.type, MapNotify);

  XDestroyWindow(app, window);
  XCloseDisplay(holder);
  XCloseDisplay(app);
}

}  // namespace
}  // namespace vesk_ui::native
