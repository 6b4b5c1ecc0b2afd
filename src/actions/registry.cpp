/*
 * Builds the tree of resources and bound actions that the app publishes to the platform from the
 * current AppModel, settings and device sync status, and decodes the operations those actions send
 * back. build_action_tree puts everything under one application resource: the video being watched,
 * navigation, the library and settings. publish_action_resources then adds the device sync branch
 * and wraps the root in a shared pointer. Each action serializes an OrbaAction or OrbaOperation
 * into a static binding, so the value it applies is fixed when the tree is built, for example the
 * opposite of the current like or subscription state. A tree therefore reflects the model it was
 * built from. Incoming operations go through decode_operation, which reads pairing invites with
 * its own reader so the secret never passes through the general JSON parser.
 */
#include "src/actions/registry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lib/secret/wipe.h"
#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "src/actions/comment_ids.h"
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/model/route_table.h"
#include "src/sync/handle.h"
#include "vesk/actions/encoded.h"

namespace orba {

using vesk_actions::ActionBinding;
using vesk_actions::ActionContract;
using vesk_actions::ActionParameter;
using vesk_actions::BoundActionSpec;
using vesk_actions::Resource;
using vesk_actions::Unavailability;

namespace {

// Appended after any cut. It is one character but more than one UTF-8 byte, which is why reserves
// below add kEllipsis.size() rather than one.
constexpr std::string_view kEllipsis = "…";
// A comment text of this many characters or more is shortened to kCommentKeep and "…".
constexpr std::size_t kCommentShortenFrom = 49;
// A shortened comment keeps kCommentKeep characters plus the ellipsis. A 60-character text becomes
// 45 characters and "…", 46 in all, while a 48-character text is kept whole.
constexpr std::size_t kCommentKeep = 45;

// Presentation hints the platform carries over: an action that sets or cycles a two-way
// state, and the input levels of plain device commands and of an action whose input is a
// secret.
constexpr std::uint8_t kTwoWayState = 1;
constexpr std::uint8_t kPlainDeviceInput = 0;
constexpr std::uint8_t kSecretInput = 2;

// The byte length of the first `n` characters of `s` (all of it when it is shorter).
std::size_t prefix_of_characters(std::string_view s, std::size_t n) {
  // Walks code points so a multi-byte character is never split. The iterator's offset when the
  // counter reaches n is where character n starts: for "aéb" and n = 2 it is 3, since é takes two
  // bytes.
  const text::CodePoints cps(s);
  std::size_t count = 0;
  for (auto it = cps.begin(); it != cps.end(); ++it) {
    if (count++ == n) return it.offset();
  }
  // Reached when the string has n characters or fewer, so the whole string is the prefix.
  return s.size();
}

// The title of each navigation action, by the route it opens.
struct NavigationTitle {
  // Matched against RouteRow::index by navigation_title.
  std::size_t route;
  std::string_view title;
};
// Every route row with a non-empty action needs an entry here. The static_assert below turns a
// missing one into a compile error.
constexpr std::array<NavigationTitle, 6> kNavigationTitles = {{
    {route_index<Route::Home>(), "Open Home"},
    {route_index<Route::Trending>(), "Open Trending"},
    {route_index<Route::Subscriptions>(), "Open subscriptions"},
    {route_index<Route::Queue>(), "Open shared watch queue"},
    {route_index<Route::History>(), "Open watch history"},
    {route_index<Route::Settings>(), "Open settings"},
}};

// Linear search. An empty view means no title; for rows with an action, the compile-time check
// rules this out.
constexpr std::string_view navigation_title(const RouteRow& row) {
  for (const NavigationTitle& t : kNavigationTitles) {
    if (t.route == row.index) return t.title;
  }
  return {};
}

// Runs at compile time over kRouteTable, so a route given an action but no title stops the build
// instead of publishing an untitled action.
consteval bool every_navigation_action_titled() {
  for (const RouteRow& row : kRouteTable) {
    if (!row.action.empty() && navigation_title(row).empty()) return false;
  }
  return true;
}
static_assert(every_navigation_action_titled(), "a navigation action without a title");

// Reserves both lengths first so the result is built with a single allocation.
std::string joined(std::string_view a, std::string_view b) {
  std::string out;
  out.reserve(a.size() + b.size());
  out.append(a).append(b);
  return out;
}

// Adds the operation's action spec, after `decorate` has set its further fields, unless the
// operation could not be encoded.
template <class Decorate>
void add_operation(Resource& r, std::string name, std::string title, const OrbaOperation& op, Decorate decorate) {
  // When the operation fails to serialize, nothing is added, decorate is not run, and no error is
  // raised.
  if (auto spec = action_spec_for_operation(std::move(name), std::move(title), op)) {
    decorate(spec->spec);
    r.with_action(std::move(*spec));
  }
}
void add_operation(Resource& r, std::string name, std::string title, const OrbaOperation& op) {
  // No-op decorator for operations that need no fields beyond name, title and binding.
  add_operation(r, std::move(name), std::move(title), op, [](vesk_actions::ActionSpec&) {});
}

// Null unless the current route is a Watch route.
const Route::Watch* watch_route(const AppModel& model) { return model.route.get_if<Route::Watch>(); }

// ---- Videos and comments ----------------------------------------------------------------

Resource comment_resource(const AppModel& model, const Video& video, const Comment& comment) {
  // The key serves as the resource id suffix and as the comment_likes lookup key, so the like
  // state read here is the one SetCommentLiked records under the same key.
  std::string key = comment_resource_key(video.id, comment);
  Resource r(joined(kCommentResourcePrefix, key), "orba.comment", comment_label(comment));
  const auto like = model.comment_likes.find(key);
  // A comment absent from comment_likes counts as not liked.
  const bool liked = like != model.comment_likes.end() && like->second;
  // Binds the inverse of the current state, so invoking it flips the like. The title names the
  // change it will make.
  auto like_spec = action_spec_for_action("like", liked ? "Unlike comment" : "Like comment",
                                          OrbaAction::SetCommentLiked{key, !liked});
  like_spec.spec.state_kind = kTwoWayState;
  r.with_action(std::move(like_spec));
  // The reply action binds a text handler rather than a serialized action, so its flag is taken
  // from a default SetCommentReply value.
  const bool reply_flag = action_flag(OrbaAction::SetCommentReply{});
  r.with_action(action_spec_with_value_param("reply", "Reply to comment", "Reply", "your reply…",
                                             reply_text_handler(std::move(key)), reply_flag));
  return r;
}

Resource video_resource(const AppModel& model, const Video& video, std::string resource_id, bool with_comments) {
  const std::string& id = video.id;
  // The title comes from video data and is sanitized. The resource id is used as given.
  Resource r(std::move(resource_id), std::string(kVideoResourceKind), sanitize_action_label(video.title));
  add_operation(r, std::string(kOpenAction), "Open video", OrbaOperation::OpenVideo{id});

  // Binds the inverse of the current liked state, while the title stays "Like video" either way.
  auto like = action_spec_for_action("like", "Like video", OrbaAction::SetVideoLiked{id, !is_video_liked(model, id)});
  like.spec.description = "Set the like state for this video";
  like.spec.state_kind = kTwoWayState;
  r.with_action(std::move(like));

  // The bound value is the inverse of current queue membership, and the title names the resulting
  // change.
  const bool queued = is_queued(model, id);
  auto queue = action_spec_for_action(std::string(kQueueAction), queued ? "Remove from queue" : "Add to queue",
                                      OrbaAction::SetQueueMembership{id, !queued});
  queue.spec.description = "Set membership in the shared watch queue";
  queue.spec.contract = ActionContract{{}, true, false};
  queue.spec.state_kind = kTwoWayState;
  r.with_action(std::move(queue));

  add_operation(r, "mark-watched", "Mark watched", OrbaOperation::RecordHistory{id}, [](auto& s) {
    s.description = "Add this video to owner-local, device-synchronised watch history";
  });
  // Download is always listed but always marked unavailable, with a fixed reason.
  add_operation(r, "download", "Download video", OrbaOperation::Download{id}, [](auto& s) {
    s.unavailable = Unavailability{"download_storage_unavailable", "Orba has no host-granted download storage capability"};
  });
  add_operation(r, std::string(kShareAction), "Copy share link", OrbaOperation::Share{id}, [](auto& s) {
    s.contract = ActionContract{{"clipboard", "sharing"}, true, true};
  });

  if (with_comments) {
    // Only the first kRegistryCommentLimit comments are attached, and only when with_comments is
    // set.
    const std::size_t n = std::min(video.comments.size(), kRegistryCommentLimit);
    r.children.reserve(n);
    for (std::size_t i = 0; i < n; ++i) r.with_child(comment_resource(model, video, video.comments[i]));
  }
  return r;
}

// ---- Library entries --------------------------------------------------------------------

// The tree is built when the platform resolves an invocation: `now` (Unix seconds) is when a
// subscription change it holds happens.
Resource channel_resource(const AppModel& model, const Channel& c, std::string resource_id, std::string kind,
                          std::uint64_t now) {
  Resource r(std::move(resource_id), std::move(kind), sanitize_action_label(c.name));
  add_operation(r, std::string(kOpenAction), "Open creator", OrbaOperation::OpenChannel{c.id});
  // Binds the inverse of the current subscription along with `now`.
  r.with_action(action_spec_for_action("subscribe", "Subscribe or unsubscribe",
                                       OrbaAction::SetSubscription{c.id, !is_subscribed(model, c.id), now}));
  return r;
}

Resource playlist_resource(const PlaylistRecord& p, std::string resource_id, std::string kind) {
  Resource r(std::move(resource_id), std::move(kind), sanitize_action_label(p.title));
  add_operation(r, std::string(kOpenAction), "Open playlist", OrbaOperation::OpenPlaylist{p.id});
  return r;
}

Resource subscription_entry(const AppModel& model, const std::string& entry, std::uint64_t now) {
  // An entry is the channel's id, or the link of its id that another device sent.
  const std::optional<std::string_view> linked = channel_id_of_link(entry);
  // A linked entry is looked up by the id inside the link. The resource id and the unsubscribe
  // action keep the raw entry, matching how it is stored in model.subscriptions.
  const Channel* channel = find_channel(model, linked ? *linked : std::string_view(entry));
  Resource r(joined("orba.subscription:", entry), "orba.subscription",
             sanitize_action_label(channel ? channel->name : joined("Subscribed creator ", entry)));
  // Unsubscribe is offered even for an unknown channel. Open needs a channel id, so it is added
  // only when the channel is found.
  r.with_action(action_spec_for_action("unsubscribe", "Unsubscribe", OrbaAction::SetSubscription{entry, false, now}));
  if (channel) add_operation(r, std::string(kOpenAction), "Open creator", OrbaOperation::OpenChannel{channel->id});
  return r;
}

Resource queue_entry(const AppModel& model, const std::string& id) {
  // An unknown id still gets an entry with a fallback label and a remove action, so it can be
  // taken off the queue. Only open needs the video.
  const Video* video = find_video(model, id);
  Resource r(joined("orba.queue:", id), "orba.queue-entry",
             sanitize_action_label(video ? video->title : joined("Queued video ", id)));
  r.with_action(action_spec_for_action("remove", "Remove from queue", OrbaAction::SetQueueMembership{id, false}));
  if (video) add_operation(r, std::string(kOpenAction), "Open video", OrbaOperation::OpenVideo{id});
  return r;
}

Resource history_entry(const AppModel& model, const std::string& id) {
  const Video* video = find_video(model, id);
  // Unlike queue entries, history entries offer open even for an unknown video, since OpenVideo
  // takes only the id.
  Resource r(joined(kHistoryResourcePrefix, id), std::string(kHistoryEntryKind),
             sanitize_action_label(video ? video->title : joined("Watched video ", id)));
  add_operation(r, std::string(kOpenAction), "Open video", OrbaOperation::OpenVideo{id});
  add_operation(r, "remove", "Remove from history", OrbaOperation::RemoveHistory{id});
  return r;
}

Resource collection(std::string_view id, std::string title) {
  return Resource(std::string(id), "orba.collection", std::move(title));
}

// The first `limit` entries of `items`, each made a child by `make` (which may make none).
template <class Items, class Make>
void add_children(Resource& parent, const Items& items, Make make) {
  // The limit counts items examined, not children kept. With a limit of 3 and items [a, x, b, c],
  // where x yields nothing, only a and b become children.
  const std::size_t n = std::min(items.size(), kRegistryCollectionLimit);
  parent.children.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (std::optional<Resource> child = make(items[i])) parent.with_child(std::move(*child));
  }
}

Resource search_results(const AppModel& model) {
  // A whitespace-only query counts as empty. The collection then has no children even if result
  // ids are present.
  const std::string_view query = text::trim(model.results_query);
  if (query.empty()) return collection("orba.search-results", "Search results");
  Resource r = collection("orba.search-results", sanitize_action_label(joined("Search results: ", query)));
  // Videos, playlists and channels are each capped separately by add_children. Ids not found in
  // the model are skipped.
  add_children(r, model.result_video_ids, [&](const std::string& id) -> std::optional<Resource> {
    const Video* v = find_video(model, id);
    if (!v) return std::nullopt;
    Resource e(joined("orba.search-result:video:", id), "orba.search-result", sanitize_action_label(v->title));
    add_operation(e, std::string(kOpenAction), "Open video", OrbaOperation::OpenVideo{id});
    return e;
  });
  add_children(r, model.result_playlist_ids, [&](const std::string& id) -> std::optional<Resource> {
    const PlaylistRecord* p = find_playlist(model, id);
    if (!p) return std::nullopt;
    return playlist_resource(*p, joined("orba.search-result:playlist:", id), "orba.search-result");
  });
  add_children(r, model.result_channel_ids, [&](const std::string& id) -> std::optional<Resource> {
    const Channel* c = find_channel(model, id);
    if (!c) return std::nullopt;
    Resource e(joined("orba.search-result:channel:", id), "orba.search-result", sanitize_action_label(c->name));
    add_operation(e, std::string(kOpenAction), "Open creator", OrbaOperation::OpenChannel{id});
    return e;
  });
  return r;
}

Resource library_resource(const AppModel& model, std::uint64_t now) {
  Resource library("orba.library", "orba.library", "Known library");
  // Taken once so each video can check whether it is the one being watched.
  const Route::Watch* watch = watch_route(model);

  Resource videos = collection("orba.videos", "Videos");
  add_children(videos, model.videos, [&](const Video& v) -> std::optional<Resource> {
    // Only the video currently being watched carries its comments.
    return video_resource(model, v, joined(kVideoResourcePrefix, v.id), watch && watch->video_id == v.id);
  });
  library.with_child(std::move(videos));

  Resource creators = collection("orba.creators", "Creators");
  add_children(creators, model.channels, [&](const Channel& c) -> std::optional<Resource> {
    return channel_resource(model, c, joined(kChannelResourcePrefix, c.id), std::string(kChannelResourceKind), now);
  });
  library.with_child(std::move(creators));

  Resource playlists = collection("orba.playlists", "Playlists");
  add_children(playlists, model.playlists, [&](const PlaylistRecord& p) -> std::optional<Resource> {
    return playlist_resource(p, joined(kPlaylistResourcePrefix, p.id), std::string(kPlaylistResourceKind));
  });
  library.with_child(std::move(playlists));

  Resource subscriptions = collection("orba.subscriptions", "Subscriptions");
  add_children(subscriptions, model.subscriptions,
               [&](const std::string& e) -> std::optional<Resource> { return subscription_entry(model, e, now); });
  library.with_child(std::move(subscriptions));

  Resource queue = collection("orba.queue", "Shared watch queue");
  add_children(queue, model.queue, [&](const std::string& id) -> std::optional<Resource> { return queue_entry(model, id); });
  library.with_child(std::move(queue));

  Resource history = collection("orba.history", "Watch history");
  // The clear action sits on the history collection itself and is marked destructive.
  add_operation(history, "clear", "Clear watch history", OrbaOperation::ClearHistory{}, [](auto& s) {
    s.description = "Clear owner-local, device-synchronised watch history";
    s.destructive = true;
  });
  add_children(history, model.history,
               [&](const std::string& id) -> std::optional<Resource> { return history_entry(model, id); });
  library.with_child(std::move(history));

  library.with_child(search_results(model));
  // A fixed, empty collection, so the downloads branch is always present.
  library.with_child(collection("orba.downloads", "Downloads (none available)"));
  return library;
}

// ---- Settings ---------------------------------------------------------------------------

struct SettingSwitch {
  std::string_view name;
  std::string_view title;
  FeatureToggle toggle;
};
// Each switch becomes an action on the settings resource, bound to the inverse of its toggle's
// current value, so invoking it toggles the setting.
constexpr std::array<SettingSwitch, 5> kSettingSwitches = {{
    {"autoplay", "Toggle autoplay", FeatureToggle::Autoplay},
    {"comments", "Toggle comments", FeatureToggle::ShowComments},
    {"sponsorblock", "Toggle SponsorBlock", FeatureToggle::SponsorBlock},
    {"dearrow", "Toggle DeArrow", FeatureToggle::DeArrow},
    {"dislikes", "Toggle dislike counts", FeatureToggle::ReturnDislike},
}};

Resource settings_resource(const AppSettings& settings) {
  Resource r("orba.settings", "orba.settings", "Playback settings");
  for (const SettingSwitch& s : kSettingSwitches) {
    r.with_action(action_spec_for_action(std::string(s.name), std::string(s.title),
                                         OrbaAction::SetSetting{s.toggle, !feature_flag(settings, s.toggle)}));
  }

  Resource quality("orba.setting:preferred-quality", "orba.setting",
                   joined("Preferred quality: ", settings.preferred_quality));
  // Binds the quality that follows the current one, so each invocation steps the preference
  // onward.
  auto cycle = action_spec_for_action(
      "cycle", "Cycle preferred quality",
      OrbaAction::SetPreferredQuality{std::string(next_preferred_quality(settings.preferred_quality))});
  cycle.spec.state_kind = kTwoWayState;
  quality.with_action(std::move(cycle));
  r.with_child(std::move(quality));

  // One child per segment category. Its label shows the stored handling, and its action binds the
  // next handling in the cycle.
  for (SegmentCategory c : kSegmentCategories) {
    const std::string_view label = sponsor_category_label(c);
    const SegmentAction mode = stored_segment_action(settings, c);
    Resource category(joined("orba.setting:sponsor-category:", sponsor_category_api_name(c)), "orba.setting",
                      "SponsorBlock " + std::string(label) + ": " + std::string(segment_action_label(mode)));
    category.with_action(action_spec_for_action("cycle", "Cycle " + std::string(label) + " handling",
                                                OrbaAction::SetSponsorCategory{c, next_segment_action(mode)}));
    r.with_child(std::move(category));
  }
  return r;
}

}  // namespace

