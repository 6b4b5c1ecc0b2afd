// Media keys over MPRIS, checked from a GDBus client on a private session bus (the test runs
// under dbus-run-session), and the player without any bus.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/paths.h"
#include "vesk/core/log.h"
#include "vesk/media/mpris.h"
#include "vesk/media/video_player.h"
#include "vesk/core/session_bus.h"

namespace vesk::media {
namespace {

using namespace std::chrono_literals;

// The well-known name the player should take once enable_mpris is given "vesk-orba": MPRIS names
// are "org.mpris.MediaPlayer2." followed by the player's id.
constexpr const char* kBusName = "org.mpris.MediaPlayer2.vesk-orba";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// A client connection of its own, with its own main context for signals.
class Client {
 public:
  // The new context is pushed as thread default before anything is subscribed, so GDBus delivers
  // this connection's signal callbacks through context_, which only wait_for iterates. If the bus
  // address is unset, connection_ stays null and connected() reports false.
  Client() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address)
      connection_ = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
    // Keeps GDBus from ending the test process when the private bus closes under it.
    if (connection_) g_dbus_connection_set_exit_on_close(connection_, FALSE);
  }
  // Unsubscribes before dropping the connection and pops the context it pushed, so a Client must
  // be destroyed on the thread that built it, in reverse order to any other pushes.
  ~Client() {
    if (subscription_) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    if (connection_) g_object_unref(connection_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  bool connected() const { return connection_ != nullptr; }

  // Makes a blocking call to the player's name and object path with a 5 s timeout. The reply
  // belongs to the caller and is null on failure; in that case the error text is kept for
  // assertion messages. reply_type lets GDBus reject a reply with the wrong signature.
  GVariant* call(const char* interface, const char* method, GVariant* args, const char* reply_type = nullptr) {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(connection_, kBusName, kPath, interface, method, args,
                                              reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (err) {
      last_error_ = err->message;
      g_error_free(err);
    }
    return r;
  }
  // The property's value (owned by the caller), or nothing.
  GVariant* property(const char* interface, const char* name) {
    // Get wraps the value as "(v)". The inner variant is extracted with its own reference before
    // the wrapper is released.
    GVariant* r = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, name), "(v)");
    if (!r) return nullptr;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return v;
  }
  // Asks the bus daemon which connection holds kBusName. Any error, including a name with no
  // owner, yields nullopt, so tests poll this to see the name appear and disappear.
  std::optional<std::string> owner_of_name() {
    GError* err = nullptr;
    GVariant* r = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", kBusName),
                                              G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (err) g_error_free(err);
    if (!r) return std::nullopt;
    const gchar* owner = nullptr;
    g_variant_get(r, "(&s)", &owner);
    // "&s" only borrows from r, so the string is copied before r is released.
    std::string s = owner;
    g_variant_unref(r);
    return s;
  }
  // PropertiesChanged carries (s, a{sv}, as). Child 1 is the dictionary of changed values, and
  // each PlaybackStatus found in it is appended. The callback runs only while wait_for iterates
  // context_.
  void watch_properties_changed() {
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer self) {
          GVariant* changed = g_variant_get_child_value(params, 1);
          const gchar* status = nullptr;
          if (g_variant_lookup(changed, "PlaybackStatus", "&s", &status))
            static_cast<Client*>(self)->statuses_.push_back(status);
          g_variant_unref(changed);
        },
        this, nullptr);
  }
  // Runs the client's context until `done` or the limit.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // done() is checked before the deadline, so a condition already true succeeds even with a zero
    // limit. Each round dispatches pending events without blocking, then sleeps 2 ms.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      g_main_context_iteration(context_, FALSE);
      g_usleep(2000);
    }
    return true;
  }
  const std::vector<std::string>& statuses() const { return statuses_; }
  const std::string& last_error() const { return last_error_; }

 private:
  GMainContext* context_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
  std::vector<std::string> statuses_;
  std::string last_error_;
};

// Takes ownership of v, so property() results can be passed straight in. A null or non-string
// value reads as an empty string.
std::string string_of(GVariant* v) {
  std::string s = v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr) : "";
  if (v) g_variant_unref(v);
  return s;
}

