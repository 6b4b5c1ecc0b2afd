/*
 * Reads, writes and prints `OrbaAction` and `OrbaOperation` as JSON where each variant is keyed by
 * its short name. A variant with no fields is a bare string; any other variant is a one-key object
 * holding its fields. A `Schema` table per variant gives the JSON keys, the members they fill and
 * their codecs. The decoder (through `TypedSet` and `Rec`), both writers and the debug form all
 * walk that same table. Decoding limits nesting, then parses, then rewrites faults so that a
 * misplaced string value is never echoed. `PairDevice` keeps its invite out of debug text and
 * wipes it on assignment and destruction; `action_flag` and `operation_contract` classify the
 * values for bound specs.
 */
#include "src/actions/typed_action.h"

#include <array>
#include <span>
#include <tuple>

#include "lib/json/decode.h"
#include "lib/json/write_record.h"
#include "lib/secret/wipe.h"
#include "lib/text/debug.h"

namespace orba {
namespace {

using A = OrbaAction;
using O = OrbaOperation;

// Objects and arrays nest at most this deep in an encoded action.
constexpr std::size_t kMaxNesting = 127;

// ---- Names of the nested enums ----------------------------------------------------------
// Built once from the model's own names, so the two never drift apart.

template <class E, std::size_t N, class F>
std::array<std::string_view, N> names_of(const std::array<E, N>& values, F name) {
  // Position i of the result holds the name of values[i], so names follow the order of the value
  // array they came from.
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = name(values[i]);
  return out;
}

struct ToggleNames {
  using Enum = FeatureToggle;
  static constexpr std::size_t kCount = kFeatureToggles.size();
  static std::span<const std::string_view> names() {
    // A function-local static is built once on first use, and the returned span points into it, so
    // it stays valid after the call returns.
    static const auto n = names_of(kFeatureToggles, feature_toggle_name);
    return n;
  }
};
struct CategoryNames {
  using Enum = SegmentCategory;
  static constexpr std::size_t kCount = kSegmentCategories.size();
  static std::span<const std::string_view> names() {
    static const auto n = names_of(kSegmentCategories, segment_category_name);
    return n;
  }
};
struct ModeNames {
  using Enum = SegmentAction;
  // The count is written by hand and must match the three entries of kModes below.
  static constexpr std::size_t kCount = 3;
  static std::span<const std::string_view> names() {
    static constexpr std::array kModes = {SegmentAction::Skip, SegmentAction::Show, SegmentAction::Disabled};
    static const auto n = names_of(kModes, segment_action_name);
    return n;
  }
};

// ---- Routes -----------------------------------------------------------------------------

std::string& route_text(Route::Watch& w) { return w.video_id; }
// Each payload route has one text member; these overloads pick it so `RouteText::decode` can fill
// the right one.
std::string& route_text(Route::Channel& c) { return c.channel_id; }
std::string& route_text(Route::Playlist& p) { return p.playlist_id; }
std::string& route_text(Route::Search& s) { return s.query; }

// The four routes with a payload carry one text: {"Watch": "id"}.
template <class R>
struct RouteText : R {
  using Base = R;
  // The route's single JSON string goes straight into its text member, and the string codec's
  // result is returned.
  static bool decode(json::Element e, RouteText& out, json::Ctx& ctx) {
    return json::StringCodec::decode(e, route_text(out), ctx);
  }
};

template <std::size_t N>
constexpr std::array<std::size_t, N> positions() {
  // An identity map: key i selects variant alternative i, because the keys are listed in variant
  // order.
  std::array<std::size_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = i;
  return out;
}

// Takes each decoded alternative back to the variant type it wraps.
template <class Target, class Decoded>
Target unwrap(Decoded&& v) {
  // Each decoded alternative derives from the real one (its `Base`), so casting to `Base&&` moves
  // the payload across. For example, `RouteText<Route::Watch>` becomes `Route::Watch`, which
  // becomes the `Route::Value` holding it.
  return std::visit([](auto&& alt) { return Target(static_cast<typename std::remove_cvref_t<decltype(alt)>::Base&&>(alt)); },
                    std::move(v));
}

template <class Variant>
struct RouteSetOf;
template <class... R>
struct RouteSetOf<std::variant<R...>> {
  using Value = std::variant<std::conditional_t<std::is_empty_v<R>, json::UnitContent<R>, RouteText<R>>...>;
  static constexpr std::string_view kName = "Route";
  // Keys come from `Route::name()` of each default-built alternative, which is the same name
  // `write_value` writes, so reading and writing agree.
  static inline const std::array<std::string_view, sizeof...(R)> kVariantKeys = {Route(R{}).name()...};
  // The same array (a copy could be initialised before it: the order of these is unspecified).
  static constexpr const std::array<std::string_view, sizeof...(R)>& kKeys = kVariantKeys;
  static constexpr std::array<std::size_t, sizeof...(R)> kKeyVariant = positions<sizeof...(R)>();
  static constexpr std::array<bool, sizeof...(R)> kUnitVariant = {std::is_empty_v<R>...};
  // All false: no route is read as an object of named fields.
  static constexpr std::array<bool, sizeof...(R)> kStructVariant{};
};
using RouteSet = RouteSetOf<Route::Value>;

struct RouteCodec {
  using Stored = Route;
  // The result is decoded into a temporary and assigned only on success, so a failed read leaves
  // `out` as it was.
  static bool decode(json::Element e, Route& out, json::Ctx& ctx) {
    RouteSet::Value decoded;
    if (!json::decode_single_key_with_units<RouteSet>(e, decoded, ctx)) return false;
    out.value = unwrap<Route::Value>(std::move(decoded));
    return true;
  }
};

// ---- Field tables -----------------------------------------------------------------------
// One table per variant: the JSON keys in writing order, the member each fills, and its codec.
// Reading, writing and the debug form all walk these tables.

template <class V>
struct Schema;

using json::field;
using ToggleCodec = json::UnitEnumCodec<ToggleNames>;
using CategoryCodec = json::UnitEnumCodec<CategoryNames>;
using ModeCodec = json::UnitEnumCodec<ModeNames>;

// An empty field tuple gives a field count of zero, so these variants are read and written as bare
// strings.
#define ORBA_UNIT_SCHEMA(Type, Qualified)                              \
  template <>                                                          \
  struct Schema<Type> {                                                \
    static constexpr std::string_view kName = Qualified;               \
    static constexpr auto fields() { return std::tuple<>{}; }          \
  };

ORBA_UNIT_SCHEMA(A::CyclePreferredQuality, "OrbaAction::CyclePreferredQuality")
ORBA_UNIT_SCHEMA(O::TogglePlayback, "OrbaOperation::TogglePlayback")
ORBA_UNIT_SCHEMA(O::ToggleSidebar, "OrbaOperation::ToggleSidebar")
ORBA_UNIT_SCHEMA(O::SyncDevices, "OrbaOperation::SyncDevices")
ORBA_UNIT_SCHEMA(O::ClearHistory, "OrbaOperation::ClearHistory")
#undef ORBA_UNIT_SCHEMA

template <>
struct Schema<A::LikeVideo> {
  static constexpr std::string_view kName = "OrbaAction::LikeVideo";
  static constexpr auto fields() { return std::tuple{field<&A::LikeVideo::video_id>("video_id")}; }
};
template <>
struct Schema<A::SetVideoLiked> {
  static constexpr std::string_view kName = "OrbaAction::SetVideoLiked";
  static constexpr auto fields() {
    return std::tuple{field<&A::SetVideoLiked::video_id>("video_id"), field<&A::SetVideoLiked::liked>("liked")};
  }
};
template <>
struct Schema<A::AddToQueue> {
  static constexpr std::string_view kName = "OrbaAction::AddToQueue";
  static constexpr auto fields() { return std::tuple{field<&A::AddToQueue::video_id>("video_id")}; }
};
template <>
struct Schema<A::SetQueueMembership> {
  static constexpr std::string_view kName = "OrbaAction::SetQueueMembership";
  static constexpr auto fields() {
    return std::tuple{field<&A::SetQueueMembership::video_id>("video_id"),
                      field<&A::SetQueueMembership::queued>("queued")};
  }
};
template <>
struct Schema<A::SetHistoryEntry> {
  static constexpr std::string_view kName = "OrbaAction::SetHistoryEntry";
  static constexpr auto fields() {
    using T = A::SetHistoryEntry;
    // Keys are listed in the order they are written; the decoder matches them by name.
    return std::tuple{field<&T::owner_id>("owner_id"), field<&T::video_id>("video_id"),
                      field<&T::watched_at_ms>("watched_at_ms"), field<&T::present>("present"),
                      field<&T::mutation_id>("mutation_id")};
  }
};
template <>
struct Schema<A::ClearHistory> {
  static constexpr std::string_view kName = "OrbaAction::ClearHistory";
  static constexpr auto fields() {
    using T = A::ClearHistory;
    return std::tuple{field<&T::owner_id>("owner_id"), field<&T::cleared_at_ms>("cleared_at_ms"),
                      field<&T::clear_id>("clear_id")};
  }
};
template <>
struct Schema<A::ToggleSubscription> {
  static constexpr std::string_view kName = "OrbaAction::ToggleSubscription";
  static constexpr auto fields() { return std::tuple{field<&A::ToggleSubscription::channel_id>("channel_id")}; }
};
template <>
struct Schema<A::SetSubscription> {
  static constexpr std::string_view kName = "OrbaAction::SetSubscription";
  static constexpr auto fields() {
    return std::tuple{field<&A::SetSubscription::channel_id>("channel_id"),
                      field<&A::SetSubscription::subscribed>("subscribed"),
                      field<&A::SetSubscription::changed_at>("changed_at", json::Presence::Defaulted)};
  }
};
template <>
struct Schema<A::SetSetting> {
  static constexpr std::string_view kName = "OrbaAction::SetSetting";
  static constexpr auto fields() {
    // The toggle travels as its name string through `ToggleCodec`, matching `write_value`, which
    // writes `feature_toggle_name`.
    return std::tuple{field<&A::SetSetting::setting, ToggleCodec>("setting"), field<&A::SetSetting::enabled>("enabled")};
  }
};
template <>
struct Schema<A::SetPreferredQuality> {
  static constexpr std::string_view kName = "OrbaAction::SetPreferredQuality";
  static constexpr auto fields() { return std::tuple{field<&A::SetPreferredQuality::quality>("quality")}; }
};
template <>
struct Schema<A::SetSponsorCategory> {
  static constexpr std::string_view kName = "OrbaAction::SetSponsorCategory";
  static constexpr auto fields() {
    // Both enums travel as name strings, read through their codecs and written by
    // `segment_category_name` and `segment_action_name`.
    return std::tuple{field<&A::SetSponsorCategory::category, CategoryCodec>("category"),
                      field<&A::SetSponsorCategory::mode, ModeCodec>("mode")};
  }
};
template <>
struct Schema<A::LikeComment> {
  static constexpr std::string_view kName = "OrbaAction::LikeComment";
  static constexpr auto fields() {
    using T = A::LikeComment;
    return std::tuple{field<&T::video_id>("video_id"), field<&T::index>("index"), field<&T::comment_id>("comment_id")};
  }
};
template <>
struct Schema<A::SetCommentLiked> {
  static constexpr std::string_view kName = "OrbaAction::SetCommentLiked";
  static constexpr auto fields() {
    return std::tuple{field<&A::SetCommentLiked::comment_id>("comment_id"), field<&A::SetCommentLiked::liked>("liked")};
  }
};
template <>
struct Schema<A::ReplyToComment> {
  static constexpr std::string_view kName = "OrbaAction::ReplyToComment";
  static constexpr auto fields() {
    using T = A::ReplyToComment;
    return std::tuple{field<&T::video_id>("video_id"), field<&T::index>("index"), field<&T::comment_id>("comment_id"),
                      field<&T::text>("text")};
  }
};
template <>
struct Schema<A::SetCommentReply> {
  static constexpr std::string_view kName = "OrbaAction::SetCommentReply";
  static constexpr auto fields() {
    using T = A::SetCommentReply;
    return std::tuple{field<&T::comment_id>("comment_id"), field<&T::reply_id>("reply_id"), field<&T::text>("text"),
                      field<&T::active>("active")};
  }
};

template <>
struct Schema<O::Share> {
  static constexpr std::string_view kName = "OrbaOperation::Share";
  static constexpr auto fields() { return std::tuple{field<&O::Share::video_id>("video_id")}; }
};
template <>
struct Schema<O::Navigate> {
  static constexpr std::string_view kName = "OrbaOperation::Navigate";
  // The route is read by `RouteCodec` and written by the `Route` overload of `write_value`, in the
  // same shapes.
  static constexpr auto fields() { return std::tuple{field<&O::Navigate::route, RouteCodec>("route")}; }
};
template <>
struct Schema<O::OpenVideo> {
  static constexpr std::string_view kName = "OrbaOperation::OpenVideo";
  static constexpr auto fields() { return std::tuple{field<&O::OpenVideo::video_id>("video_id")}; }
};
template <>
struct Schema<O::OpenChannel> {
  static constexpr std::string_view kName = "OrbaOperation::OpenChannel";
  static constexpr auto fields() { return std::tuple{field<&O::OpenChannel::channel_id>("channel_id")}; }
};
template <>
struct Schema<O::OpenPlaylist> {
  static constexpr std::string_view kName = "OrbaOperation::OpenPlaylist";
  static constexpr auto fields() { return std::tuple{field<&O::OpenPlaylist::playlist_id>("playlist_id")}; }
};
template <>
struct Schema<O::Download> {
  static constexpr std::string_view kName = "OrbaOperation::Download";
  static constexpr auto fields() { return std::tuple{field<&O::Download::video_id>("video_id")}; }
};
template <>
struct Schema<O::PairDevice> {
  static constexpr std::string_view kName = "OrbaOperation::PairDevice";
  // The generic table reads the invite, but `to_json` and `debug` below never pass it through the
  // writer or the debug form.
  static constexpr auto fields() { return std::tuple{field<&O::PairDevice::invite>("invite")}; }
};
template <>
struct Schema<O::ApproveDevice> {
  static constexpr std::string_view kName = "OrbaOperation::ApproveDevice";
  static constexpr auto fields() { return std::tuple{field<&O::ApproveDevice::peer_id>("peer_id")}; }
};
template <>
struct Schema<O::RevokeDevice> {
  static constexpr std::string_view kName = "OrbaOperation::RevokeDevice";
  static constexpr auto fields() { return std::tuple{field<&O::RevokeDevice::peer_id>("peer_id")}; }
};
template <>
struct Schema<O::RecordHistory> {
  static constexpr std::string_view kName = "OrbaOperation::RecordHistory";
  static constexpr auto fields() { return std::tuple{field<&O::RecordHistory::video_id>("video_id")}; }
};
template <>
struct Schema<O::RemoveHistory> {
  static constexpr std::string_view kName = "OrbaOperation::RemoveHistory";
  static constexpr auto fields() { return std::tuple{field<&O::RemoveHistory::video_id>("video_id")}; }
};

// A count of zero selects the bare-string form everywhere: in reading, writing and the debug form.
template <class V>
constexpr std::size_t kFieldCountOf = std::tuple_size_v<decltype(Schema<V>::fields())>;

// "SetVideoLiked" from "OrbaAction::SetVideoLiked".
template <class V>
constexpr std::string_view variant_name() {
  constexpr std::string_view q = Schema<V>::kName;
  // Keeps what follows the first "::"; every `kName` above has one.
  return q.substr(q.find("::") + 2);
}

// The record form the reading templates expect: the variant with its table attached.
template <class V>
struct Rec : V {
  using Base = V;
  static constexpr std::string_view kName = Schema<V>::kName;
  // Marks the record form as read from an object of named fields, not from a bare string.
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() { return Schema<V>::fields(); }
};

// ---- Variant sets -----------------------------------------------------------------------

template <class Variant>
struct TypedSet;

template <class... V>
struct TypedSet<std::variant<V...>> {
  // Variants with fields are read as their record form, the others as their null content.
  using Value = std::variant<std::conditional_t<kFieldCountOf<V> == 0, json::UnitContent<V>, Rec<V>>...>;
  static constexpr std::array<std::string_view, sizeof...(V)> kVariantKeys = {variant_name<V>()...};
  static constexpr std::array<std::string_view, sizeof...(V)> kKeys = kVariantKeys;
  // The keys are in variant order, so key i maps to alternative i.
  static constexpr std::array<std::size_t, sizeof...(V)> kKeyVariant = positions<sizeof...(V)>();
  static constexpr std::array<bool, sizeof...(V)> kUnitVariant = {(kFieldCountOf<V> == 0)...};
  static constexpr std::array<bool, sizeof...(V)> kStructVariant = {(kFieldCountOf<V> != 0)...};
};

// Messages never repeat a string value that was found in the wrong place: it may be a secret
// (a pairing invite). The fault's text is rewritten without it.
std::string message_without_values(const json::Fault& fault) {
  // The message is rewritten only for type or value faults whose found element is a JSON string.
  // The text "string " plus the value as `debug_quote` renders it is replaced, at its first
  // occurrence, by plain "string". Any other fault's message is returned unchanged.
  std::string message = fault.message();
  if ((fault.kind == json::FaultKind::InvalidType || fault.kind == json::FaultKind::InvalidValue) &&
      fault.found_kind == json::FoundKind::Element && fault.found.type() == json::ElementType::STRING) {
    const std::string shown = "string " + text::debug_quote(fault.found.get_string().value_unsafe());
    if (const auto at = message.find(shown); at != std::string::npos) message.replace(at, shown.size(), "string");
  }
  return message;
}

template <class Target>
std::expected<Target, TypedDecodeError> decode_typed(std::string_view text) {
  using Set = TypedSet<Target>;
  // Nesting is checked on the raw text before parsing, so input deeper than 127 levels fails
  // without being parsed at all.
  if (!json::nesting_within(text, kMaxNesting)) return std::unexpected(TypedDecodeError{"recursion limit exceeded"});
  auto doc = json::parse(text);
  // A parse failure's own error becomes the decode error unchanged.
  if (!doc) return std::unexpected(TypedDecodeError{std::move(doc).error()});
  typename Set::Value out;
  json::Ctx ctx;
  // The root must be a bare string naming a field-less variant or a one-key object for a variant
  // with fields. A mismatch in either direction fails here.
  if (!json::decode_single_key_with_units<Set>(doc->root(), out, ctx)) {
    return std::unexpected(TypedDecodeError{message_without_values(ctx.fault)});
  }
  // The `Rec` or `UnitContent` wrapper is turned back into the plain variant.
  return unwrap<Target>(std::move(out));
}

// ---- Writing ----------------------------------------------------------------------------

void write_value(json::Writer& w, const std::string& s) { w.string(s); }
void write_value(json::Writer& w, bool b) { w.boolean(b); }
void write_value(json::Writer& w, std::uint64_t n) { w.number(n); }
// Enums are written by their names, the same strings their reading codecs accept.
void write_value(json::Writer& w, FeatureToggle t) { w.string(feature_toggle_name(t)); }
void write_value(json::Writer& w, SegmentCategory c) { w.string(segment_category_name(c)); }
void write_value(json::Writer& w, SegmentAction a) { w.string(segment_action_name(a)); }
void write_value(json::Writer& w, const Route& route) {
  // A route with text is written as {"Name":"text"}, and one without as the bare name string,
  // which is the two forms `RouteSet` reads.
  if (const auto t = route.text()) {
    w.begin_object().key(route.name()).string(*t).end_object();
  } else {
    w.string(route.name());
  }
}

// These build the same values as a `json::Value` tree. They cover the field types of
// `OrbaAction`'s tables, since `to_json_value` exists only for `OrbaAction`.
json::Value value_of(const std::string& s) { return json::Value(s); }
json::Value value_of(bool b) { return json::Value(b); }
json::Value value_of(std::uint64_t n) { return json::Value(n); }
json::Value value_of(FeatureToggle t) { return json::Value(feature_toggle_name(t)); }
json::Value value_of(SegmentCategory c) { return json::Value(segment_category_name(c)); }
json::Value value_of(SegmentAction a) { return json::Value(segment_action_name(a)); }

// A field the table lets be absent is not written while it holds its default: the action reads
// back the same, and is written as it was before the field existed.
template <class V, class F>
void for_each_field(const V& v, F&& f) {
  // `std::apply` spreads the table tuple, and the fold calls `one` on each field in table order.
  std::apply(
      [&](const auto&... field) {
        [[maybe_unused]] const auto one = [&](const auto& each) {
          // `member` is a pointer to member, so `v.*member` reads the field the table entry names.
          const auto& value = v.*(std::remove_cvref_t<decltype(each)>::member);
          // A `Defaulted` field equal to its value-initialised default is skipped. A
          // `SetSubscription` whose `changed_at` equals that default is therefore written with
          // just `channel_id` and `subscribed`.
          if (each.presence == json::Presence::Defaulted && value == std::remove_cvref_t<decltype(value)>{}) return;
          f(each.key, value);
        };
        (one(field), ...);
      },
      Schema<V>::fields());
}

template <class V>
void write_variant(json::Writer& w, const V& v) {
  // `OrbaOperation::ClearHistory` has no fields and is written as the bare string "ClearHistory".
  // `OrbaAction::ClearHistory` has three fields and goes through the object branch.
  if constexpr (kFieldCountOf<V> == 0) {
    w.string(variant_name<V>());
  } else {
    // {"LikeVideo":{"video_id":"abc"}}: an outer key for the variant and an inner object of its
    // fields.
    w.begin_object().key(variant_name<V>()).begin_object();
    for_each_field(v, [&](std::string_view key, const auto& value) {
      w.key(key);
      write_value(w, value);
    });
    w.end_object().end_object();
  }
}

template <class V>
json::Value variant_value(const V& v) {
  if constexpr (kFieldCountOf<V> == 0) {
    return json::Value(variant_name<V>());
  } else {
    // Builds the same two-level shape that `write_variant` writes, with the same defaulted-field
    // skipping.
    json::Members fields;
    for_each_field(v, [&](std::string_view key, const auto& value) { fields.emplace_back(std::string(key), value_of(value)); });
    json::Members outer;
    outer.emplace_back(std::string(variant_name<V>()), json::Value(std::move(fields)));
    return json::Value(std::move(outer));
  }
}

// ---- Debug forms ------------------------------------------------------------------------

void debug_field(text::DebugStruct& d, std::string_view key, const std::string& s) { d.field(key, s); }
void debug_field(text::DebugStruct& d, std::string_view key, bool b) { d.field(key, b); }
void debug_field(text::DebugStruct& d, std::string_view key, std::uint64_t n) { d.field(key, n); }
// Enum names and route debug text go in as raw fields, while strings, booleans and numbers go
// through `field`.
void debug_field(text::DebugStruct& d, std::string_view key, FeatureToggle t) { d.raw_field(key, feature_toggle_name(t)); }
void debug_field(text::DebugStruct& d, std::string_view key, SegmentCategory c) {
  d.raw_field(key, segment_category_name(c));
}
void debug_field(text::DebugStruct& d, std::string_view key, SegmentAction a) { d.raw_field(key, segment_action_name(a)); }
void debug_field(text::DebugStruct& d, std::string_view key, const Route& route) { d.raw_field(key, route.debug()); }

template <class V>
std::string debug_variant(const V& v) {
  // The debug form is labelled by the short variant name and lists the fields in table order,
  // skipping defaulted ones just as writing does.
  text::DebugStruct d(variant_name<V>());
  for_each_field(v, [&](std::string_view key, const auto& value) { debug_field(d, key, value); });
  return d.finish();
}

template <class Variant>
std::string_view name_at(const Variant& v) {
  // Returns the short name of whichever alternative the variant holds.
  return std::visit([](const auto& alt) { return variant_name<std::remove_cvref_t<decltype(alt)>>(); }, v);
}

}  // namespace

// ---- OrbaAction -------------------------------------------------------------------------

std::string_view OrbaAction::name() const noexcept { return name_at(value); }

std::string OrbaAction::debug() const {
  // Every action variant uses the generic debug form; only operations need a redacted case.
  return std::visit([](const auto& alt) { return debug_variant(alt); }, value);
}

std::string OrbaAction::to_json() const {
  json::Writer w;
  // One writer is used per call, and the visited alternative fills it in full.
  std::visit([&](const auto& alt) { write_variant(w, alt); }, value);
  return std::move(w).take();
}

json::Value OrbaAction::to_json_value() const {
  // Gives the same shape as `to_json`, but as a tree rather than text.
  return std::visit([](const auto& alt) { return variant_value(alt); }, value);
}

std::expected<OrbaAction, TypedDecodeError> OrbaAction::from_json(std::string_view text) {
  // Any decode failure, whether nesting, parse or shape, passes through as is.
  auto v = decode_typed<Value>(text);
  if (!v) return std::unexpected(std::move(v).error());
  return OrbaAction(std::move(*v));
}

bool action_flag(const OrbaAction& action) noexcept {
  // True only for the two queue variants and the two reply variants; `action_spec_for_action`
  // copies this as the spec's flag.
  return action.get_if<OrbaAction::AddToQueue>() || action.get_if<OrbaAction::SetQueueMembership>() ||
         action.get_if<OrbaAction::ReplyToComment>() || action.get_if<OrbaAction::SetCommentReply>();
}

// ---- OrbaOperation ----------------------------------------------------------------------

OrbaOperation::PairDevice::PairDevice(std::string i) : invite(secret::take(i)) {}
// The invite moves through `secret::take` rather than a plain string move.
OrbaOperation::PairDevice::PairDevice(PairDevice&& o) noexcept : invite(secret::take(o.invite)) {}
OrbaOperation::PairDevice& OrbaOperation::PairDevice::operator=(const PairDevice& o) {
  // The self check matters: without it, self-assignment would wipe the only copy before copying it
  // back.
  if (this != &o) {
    // The old invite is wiped before new text replaces it.
    secret::wipe(invite);
    invite = o.invite;
  }
  return *this;
}
OrbaOperation::PairDevice& OrbaOperation::PairDevice::operator=(PairDevice&& o) noexcept {
  // As with the copy: wipe the held invite, then take the other's through `secret::take`.
  if (this != &o) {
    secret::wipe(invite);
    invite = secret::take(o.invite);
  }
  return *this;
}
// Every `PairDevice` wipes its invite when destroyed, including one returned by
// `decode_operation`.
OrbaOperation::PairDevice::~PairDevice() { secret::wipe(invite); }

std::string_view OrbaOperation::name() const noexcept { return name_at(value); }

std::string OrbaOperation::debug() const {
  // The invite never appears in the debug text; this fixed string stands in for the whole value.
  if (get_if<PairDevice>()) return "PairDevice { invite: <redacted> }";
  return std::visit([](const auto& alt) { return debug_variant(alt); }, value);
}

std::string OrbaOperation::to_json() const {
  // A `PairDevice` bypasses the writer and goes into one string reserved up front.
  if (const auto* pair = get_if<PairDevice>()) {
    // Written into one buffer sized up front, so no grown-out-of copy of the invite is left.
    static constexpr std::string_view kOpen = R"({"PairDevice":{"invite":)";
    std::string out;
    // The reserve assumes each byte may grow into a six-character JSON escape, plus 8 bytes for
    // the quotes and closing braces. For a 10-byte invite this is 24 + 60 + 8 = 92 bytes; an
    // unescaped result is 24 + 12 + 2 = 38.
    out.reserve(kOpen.size() + pair->invite.size() * 6 + 8);
    out += kOpen;
    json::append_quoted(out, pair->invite);
    out += "}}";
    return out;
  }
  json::Writer w;
  std::visit([&](const auto& alt) { write_variant(w, alt); }, value);
  return std::move(w).take();
}

std::expected<OrbaOperation, TypedDecodeError> OrbaOperation::from_json(std::string_view text) {
  // Like `OrbaAction::from_json`, a decode error is returned as is.
  auto v = decode_typed<Value>(text);
  if (!v) return std::unexpected(std::move(v).error());
  return OrbaOperation(std::move(*v));
}

std::uint8_t operation_contract(const OrbaOperation& op) noexcept {
  using O = OrbaOperation;
  // The playback, sidebar, navigate and three open operations get contract 2; every other
  // operation, such as `Share` or `PairDevice`, gets 1. Specs bound to a fixed action get contract
  // 0 in `action_spec_for_action`.
  const bool in_view = op.get_if<O::TogglePlayback>() || op.get_if<O::ToggleSidebar>() || op.get_if<O::Navigate>() ||
                       op.get_if<O::OpenVideo>() || op.get_if<O::OpenChannel>() || op.get_if<O::OpenPlaylist>();
  return in_view ? 2 : 1;
}

}  // namespace orba
