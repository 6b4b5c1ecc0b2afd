// The video queries (details, comments) and the mapping of the watch-page and comments replies.

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "lib/text/utf8.h"
#include "quarnet/src/client/list_mapper.h"
#include "quarnet/src/client/map_readers.h"
#include "quarnet/src/client/mapping.h"
#include "quarnet/src/client/query_support.h"
#include "quarnet/src/client/response/comments.h"
#include "quarnet/src/client/response/decode_lists.h"
#include "quarnet/src/client/response/video_details.h"

namespace quarnet {
namespace {

namespace r = response;

// ---- Watch page

// The spoken label of the like button carries the count ("like this video along with 31,009
// other people"); a bare "Like" has none.
std::optional<std::uint64_t> like_count(const r::VideoActions& actions) {
  for (const auto& button : actions.menu_renderer.top_level_buttons) {
    const r::DocText* label = nullptr;
    if (const auto* t = std::get_if<r::ToggleButton>(&button.value)) {
      if (t->default_icon.icon_type == r::IconType::Like) label = &t->accessibility_data.accessibility_data.label;
    } else if (const auto* s = std::get_if<r::SegmentedLikeDislikeButtonRenderer>(&button.value)) {
      label = &s->like_button.toggle_button_renderer.accessibility_data.accessibility_data.label;
    } else if (const auto* v = std::get_if<r::SegmentedLikeDislikeButtonViewModel>(&button.value)) {
      label = &v->like_button_view_model.like_button_view_model.toggle_button_view_model.toggle_button_view_model
                   .default_button_view_model.button_view_model.accessibility_text;
    }
    if (label != nullptr) return parse_count(*label);
  }
  return std::nullopt;
}

ChannelTag owner_channel(r::VideoOwnerRenderer&& owner) {
  ChannelTag tag = channel_from_component(std::move(owner.title));
  tag.avatar = to_thumbnails(owner.thumbnail);
  tag.verification = verification_from_badges(owner.badges);
  if (owner.subscriber_count_text) tag.subscriber_count = parse_count(*owner.subscriber_count_text);
  return tag;
}

struct PrimaryResults {
  r::VideoPrimaryInfoRenderer* primary = nullptr;
  r::VideoSecondaryInfoRenderer* secondary = nullptr;
  std::optional<std::string> comments_token;
};

PrimaryResults read_primary_results(r::LenientList<r::VideoResultsItem>& list) {
  PrimaryResults out;
  for (auto& item : list.items) {
    if (auto* p = std::get_if<r::VideoPrimaryInfoRenderer>(&item.value)) {
      if (out.primary == nullptr) out.primary = p;
    } else if (auto* s = std::get_if<r::VideoSecondaryInfoRenderer>(&item.value)) {
      if (out.secondary == nullptr) out.secondary = s;
    } else if (const auto* section = std::get_if<r::ItemSection>(&item.value)) {
      const auto* comments = std::get_if<r::ItemSection::CommentItemSection>(&section->value);
      if (comments == nullptr || out.comments_token) continue;
      for (const auto& c : comments->contents) {
        out.comments_token = continuation_token(c.continuation_item_renderer.continuation_endpoint);
        if (out.comments_token) break;
      }
    }
  }
  return out;
}

// ---- Comments

// The reply's entities by key, for the keyed comments to find their content in: open
// addressing over one flat table (on the stack for a page's usual hundred or so mutations), so
// indexing a page makes no allocation per entity. Keys are matched byte for byte; a later
// mutation of a key replaces an earlier one. Each entity also counts the comments that name
// it as theirs, so that a comment alone in naming its entity may take the entity's texts
// rather than copy them.
class EntityIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit EntityIndex(r::FrameworkUpdateMutations* mutations) {
    if (mutations == nullptr) return;
    std::vector<r::EntityMutation>& items = mutations->items;
    if (items.empty()) return;
    mutations_ = items.data();
    // At most half full, so that probes stay short.
    std::size_t capacity = 8;
    while (capacity < items.size() * 2) capacity *= 2;
    if (capacity <= kInline) {
      slots_ = inline_.data();
    } else {
      heap_.resize(capacity);
      slots_ = heap_.data();
    }
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string_view key = items[i].entity_key;
      const std::size_t hash = hash_of(key);
      Slot& s = slots_[probe(key, hash)];
      s.entity = i + 1;
      s.hash = hash;
    }
  }

