// The accessibility layer's bus side on GDBus, built into the module orba-access.so: GIO and
// what lies under it are loaded only when the window has a session bus to ask.
//
// A thread of its own owns the connections. On the session bus it asks org.a11y.Status whether
// assistive technology is on (never starting the service that answers) and watches for changes;
// while it is on, it joins the accessibility bus, serves the window's nodes there under
// /org/a11y/atspi/accessible (the application at .../root, each node at .../<id>), embeds the
// application in the registry's desktop and sends the events the interface thread computed.
// Every answer comes from the newest snapshot the interface thread published; what a reader
// asks to be done is queued for the interface thread, which alone touches widgets.

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "lib/text/utf8.h"
#include "vesk/core/glib_jobs.h"
#include "vesk/core/log.h"
#include "vesk/ui/access_service.h"
#include "vesk/ui/access_text.h"
#include "vesk/ui/atspi/atspi_interfaces.h"

namespace vesk_ui {
namespace {

using detail::AccessRequest;
using detail::AccessService;
using detail::AccessStart;
using namespace atspi;

// Every message of the bus side goes to the vesk::access log.
auto logger() { return vesk::log("vesk::access"); }

// ---- shared state ----

struct Shared {
  // Set before the thread starts.
  std::string session_address;
  // When not empty, bus_thread joins this accessibility bus directly and never connects to the
  // session bus.
  std::string given_bus;
  std::string application_name;
  std::string toolkit_version;
  // Called on the bus thread by request and set_live, never once stopping is set.
  std::function<void()> wake;
  // The bus thread pushes this as its thread-default context, so each asynchronous callback below
  // runs on that thread.
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancellable = nullptr;  // ends everything in flight when the service goes
  // Parsed introspection data. introspect and the cache object's registration look interfaces up
  // in it.
  GDBusNodeInfo* info = nullptr;

  // Bus thread only.
  GDBusConnection* session = nullptr;
  // Subscription id of the status interface's PropertiesChanged signal; 0 while not subscribed.
  guint status_signal = 0;
  // Id of the watch on the launcher's name on the session bus.
  guint launcher_watch = 0;
  GDBusConnection* bus = nullptr;  // the accessibility bus, while joined
  GCancellable* joining = nullptr;  // a join in flight, or the one that succeeded
  // Registration ids on the accessibility bus; 0 while not registered.
  guint subtree = 0;
  guint cache = 0;
  // Handler of the bus's "closed" signal. leave disconnects it before closing the bus itself.
  gulong closed_handler = 0;
  // embedded: the registry answered Embed. embedding: an Embed call is in flight, which keeps
  // embed from sending a second.
  bool embedded = false;
  bool embedding = false;
  // The parent reported for the application node. The Embed reply replaces it, and leave restores
  // these defaults.
  std::string desktop_name = kRegistryName;
  std::string desktop_path = kRootPath;
  // Set by readers through the Application interface's Id property and read back through it.
  std::int32_t application_id = 0;

  // Any thread.
  mutable std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  // Read from the interface thread through live(). It changes only through set_live.
  std::atomic<bool> live{false};
  // The service is going: the window (and what wakes it) may be gone.
  std::atomic<bool> stopping{false};
  // The registry has taken the application (since it last joined the bus).
  std::atomic<bool> in_registry{false};
  // The newest published snapshot, replaced under the mutex. Handlers take their own shared_ptr
  // copy, so the snapshot they read stays alive for the whole call even if a newer one is
  // published meanwhile.
  std::shared_ptr<const AccessSnapshot> snapshot;
  // Requests waiting for the interface thread. take_requests drains them.
  std::vector<AccessRequest> requests;

  // Releases the GLib objects made in orba_access_service. The connections were already closed by
  // bus_thread.
  ~Shared() {
    if (info) g_dbus_node_info_unref(info);
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
    if (cancellable) g_object_unref(cancellable);
  }

