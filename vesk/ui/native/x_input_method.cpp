#include "vesk/ui/native/x_input_method.h"

// Xlib's input-method calls that SDL makes (and its locale modifiers, set around the open),
// defined here with default visibility: SDL's
// references to them are bound when the module is opened, and the module comes before libX11 in
// that search, so SDL reaches these. Each one passes a real input method or context straight to
// Xlib; only the placeholders made while SDL starts are handled here. If something had put
// libX11 ahead of the module, SDL would simply get Xlib's own functions and open the input method
// at once, as it always did.

// (Before Xlib's headers, whose macros would meet the logger's names.)
#include "vesk/core/log.h"
#include "vesk/ui/native/xlib_library.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vesk_ui::native {
namespace {

// Xlib's own entries, looked up in the libX11 SDL loaded.
struct Xlib {
  XIM (*open_im)(Display*, XrmDatabase, char*, char*) = nullptr;
  Status (*close_im)(XIM) = nullptr;
  XIC (*create_ic)(XIM, ...) = nullptr;
  void (*destroy_ic)(XIC) = nullptr;
  char* (*get_ic_values)(XIC, ...) = nullptr;
  void (*set_ic_focus)(XIC) = nullptr;
  void (*unset_ic_focus)(XIC) = nullptr;
  int (*utf8_lookup)(XIC, XKeyPressedEvent*, char*, int, KeySym*, Status*) = nullptr;
  char* (*utf8_reset)(XIC) = nullptr;
  Bool (*filter_event)(XEvent*, Window) = nullptr;
  char* (*set_locale_modifiers)(const char*) = nullptr;
  int (*lookup_string)(XKeyEvent*, char*, int, KeySym*, XComposeStatus*) = nullptr;
  Status (*get_window_attributes)(Display*, Window, XWindowAttributes*) = nullptr;
  int (*select_input)(Display*, Window, long) = nullptr;
  bool complete = false;
};

const Xlib& xlib() {
  static const Xlib table = [] {
    Xlib t;
    void* lib = xlib_library();
    if (!lib) return t;
    const auto find = [lib](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(lib, name));
      return slot != nullptr;
    };
    t.complete = find(t.open_im, "XOpenIM") && find(t.close_im, "XCloseIM") && find(t.create_ic, "XCreateIC") &&
                 find(t.destroy_ic, "XDestroyIC") && find(t.get_ic_values, "XGetICValues") &&
                 find(t.set_ic_focus, "XSetICFocus") && find(t.unset_ic_focus, "XUnsetICFocus") &&
                 find(t.utf8_lookup, "Xutf8LookupString") && find(t.utf8_reset, "Xutf8ResetIC") &&
                 find(t.filter_event, "XFilterEvent") && find(t.set_locale_modifiers, "XSetLocaleModifiers") &&
                 find(t.lookup_string, "XLookupString") && find(t.get_window_attributes, "XGetWindowAttributes") &&
                 find(t.select_input, "XSelectInput");
    return t;
  }();
  return table;
}

// Name/value pairs of a variadic Xlib call, up to the terminating null name.
constexpr std::size_t kMaxPairs = 12;
struct Pairs {
  const char* name[kMaxPairs + 1] = {};
  void* value[kMaxPairs + 1] = {};
  std::size_t count = 0;
  bool fits = true;
  bool nested = false;  // a nested list points at the caller's memory: not kept past the call
};

Pairs collect(va_list ap) {
  Pairs p;
  for (;;) {
    const char* name = va_arg(ap, const char*);
    if (!name) break;
    void* value = va_arg(ap, void*);
    if (p.count == kMaxPairs) {
      p.fits = false;
      break;
    }
    if (std::strcmp(name, XNVaNestedList) == 0) p.nested = true;
    p.name[p.count] = name;
    p.value[p.count] = value;
    ++p.count;
  }
  return p;
}

// Xlib stops at the first null name, so the unused tail of the fixed list ends the call.
#define VESK_XIM_PAIRS(p)                                                                                   \
  (p).name[0], (p).value[0], (p).name[1], (p).value[1], (p).name[2], (p).value[2], (p).name[3], (p).value[3], \
      (p).name[4], (p).value[4], (p).name[5], (p).value[5], (p).name[6], (p).value[6], (p).name[7],          \
      (p).value[7], (p).name[8], (p).value[8], (p).name[9], (p).value[9], (p).name[10], (p).value[10],       \
      (p).name[11], (p).value[11], static_cast<const char*>(nullptr)

struct PendingIm;

