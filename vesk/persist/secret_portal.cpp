// The Secret portal's exchange on GDBus, built into the module orba-secret.so: GIO and what lies
// under it are loaded when the secret is first asked for, not at start.

#include "vesk/persist/secret_portal.h"
#include "vesk/persist/secret_portal_exchange.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>


namespace vesk::detail {

// ---- the portal ----

namespace {

// The desktop portal's well-known bus name and object path, the interface that carries
// RetrieveSecret, and the interface whose Response signal carries the answer.
constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSecretInterface = "org.freedesktop.portal.Secret";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

// Takes ownership of `e` and frees it. The remote D-Bus error name is stripped first, so the text
// reads as a plain message. A null error gives "unknown error".
std::string take_message(GError* e) {
  if (!e) return "unknown error";
  g_dbus_error_strip_remote_error(e);
  std::string m = e->message ? e->message : "unknown error";
  g_error_free(e);
  return m;
}

// Owns one pointer and releases it with `Free` at scope end. Copying is deleted, so each pointer
// is released exactly once.
template <class T, void (*Free)(T*)>
struct GPtr {
  T* p = nullptr;
  GPtr() = default;
  explicit GPtr(T* x) : p(x) {}
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  ~GPtr() {
    if (p) Free(p);
  }
};

// Closes the private connection before dropping the reference, so it does not stay open after the
// call returns.
void unref_object(GDBusConnection* c) {
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}
void unref_context(GMainContext* c) { g_main_context_unref(c); }
// Destroying the source detaches it from its context before the unref, so its callback cannot fire
// into a PortalExchange that has gone out of scope.
void unref_source(GSource* s) {
  g_source_destroy(s);
  g_source_unref(s);
}

// Closes its descriptor once. `reset` leaves -1 behind, so a later reset or the destructor does
// nothing.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// `user_data` is the PortalExchange on retrieve_through_portal's stack. The subscription is
// dropped by `Unsubscribe` before that object is destroyed.
void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer user_data) {
  static_cast<PortalExchange*>(user_data)->take_response(parameters);
}

// The source stays attached while more may come. It is removed after end of file, a read error or
// an overflow.
gboolean on_readable(gint fd, GIOCondition, gpointer user_data) {
  return static_cast<PortalExchange*>(user_data)->read_from(fd) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// A one-shot timer. `finished` treats the flag as final even if no response has come.
gboolean on_timeout(gpointer user_data) {
  static_cast<PortalExchange*>(user_data)->timed_out = true;
  return G_SOURCE_REMOVE;
}

// The request path the portal uses for `token`: the caller's unique name without ':' and
// with '.' turned into '_'.
std::string request_path(std::string_view unique_name, std::string_view token) {
  // Example: unique name ":1.42" with token "t" gives
  // "/org/freedesktop/portal/desktop/request/1_42/t".
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPortalPath) + "/request/" + sender + "/" + std::string(token);
}

// Pushes a context as the thread default for the life of the object, so signal
// subscriptions deliver into it.
struct ThreadDefault {
  GMainContext* ctx;
  explicit ThreadDefault(GMainContext* c) : ctx(c) { g_main_context_push_thread_default(ctx); }
  ~ThreadDefault() { g_main_context_pop_thread_default(ctx); }
};

}  // namespace