  std::shared_ptr<const AccessSnapshot> current() const {
    std::lock_guard lock(mutex);
    return snapshot;
  }
  // Once kAccessRequestLimit (64) requests wait, a new one is dropped without waking anyone. wake
  // is called after the lock is released.
  void request(AccessRequest r) {
    {
      std::lock_guard lock(mutex);
      if (requests.size() >= detail::kAccessRequestLimit) return;
      requests.push_back(std::move(r));
    }
    if (wake && !stopping) wake();
  }
  // exchange returns the previous value, so the window is woken only on a real change. Calling
  // set_live(false) twice gives at most one wake.
  void set_live(bool on) {
    if (live.exchange(on) != on && wake && !stopping) wake();
  }
};

// Lets each callback tell a cancellation (by leave or by the service stopping) from a real
// failure, so that it neither logs nor touches state after a cancellation.
bool cancelled(const GError* err) { return err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

std::string error_text(const GError* err) { return err && err->message ? err->message : "unknown"; }

// ---- references and paths ----

std::string path_of(AccessId id) { return std::string(kSubtreePath) + "/" + std::to_string(id); }

// A reference is the pair (bus unique name, object path). It has an empty name while not on a bus.
GVariant* reference(const Shared& s, const std::string& path) {
  const char* name = s.bus ? g_dbus_connection_get_unique_name(s.bus) : nullptr;
  return g_variant_new("(so)", name ? name : "", path.c_str());
}
GVariant* reference(const Shared& s, AccessId id) { return reference(s, path_of(id)); }
GVariant* null_reference(const Shared& s) { return reference(s, kNullPath); }

// A node of the application: the application itself, or one of the snapshot's.
struct Node {
  // application marks the "root" object and entry a snapshot node. A Node with neither names no
  // object and converts to false.
  bool application = false;
  const AccessEntry* entry = nullptr;
  explicit operator bool() const { return application || entry; }
};

// The node an object path's last element names ("root" or an id), in `snap`.
Node node_named(const char* name, const AccessSnapshot* snap) {
  // A null name names nothing. "root" names the application even before any snapshot exists.
  if (!name) return {};
  const std::string_view n(name);
  if (n == kRootNode) return {true, nullptr};
  // Only plain digits, at most 10 of them, are accepted, so stoull cannot overflow. "4294967296"
  // passes this check but is then rejected as above the largest AccessId. An id missing from the
  // snapshot still gives an empty Node.
  if (!snap || n.empty() || n.size() > 10 || !std::ranges::all_of(n, [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  const std::uint64_t id = std::stoull(std::string(n));
  if (id > std::numeric_limits<AccessId>::max()) return {};
  return {false, snap->find(static_cast<AccessId>(id))};
}

// The same list answers GetInterfaces and builds the introspection data. Each entry has Accessible
// and Component, and adds Action, Text, EditableText and Value only when it has actions, text, an
// editable text or a range. The node must not be empty.
std::vector<const char*> interfaces_of(const Node& node) {
  if (node.application) return {kAccessible, kApplication};
  std::vector<const char*> out{kAccessible, kComponent};
  const AccessEntry& e = *node.entry;
  if (!e.actions.empty()) out.push_back(kAction);
  if (e.text) out.push_back(kText);
  if (e.editable) out.push_back(kEditableText);
  if (e.range) out.push_back(kValue);
  return out;
}

// ---- extents ----

struct Box {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};

// NaN and infinities become 0. Other values are rounded and clamped to the int32 range.
std::int32_t to_int(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// In the window's physical pixels.
Box window_box(const AccessSnapshot& snap, const Rect& r) {
  // Scales a logical rectangle to physical pixels: at scale 2, an x0 of 10.4 gives x 21.
  return {to_int(r.x0 * snap.scale), to_int(r.y0 * snap.scale), to_int(r.width() * snap.scale),
          to_int(r.height() * snap.scale)};
}

// coord_type: 0 the screen, 1 the window, 2 the parent.
Box extents(const AccessSnapshot& snap, const AccessEntry& e, std::uint32_t coord_type) {
  // For the screen, the window's origin is added unscaled. For the parent, the parent's box is
  // subtracted. The window node, a parent missing from the snapshot and any other coord_type keep
  // window coordinates.
  Box b = window_box(snap, e.bounds);
  if (coord_type == 0) {
    b.x += to_int(snap.origin.x);
    b.y += to_int(snap.origin.y);
  } else if (coord_type == 2 && e.parent != 0) {
    if (const AccessEntry* p = snap.find(e.parent)) {
      const Box pb = window_box(snap, p->bounds);
      b.x -= pb.x;
      b.y -= pb.y;
    }
  }
  return b;
}

// A point given in `coord_type` relative to `e`, as logical window coordinates.
Point window_point(const AccessSnapshot& snap, const AccessEntry& e, std::int32_t x, std::int32_t y,
                   std::uint32_t coord_type) {
  // This is the inverse of extents, worked in physical pixels before dividing by the scale. At
  // scale 2 with origin (100, 50), screen point (140, 70) becomes (40, 20) physical and then (20,
  // 10) logical.
  double px = x, py = y;
  if (coord_type == 0) {
    px -= snap.origin.x;
    py -= snap.origin.y;
  } else if (coord_type == 2 && e.parent != 0) {
    if (const AccessEntry* p = snap.find(e.parent)) {
      const Box pb = window_box(snap, p->bounds);
      px += pb.x;
      py += pb.y;
    }
  }
  return {px / snap.scale, py / snap.scale};
}

// The deepest showing node under `p` inside `e` (later children first: they are drawn on top).
const AccessEntry* deepest_at(const AccessSnapshot& snap, const AccessEntry& e, Point p) {
  // A child that contains the point is descended into. A child that does not is still searched,
  // because a descendant can lie outside its parent's bounds; its result counts only if it is
  // deeper than the child itself. When nothing is found, `e` itself is the answer.
  for (auto it = e.children.rbegin(); it != e.children.rend(); ++it) {
    const AccessEntry* c = snap.find(*it);
    if (!c || !c->has(atspi::AtState::Showing)) continue;
    if (c->bounds.contains(p)) return deepest_at(snap, *c, p);
    if (const AccessEntry* inner = deepest_at(snap, *c, p); inner && inner != c) return inner;
  }
  return &e;
}

// ---- text ----

GVariant* text_span(const AccessText& text, AccessSpan s) {
  // The slice is copied into a std::string because g_variant_new needs a NUL-terminated string.
  const std::string piece(text.slice(s));
  return g_variant_new("(sii)", piece.c_str(), s.start, s.end);
}

// Counts code points, as CharacterCount and the length in TextChanged events do.
std::int32_t char_count(std::string_view s) { return static_cast<std::int32_t>(text::count_code_points(s)); }

GVariant* empty_attributes() { return g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0); }

// ---- answers ----

GVariant* children_of(const Shared& s, const Node& node, const AccessSnapshot* snap) {
  // The application's only child is the window node, and it has none before the first snapshot.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(so)"));
  if (node.application) {
    if (snap) g_variant_builder_add_value(&b, reference(s, snap->window().id));
  } else {
    for (const AccessId c : node.entry->children) g_variant_builder_add_value(&b, reference(s, c));
  }
  return g_variant_builder_end(&b);
}

GVariant* child_at(const Shared& s, const Node& node, const AccessSnapshot* snap, std::int32_t i) {
  // The application answers only index 0, and only once there is a snapshot. Any other index gets
  // the null reference.
  if (node.application) return i == 0 && snap ? reference(s, snap->window().id) : null_reference(s);
  if (i < 0 || static_cast<std::size_t>(i) >= node.entry->children.size()) return null_reference(s);
  return reference(s, node.entry->children[static_cast<std::size_t>(i)]);
}

// The application's parent is the desktop that embedded it (the registry's defaults until then).
// The window node's parent is the application.
GVariant* parent_of(const Shared& s, const Node& node) {
  if (node.application) return g_variant_new("(so)", s.desktop_name.c_str(), s.desktop_path.c_str());
  if (node.entry->parent == 0) return reference(s, kRootPath);
  return reference(s, node.entry->parent);
}

// Serves the Accessible interface for the application and for entries. `e` is null for the
// application. An unknown method returns nullptr, which method_call turns into UnknownMethod.
// Entries reach here only with a snapshot, so GetIndexInParent can use it.
GVariant* accessible_call(const Shared& s, const Node& node, const AccessSnapshot* snap, std::string_view m,
                          GVariant* params) {
  const AccessEntry* e = node.entry;
  if (m == "GetChildAtIndex") {
    gint32 i = 0;
    g_variant_get(params, "(i)", &i);
    return g_variant_new("(@(so))", child_at(s, node, snap, i));
  }
  if (m == "GetChildren") return g_variant_new("(@a(so))", children_of(s, node, snap));
  if (m == "GetIndexInParent") return g_variant_new("(i)", node.application ? -1 : snap->index_in_parent(*e));
  if (m == "GetRelationSet") return g_variant_new("(@a(ua(so)))", g_variant_new_array(G_VARIANT_TYPE("(ua(so))"), nullptr, 0));
  const atspi::AtRole role = node.application ? atspi::AtRole::Application : e->role;
  if (m == "GetRole") return g_variant_new("(u)", static_cast<std::uint32_t>(role));
  if (m == "GetRoleName" || m == "GetLocalizedRoleName") {
    return g_variant_new("(s)", std::string(atspi::role_name(role)).c_str());
  }
  if (m == "GetState") {
    const std::uint64_t states = node.application ? 0 : e->states;
    // The 64-bit state set goes out as two 32-bit words, low word first: bit n is the state
    // numbered n.
    const guint32 words[2] = {static_cast<guint32>(states & 0xffffffffu), static_cast<guint32>(states >> 32)};
    return g_variant_new("(@au)", g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, words, 2, sizeof(guint32)));
  }
  if (m == "GetAttributes") {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
    // The application gets only the toolkit attribute. An entry gets "id" only when it has an
    // accessible_id.
    if (node.application) g_variant_builder_add(&b, "{ss}", "toolkit", "vesk");
    if (e && !e->accessible_id.empty()) g_variant_builder_add(&b, "{ss}", "id", e->accessible_id.c_str());
    return g_variant_new("(@a{ss})", g_variant_builder_end(&b));
  }
  // Every node, including the application itself, names the root as its application.
  if (m == "GetApplication") return g_variant_new("(@(so))", reference(s, kRootPath));
  if (m == "GetInterfaces") {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const char* i : interfaces_of(node)) g_variant_builder_add(&b, "s", i);
    return g_variant_new("(@as)", g_variant_builder_end(&b));
  }
  return nullptr;
}

// Points are turned into logical window coordinates relative to `e`. GetAccessibleAtPoint finds a
// hit only when the point is inside `e`'s own bounds.
GVariant* component_call(Shared& s, const AccessEntry& e, const AccessSnapshot& snap, std::string_view m,
                         GVariant* params) {
  if (m == "Contains" || m == "GetAccessibleAtPoint") {
    gint32 x = 0, y = 0;
    guint32 coord = 0;
    g_variant_get(params, "(iiu)", &x, &y, &coord);
    const Point p = window_point(snap, e, x, y, coord);
    if (m == "Contains") return g_variant_new("(b)", e.bounds.contains(p));
    const AccessEntry* hit = e.bounds.contains(p) ? deepest_at(snap, e, p) : nullptr;
    return g_variant_new("(@(so))", hit ? reference(s, hit->id) : null_reference(s));
  }
  if (m == "GetExtents" || m == "GetPosition") {
    guint32 coord = 0;
    g_variant_get(params, "(u)", &coord);
    const Box b = extents(snap, e, coord);
    if (m == "GetPosition") return g_variant_new("(ii)", b.x, b.y);
    return g_variant_new("((iiii))", b.x, b.y, b.w, b.h);
  }
  if (m == "GetSize") {
    const Box b = extents(snap, e, 1);
    return g_variant_new("(ii)", b.w, b.h);
  }
  // The window is a window; everything in it a widget.
  if (m == "GetLayer") return g_variant_new("(u)", e.parent == 0 ? 7u : 3u);
  // Depth, alpha and layer are fixed: the nodes do not overlap in separate layers and are never
  // transparent.
  if (m == "GetMDIZOrder") return g_variant_new("(n)", static_cast<gint16>(0));
  if (m == "GetAlpha") return g_variant_new("(d)", 1.0);
  // Returns true once the request is queued, before the interface thread moves the focus. A full
  // queue drops it.
  if (m == "GrabFocus") {
    if (!e.has(atspi::AtState::Focusable)) return g_variant_new("(b)", FALSE);
    s.request({e.id, AccessAction::Focus, {}});
    return g_variant_new("(b)", TRUE);
  }
  // The coordinate-type argument is not read: the widget is simply scrolled into view.
  if (m == "ScrollTo") {
    s.request({e.id, AccessAction::ScrollIntoView, {}});
    return g_variant_new("(b)", TRUE);
  }
  // The window places and sizes its own widgets.
  if (m == "SetExtents" || m == "SetPosition" || m == "SetSize" || m == "ScrollToPoint") {
    return g_variant_new("(b)", FALSE);
  }
  return nullptr;
}

// Every method except GetActions reads an action index. An index outside the list gives false or
// empty strings. The Click default then only fills the variable and is never requested.
GVariant* action_call(Shared& s, const AccessEntry& e, std::string_view m, GVariant* params) {
  if (m == "GetActions") {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(sss)"));
    for (const AccessAction a : e.actions) {
      g_variant_builder_add(&b, "(sss)", std::string(access_action_name(a)).c_str(),
                            std::string(access_action_title(a)).c_str(), "");
    }
    return g_variant_new("(@a(sss))", g_variant_builder_end(&b));
  }
  gint32 i = -1;
  g_variant_get(params, "(i)", &i);
  const bool valid = i >= 0 && static_cast<std::size_t>(i) < e.actions.size();
  const AccessAction a = valid ? e.actions[static_cast<std::size_t>(i)] : AccessAction::Click;
  if (m == "DoAction") {
    if (valid) s.request({e.id, a, {}});
    return g_variant_new("(b)", valid);
  }
  if (m == "GetName" || m == "GetLocalizedName") {
    return g_variant_new("(s)", valid ? std::string(access_action_name(a)).c_str() : "");
  }
  if (m == "GetDescription") return g_variant_new("(s)", valid ? std::string(access_action_title(a)).c_str() : "");
  // No action has a key binding here.
  if (m == "GetKeyBinding") return g_variant_new("(s)", "");
  return nullptr;
}

// Decodes the node's text afresh for each call. method_call sends only nodes that have text here.
GVariant* text_call(const AccessEntry& e, const AccessSnapshot& snap, std::string_view m, GVariant* params) {
  const AccessText text(*e.text);
  const std::int32_t n = text.size();
  if (m == "GetText") {
    gint32 start = 0, end = 0;
    g_variant_get(params, "(ii)", &start, &end);
    // The text is clamped to range by slice, and an end below 0 reaches the text's end.
    return g_variant_new("(s)", std::string(text.slice(start, end)).c_str());
  }
  if (m == "GetCharacterAtOffset") {
    gint32 at = 0;
    g_variant_get(params, "(i)", &at);
    // An offset outside the text gives character 0.
    return g_variant_new("(i)", static_cast<gint32>(text.at(at)));
  }
  if (m == "GetStringAtOffset" || m == "GetTextAtOffset" || m == "GetTextBeforeOffset" || m == "GetTextAfterOffset") {
    gint32 at = 0;
    guint32 kind = 0;
    g_variant_get(params, "(iu)", &at, &kind);
    // GetStringAtOffset uses AT-SPI's granularity numbering. The other three use its boundary
    // numbering.
    if (m == "GetStringAtOffset") return text_span(text, text.span_at(at, access_unit_of_granularity(kind)));
    const AccessTextUnit unit = access_unit_of_boundary(kind);
    if (m == "GetTextAtOffset") return text_span(text, text.span_at(at, unit));
    return text_span(text, text.span_beside(at, unit, m == "GetTextBeforeOffset" ? -1 : 1));
  }
  // A node has at most one selection, and none when start equals end.
  if (m == "GetNSelections") return g_variant_new("(i)", e.selection_start != e.selection_end ? 1 : 0);
  if (m == "GetSelection") {
    gint32 i = 0;
    g_variant_get(params, "(i)", &i);
    if (i != 0 || e.selection_start == e.selection_end) return g_variant_new("(ii)", 0, 0);
    return g_variant_new("(ii)", e.selection_start, e.selection_end);
  }
  if (m == "GetAttributes" || m == "GetAttributeRun") {
    // The whole text is one run without attributes. For a 5-character text, the answer is ({}, 0,
    // 5).
    return g_variant_new("(@a{ss}ii)", empty_attributes(), 0, n);
  }
  if (m == "GetAttributeValue") return g_variant_new("(s)", "");
  if (m == "GetDefaultAttributes" || m == "GetDefaultAttributeSet") return g_variant_new("(@a{ss})", empty_attributes());
  // Where single characters lie is the text shaper's, which this side does not have: the
  // node's own box stands for any range of its text.
  if (m == "GetCharacterExtents" || m == "GetRangeExtents") {
    guint32 coord = 0;
    if (m == "GetCharacterExtents") {
      gint32 at = 0;
      g_variant_get(params, "(iu)", &at, &coord);
    } else {
      gint32 a = 0, b = 0;
      g_variant_get(params, "(iiu)", &a, &b, &coord);
    }
    const Box box = extents(snap, e, coord);
    return g_variant_new("(iiii)", box.x, box.y, box.w, box.h);
  }
  // No character offset is known for a point.
  if (m == "GetOffsetAtPoint") return g_variant_new("(i)", -1);
  if (m == "GetBoundedRanges") return g_variant_new("(@a(iisv))", g_variant_new_array(G_VARIANT_TYPE("(iisv)"), nullptr, 0));
  // The caret and the selection cannot be moved from outside: each of these answers false.
  if (m == "SetCaretOffset" || m == "AddSelection" || m == "RemoveSelection" || m == "SetSelection" ||
      m == "ScrollSubstringTo" || m == "ScrollSubstringToPoint") {
    return g_variant_new("(b)", FALSE);
  }
  return nullptr;
}

// The new text is queued as a SetValue request, and true is returned before it is applied. An
// empty reply string becomes the empty value.
GVariant* editable_call(Shared& s, const AccessEntry& e, std::string_view m, GVariant* params) {
  if (m == "SetTextContents") {
    const gchar* value = nullptr;
    g_variant_get(params, "(&s)", &value);
    s.request({e.id, AccessAction::SetValue, value ? value : ""});
    return g_variant_new("(b)", TRUE);
  }
  // CopyText answers with an empty reply and copies nothing.
  if (m == "CopyText") return g_variant_new("()");
  // Editing in place goes through the keyboard; only the whole text is set from outside.
  return g_variant_new("(b)", FALSE);
}

// Takes the snapshot once, so every step of one call sees the same tree. The node is found from
// the last element of the object path. An empty node gets UnknownObject and a known node with an
// unserved method gets UnknownMethod.
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto& s = *static_cast<Shared*>(data);
  const auto snap = s.current();
  const gchar* path = g_dbus_method_invocation_get_object_path(invocation);
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  const Node node = node_named(slash ? slash + 1 : nullptr, snap.get());
  const std::string_view iface(interface), m(method);
  GVariant* answer = nullptr;
  if (iface == kCache) {
    // Readers are handed nothing to keep: they ask each node when they need it, so nothing
    // they hold can go stale between two events.
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE(kCacheItem), nullptr, 0);
    answer = g_variant_new_tuple(&none, 1);
  } else if (node.application && iface == kAccessible) {
    answer = accessible_call(s, node, snap.get(), m, params);
  } else if (node.application && iface == kApplication) {
    // The application serves only these two methods, both with empty strings.
    if (m == "GetLocale" || m == "GetApplicationBusAddress") answer = g_variant_new("(s)", "");
  } else if (node.entry && snap) {
    const AccessEntry& e = *node.entry;
    if (iface == kAccessible) answer = accessible_call(s, node, snap.get(), m, params);
    else if (iface == kComponent) answer = component_call(s, e, *snap, m, params);
    else if (iface == kAction) answer = action_call(s, e, m, params);
    else if (iface == kText && e.text) answer = text_call(e, *snap, m, params);
    else if (iface == kEditableText && e.editable) answer = editable_call(s, e, m, params);
  }
  if (!answer) {
    g_dbus_method_invocation_return_dbus_error(invocation, node ? "org.freedesktop.DBus.Error.UnknownMethod"
                                                                : "org.freedesktop.DBus.Error.UnknownObject",
                                               node ? "No such method" : "No such object");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, answer);
}

// Resolves the node as method_call does. Any property not matched below sets UnknownProperty and
// returns nullptr.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface,
                       const gchar* property, GError** error, gpointer data) {
  auto& s = *static_cast<Shared*>(data);
  const auto snap = s.current();
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  const Node node = node_named(slash ? slash + 1 : nullptr, snap.get());
  const std::string_view iface(interface), p(property);
  const AccessEntry* e = node.entry;
  GVariant* v = nullptr;
  if (node && iface == kAccessible) {
    if (p == "Name") v = g_variant_new_string(node.application ? s.application_name.c_str() : e->name.c_str());
    else if (p == "Description") v = g_variant_new_string(node.application ? "" : e->description.c_str());
    else if (p == "Parent") v = parent_of(s, node);
    else if (p == "ChildCount") {
      // The application has one child, the window node, once a snapshot exists.
      v = g_variant_new_int32(node.application ? (snap ? 1 : 0) : static_cast<gint32>(e->children.size()));
    } else if (p == "Locale") v = g_variant_new_string("");
    else if (p == "AccessibleId") v = g_variant_new_string(e ? e->accessible_id.c_str() : "");
  } else if (node.application && iface == kApplication) {
    if (p == "ToolkitName") v = g_variant_new_string("vesk");
    else if (p == "Version") v = g_variant_new_string(s.toolkit_version.c_str());
    else if (p == "AtspiVersion") v = g_variant_new_string(kAtspiVersion);
    else if (p == "Id") v = g_variant_new_int32(s.application_id);
  } else if (e && iface == kAction && p == "NActions") {
    v = g_variant_new_int32(static_cast<gint32>(e->actions.size()));
  } else if (e && e->text && iface == kText) {
    // Counted in characters, as the Text interface's offsets are.
    if (p == "CharacterCount") v = g_variant_new_int32(char_count(*e->text));
    else if (p == "CaretOffset") v = g_variant_new_int32(e->caret);
  } else if (e && e->range && iface == kValue) {
    if (p == "MinimumValue") v = g_variant_new_double(e->range->minimum);
    else if (p == "MaximumValue") v = g_variant_new_double(e->range->maximum);
    else if (p == "MinimumIncrement") v = g_variant_new_double(e->range->step);
    else if (p == "CurrentValue") v = g_variant_new_double(e->range->current);
    else if (p == "Text") v = g_variant_new_string("");
  }
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s", property);
  return v;
}

// Only the application's Id and a range's CurrentValue can be written. Anything else gets
// PropertyReadOnly.
gboolean set_property(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* property,
                      GVariant* value, GError** error, gpointer data) {
  auto& s = *static_cast<Shared*>(data);
  const auto snap = s.current();
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  const Node node = node_named(slash ? slash + 1 : nullptr, snap.get());
  const std::string_view iface(interface), p(property);
  if (node.application && iface == kApplication && p == "Id") {
    s.application_id = g_variant_get_int32(value);
    return TRUE;
  }
  if (node.entry && node.entry->range && iface == kValue && p == "CurrentValue") {
    const AccessEntry& e = *node.entry;
    const double wanted = g_variant_get_double(value);
    // NaN and infinities are refused before any request is made.
    if (!std::isfinite(wanted)) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "%s takes a finite number", property);
      return FALSE;
    }
    // A settable range gets the value as text. If access_value_text yields nothing, true is
    // returned with nothing queued.
    if (e.settable) {
      if (auto text = access_value_text(wanted)) s.request({e.id, AccessAction::SetValue, std::move(*text)});
      return TRUE;
    }
    // A range that only steps is stepped towards the value.
    const AccessAction step = wanted > e.range->current ? AccessAction::Increment : AccessAction::Decrement;
    // A range that only steps gets one step per write. With current 3 and wanted 7, one Increment
    // is queued. An equal value, or a range without that action, falls through to the read-only
    // error.
    if (wanted != e.range->current && std::ranges::find(e.actions, step) != e.actions.end()) {
      s.request({e.id, step, {}});
      return TRUE;
    }
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "The property %s cannot be set", property);
  return FALSE;
}

