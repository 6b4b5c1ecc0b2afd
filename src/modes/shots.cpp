/*
 * Produces offscreen PNG stills. write_shot_png lays out, draws and encodes any root widget.
 * run_live_shots creates the folder, builds a yt-dlp backend, takes the watch still, then the
 * search, home and playlist stills from a live search. When a step finds no data, it writes one
 * line to the progress stream and returns success so the later steps still run. A failed PNG write
 * ends the run with its message. The search and home stills share one model and one image store,
 * and the store is settled before either still is drawn.
 */
#include "src/modes/shots.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "lib/text/debug.h"
#include "src/app/app.h"
#include "src/fetch/apply.h"
#include "src/fetch/image_fetch.h"
#include "src/model/display.h"
#include "src/model/lookup.h"
#include "src/model/update.h"
#include "src/modes/backends.h"
#include "src/modes/images.h"
#include "src/modes/presets.h"
#include "src/modes/report.h"
#include "vesk/core/atomic_file.h"
#include "vesk/core/clock.h"
#include "vesk/layout/tree.h"
#include "vesk/net/runtime.h"
#include "vesk/ui/instant.h"
#include "vesk/ui/offscreen.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"
#include "vesk/ui/toolkit.h"
#include "vesk/ui/widget.h"

namespace orba {
namespace {

namespace fs = std::filesystem;
using text::debug_quote;

// This text is set as the status label of the watch model and the search model.
constexpr std::string_view kLiveLabel = "live";

// The application a still is taken of: viewport 1280 by 860, the model (at its route) and the
// shared image store.
OrbaApp still_app(AppModel model, std::shared_ptr<vesk::ImageStore> store) {
  // The route is copied because the model is moved on the next line; it is then applied through
  // with_route after the model is installed.
  const Route route = model.route;
  OrbaApp app = with_model(with_window_size(OrbaApp::create(), kShotWidth, kShotHeight), std::move(model));
  app = with_route(std::move(app), route);
  return with_image_store(std::move(app), std::move(store));
}

// On success this adds a "  wrote" line after the "orba: wrote shot to" line that write_shot_png
// reports itself.
std::expected<void, std::string> write_still(const ModeContext& ctx, vesk_ui::Widget& root, const fs::path& path) {
  auto written = write_shot_png(root, path, ctx);
  if (written) ctx.report() << fmt::format("  wrote {}\n", path.string());
  return written;
}

// The seed is the id, and the thumbnail address is derived from the id and the services origin.
Video fallback_watch_video(const ModeContext& ctx) {
  Video v;
  v.id = ctx.demo_video_id;
  v.title = kFallbackWatchTitle;
  v.channel_name = kFallbackWatchChannel;
  v.seed = v.id;
  v.thumbnail_url = thumbnail_url_for(v.id, ctx.origins.services);
  v.category = "Video";
  return v;
}

std::shared_ptr<vesk::ImageStore> new_image_store() { return std::make_shared<vesk::ImageStore>(make_image_fetch()); }

// Step 3: the watch still of the demo video, playing a real stream. Skipped (one line on the
// progress stream) when no stream resolves.
std::expected<void, std::string> watch_still(const ModeContext& ctx, YtDlpBackend& ytdlp, const fs::path& folder) {
  const std::string& id = ctx.demo_video_id;
  ctx.report() << fmt::format("live-shots[watch]: metadata + rangeable stream for [{}]…\n", id);
  Video video = fallback_watch_video(ctx);
  // The fetched record replaces the fallback only when the call succeeds and holds a Video
  // alternative; otherwise the fallback is kept.
  if (auto details = ytdlp.video(id)) {
    if (auto* one = std::get_if<CatalogueResult::Video>(&details->value)) video = std::move(one->video);
  }
  const auto stream = resolve_stream(ctx, ytdlp, id);
  // A missing stream returns success, not an error, so run_live_shots still goes on to the search
  // stills.
  if (!stream) {
    ctx.progress() << "live-shots[watch]: no Invidious proxy served bytes and no direct URL resolved — skipped the "
                      "watch still (reported honestly, not faked).\n";
    return {};
  }
  ctx.report() << fmt::format("  resolved {} stream; decoding a real frame via the media engine…\n", stream->quality);
  AppModel model = initial_model();
  // The channel id is copied before the video is moved into the model, because the channel is
  // looked up after that.
  const std::string channel_id = video.channel_id;
  upsert_video(model, std::move(video));
  model.status.label = kLiveLabel;
  auto store = new_image_store();
  // The avatar is requested and waited on for up to limits.watch_avatar before the still is built.
  // If the channel lookup fails, no avatar is added.
  if (auto page = ytdlp.channel(channel_id)) {
    if (auto* found = std::get_if<CatalogueResult::Channel>(&page->value)) {
      const std::string avatar = found->channel.avatar_url;
      upsert_channel(model, std::move(found->channel));
      ctx.report() << fmt::format("  creator avatar: {}\n", short_url(avatar));
      store->get(avatar);
      store->block_until_idle(ctx.limits.watch_avatar);
    }
  }
  model.route = Route::Watch{id};
  OrbaApp app = still_app(std::move(model), std::move(store));
  const vesk::RealSleeper real_sleeper;
  // The context's sleeper is used when one is set; otherwise the real one is used. real_sleeper
  // lives for the rest of the function, so the reference stays valid through the player call.
  const vesk::Sleeper& sleeper = ctx.sleeper ? *ctx.sleeper : real_sleeper;
  // The player waits on the stream within limits.watch_status and limits.watch_seek, using the
  // context's time.
  app = with_streamed_watch_player(std::move(app), id, stream->url, ctx.time(), sleeper, ctx.limits.watch_status,
                                   ctx.limits.watch_seek);
  return write_still(ctx, app, folder / "watch.png");
}

// Step 6: the channels of the search's videos that have no avatar yet, most videos first; the
// first five fetched through yt-dlp.
void fetch_missing_avatars(const ModeContext& ctx, YtDlpBackend& ytdlp, AppModel& model,
                           const std::vector<Video>& videos) {
  // Counts videos per channel that has no avatar yet; videos with an empty channel id are skipped.
  // For example, videos from channels A, B, A, C, where A and C lack avatars, give [A:2, C:1]. The
  // stable sort keeps first-seen order among equal counts, and only the first five are fetched. A
  // failed fetch or a non-channel result is skipped without a line.
  struct Missing {
    std::string id;
    std::size_t videos = 0;
  };
  std::vector<Missing> missing;
  for (const Video& v : videos) {
    if (v.channel_id.empty()) continue;
    const Channel* known = find_channel(model, v.channel_id);
    if (known && !known->avatar_url.empty()) continue;
    auto it = std::ranges::find(missing, v.channel_id, &Missing::id);
    if (it == missing.end()) it = missing.insert(missing.end(), {v.channel_id, 0});
    ++it->videos;
  }
  std::ranges::stable_sort(missing, std::ranges::greater{}, &Missing::videos);
  if (missing.size() > kMissingAvatarFetches) missing.resize(kMissingAvatarFetches);
  for (const Missing& m : missing) {
    auto page = ytdlp.channel(m.id);
    if (!page) continue;
    auto* found = std::get_if<CatalogueResult::Channel>(&page->value);
    if (!found) continue;
    ctx.report() << fmt::format("  fetched avatar for {}: {}\n", debug_quote(found->channel.name),
                                short_url(found->channel.avatar_url));
    upsert_channel(model, std::move(found->channel));
  }
}

// Step 7: every thumbnail and avatar of the model through one store, and what became of each
// channel's avatar.
std::shared_ptr<vesk::ImageStore> settle_images(const ModeContext& ctx, const AppModel& model) {
  // Every non-empty thumbnail and avatar address is gathered, repeats included, prewarmed in one
  // store, and waited on for up to limits.shots_prewarm. Whatever is still pending after that is
  // counted in the report.
  auto store = new_image_store();
  std::vector<std::string> addresses;
  for (const Video& v : model.videos) {
    if (!v.thumbnail_url.empty()) addresses.push_back(v.thumbnail_url);
  }
  for (const Channel& c : model.channels) {
    if (!c.avatar_url.empty()) addresses.push_back(c.avatar_url);
  }
  prewarm_image_urls(*store, addresses);
  ctx.report() << fmt::format("  prewarming {} thumbnails + avatars…\n", addresses.size());
  store->block_until_idle(ctx.limits.shots_prewarm);
  ctx.report() << fmt::format("  images settled: {} still pending\n", store->pending());
  ctx.report() << "  -- render-time channel-record state --\n";
  // For each channel, the line shows whether an avatar address is set and whether the store
  // reports that address as failed.
  for (const Channel& c : model.channels) {
    ctx.report() << fmt::format("     id={} name={} avatar={} store={}\n", debug_quote(c.id), debug_quote(c.name),
                                c.avatar_url.empty() ? "<EMPTY>" : "set",
                                store->get(c.avatar_url).failed() ? "miss" : "DECODED");
  }
  return store;
}

// Step 8, last still: the first listed playlist yt-dlp resolves.
std::expected<void, std::string> playlist_still(const ModeContext& ctx, YtDlpBackend& ytdlp,
                                                const std::vector<PlaylistRecord>& listed, const fs::path& folder) {
  // Listed playlists are tried in order, each attempt logged, and the first that yt-dlp resolves
  // is used. When none resolves, success is returned without a still.
  std::optional<PlaylistPage> page;
  for (const PlaylistRecord& p : listed) {
    ctx.report() << fmt::format("live-shots[playlist]: fetching {} via yt-dlp…\n", p.id);
    if (auto got = ytdlp.playlist(p.id)) {
      page = std::move(*got);
      break;
    }
  }
  if (!page) {
    ctx.progress() << "live-shots[playlist]: no listed playlist resolved — skipping playlist still.\n";
    return {};
  }
  // The count is taken before the videos are moved into the model.
  const std::size_t count = page->videos.size();
  AppModel model = initial_model();
  std::vector<std::string> thumbnails;
  for (Video& v : page->videos) {
    thumbnails.push_back(v.thumbnail_url);
    store_video(model, std::move(v));
  }
  const std::string id = page->playlist.id;
  upsert_playlist(model, std::move(page->playlist));
  model.route = Route::Playlist{id};
  auto store = new_image_store();
  prewarm_image_urls(*store, thumbnails);
  store->block_until_idle(ctx.limits.playlist_thumbnails);
  OrbaApp app = still_app(std::move(model), std::move(store));
  const fs::path path = folder / "playlist.png";
  // Unlike write_still, this path reports the video count with the file.
  if (auto written = write_shot_png(app, path, ctx); !written) return written;
  ctx.report() << fmt::format("  wrote {} ({} videos)\n", path.string(), count);
  return {};
}

// Steps 4 to 8 after the watch still: the search, home and playlist stills.
std::expected<void, std::string> search_stills(const ModeContext& ctx, YtDlpBackend& ytdlp, std::string_view query,
                                               const fs::path& folder) {
  // A failure to build the backend, a failed search or an empty result set is written to the
  // progress stream, and success is returned, so the run still ends as done.
  auto live = make_live_backend(ctx);
  if (!live) {
    ctx.progress() << fmt::format("live-shots[search]: live backend construction failed: {}\n", live.error().display());
    return {};
  }
  ctx.report() << fmt::format("live-shots[search]: quarnet search for {}…\n", debug_quote(query));
  auto items = (*live)->search_items(query);
  if (!items) {
    ctx.progress() << fmt::format("live-shots[search]: quarnet search failed: {}\n", items.error().display());
    return {};
  }
  ctx.report() << fmt::format("  {} videos, {} playlists, {} creators\n", items->videos.size(), items->playlists.size(),
                              items->channels.size());
  if (items->videos.empty() && items->playlists.empty() && items->channels.empty()) {
    ctx.progress() << "live-shots[search]: empty result set — skipping search/home/playlist stills.\n";
    return {};
  }

  AppModel model = initial_model();
  // The videos and playlists are copied before they are moved into results, because
  // fetch_missing_avatars and playlist_still still need them.
  const std::vector<Video> videos = items->videos;
  const std::vector<PlaylistRecord> playlists = items->playlists;
  WorkerEvent::SearchResults results{std::string(query), std::move(items->videos), std::move(items->playlists),
                                     std::move(items->channels)};
  std::vector<std::string> unused;
  // The list filled in through the third argument is not used afterwards.
  apply_search_results(model, results, unused);
  model.status.label = kLiveLabel;
  model.search_query = query;
  model.route = Route::Search{std::string(query)};
  fetch_missing_avatars(ctx, ytdlp, model, videos);
  const auto store = settle_images(ctx, model);

  // The search still gets a copy of the model, and home_model is another copy switched to the home
  // route. Both stills draw from the same settled store. A failed write returns at once, so no
  // later still is taken.
  OrbaApp search = still_app(model, store);
  if (auto w = write_still(ctx, search, folder / "search.png"); !w) return w;
  AppModel home_model = model;
  home_model.route = Route::Home{};
  OrbaApp home = still_app(std::move(home_model), store);
  if (auto w = write_still(ctx, home, folder / "home.png"); !w) return w;
  return playlist_still(ctx, ytdlp, playlists, folder);
}

}  // namespace

// A nullopt compares unequal to both names, so an unset variable gives the dark theme.
vesk_ui::Theme shots_theme(const std::optional<std::string>& name) {
  if (name == "light") return vesk_ui::Theme::light();
  if (name == "high-contrast") return vesk_ui::Theme::high_contrast();
  return vesk_ui::Theme::dark();
}

// Checks the toolkit, syncs the widget once at the current time, lays it out in a 1280 by 860 box
// at scale 1.0 and places it at the origin. It then fills the background, draws, renders
// offscreen, encodes the PNG and writes it.
std::expected<void, std::string> write_shot_png(vesk_ui::Widget& root, const fs::path& path, const ModeContext& ctx) {
  // A still without text and drawing would be an empty picture.
  if (const auto& toolkit = vesk_ui::window_toolkit(); !toolkit) {
    return std::unexpected(std::string(vesk_ui::kWindowUnavailable) + toolkit.error());
  }
  const vesk_ui::Theme theme = shots_theme(ctx.getenv(kShotsThemeEnv));
  vesk_ui::State state;
  vesk_ui::TextRenderer text;
  const float w = kShotWidth, h = kShotHeight;

  vesk_ui::SyncCtx sync{vesk_ui::to_instant(vesk::system_clock().now()), state.frame(), nullptr, nullptr};
  // The widget is synced before layout so that layout sees its current state.
  root.sync(state, sync);
  layout::Tree tree;
  vesk_ui::LayoutCtx lctx{tree, theme, text, 1.0f, {w, h}, nullptr};
  const layout::NodeId node = root.build_layout(lctx);
  if (const auto r = tree.compute_layout(node, {layout::AvailableSpace::definite(w), layout::AvailableSpace::definite(h)});
      !r) {
    return std::unexpected("layout failed: " + std::string(layout::describe(r.error())));
  }
  root.apply_layout(tree, node, 0, 0);
  vesk_ui::Scene scene;
  // The window shows the theme's background under whatever the root leaves unpainted.
  scene.fill(vesk_ui::Rect{0, 0, w, h}, theme.background);
  root.draw_with_presence(scene, theme, text, state,
                          vesk_ui::DrawCtx{vesk_ui::PresenceCtx::empty(), vesk_ui::PermissionContext::permissive()});

  // Errors from create_directories are ignored; write_creating_parent creates the parent again and
  // reports its own error.
  std::error_code ignored;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);
  const vesk_ui::OffscreenRenderer renderer(kShotWidth, kShotHeight);
  const vesk_ui::RgbaImage image = renderer.render_resilient(scene);
  auto png = vesk_ui::encode_png(image.width, image.height, image.pixels);
  if (!png) return std::unexpected("PNG encoding failed: " + png.error());
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (auto written = vesk::write_creating_parent(path, bytes); !written) return std::unexpected(written.error().message());
  ctx.report() << fmt::format("orba: wrote shot to {}\n", path.string());
  return {};
}

// Errors from creating the folder are ignored here; a missing folder shows up as a failed write. A
// yt-dlp backend failure or any still's write error becomes a message outcome. A step skipped for
// lack of data does not stop the run.
ModeOutcome run_live_shots(const ModeContext& ctx, std::string_view folder_text, std::string_view query) {
  const fs::path folder(folder_text);
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  auto ytdlp = make_ytdlp_backend(ctx);
  if (!ytdlp) return ModeOutcome::message("yt-dlp backend: " + ytdlp.error().message);
  if (auto w = watch_still(ctx, **ytdlp, folder); !w) return ModeOutcome::message(w.error());
  if (auto w = search_stills(ctx, **ytdlp, query, folder); !w) return ModeOutcome::message(w.error());
  ctx.report() << fmt::format("live-shots: done ({})\n", folder.string());
  return ModeOutcome::success();
}

}  // namespace orba