// Also takes ownership. A null or non-boolean value reads as false.
bool bool_of(GVariant* v) {
  const bool b = v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v);
  if (v) g_variant_unref(v);
  return b;
}

// The synthesized engine follows the manual clock, so the position changes only when the clock is
// advanced. The bus test holds a Rig on the heap so that reset() can drop the player partway
// through.
struct Rig {
  vesk::ManualClock clock;
  VideoPlayer player = VideoPlayer().with_engine(MediaEngine::new_synthesized(clock));
  vesk_ui::State state;
  void sync() {
    vesk_ui::SyncCtx ctx;
    player.sync(state, ctx);
  }
};

class MprisOnBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests on the bus need a session bus address; without one, SetUp hands the reason to
    // ORBA_MISSING.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) ORBA_MISSING("no session bus: run under dbus-run-session");
  }
};

TEST_F(MprisOnBus, NameIdentityMetadataAndControls) {
  Client client;
  ASSERT_TRUE(client.connected());
  auto rig = std::make_unique<Rig>();
  VideoPlayer& player = rig->player;
  player.pump_media_controls();  // a no-op while MPRIS is off
  player.enable_mpris("vesk-orba", "Vesk Orba");
  // Taking the name is asynchronous, so the client polls until an owner shows up.
  ASSERT_TRUE(client.wait_for([&] { return client.owner_of_name().has_value(); }));
  EXPECT_EQ(string_of(client.property("org.mpris.MediaPlayer2", "Identity")), "Vesk Orba");
  EXPECT_FALSE(bool_of(client.property("org.mpris.MediaPlayer2", "CanRaise")));
  EXPECT_FALSE(bool_of(client.property("org.mpris.MediaPlayer2", "CanQuit")));
  EXPECT_FALSE(bool_of(client.property(kPlayer, "CanGoNext")));
  EXPECT_FALSE(bool_of(client.property(kPlayer, "CanGoPrevious")));
  EXPECT_EQ(string_of(client.property(kPlayer, "PlaybackStatus")), "Stopped");

  // Subscribing before open captures the status changes that opening and playing cause.
  client.watch_properties_changed();
  player.open("https://demo.invalid/clip.mp4");
  player.set_now_playing({"dQw4-9_Xg", "A title", "A channel", "https://img.invalid/t.jpg"});
  rig->sync();
  // The sync loads the stream's duration and first picture; the property reads below expect both
  // after this pump.
  player.pump_media_controls();

  GVariant* meta = client.property(kPlayer, "Metadata");
  ASSERT_TRUE(meta);
  const gchar* track = nullptr;
  const gchar* title = nullptr;
  const gchar* art = nullptr;
  gint64 length = 0;
  EXPECT_TRUE(g_variant_lookup(meta, "mpris:trackid", "&o", &track));
  // Characters not allowed in an object path are escaped as "_" plus two hex digits: '-' becomes
  // "_2d" and '_' becomes "_5f", so "dQw4-9_Xg" becomes "dQw4_2d9_5fXg".
  EXPECT_STREQ(track, "/org/vesk/track/dQw4_2d9_5fXg");
  EXPECT_TRUE(g_variant_lookup(meta, "xesam:title", "&s", &title));
  EXPECT_STREQ(title, "A title");
  EXPECT_TRUE(g_variant_lookup(meta, "mpris:artUrl", "&s", &art));
  EXPECT_STREQ(art, "https://img.invalid/t.jpg");
  EXPECT_TRUE(g_variant_lookup(meta, "mpris:length", "x", &length));
  // MPRIS lengths are in microseconds: the synthesized ten-minute clip is 600,000 ms, which is
  // 600,000,000 µs.
  EXPECT_EQ(length, 600'000'000);
  GVariant* artists = g_variant_lookup_value(meta, "xesam:artist", G_VARIANT_TYPE_STRING_ARRAY);
  ASSERT_TRUE(artists);
  EXPECT_STREQ(g_variant_get_strv(artists, nullptr)[0], "A channel");
  g_variant_unref(artists);
  g_variant_unref(meta);
  // Opening does not start playback, so the status after the first picture is Paused.
  EXPECT_EQ(string_of(client.property(kPlayer, "PlaybackStatus")), "Paused");

  // PlayPause waits for the next pump on the interface thread.
  GVariant* r = client.call(kPlayer, "PlayPause", nullptr);
  ASSERT_TRUE(r) << client.last_error();
  g_variant_unref(r);
  // The call has already returned, but the request waits until the pump below runs on this thread.
  EXPECT_FALSE(player.is_playing());
  player.pump_media_controls();
  EXPECT_TRUE(player.is_playing());
  ASSERT_TRUE(client.wait_for([&] {
    return std::find(client.statuses().begin(), client.statuses().end(), "Playing") != client.statuses().end();
  }));
  EXPECT_EQ(string_of(client.property(kPlayer, "PlaybackStatus")), "Playing");

  // SetPosition for another track is ignored; for this one it seeks.
  g_variant_unref(client.call(kPlayer, "SetPosition", g_variant_new("(ox)", "/org/vesk/track/other", 1'000'000)));
  // Both requests are queued and one pump applies them. Only the second names the current track:
  // 42,000,000 µs gives 42,000 ms.
  g_variant_unref(client.call(kPlayer, "SetPosition", g_variant_new("(ox)", "/org/vesk/track/dQw4_2d9_5fXg", 42'000'000)));
  player.pump_media_controls();
  EXPECT_EQ(player.position_ms(), 42'000u);
  // Addresses from other programs are never opened.
  EXPECT_FALSE(client.call(kPlayer, "OpenUri", g_variant_new("(s)", "file:///etc/passwd")));

  // Dropping the player ends the service and gives the name back.
  rig.reset();
  // Releasing the name happens asynchronously after the player is destroyed, so the client polls
  // until the name has no owner.
  EXPECT_TRUE(client.wait_for([&] { return !client.owner_of_name().has_value(); }));
}

// Every id, including empty and non-ASCII ones, must give a valid object path. Because '_' is
// escaped as well, a literal "a_2db" becomes "a_5f2db" and cannot collide with the escaped "a-b".
TEST(Mpris, TrackPathsAreValidAndDistinct) {
  for (const char* id : {"abc", "a-b", "a_b", "a.b", "", "é"}) {
    const std::string path = Mpris::track_path(id);
    EXPECT_TRUE(g_variant_is_object_path(path.c_str())) << path;
  }
  EXPECT_NE(Mpris::track_path("a-b"), Mpris::track_path("a_b"));
  EXPECT_NE(Mpris::track_path("a_2db"), Mpris::track_path("a-b"));
  EXPECT_EQ(Mpris::track_path("a-b"), "/org/vesk/track/a_2db");
}

TEST(Mpris, WithoutABusOneWarningAndPlaybackGoesOn) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string restore = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", std::string(vesk::kNoSessionBus).c_str(), 1);
  auto logger = vesk::log("vesk::media");
  // A 16-line ring buffer captures everything the media logger writes while the player runs
  // without a bus.
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  logger->sinks().push_back(sink);
  {
    Rig rig;
    rig.player.enable_mpris("vesk-orba", "Vesk Orba");
    // The second enable must not add a second warning.
    rig.player.enable_mpris("vesk-orba", "Vesk Orba");  // once only
    rig.player.open("https://demo.invalid/clip.mp4");
    rig.player.play();
    rig.sync();
    rig.player.pump_media_controls();
    EXPECT_TRUE(rig.player.is_playing());
    EXPECT_EQ(rig.player.playback_status(), PlaybackStatus::Playing);
  }
  // The sink is removed and the variable restored before any ASSERT, which would return early and
  // leave later tests with the altered environment.
  logger->sinks().pop_back();
  if (saved) {
    setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  const auto lines = sink->last_formatted();
  // Exactly one captured line shows that the repeated enable and the playback logged nothing
  // beyond the warning.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[warning] media keys unavailable: no session bus"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace vesk::media