// The same table serves every node of the subtree and the cache object.
const GDBusInterfaceVTable kVTable = {method_call, get_property, set_property, {}};

// ---- the subtree ----

gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  // Lists "root" and each id in the current snapshot. The array is NULL-terminated, and
  // g_ptr_array_free with FALSE hands its storage back for GDBus to free.
  const auto snap = static_cast<Shared*>(data)->current();
  GPtrArray* names = g_ptr_array_new();
  g_ptr_array_add(names, g_strdup(kRootNode));
  if (snap) {
    for (const AccessEntry& e : snap->entries) g_ptr_array_add(names, g_strdup(std::to_string(e.id).c_str()));
  }
  g_ptr_array_add(names, nullptr);
  return reinterpret_cast<gchar**>(g_ptr_array_free(names, FALSE));
}

// Returns a referenced, NULL-terminated array (g_new0 zeroes the last slot) of the node's
// interfaces, or nullptr for an unknown node.
GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar*, const gchar* node_name, gpointer data) {
  auto& s = *static_cast<Shared*>(data);
  const auto snap = s.current();
  const Node node = node_named(node_name, snap.get());
  if (!node) return nullptr;
  const std::vector<const char*> names = interfaces_of(node);
  auto** out = g_new0(GDBusInterfaceInfo*, names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    out[i] = g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(s.info, names[i]));
  }
  return out;
}