// Cycle order: Skip, then Show, then Disabled, then back to Skip.
SegmentAction next_segment_action(SegmentAction a) noexcept {
  switch (a) {
    case SegmentAction::Skip: return SegmentAction::Show;
    case SegmentAction::Show: return SegmentAction::Disabled;
    case SegmentAction::Disabled: return SegmentAction::Skip;
  }
  // Reached only for a value outside the named enumerators, which falls back to Skip.
  return SegmentAction::Skip;
}

SegmentAction stored_segment_action(const AppSettings& s, SegmentCategory c) {
  // Looked up by the category's API name. A category with nothing stored is treated as Skip.
  const auto it = s.sponsor_categories.find(std::string(sponsor_category_api_name(c)));
  return it == s.sponsor_categories.end() ? SegmentAction::Skip : it->second;
}

// ---- Labels and keys --------------------------------------------------------------------

std::string sanitize_action_label(std::string_view text) {
  // Most labels are short printable ASCII and stay as they are.
  if (text.size() <= kActionLabelLimit &&
      std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; })) {
    // Fast path: a short printable-ASCII label needs no decoding and is returned unchanged.
    return std::string(text);
  }
  std::string out;
  // Each kept character takes at most four UTF-8 bytes, so this covers the longest kept text plus
  // the ellipsis.
  out.reserve(std::min(text.size(), kActionLabelLimit * 4) + kEllipsis.size());
  std::size_t count = 0;
  const text::CodePoints cps(text);
  for (auto it = cps.begin(); it != cps.end(); ++it) {
    // One character past kActionLabelLimit means the text is too long. With a limit of 3, "abcd"
    // becomes "abc…", while "abc" is kept with no ellipsis.
    if (count++ == kActionLabelLimit) {
      out.append(kEllipsis);
      break;
    }
    const char32_t c = *it;
    // Control characters become spaces so the label stays on one line.
    if (text::is_control(c)) {
      out.push_back(' ');
    } else if (c == text::kReplacementChar && it.length() == 1) {
      text::append_utf8(out, c);  // an invalid byte
    } else {
      // All other characters are copied as their original bytes.
      out.append(text.substr(it.offset(), it.length()));
    }
  }
  return out;
}