  // The table may point into the object itself.
  EntityIndex(const EntityIndex&) = delete;
  EntityIndex& operator=(const EntityIndex&) = delete;

  // The slot of `key`'s entity, kNone when the reply sent none.
  std::size_t find(std::string_view key) const noexcept {
    if (slots_ == nullptr) return kNone;
    const std::size_t at = probe(key, hash_of(key));
    return slots_[at].entity == 0 ? kNone : at;
  }

  r::Payload& payload(std::size_t slot) const noexcept { return mutations_[slots_[slot].entity - 1].payload; }
  // The payload of `key`'s entity when it is a `P`.
  template <class P>
  P* get(std::string_view key) const noexcept {
    const std::size_t slot = find(key);
    return slot == kNone ? nullptr : std::get_if<P>(&payload(slot).value);
  }

  void add_use(std::size_t slot) noexcept { ++slots_[slot].uses; }
  std::size_t uses(std::size_t slot) const noexcept { return slots_[slot].uses; }

 private:
  struct Slot {
    std::size_t entity = 0;  // the mutation's position + 1; 0: empty
    std::size_t hash = 0;
    std::size_t uses = 0;
  };
  static constexpr std::size_t kInline = 256;

  static std::size_t hash_of(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

  // The slot holding `key`, else the empty one where it would go.
  std::size_t probe(std::string_view key, std::size_t hash) const noexcept {
    std::size_t at = hash & mask_;
    while (slots_[at].entity != 0) {
      const Slot& s = slots_[at];
      if (s.hash == hash && mutations_[s.entity - 1].entity_key == key) return at;
      at = (at + 1) & mask_;
    }
    return at;
  }

  r::EntityMutation* mutations_ = nullptr;
  Slot* slots_ = nullptr;
  std::size_t mask_ = 0;
  std::array<Slot, kInline> inline_;
  std::vector<Slot> heap_;
};

// The value itself when the caller may take it, else a copy.
template <class T>
T taken(T& value, bool take) {
  if (take) return std::move(value);
  return value;
}

std::uint32_t reply_count_of(std::string_view shown) { return saturate_u32(parse_count(shown).value_or(0)); }

// Fills `c` from a keyed comment and its entity `payload`. `take`: no other comment names
// this entity, so its text components are moved, not copied (its plain texts are views into
// the reply, copied either way).
void fill_from_view_model(Comment& c, const r::CommentViewModel& vm, r::CommentEntityPayload& payload, bool take,
                          const EntityIndex& entities) {
  c.id = vm.comment_id;
  if (payload.author) {
    auto& a = *payload.author;
    ChannelTag& tag = c.author.emplace();
    tag.id = a.channel_id;
    tag.name = a.display_name;
    tag.avatar = to_thumbnails(payload.avatar.image);
    tag.verification = a.is_artist ? Verification::Artist : a.is_verified ? Verification::Verified : Verification::None;
    c.by_owner = a.is_creator;
  }
  c.text.components = taken(payload.properties.content, take);
  // A voice reply has no text of its own: its transcript stands in.
  if (c.text.components.empty()) {
    const auto* surface = entities.get<r::CommentSurfaceEntityPayload>(vm.comment_surface_key);
    if (surface && surface->voice_reply_container_view_model)
      c.text.components = surface->voice_reply_container_view_model->voice_reply_container_view_model.transcript_text;
  }
  c.publish_date_txt = payload.properties.published_time;
  c.like_count = parse_count(payload.toolbar.like_count_notliked);
  c.reply_count = reply_count_of(payload.toolbar.reply_count);
  // No toolbar entity: not hearted.
  const auto* toolbar = entities.get<r::EngagementToolbarStateEntityPayload>(vm.toolbar_state_key);
  c.hearted = toolbar != nullptr && toolbar->heart_state == r::HeartState::Hearted;
}

Verification badge_verification(const std::optional<r::AuthorCommentBadge>& badge) {
  if (!badge) return Verification::None;
  switch (badge->author_comment_badge_renderer.icon.icon_type) {
    case r::IconType::Check: return Verification::Verified;
    case r::IconType::OfficialArtistBadge: return Verification::Artist;
    case r::IconType::Like: break;
  }
  return Verification::None;
}

// Each inline form is read once, so what it owns (text components, the author's id) is taken.
void fill_from_renderer(Comment& c, r::CommentRenderer& cr) {
  c.id = cr.comment_id;
  if (cr.author_text) {
    ChannelTag& tag = c.author.emplace();
    tag.name = *cr.author_text;
    if (cr.author_endpoint) tag.id = std::move(cr.author_endpoint->browse_endpoint.browse_id);
    tag.avatar = to_thumbnails(cr.author_thumbnail);
    tag.verification = badge_verification(cr.author_comment_badge);
  }
  c.text.components = std::move(cr.content_text);
  c.publish_date_txt = cr.published_time_text;
  if (cr.vote_count) c.like_count = parse_count(*cr.vote_count);
  c.reply_count = saturate_u32(cr.reply_count);
  const auto& heart = cr.action_buttons.comment_action_buttons_renderer.creator_heart;
  c.hearted = heart && heart->creator_heart_renderer.is_hearted;
  c.by_owner = cr.author_is_channel_owner;
}

// The keyed form of a comment item, if it has one.
r::CommentViewModel* keyed_form(r::CommentListItem& item) noexcept {
  if (auto* t = std::get_if<r::CommentThreadRenderer>(&item.value))
    return t->comment_view_model ? &t->comment_view_model->comment_view_model : nullptr;
  return std::get_if<r::CommentViewModel>(&item.value);
}

class CommentsMapper {
 public:
  CommentsMapper(EntityIndex& entities, Mapped<Paginator<Comment>>& out) : entities_(entities), out_(out) {}