// Sends every node and interface to kVTable with Shared as its data. The handlers sort out the
// path and the interface themselves.
const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     gpointer* out_user_data, gpointer data) {
  *out_user_data = data;
  return &kVTable;
}

const GDBusSubtreeVTable kSubtreeVTable = {enumerate, introspect, dispatch, {}};

// ---- events ----

void emit(Shared& s, const std::string& path, const char* interface, const char* member, const char* detail,
          std::int32_t detail1, std::int32_t detail2, GVariant* any) {
  // The AT-SPI event body is the detail string, two integers, a variant and an empty property map.
  // A null destination broadcasts it. s.bus must be set.
  GVariant* body = g_variant_new("(siiv@a{sv})", detail, detail1, detail2, any,
                                 g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
  g_dbus_connection_emit_signal(s.bus, nullptr, path.c_str(), interface, member, body, nullptr);
}

// Each event is sent from the object path of its source node.
void emit(Shared& s, const AccessEvent& e, const AccessSnapshot* snap) {
  using K = AccessEvent::Kind;
  const std::string path = path_of(e.source);
  switch (e.kind) {
    case K::ChildAdded:
    case K::ChildRemoved:
      // ChildrenChanged carries the child's index in detail1 and its reference as the variant.
      emit(s, path, kObjectEvents, "ChildrenChanged", e.kind == K::ChildAdded ? "add" : "remove", e.index, 0,
           reference(s, e.child));
      break;
    case K::NameChanged:
      emit(s, path, kObjectEvents, "PropertyChange", "accessible-name", 0, 0, g_variant_new_string(e.text.c_str()));
      break;
    case K::DescriptionChanged:
      emit(s, path, kObjectEvents, "PropertyChange", "accessible-description", 0, 0,
           g_variant_new_string(e.text.c_str()));
      break;
    case K::ValueChanged: {
      // The event holds no number, so the value is read from the snapshot the events were computed
      // for. 0 is sent when that node or its range is missing.
      const AccessEntry* entry = snap ? snap->find(e.source) : nullptr;
      const double v = entry && entry->range ? entry->range->current : 0.0;
      emit(s, path, kObjectEvents, "PropertyChange", "accessible-value", 0, 0, g_variant_new_double(v));
      break;
    }
    case K::StateChanged:
      // detail1 is 1 when the state was set and 0 when it was cleared.
      emit(s, path, kObjectEvents, "StateChanged", std::string(atspi::state_name(e.state)).c_str(), e.on ? 1 : 0, 0,
           g_variant_new_int32(0));
      break;
    case K::Focus: emit(s, path, "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0, g_variant_new_int32(0)); break;
    case K::TextInserted:
    case K::TextRemoved:
      // detail1 is the character index and detail2 the length in characters.
      emit(s, path, kObjectEvents, "TextChanged", e.kind == K::TextInserted ? "insert" : "delete", e.index,
           char_count(e.text), g_variant_new_string(e.text.c_str()));
      break;
    case K::CaretMoved:
      emit(s, path, kObjectEvents, "TextCaretMoved", "", e.index, 0, g_variant_new_int32(0));
      break;
    case K::Announcement:
      // detail1: how it is to be said, 1 being polite (after what is being said).
      emit(s, path, kObjectEvents, "Announcement", "", 1, 0, g_variant_new_string(e.text.c_str()));
      break;
  }
}

// ---- joining and leaving the accessibility bus ----

void leave(Shared& s);

// A cancelled call touches nothing, since leave or the service's stop cancelled it. On success,
// empty names in the reply keep the defaults. Setting in_registry lets publish skip snapshots that
// bring no events.
void on_embedded(GObject* source, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
  if (!reply) {
    if (!cancelled(err)) {
      // Not cancelled, so still on the bus it was asked on: the next snapshot published asks again.
      static_cast<Shared*>(data)->embedding = false;
      logger()->warn("accessibility: the registry did not take the application (asked again with the next frame) "
                     "error={}",
                     error_text(err));
    }
    g_clear_error(&err);
    return;
  }
  auto& s = *static_cast<Shared*>(data);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  g_variant_get(reply, "((&s&o))", &name, &path);
  if (name && *name) s.desktop_name = name;
  if (path && *path) s.desktop_path = path;
  g_variant_unref(reply);
  s.embedded = true;
  s.in_registry = true;
  // The window is the one a reader is in now.
  if (const auto snap = s.current()) {
    // The window node is sent with its name in an Activate event.
    emit(s, path_of(snap->window().id), "org.a11y.atspi.Event.Window", "Activate", "", 0, 0,
         g_variant_new_string(snap->window().name.c_str()));
  }
}

// At most one Embed call is in flight. It runs under s.joining, so leave cancels it together with
// the join.
void embed(Shared& s) {
  if (!s.bus || s.embedded || s.embedding) return;
  s.embedding = true;
  g_dbus_connection_call(s.bus, kRegistryName, kRootPath, "org.a11y.atspi.Socket", "Embed",
                         g_variant_new("(@(so))", reference(s, kRootPath)), G_VARIANT_TYPE("((so))"),
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, s.joining, on_embedded, &s);
}

// A bus that closes on its own is left as if the status turned off.
void on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  auto& s = *static_cast<Shared*>(data);
  logger()->info("accessibility bus closed");
  leave(s);
}

// On success s.joining is kept, so join stays a no-op while joined. A failed, uncancelled join
// clears it so that a later status change can try again. A cancelled join touches nothing.
void on_joined(GObject*, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &err);
  if (!bus) {
    if (!cancelled(err)) {
      logger()->warn("accessibility bus unreachable error={}", error_text(err));
      // Not cancelled, so not left since: the next change of the status may try again.
      g_clear_object(&static_cast<Shared*>(data)->joining);
    }
    g_clear_error(&err);
    return;
  }
  auto& s = *static_cast<Shared*>(data);
  s.bus = bus;
  // A bus that closes does not end the process.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // Nodes that enumerate did not list are still dispatched, so an id from a newer snapshot is
  // answered.
  s.subtree = g_dbus_connection_register_subtree(bus, kSubtreePath, &kSubtreeVTable,
                                                 G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, &s, nullptr, &err);
  // A failed registration leaves at once: the bus is closed and the layer stays off.
  if (!s.subtree) {
    logger()->warn("accessibility: could not serve the window's nodes error={}", error_text(err));
    g_clear_error(&err);
    leave(s);
    return;
  }
  // The cache object's registration result is not checked. A 0 id makes leave skip unregistering
  // it.
  s.cache = g_dbus_connection_register_object(bus, kCachePath, g_dbus_node_info_lookup_interface(s.info, kCache),
                                              &kVTable, &s, nullptr, nullptr);
  s.closed_handler = g_signal_connect(bus, "closed", G_CALLBACK(on_bus_closed), &s);
  // The interface thread publishes its first snapshot now; the registry hears of the
  // application once there is a tree to show.
  s.set_live(true);
}