std::string comment_label(const Comment& comment) {
  std::string collapsed;
  collapsed.reserve(comment.text.size());
  // Runs of whitespace become one space, and leading or trailing whitespace is dropped.
  for (std::string_view word : text::split_white_space(comment.text)) {
    if (!collapsed.empty()) collapsed.push_back(' ');
    collapsed.append(word);
  }
  // True when the collapsed text has at least kCommentShortenFrom characters.
  if (prefix_of_characters(collapsed, kCommentShortenFrom - 1) < collapsed.size()) {
    collapsed.resize(prefix_of_characters(collapsed, kCommentKeep));
    collapsed.append(kEllipsis);
  }
  // The author prefix is added after shortening, so sanitize_action_label may cut the combined
  // label again at kActionLabelLimit.
  if (comment.author.empty()) return sanitize_action_label(collapsed);
  return sanitize_action_label(comment.author + ": " + collapsed);
}

std::string comment_resource_key(std::string_view video_id, const Comment& comment) {
  Fnv1a64 h;
  // Every part is followed by a 0xFF byte, which valid UTF-8 never contains. Moving text across a
  // part boundary, as in ("ab","c") versus ("a","bc"), therefore hashes different bytes.
  for (std::string_view part : {video_id, std::string_view(comment.author), std::string_view(comment.initials),
                                std::string_view(comment.text), std::string_view(comment.time_ago)}) {
    h.add(part).add_byte(0xFF);
  }
  // The readable video id comes first, so all keys of one video share a prefix. Comments equal in
  // every hashed field get the same key.
  return std::string(video_id) + "#" + h.hex();
}

