#include "vesk/media/gst_uri_guard.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk/core/log.h"
#include "vesk/media/engine_backend.h"

namespace vesk::media::detail {

void RefusedAddress::note(std::string address) {
  {
    std::lock_guard lock(mutex_);
    if (first_) return;
    first_ = std::move(address);
  }
  if (wake_.authorize_publication()) wake_.wake();
}

std::optional<std::string> RefusedAddress::first() const {
  std::lock_guard lock(mutex_);
  return first_;
}

namespace {

using NotePtr = std::shared_ptr<RefusedAddress>;

// Where a pipeline's refusals go travels as a context: a bin hands its contexts to every element
// added to it, and a downloader's source outside any bin asks for it through its demuxer.
constexpr const char* kContextType = "vesk.media.refused-address";
constexpr const char* kContextField = "note";
constexpr const char* kGuardName = "veskuriguard";

auto logger() { return vesk::log("vesk::media"); }

bool is_http_scheme(const gchar* scheme) {
  return g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
}

// The schemes the guard claims, null-terminated; settled before its type exists.
std::vector<const gchar*>& claimed_schemes() {
  static std::vector<const gchar*> schemes;
  return schemes;
}

// A shared pointer to a pipeline's note, as a value a context can hold.
GType note_type() {
  static const GType type = g_boxed_type_register_static(
      "VeskRefusedAddressNote", [](gpointer p) -> gpointer { return new NotePtr(*static_cast<NotePtr*>(p)); },
      [](gpointer p) { delete static_cast<NotePtr*>(p); });
  return type;
}

// ---- The guard: an element with a source pad that takes any address and opens nothing ----

struct Guard {
  GstElement element;
  gchar* address;  // under the object lock
};
struct GuardClass {
  GstElementClass element_class;
};

GstElementClass* guard_parent_class = nullptr;
GstStaticPadTemplate guard_src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

Guard* as_guard(gpointer p) { return static_cast<Guard*>(p); }

std::string address_of(Guard* guard) {
  GST_OBJECT_LOCK(guard);
  std::string address = guard->address ? guard->address : "";
  GST_OBJECT_UNLOCK(guard);
  return address;
}

// The note of the pipeline the guard serves: inherited from its bin, or asked for when it stands
// outside any (a downloader passes the question to its demuxer). None when the guard was made
// for something else than an engine's stream.
NotePtr note_of(GstElement* element) {
  GstContext* context = gst_element_get_context(element, kContextType);
  if (!context) {
    gst_element_post_message(element, gst_message_new_need_context(GST_OBJECT(element), kContextType));
    context = gst_element_get_context(element, kContextType);
  }
  if (!context) return nullptr;
  NotePtr note;
  const GValue* value = gst_structure_get_value(gst_context_get_structure(context), kContextField);
  if (value && G_VALUE_HOLDS(value, note_type())) {
    if (const auto* held = static_cast<const NotePtr*>(g_value_get_boxed(value))) note = *held;
  }
  gst_context_unref(context);
  return note;
}

// Before the guard would start: the stream that named the address hears of it, and the guard
// fails with the refusal as its error.
void refuse(Guard* guard) {
  const std::string address = address_of(guard);
  const NotePtr note = note_of(&guard->element);
  if (note) note->note(address);
  const std::string message = refused_address_message(address);
  logger()->warn("refused an address a stream named message={} stream_told={}", message, note != nullptr);
  gst_element_message_full(&guard->element, GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_AUTHORIZED,
                           g_strdup(message.c_str()), g_strdup(address.c_str()), __FILE__, GST_FUNCTION, __LINE__);
}

GstStateChangeReturn guard_change_state(GstElement* element, GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    refuse(as_guard(element));
    return GST_STATE_CHANGE_FAILURE;
  }
  return guard_parent_class->change_state(element, transition);
}

void guard_finalize(GObject* object) {
  g_free(as_guard(object)->address);
  G_OBJECT_CLASS(guard_parent_class)->finalize(object);
}

void guard_class_init(gpointer klass, gpointer) {
  guard_parent_class = static_cast<GstElementClass*>(g_type_class_peek_parent(klass));
  auto* element_class = static_cast<GstElementClass*>(klass);
  gst_element_class_add_static_pad_template(element_class, &guard_src_template);
  gst_element_class_set_static_metadata(element_class, "Refused address", "Source",
                                        "Stands in for the source of any address but http and https, and opens nothing",
                                        "Orba");
  element_class->change_state = guard_change_state;
  G_OBJECT_CLASS(klass)->finalize = guard_finalize;
}

void guard_init(GTypeInstance* instance, gpointer) {
  as_guard(instance)->address = nullptr;
  gst_element_add_pad(GST_ELEMENT(instance), gst_pad_new_from_static_template(&guard_src_template, "src"));
}

GstURIType guard_uri_type(GType) { return GST_URI_SRC; }
const gchar* const* guard_protocols(GType) { return claimed_schemes().data(); }

gchar* guard_get_uri(GstURIHandler* handler) {
  GST_OBJECT_LOCK(handler);
  gchar* uri = g_strdup(as_guard(handler)->address);
  GST_OBJECT_UNLOCK(handler);
  return uri;
}

gboolean guard_set_uri(GstURIHandler* handler, const gchar* uri, GError**) {
  GST_OBJECT_LOCK(handler);
  g_free(std::exchange(as_guard(handler)->address, g_strdup(uri)));
  GST_OBJECT_UNLOCK(handler);
  return TRUE;
}

void guard_uri_handler_init(gpointer iface, gpointer) {
  auto* handler = static_cast<GstURIHandlerInterface*>(iface);
  handler->get_type = guard_uri_type;
  handler->get_protocols = guard_protocols;
  handler->get_uri = guard_get_uri;
  handler->set_uri = guard_set_uri;
}

// The rank the guard is registered with; settled with its schemes.
guint guard_rank = GST_RANK_PRIMARY + 1;

gboolean register_guard(GstPlugin* plugin) {
  GTypeInfo info{};
  info.class_size = sizeof(GuardClass);
  info.class_init = guard_class_init;
  info.instance_size = sizeof(Guard);
  info.instance_init = guard_init;
  const GType type = g_type_register_static(GST_TYPE_ELEMENT, "VeskUriGuard", &info, GTypeFlags(0));
  const GInterfaceInfo handler{guard_uri_handler_init, nullptr, nullptr};
  g_type_add_interface_static(type, GST_TYPE_URI_HANDLER, &handler);
  return gst_element_register(plugin, kGuardName, guard_rank, type);
}

// Every scheme but http and https that a source registered here claims, and a rank above every
// such source's: GStreamer tries the sources of a scheme from the highest rank down, and the
// guard, which takes any address, is then the only one ever tried. (Lowering the others' ranks
// would not do: a source of the lowest rank is still tried.)
void settle_schemes_and_rank() {
  std::vector<const gchar*>& schemes = claimed_schemes();
  GList* factories = gst_registry_get_feature_list(gst_registry_get(), GST_TYPE_ELEMENT_FACTORY);
  for (GList* item = factories; item; item = item->next) {
    auto* factory = GST_ELEMENT_FACTORY(item->data);
    if (gst_element_factory_get_uri_type(factory) != GST_URI_SRC) continue;
    bool claims = false;
    for (const gchar* const* p = gst_element_factory_get_uri_protocols(factory); p && *p; ++p) {
      if (is_http_scheme(*p)) continue;
      claims = true;
      const bool known =
          std::any_of(schemes.begin(), schemes.end(), [&](const gchar* s) { return g_ascii_strcasecmp(s, *p) == 0; });
      if (!known) schemes.push_back(g_intern_string(*p));
    }
    if (claims) guard_rank = std::max(guard_rank, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)) + 1);
  }
  gst_plugin_feature_list_free(factories);
  schemes.push_back(nullptr);
}

}  // namespace

