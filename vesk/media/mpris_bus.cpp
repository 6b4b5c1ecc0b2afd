// The media keys' bus side on GDBus, built into the module orba-mpris.so: GIO and what lies under
// it are loaded when a player first offers media keys, not at start.

#include "vesk/media/mpris_service.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "vesk/core/glib_jobs.h"
#include "vesk/core/log.h"
#include "vesk/media/mpris_call.h"

namespace vesk::media {
namespace {

using detail::command_of_call;
using detail::kMprisPlayerInterface;

// Both interfaces are registered at this single object path.
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
// The trackid reported when no track is shown.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// Parsed in bus_thread; each interface in it is registered with the same vtable. Every property is
// read-only, which is why the vtable has no setter.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

auto logger() { return vesk::log("vesk::media"); }

// Stopped breaks out of the switch, so any other value also reads "Stopped".
const char* status_text(MprisSnapshot::Status s) {
  switch (s) {
    case MprisSnapshot::Status::Playing:
      return "Playing";
    case MprisSnapshot::Status::Paused:
      return "Paused";
    case MprisSnapshot::Status::Stopped:
      break;
  }
  return "Stopped";
}

// The result is floating; whoever consumes it takes ownership. Without a track, the map holds only
// the NoTrack trackid. The length is capped at G_MAXINT64 because the D-Bus "x" type is signed.
GVariant* metadata_of(const MprisSnapshot& s) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (!s.track) {
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kNoTrack));
    return g_variant_builder_end(&b);
  }
  const NowPlaying& t = *s.track;
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(Mpris::track_path(t.id).c_str()));
  if (s.length_us)
    g_variant_builder_add(&b, "{sv}", "mpris:length",
                          g_variant_new_int64(static_cast<gint64>(std::min<std::uint64_t>(*s.length_us, G_MAXINT64))));
  // D-Bus strings must be UTF-8; anything else is left out rather than sent broken.
  auto text = [](const std::string& v) { return g_utf8_validate(v.data(), static_cast<gssize>(v.size()), nullptr); };
  if (text(t.title)) g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(t.title.c_str()));
  // The channel is sent as a one-element artist list; an empty channel is left out.
  if (!t.channel.empty() && text(t.channel)) {
    const gchar* artists[] = {t.channel.c_str(), nullptr};
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
  }
  if (!t.thumbnail_url.empty() && text(t.thumbnail_url))
    g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(t.thumbnail_url.c_str()));
  return g_variant_builder_end(&b);
}

// Position and seeked are left out, so ordinary playback progress never triggers
// PropertiesChanged. Jumps are reported through Seeked instead.
bool same_announced_state(const MprisSnapshot& a, const MprisSnapshot& b) {
  return a.status == b.status && a.track == b.track && a.length_us == b.length_us;
}

// State shared by the bus thread, its GDBus callbacks and BusService. It is held by shared_ptr so
// that a bus thread outliving its service still keeps it alive. The context, loop and cancellable
// are created before the thread starts and are released when the last share drops.
struct Shared {
  std::string bus_name;
  std::string identity;

  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancellable = nullptr;
  // Bus thread only.
  GDBusConnection* connection = nullptr;

  // Guards owned, snapshot and commands, which are read and written both from the bus thread and
  // from the player's thread.
  mutable std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  bool owned = false;
  MprisSnapshot snapshot;
  std::vector<MprisCommand> commands;

  ~Shared() {
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
    if (cancellable) g_object_unref(cancellable);
  }

  // Past the limit, requests are dropped silently; the desktop's call still gets a success reply.
  void queue(MprisCommand c) {
    std::lock_guard lock(mutex);
    if (commands.size() < kMprisCommandLimit) commands.push_back(std::move(c));
  }
  // Returns a copy made under the lock, so a property read sees a single snapshot rather than one
  // torn by a concurrent publish.
  MprisSnapshot current() const {
    std::lock_guard lock(mutex);
    return snapshot;
  }
};