// ---- Bound action specs -----------------------------------------------------------------

BoundActionSpec action_spec_for_action(std::string name, std::string title, const OrbaAction& action) {
  auto encoded = serialize_action_params(kOrbaActionKind, action);
  // An OrbaAction that cannot be serialized is treated as a program error rather than dropped.
  if (!encoded) broken_invariant("OrbaAction always serializes");
  BoundActionSpec b;
  b.spec.name = std::move(name);
  b.spec.title = std::move(title);
  // The serialized action is the handler's fixed payload, so its values are those at build time.
  b.handler = static_binding(std::move(*encoded));
  b.flag = action_flag(action);
  b.contract = kActionContract;
  return b;
}

std::optional<BoundActionSpec> action_spec_for_operation(std::string name, std::string title,
                                                         const OrbaOperation& operation) {
  auto encoded = serialize_operation_params(kOrbaOperationKind, operation);
  // Unlike actions, an operation that fails to serialize yields nothing, and add_operation then
  // skips it.
  if (!encoded) return std::nullopt;
  BoundActionSpec b;
  b.spec.name = std::move(name);
  b.spec.title = std::move(title);
  b.handler = static_binding(std::move(*encoded));
  b.flag = false;
  b.contract = operation_contract(operation);
  return b;
}

BoundActionSpec action_spec_with_value_param(std::string name, std::string title, std::string parameter_title,
                                             std::string hint, TextHandler inner, bool flag) {
  BoundActionSpec b;
  b.spec.name = std::move(name);
  b.spec.title = std::move(title);
  ActionParameter value;
  value.name = std::string(kValueArgument);
  value.title = std::move(parameter_title);
  value.hint = std::move(hint);
  // A single free-text parameter whose value is handed to inner by the value_text binding.
  value.schema = {{"type", "string"}};
  b.spec.parameters.push_back(std::move(value));
  b.handler = value_text_binding(std::move(inner));
  b.flag = flag;
  b.contract = kActionContract;
  return b;
}

