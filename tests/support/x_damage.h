#pragma once
// The X damage extension's event and report level, for programs that watch what a window sends
// to the server (its header is not installed with the libraries; the layout is its ABI).

#include <X11/Xlib.h>

namespace orba_test {

struct DamageNotify {
  int type;
  unsigned long serial;
  Bool send_event;
  Display* display;
  Drawable drawable;
  XID damage;
  int level;
  Bool more;
  Time timestamp;
  XRectangle area;
  XRectangle geometry;
};

// Every rectangle drawn, as it is drawn.
inline constexpr int kReportRawRectangles = 0;

}  // namespace orba_test