// Runs on the bus thread, because that thread pushed its context as the thread default. Calls that
// produce no command still get an empty success reply.
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* s = static_cast<Shared*>(data);
  // OpenUri gets an error reply, unlike the other unsupported methods, which answer with empty
  // success.
  if (std::string_view(interface) == kMprisPlayerInterface && std::string_view(method) == "OpenUri") {
    // Addresses from other programs are never opened.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                               "Opening addresses is not supported");
    return;
  }
  if (auto command = command_of_call(interface, method, params)) s->queue(std::move(*command));
  // Raise, Quit, Next and Previous do nothing (CanRaise, CanQuit, CanGoNext, CanGoPrevious are false).
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* root_property(const Shared& s, std::string_view p) {
  // An unknown name returns nullptr, which get_property turns into an UNKNOWN_PROPERTY error.
  if (p == "CanQuit" || p == "CanRaise" || p == "HasTrackList") return g_variant_new_boolean(FALSE);
  if (p == "Identity") return g_variant_new_string(s.identity.c_str());
  if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

GVariant* player_property(const MprisSnapshot& snap, std::string_view p) {
  if (p == "PlaybackStatus") return g_variant_new_string(status_text(snap.status));
  if (p == "Metadata") return metadata_of(snap);
  if (p == "Position")
    return g_variant_new_int64(static_cast<gint64>(std::min<std::uint64_t>(snap.position_us, G_MAXINT64)));
  // Rate and volume are reported as a fixed 1.0 and are never changed.
  if (p == "Rate" || p == "Volume" || p == "MinimumRate" || p == "MaximumRate") return g_variant_new_double(1.0);
  if (p == "CanGoNext" || p == "CanGoPrevious") return g_variant_new_boolean(FALSE);
  // Play and pause are offered only while a track is shown; seeking only while its length is
  // known.
  if (p == "CanPlay" || p == "CanPause") return g_variant_new_boolean(snap.track.has_value());
  if (p == "CanSeek") return g_variant_new_boolean(snap.length_us.has_value());
  if (p == "CanControl") return g_variant_new_boolean(TRUE);
  return nullptr;
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* property,
                       GError** error, gpointer data) {
  const auto* s = static_cast<const Shared*>(data);
  // Any interface other than the root one is answered from the player's current snapshot.
  GVariant* v = std::string_view(interface) == kRootInterface ? root_property(*s, property)
                                                              : player_property(s->current(), property);
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s", property);
  return v;
}

const GDBusInterfaceVTable kVTable = {method_call, get_property, nullptr, {}};

// Connects synchronously with the shared cancellable, so the service's destructor can abort a
// connect that hangs. A cancelled connect is not logged. After the loop stops, the name is
// released, the objects are unregistered and the connection is flushed so that queued signals go
// out before it closes. finish_context_thread runs on both the success and the failure path.
void bus_thread(std::shared_ptr<Shared> s, std::string address) {
  g_main_context_push_thread_default(s->context);
  GError* err = nullptr;
  s->connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, s->cancellable, &err);
  std::vector<guint> registrations;
  guint owner = 0;
  GDBusNodeInfo* info = nullptr;
  if (!s->connection) {
    if (!g_cancellable_is_cancelled(s->cancellable))
      logger()->warn("media keys unavailable: could not connect to the session bus error={}",
                     err && err->message ? err->message : "unknown");
  } else {
    // Keeps the bus closing from ending the whole process.
    g_dbus_connection_set_exit_on_close(s->connection, FALSE);
    info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    for (GDBusInterfaceInfo** i = info ? info->interfaces : nullptr; i && *i; ++i) {
      // A failed registration returns 0 and is skipped, so only real ids are unregistered later.
      if (guint id = g_dbus_connection_register_object(s->connection, kObjectPath, *i, &kVTable, s.get(), nullptr, nullptr))
        registrations.push_back(id);
    }
    // DO_NOT_QUEUE: when another process holds the name, the lost callback fires at once instead
    // of waiting in the owner queue.
    owner = g_bus_own_name_on_connection(
        s->connection, s->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) {
          auto* sh = static_cast<Shared*>(data);
          std::lock_guard lock(sh->mutex);
          sh->owned = true;
        },
        [](GDBusConnection* c, const gchar* name, gpointer data) {
          auto* sh = static_cast<Shared*>(data);
          bool was;
          {
            std::lock_guard lock(sh->mutex);
            was = sh->owned;
            sh->owned = false;
          }
          // Warns only when the name was never held and the connection still exists; losing a name
          // that was held is silent.
          if (c && !was) logger()->warn("media keys unavailable: the bus name {} is taken", name);
        },
        s.get(), nullptr);
    // Blocks here, serving calls and queued emissions on this thread, until the loop is quit.
    g_main_loop_run(s->loop);
    if (owner) g_bus_unown_name(owner);
    for (guint id : registrations) g_dbus_connection_unregister_object(s->connection, id);
    g_dbus_connection_flush_sync(s->connection, nullptr, nullptr);
    g_dbus_connection_close_sync(s->connection, nullptr, nullptr);
    g_object_unref(s->connection);
    s->connection = nullptr;
  }
  if (info) g_dbus_node_info_unref(info);
  if (err) g_error_free(err);
  vesk::finish_context_thread(*s);
}

// A reference to a floating-free variant, released with the last copy.
using VariantRef = std::shared_ptr<GVariant>;
// Sinks a floating variant so that every copy, including the ones captured by lambdas queued to
// the bus thread, keeps it alive until the last copy is dropped.
VariantRef hold(GVariant* v) { return VariantRef(g_variant_ref_sink(v), g_variant_unref); }

void emit(GDBusConnection* c, const char* interface, const char* member, const VariantRef& params) {
  // A null connection (connect failed or already closed) skips the emission.
  if (c) g_dbus_connection_emit_signal(c, nullptr, kObjectPath, interface, member, params.get(), nullptr);
}