BoundActionSpec pair_action_spec() {
  BoundActionSpec b;
  b.spec.name = std::string(kPairAction);
  b.spec.title = "Pair using invite";
  b.spec.description = "Paste a Grayjay pairing invite";
  // Privileged and marked as secret input because the invite is a secret. The schema below bounds
  // its length from 1 to kInviteMaxLength.
  b.spec.privileged = true;
  b.spec.input_level = kSecretInput;
  ActionParameter invite;
  invite.name = std::string(kInviteArgument);
  invite.title = "Invite";
  invite.description = "Grayjay pairing invite; redacted from logs and history";
  invite.schema = {{"minLength", 1}, {"maxLength", kInviteMaxLength}};
  b.spec.parameters.push_back(std::move(invite));
  // Bound to the operation kind, which decode_operation reads, sending PairDevice through
  // PairingReader.
  b.handler = pair_binding(std::string(kOrbaOperationKind));
  b.flag = false;
  b.contract = operation_contract(OrbaOperation::PairDevice{});
  return b;
}

// ---- Resources --------------------------------------------------------------------------

std::optional<Resource> video_resource_actions(const AppModel& model, std::string_view video_id, bool with_comments) {
  // Yields nothing for an unknown id, so callers can tell a missing video apart.
  const Video* v = find_video(model, video_id);
  if (!v) return std::nullopt;
  return video_resource(model, *v, joined(kVideoResourcePrefix, v->id), with_comments);
}