  // Before the first item: every keyed comment counts a use of the entity it names, when that
  // entity is a comment's content.
  void count_use(r::CommentListItem& item) {
    const r::CommentViewModel* vm = keyed_form(item);
    if (vm == nullptr) return;
    const std::size_t slot = entities_.find(vm->comment_key);
    if (slot != EntityIndex::kNone && std::holds_alternative<r::CommentEntityPayload>(entities_.payload(slot).value))
      entities_.add_use(slot);
  }

  // After the last item: the count of the missing-entity warnings left out.
  void finish() {
    if (missing_ > r::kMaxWarnings) out_.warnings.push_back(r::more_warnings(missing_ - r::kMaxWarnings));
  }

  void item(r::CommentListItem& item) {
    if (auto* t = std::get_if<r::CommentThreadRenderer>(&item.value)) {
      r::CommentViewModel* vm = t->comment_view_model ? &t->comment_view_model->comment_view_model : nullptr;
      r::CommentRenderer* inline_form = t->comment ? &t->comment->comment_renderer : nullptr;
      add(vm, inline_form, t->rendering_priority == r::CommentPriority::PinnedComment);
    } else if (auto* cr = std::get_if<r::CommentRenderer>(&item.value)) {
      add(nullptr, cr, false);
    } else if (auto* vm = std::get_if<r::CommentViewModel>(&item.value)) {
      add(vm, nullptr, false);
    } else if (const auto* cont = std::get_if<r::ContinuationItemVariants>(&item.value)) {
      if (auto token = continuation_token(cont->endpoint())) out_.value.ctoken = std::move(token);
    } else if (const auto* header = std::get_if<r::CommentsHeaderRenderer>(&item.value)) {
      if (header->count_text) out_.value.count = parse_count(*header->count_text);
    }
  }

 private:
  // The keyed form when its entity came, else the inline form. A keyed comment without
  // either is dropped with a warning; a thread holding no comment at all, silently. The
  // comment is built where it is kept.
  void add(r::CommentViewModel* vm, r::CommentRenderer* inline_form, bool pinned) {
    const std::size_t slot = vm ? entities_.find(vm->comment_key) : EntityIndex::kNone;
    auto* payload = slot != EntityIndex::kNone ? std::get_if<r::CommentEntityPayload>(&entities_.payload(slot).value) : nullptr;
    if (payload != nullptr) {
      fill_from_view_model(out_.value.items.emplace_back(), *vm, *payload, entities_.uses(slot) == 1, entities_);
    } else if (inline_form != nullptr) {
      fill_from_renderer(out_.value.items.emplace_back(), *inline_form);
    } else {
      if (vm) warn_missing(vm->comment_key);
      return;
    }
    out_.value.items.back().pinned = pinned;
  }

