#pragma once
// Xlib's XSync waits for the X server to carry out every request sent so far. SDL ends each
// update of a window's picture with one. Where nothing needs the answer yet, the window module
// may let an update go out without that wait, so that the server works while the program does.

namespace vesk_ui::native {

// While one lives on a thread, XSync on that thread sends the requests and returns without
// waiting for the server (it is then XFlush). Other threads are not affected.
class ServerNotWaitedFor {
 public:
  ServerNotWaitedFor();
  ~ServerNotWaitedFor();
  ServerNotWaitedFor(const ServerNotWaitedFor&) = delete;
  ServerNotWaitedFor& operator=(const ServerNotWaitedFor&) = delete;
};

}  // namespace vesk_ui::native