struct PendingIc {
  PendingIm* im = nullptr;
  std::vector<std::string> names;  // the pairs SDL gave, kept for the real call
  std::vector<void*> values;
  Window focus_window = 0;
  bool focused = false;
  XIC real = nullptr;
};

struct PendingIm {
  Display* display = nullptr;
  XrmDatabase database = nullptr;
  std::optional<std::string> res_name, res_class;
  std::string locale;     // the character-type locale SDL had set for the open
  std::string modifiers;  // and Xlib's locale modifiers
  bool opened = false;    // the real open was tried
  XIM real = nullptr;
  std::vector<PendingIc*> contexts;
};

// Everything below runs on the thread that runs SDL's events; the lock only guards against a
// second window system user in the process (a test) and allows Xlib to call back in.
std::recursive_mutex mutex;
std::vector<PendingIm*> pending_ims;
std::vector<PendingIc*> pending_ics;

PendingIm* pending_im(XIM im) {
  const auto it = std::find(pending_ims.begin(), pending_ims.end(), reinterpret_cast<PendingIm*>(im));
  return it == pending_ims.end() ? nullptr : *it;
}
PendingIc* pending_ic(XIC ic) {
  const auto it = std::find(pending_ics.begin(), pending_ics.end(), reinterpret_cast<PendingIc*>(ic));
  return it == pending_ics.end() ? nullptr : *it;
}

char* dup_or_null(std::optional<std::string>& s) { return s ? s->data() : nullptr; }

// Xlib's locale modifiers as SDL sets them around its input-method open, kept here until a real
// input method is opened. Each call to Xlib's own function loads the locale's Xlib database
// (locale.alias, locale.dir, the locale's XLC_LOCALE: most of what SDL's start costs once the
// input method waits), and SDL's start makes three of them under two locales. Only SDL's start
// calls it, and its net effect on Xlib is the modifiers under which the input method is opened,
// which the real open sets itself. Keyed by the character-type locale, as Xlib keys them.
bool modifiers_deferred = true;
std::map<std::string, std::string> deferred_modifiers;

std::string ctype_locale() {
  const char* locale = std::setlocale(LC_CTYPE, nullptr);
  return locale ? locale : "C";
}