class BusService final : public detail::MprisService {
 public:
  BusService(std::shared_ptr<Shared> shared, std::string address, std::chrono::milliseconds stop_limit)
      : shared_(std::move(shared)), stop_limit_(stop_limit) {
    // The thread gets its own share of the state, so the state outlives this object if the thread
    // does.
    thread_ = std::thread(bus_thread, shared_, std::move(address));
  }
  ~BusService() override;
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  std::vector<MprisCommand> take_commands() override;
  void publish(const MprisSnapshot& snapshot) override;
  bool name_owned() const override;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::chrono::milliseconds stop_limit_;
};

BusService::~BusService() {
  if (!thread_.joinable()) return;
  // Cancelling before the stop lets a connect still in progress return, so the thread can reach
  // its loop exit.
  g_cancellable_cancel(shared_->cancellable);
  // A thread that does not stop in time ends on its own, holding its own share of the state.
  if (!vesk::stop_context_thread(*shared_, thread_, stop_limit_))
    logger()->warn("media keys: the bus thread did not stop within {} ms", stop_limit_.count());
}

std::vector<MprisCommand> BusService::take_commands() {
  std::lock_guard lock(shared_->mutex);
  // exchange hands over the queue and leaves it empty, so each request is delivered once, oldest
  // first.
  return std::exchange(shared_->commands, {});
}

bool BusService::name_owned() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->owned;
}

// The signals are built on the caller's thread but emitted on the bus thread, the only one that
// touches the connection. The stored copy has seeked cleared, so the next publish compares against
// a snapshot that never carries an old seek.
void BusService::publish(const MprisSnapshot& snapshot) {
  MprisSnapshot before;
  {
    std::lock_guard lock(shared_->mutex);
    before = shared_->snapshot;
    shared_->snapshot = snapshot;
    shared_->snapshot.seeked = false;
  }
  // Without a running thread, the snapshot is still stored but nothing is announced.
  if (!thread_.joinable()) return;
  if (!same_announced_state(before, snapshot)) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    if (before.status != snapshot.status)
      g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", player_property(snapshot, "PlaybackStatus"));
    // Metadata carries the length, so a change in the length alone re-sends it.
    if (before.track != snapshot.track || before.length_us != snapshot.length_us)
      g_variant_builder_add(&changed, "{sv}", "Metadata", metadata_of(snapshot));
    if (before.track.has_value() != snapshot.track.has_value()) {
      g_variant_builder_add(&changed, "{sv}", "CanPlay", player_property(snapshot, "CanPlay"));
      g_variant_builder_add(&changed, "{sv}", "CanPause", player_property(snapshot, "CanPause"));
    }
    if (before.length_us.has_value() != snapshot.length_us.has_value())
      g_variant_builder_add(&changed, "{sv}", "CanSeek", player_property(snapshot, "CanSeek"));
    // The signal's arguments are the interface, the changed map and an empty list of invalidated
    // names; "@" consumes the floating builder result.
    VariantRef params = hold(g_variant_new("(s@a{sv}@as)", kMprisPlayerInterface, g_variant_builder_end(&changed),
                                           g_variant_new_strv(nullptr, 0)));
    vesk::run_on_context_thread(*shared_, [params](Shared& s) {
      emit(s.connection, "org.freedesktop.DBus.Properties", "PropertiesChanged", params);
    });
  }
  if (snapshot.seeked) {
    // The position is capped at G_MAXINT64 because the Seeked argument is signed.
    const auto pos = static_cast<gint64>(std::min<std::uint64_t>(snapshot.position_us, G_MAXINT64));
    VariantRef params = hold(g_variant_new("(x)", pos));
    vesk::run_on_context_thread(*shared_,
                                [params](Shared& s) { emit(s.connection, kMprisPlayerInterface, "Seeked", params); });
  }
}

}  // namespace
}  // namespace vesk::media

// Exported unmangled with default visibility so it can be found by name in the loaded module. It
// rejects a bus name GDBus deems invalid (for example, an identity containing a space) or an
// identity that is not UTF-8, returning nullptr before any GLib object or thread is created.
extern "C" __attribute__((visibility("default"))) vesk::media::detail::MprisService* orba_mpris_service(
    const vesk::media::detail::MprisStart* start) {
  using namespace vesk::media;
  auto s = std::make_shared<Shared>();
  s->bus_name = start->bus_name;
  s->identity = start->identity;
  if (!g_dbus_is_name(s->bus_name.c_str()) || !g_utf8_validate(s->identity.c_str(), -1, nullptr)) {
    logger()->warn("media keys unavailable: invalid bus name {}", s->bus_name);
    return nullptr;
  }
  // Created here, before the thread starts, so the thread and the destructor share the same
  // context, loop and cancellable.
  s->context = g_main_context_new();
  s->loop = g_main_loop_new(s->context, FALSE);
  s->cancellable = g_cancellable_new();
  return new BusService(std::move(s), start->address, start->stop_limit);
}