Resource navigation_resource() {
  Resource r(std::string(kNavigationResourceId), "orba.navigation", "Navigate");
  for (const RouteRow& row : kRouteTable) {
    // A route with an empty action name gets no navigation action.
    if (row.action.empty()) continue;
    add_operation(r, std::string(row.action), std::string(navigation_title(row)),
                  OrbaOperation::Navigate{route_of(row)});
  }
  add_operation(r, std::string(kToggleSidebarAction), "Show or hide navigation", OrbaOperation::ToggleSidebar{});
  return r;
}

Resource device_sync_resource(const SyncStatus& status) {
  const bool unavailable = status.kind == SyncStatusKind::Unavailable;
  Resource r(std::string(kDeviceSyncResourceId), "orba.device-sync",
             unavailable ? "Grayjay device sync (unavailable)" : "Grayjay device sync");
  // A blank status message is replaced by the fixed unavailable message. It is shared by both
  // unavailable actions below.
  const std::string message =
      text::trim(status.message).empty() ? std::string(kSyncUnavailableMessage) : status.message;
  const auto plain_device_command = [](vesk_actions::ActionSpec& s) { s.input_level = kPlainDeviceInput; };

  BoundActionSpec pair = pair_action_spec();
  // Pairing is always listed, but marked unavailable with the status message when sync is
  // unavailable.
  if (unavailable) pair.spec.unavailable = Unavailability{std::string(kSyncUnavailableReason), message};
  r.with_action(std::move(pair));

  // When sync is unavailable, the sync action is published disabled. The early return also leaves
  // out every peer.
  if (unavailable) {
    add_operation(r, std::string(kSyncAction), "Sync approved devices now", OrbaOperation::SyncDevices{},
                  [&](auto& s) {
                    plain_device_command(s);
                    s.unavailable = Unavailability{std::string(kSyncUnavailableReason), message};
                  });
    return r;
  }
  // With sync available, the sync action appears only when some peer is active.
  if (has_active_peer(status.peers)) {
    add_operation(r, std::string(kSyncAction), "Sync approved devices now", OrbaOperation::SyncDevices{},
                  plain_device_command);
  }
  for (const PeerRecord& peer : status.peers) {
    // Revoked peers are left out. Each remaining peer offers approve while pending, or revoke
    // otherwise, never both.
    if (peer.revoked_at) continue;
    Resource device(joined(kDeviceResourcePrefix, peer.id), "orba.device", peer.name);
    if (peer.pending_approval) {
      add_operation(device, std::string(kApproveAction), "Approve device", OrbaOperation::ApproveDevice{peer.id},
                    [&](auto& s) {
                      plain_device_command(s);
                      s.privileged = true;
                    });
    } else {
      add_operation(device, std::string(kRevokeAction), "Revoke device access", OrbaOperation::RevokeDevice{peer.id},
                    [&](auto& s) {
                      plain_device_command(s);
                      s.destructive = true;
                    });
    }
    r.with_child(std::move(device));
  }
  return r;
}