// Each join gets its own cancellable, so leave can cancel it without cancelling the session-bus
// calls that run under s.cancellable.
void join(Shared& s, const std::string& address) {
  if (s.bus || s.joining) return;
  s.joining = g_cancellable_new();
  g_dbus_connection_new_for_address(address.c_str(),
                                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                    nullptr, s.joining, on_joined, &s);
}

// Leave may be called more than once. The closed handler is disconnected before the bus is closed,
// so closing it here does not call leave again. The desktop reference goes back to the registry's
// defaults, and the layer goes off.
void leave(Shared& s) {
  if (s.joining) {
    g_cancellable_cancel(s.joining);
    g_clear_object(&s.joining);
  }
  if (s.bus) {
    if (s.closed_handler) g_signal_handler_disconnect(s.bus, s.closed_handler);
    if (s.subtree) g_dbus_connection_unregister_subtree(s.bus, s.subtree);
    if (s.cache) g_dbus_connection_unregister_object(s.bus, s.cache);
    g_dbus_connection_close_sync(s.bus, nullptr, nullptr);
    g_clear_object(&s.bus);
  }
  s.closed_handler = 0;
  s.subtree = s.cache = 0;
  s.embedded = s.embedding = false;
  s.in_registry = false;
  s.desktop_name = kRegistryName;
  s.desktop_path = kRootPath;
  s.set_live(false);
}

