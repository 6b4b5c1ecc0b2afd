#include "vesk/ui/native/x_sync.h"

// XSync is defined here with default visibility, as the input-method calls are (see
// x_input_method.cpp): SDL's reference to it is bound to this one when the module is opened, and
// this one passes every call to Xlib's own unless the calling thread asked not to wait.

#include <X11/Xlib.h>
#include <dlfcn.h>

#include "vesk/ui/native/xlib_library.h"

namespace vesk_ui::native {
namespace {

thread_local int not_waiting = 0;

struct XlibSync {
  int (*sync)(Display*, Bool) = nullptr;
  int (*flush)(Display*) = nullptr;
};

const XlibSync& xlib_sync() {
  static const XlibSync table = [] {
    XlibSync t;
    void* lib = xlib_library();
    if (!lib) return t;
    t.sync = reinterpret_cast<int (*)(Display*, Bool)>(::dlsym(lib, "XSync"));
    t.flush = reinterpret_cast<int (*)(Display*)>(::dlsym(lib, "XFlush"));
    return t;
  }();
  return table;
}

}  // namespace

ServerNotWaitedFor::ServerNotWaitedFor() { ++not_waiting; }
ServerNotWaitedFor::~ServerNotWaitedFor() { --not_waiting; }

}  // namespace vesk_ui::native

extern "C" __attribute__((visibility("default"))) int XSync(Display* display, Bool discard) {
  const auto& x = vesk_ui::native::xlib_sync();
  // Discarding the queued events is an answer the caller waits for: always the real call.
  if (vesk_ui::native::not_waiting > 0 && !discard && x.flush) return x.flush(display);
  return x.sync ? x.sync(display, discard) : 0;
}