// What XSetLocaleModifiers(nullptr) answers now: Xlib's, or the deferred record (none, as from
// Xlib before any was set).
std::optional<std::string> current_modifiers() {
  if (!modifiers_deferred) {
    const char* now = xlib().set_locale_modifiers(nullptr);
    return now ? std::optional<std::string>(now) : std::nullopt;
  }
  const auto it = deferred_modifiers.find(ctype_locale());
  return it == deferred_modifiers.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void make_real_ic(PendingIc& ic) {
  const Xlib& x = xlib();
  if (ic.real || !ic.im->real) return;
  Pairs p;
  for (std::size_t i = 0; i < ic.names.size() && i < kMaxPairs; ++i) {
    p.name[i] = ic.names[i].c_str();
    p.value[i] = ic.values[i];
  }
  ic.real = x.create_ic(ic.im->real, VESK_XIM_PAIRS(p));
  if (!ic.real) {
    vesk::log("vesk::ui")->warn("the input method refused the window's input context; text is typed without it");
    return;
  }
  // The window selected only the key events the placeholder reported; an input method that
  // filters more (a server's messages) gets those too.
  unsigned long wanted = 0;
  const char* name = XNFilterEvents;
  if (ic.focus_window && !x.get_ic_values(ic.real, name, &wanted, static_cast<const char*>(nullptr)) &&
      (wanted & ~static_cast<unsigned long>(KeyPressMask | KeyReleaseMask))) {
    XWindowAttributes attributes{};
    if (x.get_window_attributes(ic.im->display, ic.focus_window, &attributes)) {
      x.select_input(ic.im->display, ic.focus_window, attributes.your_event_mask | static_cast<long>(wanted));
    }
  }
  if (ic.focused) x.set_ic_focus(ic.real);
}

void open_real(PendingIm& im) {
  if (im.opened) return;
  im.opened = true;
  // From the first real open on, Xlib keeps the modifiers itself.
  modifiers_deferred = false;
  deferred_modifiers.clear();
  const Xlib& x = xlib();
  // The same locale and modifiers SDL opened it under, put back afterwards as SDL does: the
  // locale first, since the modifiers belong to it. Only the character-type category is
  // switched: it is all Xlib's input method reads, and unlike at SDL's start other threads run
  // by now, so their numbers and dates must not change under them even for a moment.
  const char* now_locale = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous_locale = now_locale ? now_locale : "C";
  const char* now_modifiers = x.set_locale_modifiers(nullptr);
  const std::optional<std::string> previous_modifiers =
      now_modifiers ? std::optional<std::string>(now_modifiers) : std::nullopt;
  std::setlocale(LC_CTYPE, im.locale.c_str());
  x.set_locale_modifiers(im.modifiers.c_str());
  im.real = x.open_im(im.display, im.database, dup_or_null(im.res_name), dup_or_null(im.res_class));
  std::setlocale(LC_CTYPE, previous_locale.c_str());
  if (previous_modifiers) x.set_locale_modifiers(previous_modifiers->c_str());
  if (!im.real) {
    vesk::log("vesk::ui")->warn("no X input method could be opened; text is typed without one");
    return;
  }
  for (PendingIc* ic : im.contexts) make_real_ic(*ic);
}

// A key typed while an input method is still waiting: it must go through the real one.
void open_pending_for_keys() {
  for (PendingIm* im : pending_ims) open_real(*im);
}

std::string latin1_to_utf8(const char* bytes, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace

void open_deferred_input_method() {
  std::lock_guard lock(mutex);
  for (PendingIm* im : pending_ims) open_real(*im);
}

bool input_method_deferred() {
  std::lock_guard lock(mutex);
  return std::any_of(pending_ims.begin(), pending_ims.end(), [](const PendingIm* im) { return !im->opened; });
}

}  // namespace vesk_ui::native

using namespace vesk_ui::native;

#define VESK_XLIB_ENTRY extern "C" __attribute__((visibility("default")))

VESK_XLIB_ENTRY XIM XOpenIM(Display* display, XrmDatabase database, char* res_name, char* res_class) {
  const Xlib& x = xlib();
  if (!x.complete) return nullptr;
  std::lock_guard lock(mutex);
  auto* im = new PendingIm;
  im->display = display;
  im->database = database;
  if (res_name) im->res_name = res_name;
  if (res_class) im->res_class = res_class;
  im->locale = ctype_locale();
  im->modifiers = current_modifiers().value_or("");
  pending_ims.push_back(im);
  return reinterpret_cast<XIM>(im);
}

VESK_XLIB_ENTRY char* XSetLocaleModifiers(const char* modifiers) {
  const Xlib& x = xlib();
  if (!x.complete) return x.set_locale_modifiers ? x.set_locale_modifiers(modifiers) : nullptr;
  std::lock_guard lock(mutex);
  if (!modifiers_deferred) return x.set_locale_modifiers(modifiers);
  const std::string locale = ctype_locale();
  if (!modifiers) {
    const auto it = deferred_modifiers.find(locale);
    return it == deferred_modifiers.end() ? nullptr : it->second.data();
  }
  // Xlib would answer the modifiers joined with the user's XMODIFIERS; SDL only keeps what a
  // query answers, to set it back, so the modifiers as given are kept and answered.
  std::string& kept = deferred_modifiers[locale];
  kept = modifiers;
  return kept.data();
}

VESK_XLIB_ENTRY Status XCloseIM(XIM xim) {
  const Xlib& x = xlib();
  std::lock_guard lock(mutex);
  PendingIm* im = pending_im(xim);
  if (!im) return x.close_im(xim);
  for (PendingIc* ic : im->contexts) ic->im = nullptr;
  Status status = 0;
  if (im->real) status = x.close_im(im->real);  // which also ends the contexts made on it
  for (PendingIc* ic : im->contexts) ic->real = nullptr;
  std::erase(pending_ims, im);
  delete im;
  return status;
}

VESK_XLIB_ENTRY XIC XCreateIC(XIM xim, ...) {
  const Xlib& x = xlib();
  va_list ap;
  va_start(ap, xim);
  const Pairs p = collect(ap);
  va_end(ap);
  if (!p.fits) return nullptr;
  std::lock_guard lock(mutex);
  PendingIm* im = pending_im(xim);
  if (!im) return x.create_ic(xim, VESK_XIM_PAIRS(p));
  if (im->opened || p.nested) {
    // Opened already (or asked for in a form that cannot wait): a real context on the real method.
    open_real(*im);
    return im->real ? x.create_ic(im->real, VESK_XIM_PAIRS(p)) : nullptr;
  }
  auto* ic = new PendingIc;
  ic->im = im;
  for (std::size_t i = 0; i < p.count; ++i) {
    ic->names.emplace_back(p.name[i]);
    ic->values.push_back(p.value[i]);
    if (std::strcmp(p.name[i], XNFocusWindow) == 0 ||
        (std::strcmp(p.name[i], XNClientWindow) == 0 && ic->focus_window == 0)) {
      ic->focus_window = reinterpret_cast<Window>(p.value[i]);
    }
  }
  im->contexts.push_back(ic);
  pending_ics.push_back(ic);
  return reinterpret_cast<XIC>(ic);
}

VESK_XLIB_ENTRY void XDestroyIC(XIC xic) {
  const Xlib& x = xlib();
  std::lock_guard lock(mutex);
  PendingIc* ic = pending_ic(xic);
  if (!ic) {
    x.destroy_ic(xic);
    return;
  }
  if (ic->real) x.destroy_ic(ic->real);
  if (ic->im) std::erase(ic->im->contexts, ic);
  std::erase(pending_ics, ic);
  delete ic;
}

VESK_XLIB_ENTRY char* XGetICValues(XIC xic, ...) {
  const Xlib& x = xlib();
  va_list ap;
  va_start(ap, xic);
  const Pairs p = collect(ap);
  va_end(ap);
  if (!p.fits) return const_cast<char*>(p.name[0]);
  std::lock_guard lock(mutex);
  PendingIc* ic = pending_ic(xic);
  if (!ic) return x.get_ic_values(xic, VESK_XIM_PAIRS(p));
  if (!ic->real && p.count == 1 && std::strcmp(p.name[0], XNFilterEvents) == 0) {
    // What Xlib's own input method filters; the window selects these anyway.
    *static_cast<unsigned long*>(p.value[0]) = KeyPressMask | KeyReleaseMask;
    return nullptr;
  }
  if (ic->im) open_real(*ic->im);
  return ic->real ? x.get_ic_values(ic->real, VESK_XIM_PAIRS(p)) : const_cast<char*>(p.name[0]);
}

VESK_XLIB_ENTRY void XSetICFocus(XIC xic) {
  const Xlib& x = xlib();
  std::lock_guard lock(mutex);
  PendingIc* ic = pending_ic(xic);
  if (!ic) return x.set_ic_focus(xic);
  ic->focused = true;
  if (ic->real) x.set_ic_focus(ic->real);
}

VESK_XLIB_ENTRY void XUnsetICFocus(XIC xic) {
  const Xlib& x = xlib();
  std::lock_guard lock(mutex);
  PendingIc* ic = pending_ic(xic);
  if (!ic) return x.unset_ic_focus(xic);
  ic->focused = false;
  if (ic->real) x.unset_ic_focus(ic->real);
}

VESK_XLIB_ENTRY char* Xutf8ResetIC(XIC xic) {
  const Xlib& x = xlib();
  std::lock_guard lock(mutex);
  PendingIc* ic = pending_ic(xic);
  if (!ic) return x.utf8_reset(xic);
  return ic->real ? x.utf8_reset(ic->real) : nullptr;
}

VESK_XLIB_ENTRY Bool XFilterEvent(XEvent* event, Window window) {
  const Xlib& x = xlib();
  if (event && (event->type == KeyPress || event->type == KeyRelease)) {
    std::lock_guard lock(mutex);
    open_pending_for_keys();
  }
  return x.filter_event(event, window);
}

VESK_XLIB_ENTRY int Xutf8LookupString(XIC xic, XKeyPressedEvent* event, char* buffer, int bytes, KeySym* keysym,
                                      Status* status) {
  const Xlib& x = xlib();
  std::unique_lock lock(mutex);
  PendingIc* ic = pending_ic(xic);
  if (!ic) return x.utf8_lookup(xic, event, buffer, bytes, keysym, status);
  if (!ic->real && ic->im) open_real(*ic->im);
  if (ic->real) return x.utf8_lookup(ic->real, event, buffer, bytes, keysym, status);
  lock.unlock();
  // No input method could be had: what SDL does without one, the key's own Latin-1 text, in UTF-8.
  char latin1[64];
  KeySym sym = NoSymbol;
  const int n = x.lookup_string(event, latin1, sizeof latin1, &sym, nullptr);
  const std::string text = latin1_to_utf8(latin1, n);
  if (keysym) *keysym = sym;
  if (static_cast<int>(text.size()) > bytes) {
    if (status) *status = XBufferOverflow;
    return static_cast<int>(text.size());
  }
  std::memcpy(buffer, text.data(), text.size());
  if (status) *status = !text.empty() ? (sym != NoSymbol ? XLookupBoth : XLookupChars)
                                      : (sym != NoSymbol ? XLookupKeySym : XLookupNone);
  return static_cast<int>(text.size());
}
