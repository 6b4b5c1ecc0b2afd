// Input events and the interface actions they and the controls queue.
//
// An event first meets the shortcuts that must win over any focused widget (the action search,
// going back) and the edge swipe; then the screen; then Enter and Escape, which act only when no
// widget took them. Enter searches only from the search field: on a focused button it presses
// only the button, in the open palette it leaves the page beneath alone, and anywhere else (the
// playing video, nothing focused) it does nothing, so that it never swaps the page for a search
// the user did not ask for. Every queued interface action then runs in arrival order.

#include <algorithm>
#include <fmt/format.h>
#include <utility>

#include "lib/text/unicode.h"
#include "src/actions/registry.h"
#include "src/app/app.h"
#include "src/app/texts.h"
#include "src/actions/deep_link.h"
#include "src/history/actions.h"
#include "src/model/display.h"
#include "src/actions/typed_dispatch.h"
#include "src/model/lookup.h"
#include "src/model/update.h"
#include "src/screens/top_bar.h"
#include "vesk/ui/tree_walk.h"

namespace orba {

namespace {

// A key press that is not a repeat.
const vesk_ui::Key* fresh_key(const vesk_ui::Event& event) {
  const auto* down = event.get<vesk_ui::ev::KeyDown>();
  return down && !down->repeat ? &down->key : nullptr;
}

// A position within 0..duration; NaN counts as 0.
double clamp_position(double position, double duration) {
  if (!(position > 0)) return 0;
  return std::min(position, duration);
}

}  // namespace

// ---- The event ----------------------------------------------------------------------------

void OrbaApp::handle_event(vesk_ui::Event& event, const vesk_ui::EventCtx& ctx) {
  if (ctx.clipboard) window_clipboard_ = ctx.clipboard;
  // A history change made by this event waits for a load still under way, and the migration
  // that comes first reads this document.
  history_.note_document(ctx.document);
  bool changed = false;

  // 1. Shortcuts that act before any widget.
  if (const vesk_ui::Key* key = fresh_key(event)) {
    if (event.modifiers.ctrl && (key->is_char("k") || key->is_char("K"))) {
      push_app_action(actions_, model_.palette_open ? AppAction(AppAction::ClosePalette{})
                                                    : AppAction(AppAction::OpenPalette{}));
      event.handled = true;
    } else if (!model_.palette_open && !navigation_.back.empty() &&
               (key->is(vesk_ui::NamedKey::BrowserBack) ||
                (event.modifiers.alt && key->is(vesk_ui::NamedKey::ArrowLeft)))) {
      push_app_action(actions_, AppAction::GoBack{});
      event.handled = true;
    }
  }

  // 2. The swipe from the left edge, in layout units.
  const double scale = ctx.scale_factor > 0 ? ctx.scale_factor : 1.0;
  if (form_.follow_swipe(event, scale) && !navigation_.back.empty()) push_app_action(actions_, AppAction::GoBack{});

  // 3. The screen.
  if (screen_) screen_->handle_event(event, ctx);

  // 4. Enter and Escape, when no widget took them.
  if (const vesk_ui::Key* key = fresh_key(event); key && !event.handled) {
    if (key->is(vesk_ui::NamedKey::Enter)) {
      // The open palette is a dialog over the page: Enter in its field must not run the top
      // bar's search beneath it.
      if (!model_.palette_open && search_field_focused()) push_app_action(actions_, AppAction::Search{});
    } else if (key->is(vesk_ui::NamedKey::Escape)) {
      if (model_.palette_open) {
        push_app_action(actions_, AppAction::ClosePalette{});
        event.handled = true;
      } else if (form_.is_narrow() && form_.sidebar_shown()) {
        form_.close_sidebar();
        changed = true;  // the drawer must go from the screen
      } else if (!navigation_.back.empty()) {
        push_app_action(actions_, AppAction::GoBack{});
        event.handled = true;
      }
    }
  }

  // 5. The queued actions; what they queue in turn waits for the next event or frame.
  for (AppAction& action : take_app_actions(actions_)) {
    run_app_action(std::move(action), ctx.document);
    changed = true;
  }

  // 6. The stream follows the route; the worker's results.
  sync_watch_stream();
  if (handle_worker_result()) changed = true;

  // 7.
  if (changed) dirty_ = true;
}

bool OrbaApp::search_field_focused() const {
  const vesk_ui::Widget* field = screen_ ? vesk_ui::find_by_id(*screen_, kSearchInputId) : nullptr;
  return field && field->is_focused();
}

vesk_ui::Clipboard& OrbaApp::clipboard() {
  if (window_clipboard_) return *window_clipboard_;
  if (!memory_clipboard_) memory_clipboard_ = std::make_unique<vesk_ui::MemoryClipboard>();
  return *memory_clipboard_;
}

void OrbaApp::show_route(Route route) {
  if (const auto* search = route.get_if<Route::Search>()) {
    // The wait and the failure belong to the search asked before: another query is asked anew
    // (by `sync_search_answer`), not shown as that one's outcome.
    if (search->query != model_.search_query) {
      model_.search_loading = false;
      model_.search_error.reset();
    }
    model_.search_query = search->query;
    search_text_->publish(search->query);
  }
  navigate(std::move(route));
}

// ---- One interface action -------------------------------------------------------------------

// Runs one action on the application. The five kinds that change persisted state record an
// `OrbaAction` on the shared library document first, then make the same change in the model at
// once, so the screen shows it before the document is read back.
struct OrbaApp::ActionRunner {
  OrbaApp& app;
  automerge::AutoCommit* document;