// ---- whether assistive technology is on ----

void on_address(GObject* source, GAsyncResult* result, gpointer data) {
  // A reply without an address, or with an empty one, joins nothing.
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
  if (!reply) {
    if (!cancelled(err)) logger()->warn("accessibility bus not found error={}", error_text(err));
    g_clear_error(&err);
    return;
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  if (address && *address) join(*static_cast<Shared*>(data), address);
  g_variant_unref(reply);
}

// When the layer goes on, the launcher is asked for the accessibility bus's address unless a bus
// is already joined or a join is in flight. The call runs under s.cancellable, so only the
// service's stop cancels it.
void set_enabled(Shared& s, bool on) {
  if (!on) {
    leave(s);
    return;
  }
  if (s.bus || s.joining) return;
  g_dbus_connection_call(s.session, kLauncherName, kLauncherPath, "org.a11y.Bus", "GetAddress", nullptr,
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, s.cancellable,
                         on_address, &s);
}

// Either key turns the layer on. A key missing from the reply counts as off. A failed call changes
// nothing.
void on_status(GObject* source, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
  if (!reply) {
    if (!cancelled(err)) logger()->debug("accessibility status unknown error={}", error_text(err));
    g_clear_error(&err);
    return;
  }
  GVariant* all = nullptr;
  g_variant_get(reply, "(@a{sv})", &all);
  gboolean enabled = FALSE, screen_reader = FALSE;
  g_variant_lookup(all, "IsEnabled", "b", &enabled);
  g_variant_lookup(all, "ScreenReaderEnabled", "b", &screen_reader);
  g_variant_unref(all);
  g_variant_unref(reply);
  set_enabled(*static_cast<Shared*>(data), enabled || screen_reader);
}

// Asks the launcher, never starting it, whether assistive technology is on.
void ask_status(Shared& s) {
  g_dbus_connection_call(s.session, kLauncherName, kLauncherPath, kPropertiesInterface, "GetAll",
                         g_variant_new("(s)", kStatusInterface), G_VARIANT_TYPE("(a{sv})"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, s.cancellable, on_status, &s);
}

// The signal's contents are not read: the whole status is asked for again.
void on_status_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                       gpointer data) {
  ask_status(*static_cast<Shared*>(data));
}

// Called whenever the launcher's name gains an owner, including when it already has one as the
// watch starts; this gives the first status query.
void on_launcher(GDBusConnection*, const gchar*, const gchar*, gpointer data) { ask_status(*static_cast<Shared*>(data)); }

// A null connection is not acted on. When the launcher leaves a live session bus, the
// accessibility bus is left.
void on_launcher_gone(GDBusConnection* c, const gchar*, gpointer data) {
  if (c) leave(*static_cast<Shared*>(data));
}

// Without a session bus, this is logged at debug level and the layer stays off. Otherwise the
// status signal and the launcher watch are set up, and everything after that is driven by their
// callbacks.
void on_session(GObject*, GAsyncResult* result, gpointer data) {
  GError* err = nullptr;
  GDBusConnection* session = g_dbus_connection_new_for_address_finish(result, &err);
  if (!session) {
    if (!cancelled(err)) logger()->debug("accessibility off: no session bus error={}", error_text(err));
    g_clear_error(&err);
    return;
  }
  auto& s = *static_cast<Shared*>(data);
  s.session = session;
  g_dbus_connection_set_exit_on_close(session, FALSE);
  s.status_signal = g_dbus_connection_signal_subscribe(session, nullptr, kPropertiesInterface, "PropertiesChanged",
                                                       kLauncherPath, kStatusInterface, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       on_status_changed, &s, nullptr);
  s.launcher_watch = g_bus_watch_name_on_connection(session, kLauncherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_launcher,
                                                    on_launcher_gone, &s, nullptr);
}

// The thread holds its own shared_ptr, so Shared lives on if the thread outlasts the BusService.
// After the loop ends, the accessibility bus and the session bus are torn down on this thread,
// which owns them.
void bus_thread(std::shared_ptr<Shared> s) {
  g_main_context_push_thread_default(s->context);
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  if (!s->given_bus.empty()) {
    join(*s, s->given_bus);
  } else {
    g_dbus_connection_new_for_address(s->session_address.c_str(), flags, nullptr, s->cancellable, on_session, s.get());
  }
  g_main_loop_run(s->loop);
  leave(*s);
  if (s->session) {
    if (s->launcher_watch) g_bus_unwatch_name(s->launcher_watch);
    if (s->status_signal) g_dbus_connection_signal_unsubscribe(s->session, s->status_signal);
    g_dbus_connection_close_sync(s->session, nullptr, nullptr);
    g_clear_object(&s->session);
  }
  // Callbacks of calls cancelled above still run once, with the cancellation: let them.
  while (g_main_context_iteration(s->context, FALSE)) {
  }
  vesk::finish_context_thread(*s);
}

class BusService final : public AccessService {
 public:
  BusService(std::shared_ptr<Shared> shared, std::chrono::milliseconds stop_limit)
      : shared_(std::move(shared)), stop_limit_(stop_limit) {
    thread_ = std::thread(bus_thread, shared_);
  }
  ~BusService() override;
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // Reads the atomic flag, so any thread may call it.
  bool live() const override { return shared_->live.load(); }

  // The snapshot is stored first, so answers use it at once. A job goes to the bus thread only
  // when there are events, or while the registry has not taken the application. The first snapshot
  // after joining has no events and in_registry is false, so its job calls embed.
  void publish(std::shared_ptr<const AccessSnapshot> snapshot, std::vector<AccessEvent> events) override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->snapshot = snapshot;
    }
    if (events.empty() && shared_->in_registry.load()) return;
    vesk::run_on_context_thread(*shared_, [snapshot = std::move(snapshot), events = std::move(events)](Shared& s) {
      // A bus left since this was queued gets nothing.
      if (!s.bus) return;
      if (!s.embedded) {
        embed(s);  // what changed before the registry took the application is nobody's news
        return;
      }
      // Events are sent with the snapshot they were computed for, not a newer one.
      for (const AccessEvent& e : events) emit(s, e, snapshot.get());
    });
  }

  // Moves the queue out and leaves it empty, so the interface thread gets each request once.
  std::vector<AccessRequest> take_requests() override {
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->requests, {});
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  std::chrono::milliseconds stop_limit_;
};