std::vector<Resource> build_action_tree(const AppModel& model, std::uint64_t now) {
  // Always returns exactly one root, this application resource.
  Resource app(std::string(kAppResourceId), "orba.application", "Orba");
  // The current-video child appears only on a Watch route whose video is in the model. It carries
  // comments and a play or pause action that library entries lack.
  if (const Route::Watch* watch = watch_route(model)) {
    if (const Video* v = find_video(model, watch->video_id)) {
      Resource current = video_resource(model, *v, joined(kCurrentResourcePrefix, v->id), true);
      add_operation(current, std::string(kPlayPauseAction), "Play or pause", OrbaOperation::TogglePlayback{});
      app.with_child(std::move(current));
    }
  }
  app.with_child(navigation_resource());
  app.with_child(library_resource(model, now));
  app.with_child(settings_resource(model.settings));
  std::vector<Resource> roots;
  roots.push_back(std::move(app));
  return roots;
}

std::vector<std::shared_ptr<Resource>> publish_action_resources(const AppModel& model, const SyncStatus& status,
                                                                std::uint64_t now) {
  std::vector<Resource> tree = build_action_tree(model, now);
  // front() is the single application root. The device sync branch is added only here, so
  // build_action_tree on its own has none.
  tree.front().with_child(device_sync_resource(status));
  std::vector<std::shared_ptr<Resource>> published;
  published.reserve(tree.size());
  // Each root is moved into its own shared_ptr, leaving tree with moved-from values.
  for (Resource& r : tree) published.push_back(std::make_shared<Resource>(std::move(r)));
  return published;
}

// ---- Bindings ---------------------------------------------------------------------------

std::optional<ActionBinding> video_queue_binding(const AppModel& model, std::string_view video_id) {
  // Built without comments, since only the queue action is looked up.
  const auto resource = video_resource_actions(model, video_id, false);
  if (!resource) return std::nullopt;
  auto binding = ActionBinding::unit_for(*resource, kQueueAction);
  // An unknown video or a missing queue action both give an empty result, with the error dropped.
  if (!binding) return std::nullopt;
  return std::move(*binding);
}

std::expected<ActionBinding, vesk_actions::ActionError> toggle_sidebar_binding() {
  // Builds a fresh navigation resource on each call to find the sidebar action.
  return ActionBinding::unit_for(navigation_resource(), kToggleSidebarAction);
}

std::optional<std::string_view> route_navigation_action(const Route& route) noexcept {
  const std::string_view action = route_row(route).action;
  // An empty action name means the route has no navigation action.
  if (action.empty()) return std::nullopt;
  return action;
}