  AppModel& model() { return app.model_; }

  void record(const OrbaAction& action) {
    if (!document) return;
    dispatch_with_context(app.document_host_, *document, kOrbaActionKind, action,
                          action_context_for(kOrbaApplicationId, kOrbaContextLabel, action));
  }

  void seek_to(double position) {
    model().playback_position = position;
    app.playback_.player()->borrow_mut()->seek_to_ms(seconds_to_ms(position));
  }

  void operator()(AppAction::Navigate& a) {
    app.show_route(std::move(a.route));
    app.form_.close_sidebar_if_narrow();
  }
  void operator()(AppAction::OpenVideo& a) {
    app.open_video(a.video_id);
    app.form_.close_sidebar_if_narrow();
  }
  void operator()(AppAction::ClearHistory&) {
    if (app.clear_watch_history()) push_notice(model(), std::string(kHistoryClearedNotice));
  }
  void operator()(AppAction::OpenChannel& a) { app.open_channel(a.channel_id); }
  void operator()(AppAction::OpenPlaylist& a) { app.open_playlist(a.playlist_id); }
  void operator()(AppAction::ToggleResultType& a) {
    ResultFilter& f = model().result_filter;
    bool* flags[] = {&f.videos, &f.playlists, &f.channels};
    const auto chosen = static_cast<std::size_t>(a.kind);
    if (chosen >= std::size(flags)) return;
    if (f.all_types) {
      for (std::size_t i = 0; i < std::size(flags); ++i) *flags[i] = i == chosen;
      f.all_types = false;
      return;
    }
    *flags[chosen] = !*flags[chosen];
    if (!f.videos && !f.playlists && !f.channels) f = ResultFilter{};
  }
  void operator()(AppAction::GoBack&) {
    if (auto route = step_back(app.navigation_)) model().route = std::move(*route);
    app.form_.close_sidebar_if_narrow();
  }
  void operator()(AppAction::ToggleSubscription& a) {
    // Unsubscribing writes off every entry the channel is kept under (its id and a synced link).
    // Each change carries its time: paired devices weigh it against their own changes.
    const std::uint64_t now = app.services_->unix_ms() / 1000;
    const std::vector<std::string> entries = subscription_entries_for(model(), a.channel_id);
    if (entries.empty()) record(OrbaAction::SetSubscription{a.channel_id, true, now});
    for (const std::string& entry : entries) record(OrbaAction::SetSubscription{entry, false, now});
    toggle_subscription(model(), a.channel_id);
  }
  void operator()(AppAction::Seek& a) {
    const auto duration = current_video_duration(model());
    if (!duration) return;
    seek_to(clamp_position(a.fraction * *duration, *duration));
    app.playback_.skip_current_segment(model());
    app.autoplay_next();
  }
  // Play-pause and share go through the watch page's bound controls; the platform hands each
  // back as the operation of the same name, which does the work (app_operations.cpp).
  void operator()(AppAction::TogglePlayback&) {
    app.controls_.bind_watch_controls(model(), app.playback_.can_play());
    app.controls_.emit_play_pause();
  }
  void operator()(AppAction::CycleSegmentAction& a) {
    const SegmentAction next = next_segment_action(stored_segment_action(model().settings, a.category));
    record(OrbaAction::SetSponsorCategory{a.category, next});
    model().settings.sponsor_categories[std::string(sponsor_category_api_name(a.category))] = next;
  }
  void operator()(AppAction::SkipSegment& a) {
    const auto duration = current_video_duration(model());
    if (!duration) return;
    const double position = clamp_position(a.target, *duration);
    seek_to(position);
    if (const auto* watch = model().route.get_if<Route::Watch>()) {
      push_video_notice(model(), watch->video_id,
                        fmt::format(fmt::runtime(kSkippedToNotice), format_timecode(position)));
    }
  }
  void operator()(AppAction::ToggleSetting& a) {
    bool& flag = feature_flag(model().settings, a.setting);
    record(OrbaAction::SetSetting{a.setting, !flag});
    flag = !flag;
  }
  void operator()(AppAction::Search&) {
    std::string query = app.search_text_->read();
    model().search_query = query;
    model().search_error.reset();
    app.navigate(Route::Search{query});
    if (query.empty()) return;
    if (app.live_) model().search_loading = true;
    app.submit_request(FetchRequest::Search{std::move(query)});
  }
  void operator()(AppAction::SetQuality& a) {
    if (std::ranges::find(kPreferredQualities, a.quality) == kPreferredQualities.end()) return;
    record(OrbaAction::SetPreferredQuality{a.quality});
    model().settings.preferred_quality = std::move(a.quality);
  }
  void operator()(AppAction::ToggleLike& a) {
    record(OrbaAction::SetVideoLiked{a.video_id, !is_video_liked(model(), a.video_id)});
    toggle_liked(model(), a.video_id);
  }
  void operator()(AppAction::Share& a) {
    const auto* watch = model().route.get_if<Route::Watch>();
    if (!watch || watch->video_id != a.video_id) return;
    app.controls_.bind_watch_controls(model(), app.playback_.can_play());
    app.controls_.emit_share();
  }
  void operator()(AppAction::ToggleSidebar&) { app.form_.toggle_sidebar(); }
  void operator()(AppAction::OpenPalette&) { model().palette_open = true; }
  void operator()(AppAction::ClosePalette&) { model().palette_open = false; }
  void operator()(AppAction::OpenSearchResult& a) {
    if (auto video_id = strip_watch_link(a.link)) {
      app.open_video(*video_id);
    } else if (auto channel_id = strip_channel_link(a.link)) {
      app.open_channel(*channel_id);
    }
    model().palette_open = false;
    app.form_.close_sidebar_if_narrow();
  }
  void operator()(AppAction::PairDevice&) {
    if (!app.controls_.invoke_device_action(kPairAction, std::nullopt, app.device_sync_))
      push_notice(model(), std::string(kPairInviteMissingNotice));
  }
  void operator()(AppAction::CancelPairing&) { request_cancel_pairing(app.device_sync_); }
  void operator()(AppAction::SyncDevices&) {
    if (!app.controls_.invoke_device_action(kSyncAction, std::nullopt, app.device_sync_)) push_notice(model(), std::string(kSyncUnavailableNotice));
  }
  void operator()(AppAction::ApproveDevice& a) {
    if (!app.controls_.invoke_device_action(kApproveAction, a.peer_id, app.device_sync_))
      push_notice(model(), std::string(kApprovalUnavailableNotice));
  }
  void operator()(AppAction::RevokeDevice& a) {
    if (!app.controls_.invoke_device_action(kRevokeAction, a.peer_id, app.device_sync_))
      push_notice(model(), std::string(kRevocationUnavailableNotice));
  }
  // Asks again for what the page failed to get (the stream, the search, a channel's uploads, the
  // feed), showing its loading state until the new outcome replaces it.
  void operator()(AppAction::TryAgain&) {
    if (model().route.get_if<Route::Watch>()) {
      if (!app.live_) return;  // the offline catalogue has no streams to ask for
      app.hold_answers_after_try_again();
      app.playback_.retry(app.dirty_);
      return;
    }
    if (const auto* search = model().route.get_if<Route::Search>()) {
      if (text::trim(search->query).empty()) return;
      const std::string query = search->query;
      model().search_query = query;
      model().search_error.reset();
      if (app.live_) {
        model().search_loading = true;
        app.hold_answers_after_try_again();
      }
      app.submit_request(FetchRequest::Search{query});
      return;
    }
    if (!app.live_) return;  // the offline catalogue has no feed to ask for
    if (const auto* channel = model().route.get_if<Route::Channel>()) {
      app.hold_answers_after_try_again();
      app.ask_for_channel(channel->channel_id);
      return;
    }
    model().home_error.reset();
    model().home_loading = true;
    app.hold_answers_after_try_again();
    app.submit_request(FetchRequest::HomeFeed{});
  }
  void operator()(AppAction::DismissNotice& a) { dismiss_notice(model(), a.text); }
};

void OrbaApp::run_app_action(AppAction action, automerge::AutoCommit* document) {
  std::visit(ActionRunner{*this, document}, action.value);
}

}  // namespace orba
