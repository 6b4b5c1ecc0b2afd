// A stand-in for the desktop portal's Secret interface, for tests on a private session bus:
//
//   dbus-run-session -- fake_secret_portal --mode ok --secret-hex 0011...
//
// It owns org.freedesktop.portal.Desktop, answers RetrieveSecret the way the portal does
// (the request handle from the caller's name and handle_token, the secret written to the
// passed descriptor, then a Response signal on the request object), prints
// "ADDRESS <bus address>" once ready and exits when its standard input closes.
//
// Modes: ok, response-first (signal before the secret), cancel (response 1, nothing
// written), oversize (5,000 bytes), silent (never writes nor answers), absent (owns nothing).

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Chosen by --mode. finish treats any value it does not match as silent, and "absent" skips
// registration altogether.
std::string g_mode = "ok";
// Bytes from --secret-hex; empty when the option is not given.
std::vector<unsigned char> g_secret;
GMainLoop* g_loop = nullptr;

// Introspection for the one interface served: RetrieveSecret takes a descriptor index and options
// and returns a request path, and version is a read-only property.
constexpr const char* kXml = R"(
<node>
  <interface name="org.freedesktop.portal.Secret">
    <method name="RetrieveSecret">
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// One per call, allocated in on_call; it holds a reference on the connection and the received
// descriptor. finish frees it, except in silent mode.
struct Pending {
  GDBusConnection* connection;
  std::string sender;
  std::string path;
  int fd;
};

// Sends Response only to the caller, on its request path, with the given code and an empty results
// dictionary: 0 here for delivery, 1 for cancel.
void respond(Pending* p, guint32 code) {
  g_dbus_connection_emit_signal(p->connection, p->sender.c_str(), p->path.c_str(),
                                "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", code, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                nullptr);
}

// Writes the secret, or a filler byte repeated `size` times when the size differs, such as 5000
// for oversize. It retries short writes and stops quietly on an error or a zero-length write.
void write_secret(Pending* p, std::size_t size) {
  std::vector<unsigned char> data = g_secret;
  if (size != data.size()) data.assign(size, 0x61);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(p->fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Runs once, 20 ms after the call. Per mode, it orders the writing, closing the descriptor and the
// Response signal: ok closes before signalling, so the reader sees end of file first;
// response-first signals, waits 100 ms, then writes.
gboolean finish(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  if (g_mode == "ok") {
    write_secret(p, g_secret.size());
    ::close(p->fd);
    respond(p, 0);
  } else if (g_mode == "response-first") {
    respond(p, 0);
    g_usleep(100'000);
    write_secret(p, g_secret.size());
    ::close(p->fd);
  } else if (g_mode == "cancel") {
    ::close(p->fd);
    respond(p, 1);
  } else if (g_mode == "oversize") {
    write_secret(p, 5000);
    ::close(p->fd);
    respond(p, 0);
  } else {  // silent: hold the descriptor open and never answer
    // Silent keeps the descriptor and Pending for the life of the process, so the caller never
    // sees end of file.
    return G_SOURCE_REMOVE;
  }
  g_object_unref(p->connection);
  delete p;
  return G_SOURCE_REMOVE;
}

// The request path is built from the sender's unique name, without the leading colon and with dots
// as underscores: ":1.42" and token "t" give .../request/1_42/t. The token is "fallback" when the
// options omit it.
void on_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) != "RetrieveSecret") return;
  gint32 index = -1;
  GVariant* options = nullptr;
  g_variant_get(parameters, "(h@a{sv})", &index, &options);
  const gchar* token = "fallback";
  g_variant_lookup(options, "handle_token", "&s", &token);
  std::string name = sender + 1;
  for (char& c : name) c = c == '.' ? '_' : c;
  std::string path = "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
  g_variant_unref(options);

  // The descriptor is found by the index the caller passed, in the message's descriptor list; it
  // is -1 when the message carries none.
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
  const int fd = fds ? g_unix_fd_list_get(fds, index, nullptr) : -1;
  auto* p = new Pending{G_DBUS_CONNECTION(g_object_ref(connection)), sender, path, fd};
  // The path is returned at once and the answer is scheduled later, so the caller has time to
  // subscribe to Response.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
  g_timeout_add(20, finish, p);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
  return g_variant_new_uint32(1);
}

// Prints the bus address taken from the environment, so under dbus-run-session the caller learns
// which bus to join.
void on_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ADDRESS %s\n", std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  std::fflush(stdout);
}

// Input is read and discarded; end of file or a read error ends the main loop.
gboolean on_stdin(gint, GIOCondition, gpointer) {
  char buf[64];
  if (::read(0, buf, sizeof buf) <= 0) {
    g_main_loop_quit(g_loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // Options come in key/value pairs; an unknown key or an unpaired last argument is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--mode") g_mode = value;
    // Two hex digits per byte, so "0011" gives {0x00, 0x11}; an odd last digit is dropped.
    if (key == "--secret-hex")
      for (std::size_t j = 0; j + 1 < value.size(); j += 2)
        g_secret.push_back(static_cast<unsigned char>(std::stoi(value.substr(j, 2), nullptr, 16)));
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "fake portal: %s\n", error->message);
    return 1;
  }
  g_loop = g_main_loop_new(nullptr, FALSE);
  // Absent mode announces the bus without registering or owning the portal name.
  if (g_mode == "absent") {
    on_acquired(bus, nullptr, nullptr);
  } else {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE, on_acquired,
                                 nullptr, nullptr, nullptr);
  }
  // Watches standard input so that the process exits once its parent closes that pipe.
  g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  g_main_loop_run(g_loop);
  return 0;
}