std::optional<ActionBinding> route_action_name(const Route& route) {
  const auto name = route_navigation_action(route);
  if (!name) return std::nullopt;
  // Looks the action up on a fresh navigation resource and returns nothing instead of passing on
  // its error.
  auto binding = ActionBinding::unit_for(navigation_resource(), *name);
  if (!binding) return std::nullopt;
  return std::move(*binding);
}

// ---- Decoding ---------------------------------------------------------------------------

namespace {

// A pairing operation is read by hand, not by the JSON parser: the parser copies its input and
// unescapes strings into buffers of its own that it frees without wiping, and this text is a
// secret. Only the one form an operation is written in, {"PairDevice":{"invite":"..."}}
// (whitespace allowed), is read; the invite's escapes are undone into one buffer sized up
// front, so no grown-out-of copy is left behind.
class PairingReader {
 public:
  // Holds only a view, so the text must outlive the reader. pos_ is the cursor that every helper
  // advances.
  explicit PairingReader(std::string_view text) : text_(text) {}

  // Whether the text is a pairing operation at all (its one key is "PairDevice").
  bool is_pairing() {
    // The cursor is restored so invite() reads from the start.
    const std::size_t at = pos_;
    const bool yes = punct('{') && key("PairDevice");
    pos_ = at;
    return yes;
  }

  std::expected<std::string, TypedDecodeError> invite() {
    std::string out;
    // Each escape decodes to no more bytes than it occupies, and other bytes copy one for one. The
    // input length therefore bounds out, and it never reallocates.
    out.reserve(text_.size());
    if (!(punct('{') && key("PairDevice") && punct(':') && punct('{') && key("invite") && punct(':') &&
          string_into(out) && punct('}') && punct('}'))) {
      return fail(out, "invalid pairing operation");
    }
    skip_space();
    // Only whitespace may follow the closing brace.
    if (pos_ != text_.size()) return fail(out, "invalid pairing operation: trailing characters");
    // Raw bytes are copied unchecked, so the invite's encoding is checked once, at the end.
    if (!text::is_valid_utf8(out)) return fail(out, "invalid pairing operation: the invite is not UTF-8");
    return out;
  }

 private:
  static std::unexpected<TypedDecodeError> fail(std::string& partial, std::string_view why) {
    // The partial invite is wiped before the error returns, so no fragment of the secret outlives
    // the failure.
    secret::wipe(partial);
    return std::unexpected(TypedDecodeError{std::string(why)});
  }
  void skip_space() {
    // Exactly the four whitespace characters JSON allows.
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool punct(char c) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // A key without escapes, as this program writes it.
  bool key(std::string_view name) {
    skip_space();
    // Compares the quoted name at the cursor. A remainder too short yields a shorter substr, and
    // the comparison fails.
    if (text_.substr(pos_, name.size() + 2) != "\"" + std::string(name) + "\"") return false;
    pos_ += name.size() + 2;
    return true;
  }
  // Reads four hex digits of either case. The cursor moves past what was read even on failure,
  // which ends parsing anyway.
  bool hex4(std::uint32_t& v) {
    if (pos_ + 4 > text_.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }
  bool string_into(std::string& out) {
    if (!punct('"')) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      // Unescaped control characters are not allowed inside a JSON string.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u") return false;
            pos_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          text::append_utf8(out, static_cast<char32_t>(cp));  // never longer than its escape
          break;
        }
        default: return false;
      }
    }
    // The input ended before the closing quote.
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<std::optional<OrbaOperation>, TypedDecodeError> decode_operation(
    const vesk_actions::EncodedAction& action) {
  // Other kinds are not operations: the result is an empty optional, not an error.
  if (action.kind != kOrbaOperationKind) return std::optional<OrbaOperation>();
  // A pairing is recognised by its first key alone. From then on, failures are returned as errors
  // and never fall back to from_json, so the invite never reaches the general parser.
  if (PairingReader reader(action.json); reader.is_pairing()) {
    auto invite = reader.invite();
    if (!invite) return std::unexpected(std::move(invite).error());
    return std::optional<OrbaOperation>(OrbaOperation(OrbaOperation::PairDevice(std::move(*invite))));
  }
  // All other operations go through the general parser, and its error is passed on unchanged.
  auto op = OrbaOperation::from_json(action.json);
  if (!op) return std::unexpected(std::move(op).error());
  return std::optional<OrbaOperation>(std::move(*op));
}

void register_orba_action_kind(vesk_actions::ActionRegistry& registry) {
  // Registers the decoder for the action kind only. Operation payloads are read by
  // decode_operation above.
  register_action_decoder(registry, std::string(kOrbaActionKind));
}

}  // namespace orba