std::expected<void, std::string> install_uri_guard() {
  settle_schemes_and_rank();
  if (claimed_schemes().size() == 1) return {};  // no source here opens anything but http(s)
  if (!gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, kGuardName,
                                  "Keeps the sources of streams to http and https", register_guard, "1.0", "unknown",
                                  "orba", "orba", "orba")) {
    return std::unexpected("the guard on the addresses a stream names could not be put in place");
  }
  // What a demuxer would get for each scheme is the guard.
  for (const gchar* const* scheme = claimed_schemes().data(); *scheme; ++scheme) {
    const std::string uri = std::string(*scheme) + ":refused";
    GstElement* made = gst_element_make_from_uri(GST_URI_SRC, uri.c_str(), nullptr, nullptr);
    GstElementFactory* factory = made ? gst_element_get_factory(made) : nullptr;
    const bool guarded = factory && std::string_view(GST_OBJECT_NAME(factory)) == kGuardName;
    if (made) gst_object_unref(gst_object_ref_sink(made));
    if (!guarded) return std::unexpected("the guard on the addresses a stream names does not stand before " + uri);
  }
  return {};
}

void note_refusals_of(GstElement* pipeline, const std::shared_ptr<RefusedAddress>& refused) {
  GstContext* context = gst_context_new(kContextType, TRUE);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, note_type());
  g_value_set_boxed(&value, &refused);
  gst_structure_take_value(gst_context_writable_structure(context), kContextField, &value);
  gst_element_set_context(pipeline, context);
  gst_context_unref(context);
}

}  // namespace vesk::media::detail