  // The reply chooses the keys and how many comments lack their entity, so these warnings
  // keep the decoder's bounds: at most kMaxWarnings of them, each at most kMaxWarningBytes,
  // then one "… and N more".
  void warn_missing(std::string_view key) {
    if (++missing_ > r::kMaxWarnings) return;
    static constexpr std::string_view kCut = "…";
    static constexpr std::size_t kRoom = r::kMaxWarningBytes - kCommentEntityMissing.size();
    std::string w(kCommentEntityMissing);
    if (key.size() <= kRoom) {
      w += key;
    } else {
      w.append(key.substr(0, text::prefix_at_boundary(key, kRoom - kCut.size())));
      w += kCut;
    }
    out_.warnings.push_back(std::move(w));
  }

  EntityIndex& entities_;
  Mapped<Paginator<Comment>>& out_;
  std::size_t missing_ = 0;
};

}  // namespace

std::expected<Mapped<VideoDetails>, Error> map_response(r::VideoDetails&& reply, const MapContext& ctx) {
  Mapped<VideoDetails> out;
  out.warnings = r::warnings_of(reply);
  PrimaryResults found;
  if (reply.contents) found = read_primary_results(reply.contents->two_column_watch_next_results.results.results.contents);
  if (found.primary == nullptr) return std::unexpected(Error::extraction(std::string(kNoVideoDetails)));

  VideoDetails& d = out.value;
  d.id = ctx.id;
  d.name = std::move(found.primary->title);
  if (found.primary->view_count) {
    const auto& vc = found.primary->view_count->video_view_count_renderer;
    d.view_count = parse_count(vc.view_count);
    d.is_live = vc.is_live;
  }
  d.publish_date_txt = std::move(found.primary->date_text);
  d.like_count = like_count(found.primary->video_actions);
  if (found.secondary != nullptr) {
    d.channel = owner_channel(std::move(found.secondary->owner.video_owner_renderer));
    if (found.secondary->attributed_description)
      d.description.components = std::move(*found.secondary->attributed_description);
    else if (found.secondary->description)
      d.description.components = std::move(*found.secondary->description);
  }
  if (auto& secondary = reply.contents->two_column_watch_next_results.secondary_results;
      secondary && secondary->secondary_results.results)
    d.related = YouTubeListMapper::videos(std::move(*secondary->secondary_results.results));
  d.visitor_data = reply.response_context.visitor_data.value_or(ctx.visitor_data);
  d.related.visitor_data = d.visitor_data;
  d.top_comments.ctoken = std::move(found.comments_token);
  d.top_comments.visitor_data = d.visitor_data;
  return out;
}

std::expected<Mapped<Paginator<Comment>>, Error> map_response(r::VideoComments&& reply, const MapContext&) {
  Mapped<Paginator<Comment>> out;
  out.warnings = r::warnings_of(reply);
  EntityIndex entities(reply.framework_updates ? &reply.framework_updates->entity_batch_update.mutations : nullptr);
  CommentsMapper mapper(entities, out);
  std::size_t count = 0;
  for (auto& endpoint : reply.on_response_received_endpoints.items) {
    auto& items = endpoint.append_continuation_items_action.continuation_items.items;
    count += items.size();
    for (auto& item : items) mapper.count_use(item);
  }
  out.value.items.reserve(count);
  for (auto& endpoint : reply.on_response_received_endpoints.items)
    for (auto& item : endpoint.append_continuation_items_action.continuation_items.items) mapper.item(item);
  mapper.finish();
  return out;
}

QueryResult<VideoDetails> QuarnetQuery::video_details(std::string_view video_id) const {
  const QuarnetQuery q = in_span(query_span("video_details", {{"video_id", video_id}}));
  return execute_request_ctx<VideoDetails>(
      q, desktop_request("video_details", video_id, "next", watch_next_body(video_id)), r::decode_video_details,
      [](r::VideoDetails&& reply, const MapContext& ctx) { return map_response(std::move(reply), ctx); });
}

QueryResult<Paginator<Comment>> QuarnetQuery::video_comments(std::string_view ctoken, std::string_view visitor_data) const {
  const QuarnetQuery q = in_span(query_span("video_comments", {{"ctoken", ctoken}, {"visitor_data", visitor_data}}));
  auto page = execute_request_ctx<Paginator<Comment>>(
      q, desktop_request("video_comments", ctoken, "next", continuation_body(ctoken)), r::decode_video_comments,
      [](r::VideoComments&& reply, const MapContext& ctx) { return map_response(std::move(reply), ctx); });
  if (page) page->value.visitor_data = std::string(visitor_data);
  return page;
}

}  // namespace quarnet