// stopping is set first, so that request and set_live no longer call a wake that may belong to a
// window already gone. Cancelling then ends the session-bus calls still in flight.
BusService::~BusService() {
  if (!thread_.joinable()) return;
  shared_->stopping = true;
  g_cancellable_cancel(shared_->cancellable);
  // A thread that does not stop in time ends on its own, holding its own share of the state.
  if (!vesk::stop_context_thread(*shared_, thread_, stop_limit_))
    logger()->warn("accessibility: the bus thread did not stop within {} ms", stop_limit_.count());
}

}  // namespace
}  // namespace vesk_ui

// Builds the shared state from AccessStart and starts the bus thread. The result is a new heap
// object, or nullptr when the introspection data does not parse.
extern "C" __attribute__((visibility("default"))) vesk_ui::detail::AccessService* orba_access_service(
    const vesk_ui::detail::AccessStart* start) {
  using namespace vesk_ui;
  auto s = std::make_shared<Shared>();
  s->session_address = start->session_address;
  s->given_bus = start->bus_address;
  // A name that is not valid UTF-8 is replaced by the empty string.
  s->application_name = g_utf8_validate(start->application_name.c_str(), -1, nullptr) ? start->application_name : "";
  s->toolkit_version = start->toolkit_version;
  s->wake = start->wake;
  s->info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  if (!s->info) {
    logger()->error("accessibility: the interface description does not parse");
    return nullptr;
  }
  s->context = g_main_context_new();
  s->loop = g_main_loop_new(s->context, FALSE);
  s->cancellable = g_cancellable_new();
  return new BusService(std::move(s), start->stop_limit);
}
