// The two desktop services a window reaches over the session bus, for tests on a private bus:
//
//   dbus-run-session -- fake_session_services
//
// It owns org.freedesktop.ScreenSaver (Inhibit answers cookie 7) and org.freedesktop.IBus (one
// input context, which hands every key back unhandled), prints "ADDRESS <bus address>" once both
// names are its own, then one line per call it answers ("Inhibit <application>",
// "CreateInputContext", "ProcessKeyEvent <keysym>", "FocusIn" ...), written before the answer
// goes out, and exits when its standard input closes. The text area IBus is told of reads
// "SetCursorLocation <w>x<h> at <x>,<y>".

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The main loop, shared with on_stdin so that a closed standard input can stop the loop that main
// is running.
GMainLoop* g_loop = nullptr;
// Counts acquired bus names; the ADDRESS line is printed only when this reaches 2, once for each
// of the two names requested in main.
int g_owned = 0;

// main registers interfaces by index: [0] at the ScreenSaver path, [1] at the IBus path and [2] at
// kContextPath, so reordering these interfaces would put the wrong interface at a path.
constexpr const char* kXml = R"(
<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit">
      <arg type="s" name="application" direction="in"/>
      <arg type="s" name="reason" direction="in"/>
      <arg type="u" name="cookie" direction="out"/>
    </method>
    <method name="UnInhibit"><arg type="u" name="cookie" direction="in"/></method>
    <method name="SimulateUserActivity"/>
  </interface>
  <interface name="org.freedesktop.IBus">
    <method name="CreateInputContext">
      <arg type="s" name="client" direction="in"/>
      <arg type="o" name="context" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.IBus.InputContext">
    <method name="ProcessKeyEvent">
      <arg type="u" name="keyval" direction="in"/>
      <arg type="u" name="keycode" direction="in"/>
      <arg type="u" name="state" direction="in"/>
      <arg type="b" name="handled" direction="out"/>
    </method>
    <method name="SetCapabilities"><arg type="u" name="caps" direction="in"/></method>
    <method name="SetCursorLocation">
      <arg type="i" name="x" direction="in"/><arg type="i" name="y" direction="in"/>
      <arg type="i" name="w" direction="in"/><arg type="i" name="h" direction="in"/>
    </method>
    <method name="FocusIn"/>
    <method name="FocusOut"/>
    <method name="Reset"/>
  </interface>
</node>)";

// CreateInputContext answers with this same path every time, so every client shares the single
// registered context object.
constexpr const char* kContextPath = "/org/freedesktop/IBus/InputContext_1";

// Flushed after each line so a reader on a pipe sees it at once; callers write it before sending
// the reply.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// One handler serves all three objects and dispatches on the method name alone. Any method not
// matched below (UnInhibit, SetCapabilities, FocusIn, Reset ...) is logged by name and answered
// with an empty reply.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "Inhibit") {
    const gchar* application = "";
    const gchar* reason = "";
    // The &s format borrows the strings from parameters without copying them; reason is read but
    // not logged.
    g_variant_get(parameters, "(&s&s)", &application, &reason);
    say("Inhibit " + std::string(application));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
  } else if (name == "CreateInputContext") {
    say(name);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kContextPath));
  } else if (name == "SetCursorLocation") {
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(parameters, "(iiii)", &x, &y, &w, &h);
    // Logged as "w x h at x,y", not in the x, y, w, h order of the arguments.
    say(name + " " + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," +
        std::to_string(y));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "ProcessKeyEvent") {
    guint32 keyval = 0, keycode = 0, state = 0;
    g_variant_get(parameters, "(uuu)", &keyval, &keycode, &state);
    say("ProcessKeyEvent " + std::to_string(keyval));
    // FALSE tells the client the key was not handled.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else {
    say(name);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

void on_acquired(GDBusConnection*, const gchar*, gpointer) {
  // The printed address comes from the environment, which the session launcher sets, not from the
  // connection object.
  if (++g_owned == 2) say("ADDRESS " + std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")));
}

// Whatever is read is discarded; only end of file (0) or a read error (negative) ends the loop.
gboolean on_stdin(gint, GIOCondition, gpointer) {
  char buf[64];
  if (::read(0, buf, sizeof buf) <= 0) {
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "fake session services: %s\n", error->message);
    return 1;
  }
  g_loop = g_main_loop_new(nullptr, FALSE);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  // A single vtable is used for every registration; its property getter and setter are null.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/IBus", info->interfaces[1], &vtable, nullptr, nullptr,
                                    nullptr);
  g_dbus_connection_register_object(bus, kContextPath, info->interfaces[2], &vtable, nullptr, nullptr, nullptr);
  // Names are requested only after all objects are registered, so a client that sees the ADDRESS
  // line finds every method ready to answer.
  g_bus_own_name_on_connection(bus, "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, nullptr,
                               nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.freedesktop.IBus", G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired, nullptr,
                               nullptr, nullptr);
  // Watching HUP and ERR as well as IN makes a closed pipe wake on_stdin even when there is no
  // data to read.
  g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  g_main_loop_run(g_loop);
  return 0;
}
