// The screen's composition (rebuilt from the model whenever the structure is dirty) and the
// root's answers to the platform.

#include <algorithm>
#include <fmt/format.h>
#include <utility>

#include "src/actions/registry.h"
#include "src/app/app.h"
#include "src/app/layout_rules.h"
#include "src/app/texts.h"
#include "src/history/problems.h"
#include "src/actions/palette_search.h"
#include "src/model/lookup.h"
#include "src/model/route_table.h"
#include "src/screens/channel.h"
#include "src/screens/feeds.h"
#include "src/screens/history.h"
#include "src/screens/kit.h"
#include "src/screens/palette.h"
#include "src/screens/playlist.h"
#include "src/screens/queue.h"
#include "src/screens/search.h"
#include "src/screens/settings.h"
#include "src/screens/top_bar.h"
#include "src/screens/watch.h"
#include "src/screens/nav.h"
#include "src/widgets/mod.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/typed_report.h"
#include "vesk/ui/widgets/nav_split.h"
#include "vesk/ui/widgets/placement.h"

namespace orba {

// ---- Titles ------------------------------------------------------------------------------

std::string screen_title(const AppModel& model) {
  struct Title {
    const AppModel& m;
    std::string operator()(const Route::Home&) const { return "Home"; }
    std::string operator()(const Route::Trending&) const { return "Trending"; }
    std::string operator()(const Route::Subscriptions&) const { return "Subscriptions"; }
    std::string operator()(const Route::Queue&) const { return "Shared watch queue"; }
    std::string operator()(const Route::Watch& r) const {
      const Video* v = find_video(m, r.video_id);
      return v ? v->title : "Video";
    }
    std::string operator()(const Route::Channel& r) const {
      const Channel* c = find_channel(m, r.channel_id);
      return c ? c->name : "Creator";
    }
    std::string operator()(const Route::Playlist& r) const {
      const PlaylistRecord* p = find_playlist(m, r.playlist_id);
      return p ? p->title : "Playlist";
    }
    std::string operator()(const Route::Search& r) const { return "Search results for " + r.query; }
    std::string operator()(const Route::History&) const { return "Watch history"; }
    std::string operator()(const Route::Settings&) const { return "Settings"; }
  };
  return std::visit(Title{model}, model.route.value);
}

// ---- The build ---------------------------------------------------------------------------

std::vector<ProblemNotice> problem_notices(const AppModel& model) {
  std::vector<ProblemNotice> problems;
  if (model.library_problem) problems.push_back({std::string(kLibraryNoticeTitle), *model.library_problem});
  if (model.history_problem) {
    problems.push_back({std::string(history_problem_title(*model.history_problem)), *model.history_problem});
  }
  return problems;
}

vesk_ui::Scrollable OrbaApp::build_route_screen(const vesk_ui::Theme& theme) {
  const AppModel& m = model_;
  const ImageStoreHandle& store = image_store_;
  struct Build {
    OrbaApp& app;
    const vesk_ui::Theme& theme;
    const AppModel& m;
    const ImageStoreHandle& store;
    vesk_ui::Scrollable operator()(const Route::Home&) const { return home_screen(m, theme, app.actions_, store); }
    vesk_ui::Scrollable operator()(const Route::Trending&) const {
      return trending_screen(m, theme, app.actions_, store);
    }
    vesk_ui::Scrollable operator()(const Route::Subscriptions&) const {
      return subscriptions_screen(m, theme, app.actions_, store);
    }
    vesk_ui::Scrollable operator()(const Route::Queue&) const {
      return queue_screen(m, theme, app.actions_, store, app.form_.content_width());
    }
    vesk_ui::Scrollable operator()(const Route::Watch& r) const {
      return watch_screen(m, theme, app.actions_, store, r.video_id, app.playback_.player(), app.form_.content_width(),
                          std::max(app.form_.bounds().height(), 1.0),
                          app.playback_.player_note(r.video_id, app.live_, m));
    }
    vesk_ui::Scrollable operator()(const Route::Channel& r) const {
      return channel_screen(m, theme, app.actions_, store, r.channel_id);
    }
    vesk_ui::Scrollable operator()(const Route::Playlist& r) const {
      return playlist_screen(m, theme, app.actions_, store, r.playlist_id);
    }
    vesk_ui::Scrollable operator()(const Route::Search& r) const {
      return search_screen(m, theme, app.actions_, store, r.query);
    }
    vesk_ui::Scrollable operator()(const Route::History&) const { return history_screen(m, theme, app.actions_, store); }
    vesk_ui::Scrollable operator()(const Route::Settings&) const {
      return settings_screen(m, theme, app.actions_, &app.device_sync_.status, app.device_sync_.pairing_invite,
                             [&app = app] { return app.services_->unix_ms() / 1000; });
    }
  };
  return std::visit(Build{*this, theme, m, store}, m.route.value);
}

layout::NodeId OrbaApp::build_layout(vesk_ui::LayoutCtx& ctx) {
  const vesk_ui::Theme& theme = ctx.theme;
  // 1-3. The root takes the whole window: its width is the viewport's when the loop knows it
  //      (the bounds of the last placement may be of another size, or none yet).
  form_.take_viewport(ctx.scale, ctx.viewport.width, ctx.viewport.height);
  controls_.bind_watch_controls(model_, playback_.can_play());
  form_.note_built();
  const bool large = form_.layout_scale() >= kLargeScale;

  // 4-5. The route's page keeps its place through its scroll cell; the page is the one scroll
  //      view (the screens make it), the root only binds it.
  vesk_ui::Scrollable page = build_route_screen(theme)
                                 .with_persisted_offset(scroll_offset(route_scroll_key(model_.route)))
                                 .with_scrollbar_width(kPageScrollbarWidth);
  Flex content = Flex::column().grow(1).align(Align::Stretch);
  // A notice shows where the action was taken, whatever the route; the watch page lists its
  // own beside the video.
  if (!model_.route.get_if<Route::Watch>()) {
    if (auto notices = route_notices(model_, theme, actions_)) content = std::move(content).with_child(std::move(*notices));
  }
  content = std::move(content).with_child(std::move(page));

  // 6-7.
  Flex sidebar = navigation_sidebar(theme, model_.route, form_.sidebar_width());
  const bool open = form_.sidebar_shown();
  vesk_ui::NavSplit split = vesk_ui::NavSplit(std::move(sidebar), std::move(content))
                                .with_breakpoint(large ? kNarrowBreakpointLargeScale : kNarrowBreakpoint)
                                .with_sidebar_width(form_.sidebar_width())
                                .with_open(open)
                                .with_open_fraction(open ? 1.0 : 0.0)
                                // A click beside the drawer closes it (the scrim is there only
                                // while the drawer is shown, so the toggle closes).
                                .with_on_scrim_click([queue = actions_] {
                                  push_app_action(queue, AppAction::ToggleSidebar{});
                                });

  // 8. The problems that hold go in the bar, whatever the route: a change that could not be
  //    saved may have been made anywhere, and there they move nothing on the page.
  Flex column = Flex::column()
                    .width(SizeSpec::fill())
                    .height(SizeSpec::fill())
                    .align(Align::Stretch)
                    .with_child(top_bar(model_, theme, actions_, !navigation_.back.empty(), search_text_,
                                        form_.compact_top_bar(), problem_notices(model_), !form_.is_narrow()))
                    .with_child(std::move(split));

  // 9. The palette covers the column and takes every event while it is open.
  if (auto palette = command_palette_view(model_, theme, actions_, palette_text_)) {
    column = std::move(column).with_child(std::move(*palette).overlay(true).capture(true));
  }

  // 10.
  screen_ = std::make_unique<Flex>(std::move(column));
  return screen_->build_layout(ctx);
}

void OrbaApp::apply_layout(const layout::Tree& tree, layout::NodeId node, double x, double y) {
  if (form_.place(vesk_ui::node_rect(tree, node, x, y))) dirty_ = true;
  if (screen_) screen_->apply_layout(tree, node, x, y);
}

// ---- Drawing and the tree ------------------------------------------------------------------

void OrbaApp::draw(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                   vesk_ui::State& state, const vesk_ui::DrawCtx& ctx) {
  scene.fill(form_.bounds(), theme.background);
  if (screen_) screen_->draw(scene, theme, text, state, ctx);
}

void OrbaApp::draw_with_presence(vesk_ui::Scene& scene, const vesk_ui::Theme& theme, vesk_ui::TextRenderer& text,
                                 vesk_ui::State& state, const vesk_ui::DrawCtx& ctx) {
  scene.fill(form_.bounds(), theme.background);
  if (screen_) screen_->draw_with_presence(scene, theme, text, state, ctx);
}

std::vector<const vesk_ui::Widget*> OrbaApp::children() const {
  if (!screen_) return {};
  return {screen_.get()};
}

void OrbaApp::for_each_child(vesk_ui::ChildVisitor visit) const {
  if (screen_) visit(*screen_);
}

std::vector<vesk_ui::Widget*> OrbaApp::children_mut() {
  if (!screen_) return {};
  return {screen_.get()};
}

// Waiting on others asks for no frame: a picture that finishes wakes the loop through the
// store's wake handle (adopted in `sync`), and the worker's answers, a stream among them, are
// read at the idle ticks, whose sync marks the structure dirty when they change what is shown.
// Asking for frames instead drew the unchanged window at the animation rate for as long as a
// picture or a stream address was slow to come, and for ever when no stream was found.
bool OrbaApp::needs_animation_frame() const { return screen_ && screen_->needs_animation_frame(); }

bool OrbaApp::needs_redraw() const {
  if (dirty_ || (image_store_ && image_store_->pending() > 0)) return true;
  return !screen_ || screen_->needs_redraw();
}

void OrbaApp::mark_drawn() {
  if (screen_) screen_->mark_drawn();
  drawn_ = true;
}

bool OrbaApp::is_layout_dirty() const { return !screen_ || screen_->is_layout_dirty(); }

// ---- What the platform asks of the application ---------------------------------------------

std::optional<vesk_ui::AccessNode> OrbaApp::accessibility() const {
  vesk_ui::AccessNode node;
  node.role = vesk_ui::Role::Window;
  node.name = fmt::format(fmt::runtime(kAccessibleName), screen_title(model_));
  node.description = std::string(model_.status.live ? kLiveDescription : kOfflineDescription);
  node.busy = model_.home_loading || model_.search_loading;
  if (!model_.latest_notice.empty()) {
    node.live_message = model_.latest_notice;
  } else if (!model_.notices.empty()) {
    node.live_message = model_.notices.front();
  }
  node.bounds = form_.bounds();
  return node;
}

// Built only when asked (the platform asks when it resolves an invocation or opens its search),
// never per frame.
std::vector<std::shared_ptr<vesk_actions::Resource>> OrbaApp::action_resources() const {
  return publish_action_resources(model_, device_sync_.status, services_->unix_ms() / 1000);
}

std::vector<std::shared_ptr<vesk_actions::SearchProvider>> OrbaApp::search_providers() const {
  return {build_search_provider(model_)};
}

std::optional<vesk_ui::PendingHeads> OrbaApp::take_host_pending() {
  auto heads = document_host_.take_pending_heads();
  if (!heads) return std::nullopt;
  return vesk_ui::to_pending_heads(*heads);
}

}  // namespace orba