// Connects privately and subscribes to Response at the predicted request path. It then passes the
// pipe's write end in RetrieveSecret and runs a private main context until the PortalExchange is
// finished. The secret's bytes go straight into `request.buffer`.
std::expected<std::size_t, std::string> retrieve_through_portal(const PortalRequest& request) {
  const auto deadline = request.deadline;
  // Milliseconds left until the deadline, clamped to [0, G_MAXINT] so the cast to gint cannot
  // overflow. A passed deadline gives 0.
  auto remaining_ms = [&]() -> gint {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<gint>(std::clamp<long long>(left.count(), 0, G_MAXINT));
  };

  // A private connection: closing it cannot end the process, unlike the shared session bus.
  GError* err = nullptr;
  // MESSAGE_BUS_CONNECTION registers with the bus, which gives the connection the unique name that
  // request_path needs.
  GPtr<GDBusConnection, unref_object> conn(g_dbus_connection_new_for_address_sync(
      request.bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err));
  if (!conn.p) return error("could not connect to the session bus: " + take_message(err));
  g_dbus_connection_set_exit_on_close(conn.p, FALSE);

  // Signals and sources are delivered only while this function iterates the context. `pushed` is
  // declared after `ctx`, so it pops before the context is unreferenced.
  GPtr<GMainContext, unref_context> ctx(g_main_context_new());
  ThreadDefault pushed(ctx.p);

  const std::string& token = request.token;
  std::string handle = request_path(g_dbus_connection_get_unique_name(conn.p), token);

  // The secret lands in the caller's buffer of fixed size (max_bytes + 1), so no stale copy is
  // left by a reallocation; the caller wipes it.
  PortalExchange ex;
  ex.capacity = request.capacity;
  ex.buffer = request.buffer;

  // Subscribing before the call means a Response sent before the method reply is not missed.
  guint subscription = g_dbus_connection_signal_subscribe(
      conn.p, kPortalName, kRequestInterface, "Response", handle.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_response, &ex, nullptr);
  // Holds a reference to `subscription`, so it drops whichever subscription is current, including
  // the one made after a changed path.
  struct Unsubscribe {
    GDBusConnection* c;
    guint& id;
    ~Unsubscribe() {
      if (id) g_dbus_connection_signal_unsubscribe(c, id);
    }
  } unsubscribe{conn.p, subscription};

  // The read end is made non-blocking below. This lets `read_from` drain the pipe and return on
  // EAGAIN instead of stalling the loop.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return error(std::string("could not create a pipe: ") + std::strerror(errno));
  Fd read_end{fds[0]};
  Fd write_end{fds[1]};
  ::fcntl(read_end.fd, F_SETFL, ::fcntl(read_end.fd, F_GETFL) | O_NONBLOCK);

  GUnixFDList* fd_list = g_unix_fd_list_new();
  const gint index = g_unix_fd_list_append(fd_list, write_end.fd, &err);
  write_end.reset();  // the list holds its own copy; the portal's copy must be the last one
  // On failure the list is released here, because the unref after the call is never reached.
  if (index < 0) {
    g_object_unref(fd_list);
    return error("could not pass the pipe: " + take_message(err));
  }

  // Passing handle_token makes the portal's request path predictable, and that path is the one
  // subscribed to above.
  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&opts, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // The timeout is at least 1 ms, so a deadline already passed still gives a positive timeout. The
  // reply must be a single object path.
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      conn.p, kPortalName, kPortalPath, kSecretInterface, "RetrieveSecret",
      g_variant_new("(h@a{sv})", index, g_variant_builder_end(&opts)), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, std::max(remaining_ms(), 1), fd_list, nullptr, nullptr, &err);
  // With the list gone and the local write end closed, the portal holds the only writer, so the
  // read end reaches end of file when the portal closes it.
  g_object_unref(fd_list);
  if (!reply) return error("Secret portal call failed: " + take_message(err));
  const gchar* returned = nullptr;
  // "&o" borrows the path from `reply`, so it is compared and copied before the unref below.
  g_variant_get(reply, "(&o)", &returned);
  if (returned && handle != returned) {
    // An older portal chose its own request path: listen there instead.
    handle = returned;
    g_dbus_connection_signal_unsubscribe(conn.p, subscription);
    subscription = g_dbus_connection_signal_subscribe(
        conn.p, kPortalName, kRequestInterface, "Response", handle.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &ex, nullptr);
  }
  g_variant_unref(reply);

  // The timer is created after the call, so its length is only what remains of the deadline.
  GPtr<GSource, unref_source> readable(
      g_unix_fd_source_new(read_end.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
  g_source_set_callback(readable.p, G_SOURCE_FUNC(on_readable), &ex, nullptr);
  g_source_attach(readable.p, ctx.p);
  GPtr<GSource, unref_source> timer(g_timeout_source_new(static_cast<guint>(remaining_ms())));
  g_source_set_callback(timer.p, on_timeout, &ex, nullptr);
  g_source_attach(timer.p, ctx.p);

  while (!ex.finished()) g_main_context_iteration(ctx.p, TRUE);

  // The loop above ends only when `finished` holds. The sources, the subscription and the context
  // are torn down in reverse order of declaration.
  return ex.outcome();
}

// ---- the answer ----

bool PortalExchange::finished() const {
  // A failure ends the wait at once. A success code alone does not, because bytes may still be in
  // the pipe; the wait goes on until end of file. End of file without a response keeps waiting for
  // the response or the timer.
  return too_big || read_errno != 0 || timed_out || (responded && (response != 0 || eof));
}

void PortalExchange::take_response(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 code = 0;
  // The results dictionary is skipped by passing null for it.
  g_variant_get(parameters, "(u@a{sv})", &code, nullptr);
  responded = true;
  response = code;
}

// Example: max_bytes 4096 gives capacity 4097. A 4096-byte secret leaves room 1 and the next read
// returns 0 (end of file). A 4097-byte one fills the buffer, room becomes 0 and `too_big` is set.
// A secret is therefore rejected, never truncated.
bool PortalExchange::read_from(int fd) {
  for (;;) {
    const std::size_t room = capacity - size;
    if (room == 0) {
      too_big = true;
      return false;
    }
    const ssize_t n = ::read(fd, buffer + size, room);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      eof = true;
      return false;
    }
    // EINTR is retried. EAGAIN means the pipe is drained for now, so the source stays attached.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    read_errno = errno;
    return false;
  }
}

// Checks run in fixed order: overflow, read error, cancel (code 1), other nonzero code, timeout,
// and only then the size.
std::expected<std::size_t, std::string> PortalExchange::outcome() const {
  if (too_big) return error("the Secret portal returned more than " + std::to_string(capacity - 1) + " bytes");
  if (read_errno) return error(std::string("could not read the secret: ") + std::strerror(read_errno));
  if (responded && response == 1) return error("the Secret portal request was cancelled");
  if (responded && response != 0) return error("the Secret portal request failed");
  if (timed_out) return error("timed out waiting for the Secret portal");
  return size;
}

}  // namespace vesk::detail

// Looked up by name after the module is loaded. `request` must not be null. On success only
// `*size` is written, on failure only `*problem`.
extern "C" __attribute__((visibility("default"))) bool orba_secret_retrieve(const vesk::detail::PortalRequest* request,
                                                                        std::size_t* size, std::string* problem) {
  auto got = vesk::detail::retrieve_through_portal(*request);
  if (!got) {
    *problem = std::move(got.error());
    return false;
  }
  *size = *got;
  return true;
}
