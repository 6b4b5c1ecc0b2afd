// The data model's records, defaults, merge rules, limits and lookups.
#include "src/model/lookup.h"
#include "src/model/model.h"
#include "src/model/update.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orba {
namespace {

// Builds a video whose seed equals its id and whose title is "Title " plus the id, so merges and
// lookups can be checked by id alone.
Video video(std::string id, std::string channel_id = "", std::string category = "") {
  Video v;
  v.id = id;
  v.title = "Title " + id;
  v.seed = id;
  v.channel_id = std::move(channel_id);
  v.category = std::move(category);
  return v;
}

// Builds a channel with its seed set to its id. Handle and avatar default to empty strings, which
// the merge rules treat as unknown.
Channel channel(std::string id, std::string name, std::string handle = "",
                std::string avatar = "") {
  Channel c;
  c.id = id;
  c.seed = id;
  c.name = std::move(name);
  c.handle = std::move(handle);
  c.avatar_url = std::move(avatar);
  return c;
}

// Builds a playlist record. An empty video id list is what upsert_playlist treats as not known.
PlaylistRecord playlist(std::string id, std::string title = "",
                        std::vector<std::string> video_ids = {}) {
  PlaylistRecord p;
  p.id = std::move(id);
  p.title = std::move(title);
  p.video_ids = std::move(video_ids);
  return p;
}

// Maps resolved pointers back to ids so lookup results compare as plain lists. It dereferences
// every pointer, so the refs must hold no null.
std::vector<std::string> ids(const VideoRefs& refs) {
  std::vector<std::string> out;
  for (const Video* v : refs) out.push_back(v->id);
  return out;
}

using Ids = std::vector<std::string>;

// The defaults turn every feature toggle on, prefer 1080p, and set every segment category to Skip
// except filler, which is Disabled.
TEST(Model, DefaultSettingsAndInitialModel) {
  const AppSettings s = default_settings();
  EXPECT_EQ(s.preferred_quality, "1080p");
  for (FeatureToggle t : kFeatureToggles) EXPECT_TRUE(feature_flag(s, t)) << feature_toggle_name(t);
  std::vector<std::string> keys;
  for (const auto& [key, action] : s.sponsor_categories) {
    keys.push_back(key);
    EXPECT_EQ(action, key == "filler" ? SegmentAction::Disabled : SegmentAction::Skip) << key;
  }
  // The keys are expected in alphabetical order, the order in which iterating the settings yields
  // them, not the order of kSegmentCategories.
  EXPECT_EQ(keys, (Ids{"filler", "interaction", "intro", "music_offtopic", "outro", "preview",
                       "selfpromo", "sponsor"}));

  // The initial model holds no data and belongs to "profile:local". It shows every result kind,
  // opens on Home with the default settings, and reports "sample data" with the flag false, which
  // replace_videos later sets to true.
  const AppModel m = initial_model();
  EXPECT_TRUE(m.videos.empty() && m.channels.empty() && m.playlists.empty());
  EXPECT_EQ(m.owner_id, "profile:local");
  EXPECT_EQ(m.status, (SourceStatus{"sample data", false}));
  EXPECT_EQ(m.result_filter, (ResultFilter{true, true, true, true}));
  EXPECT_FALSE(m.home_loading || m.search_loading);
  EXPECT_FALSE(m.home_error || m.search_error || m.history_problem);
  EXPECT_EQ(m.route, Route(Route::Home{}));
  EXPECT_EQ(m.settings, s);
}

// Each category's enum value equals its index in kSegmentCategories, and its API name parses back
// to the same category. Parsing is exact, so a case change, a hyphen for the underscore, an empty
// string or a trailing space all give nullopt.
TEST(Model, SegmentCategoryTable) {
  const std::vector<std::string> api = {"sponsor", "selfpromo", "interaction",    "intro",
                                        "outro",   "preview",   "music_offtopic", "filler"};
  for (std::size_t i = 0; i < kSegmentCategories.size(); ++i) {
    const SegmentCategory c = kSegmentCategories[i];
    EXPECT_EQ(static_cast<std::size_t>(c), i);
    EXPECT_EQ(sponsor_category_api_name(c), api[i]);
    EXPECT_EQ(parse_sponsor_category(api[i]), c);
  }
  EXPECT_EQ(sponsor_category_label(SegmentCategory::Intro), "Intermission / intro");
  EXPECT_EQ(sponsor_category_label(SegmentCategory::MusicOfftopic), "Non-music section");
  const vesk::Color outro = sponsor_category_color(SegmentCategory::Outro);
  EXPECT_EQ((std::vector<int>{outro.r8(), outro.g8(), outro.b8(), outro.a8()}),
            (std::vector<int>{2, 2, 237, 255}));
  for (const char* bad : {"Sponsor", "music-offtopic", "", "sponsor "}) {
    EXPECT_EQ(parse_sponsor_category(bad), std::nullopt) << bad;
  }
}

// category_segment_action reads the stored action and falls back to Skip when a category has no
// entry. Show makes skip_shows_button true. Filler stays hidden because its default is Disabled,
// and turning sponsorblock off hides every category whatever its action.
TEST(Model, CategorySegmentAction) {
  AppSettings s = default_settings();
  s.sponsor_categories["intro"] = SegmentAction::Show;
  s.sponsor_categories.erase("outro");
  EXPECT_EQ(category_segment_action(s, SegmentCategory::Intro), SegmentAction::Show);
  EXPECT_TRUE(skip_shows_button(s, SegmentCategory::Intro));
  EXPECT_EQ(category_segment_action(s, SegmentCategory::Outro),
            SegmentAction::Skip);  // none stored
  EXPECT_FALSE(segment_visible(s, SegmentCategory::Filler));
  s.sponsorblock = false;
  for (SegmentCategory c : kSegmentCategories) EXPECT_FALSE(segment_visible(s, c));
}

// upsert_video replaces a stored video in place, so it keeps its position between first and last.
// Segments, comments, the dearrow title and the thumbnail survive when the incoming video leaves
// them empty or unset, and the like count survives when unset.
TEST(Model, UpsertVideoMergeRules) {
  AppModel m;
  Video stored = video("a");
  stored.sponsor = {Segment{SegmentCategory::Intro, 0, 5, 3}};
  Comment comment;
  comment.author = "x";
  stored.comments = {comment};
  stored.dearrow_title = "Better";
  stored.thumbnail_url = "https://img/a.jpg";
  stored.likes = 40;
  stored.description = "old";
  m.videos = {video("first"), stored, video("last")};

  Video bare = video("a");  // no segments, comments, DeArrow title, thumbnail or like count
  bare.description = "";
  upsert_video(m, bare);
  ASSERT_EQ(ids(resolve_video_ids(m, {"first", "a", "last"})), (Ids{"first", "a", "last"}));
  const Video& merged = m.videos[1];
  EXPECT_EQ(merged.sponsor, stored.sponsor);
  EXPECT_EQ(merged.comments, stored.comments);
  EXPECT_EQ(merged.dearrow_title, "Better");
  EXPECT_EQ(merged.thumbnail_url, "https://img/a.jpg");
  EXPECT_EQ(merged.likes, 40u);       // a list item does not know the page's like count
  EXPECT_EQ(merged.description, "");  // texts are overwritten, also with nothing
  Video counted = video("a");
  counted.likes = 0;
  upsert_video(m, counted);
  EXPECT_EQ(m.videos[1].likes, 0u);  // a known count is overwritten, also with zero

  Video blanked = video("a");
  blanked.dearrow_title = "";  // an empty DeArrow title is a title: it replaces
  blanked.thumbnail_url = "https://img/new.jpg";
  upsert_video(m, blanked);
  EXPECT_EQ(m.videos[1].dearrow_title, "");
  EXPECT_EQ(m.videos[1].thumbnail_url, "https://img/new.jpg");

  // An id not yet held is appended at the end, giving four videos.
  upsert_video(m, video("new"));
  EXPECT_EQ(m.videos.back().id, "new");
  EXPECT_EQ(m.videos.size(), 4u);
}

// upsert_channel overwrites the name but keeps the stored avatar and banner when the incoming ones
// are empty, and a non-empty avatar replaces the old one. upsert_playlist takes the title, keeps
// the stored ids when the incoming list is empty and replaces them otherwise, and an unknown id
// adds a playlist.
TEST(Model, UpsertChannelAndPlaylistMergeRules) {
  AppModel m;
  Channel c = channel("c", "Old", "@old", "https://a/1");
  c.banner_url = "https://b/1";
  m.channels = {c};
  upsert_channel(m, channel("c", "New"));
  EXPECT_EQ(m.channels[0].name, "New");
  EXPECT_EQ(m.channels[0].avatar_url, "https://a/1");
  EXPECT_EQ(m.channels[0].banner_url, "https://b/1");
  upsert_channel(m, channel("c", "New", "", "https://a/2"));
  EXPECT_EQ(m.channels[0].avatar_url, "https://a/2");

  m.playlists = {playlist("p", "Old", {"v1", "v2"})};
  upsert_playlist(m, playlist("p", "New"));
  EXPECT_EQ(m.playlists[0].title, "New");
  EXPECT_EQ(m.playlists[0].video_ids, (Ids{"v1", "v2"}));
  upsert_playlist(m, playlist("p", "", {"v3"}));
  EXPECT_EQ(m.playlists[0].video_ids, (Ids{"v3"}));
  upsert_playlist(m, playlist("q"));
  EXPECT_EQ(m.playlists.size(), 2u);
}

// replace_videos drops every held video and adds the new ones. It sets the status text with the
// live flag true and clears the query, the result video ids and the related list. The playlist and
// channel result ids stay.
TEST(Model, ReplaceVideosKeepsAndEmpties) {
  AppModel m;
  m.videos = {video("old")};
  m.channels = {channel("known", "Known Channel")};
  m.results_query = "cats";
  m.result_video_ids = {"old"};
  m.result_playlist_ids = {"pl"};
  m.result_channel_ids = {"known"};
  m.related_for = "old";
  m.related_ids = {"x"};
  m.playlists = {playlist("pl")};

  Video a = video("a", "known");
  a.channel_name = "Known Channel";
  a.channel_avatar_url = "https://avatar/known";
  Video b = video("b", "fresh");
  b.channel_name = "Fresh";
  // A channel seen for the first time, after `a`, whose name folds to a known one's: it takes
  // that channel's avatar although its own video brings none.
  Video c = video("c", "twin");
  c.channel_name = "  KNOWN channel";
  // Each video's channel id that the model does not hold gets a channel built from the video,
  // which is how twin and fresh appear.
  replace_videos(m, {a, b, c}, "live · popular");
  ASSERT_NE(find_channel(m, "twin"), nullptr);
  // The name fold trims and ignores case, so "  KNOWN channel" matches "Known Channel". The twin
  // takes the avatar that a's video gave the known channel.
  EXPECT_EQ(find_channel(m, "twin")->avatar_url, "https://avatar/known");

  EXPECT_EQ(ids(resolve_video_ids(m, {"old", "a", "b"})), (Ids{"a", "b"}));  // old is gone
  EXPECT_EQ(m.status, (SourceStatus{"live · popular", true}));
  EXPECT_EQ(m.results_query, "");
  EXPECT_TRUE(m.result_video_ids.empty() && m.related_ids.empty() && m.related_for.empty());
  EXPECT_EQ(m.result_playlist_ids, (Ids{"pl"}));
  EXPECT_EQ(m.result_channel_ids, (Ids{"known"}));
  // The kept ids belong to a query that is no longer stored.
  EXPECT_TRUE(search_result_playlists(m, "cats").empty());
  EXPECT_EQ(find_channel(m, "known")->avatar_url, "https://avatar/known");
  const Channel* stub = find_channel(m, "fresh");
  ASSERT_NE(stub, nullptr);
  // A channel first seen through a video is a stub whose handle is its id and whose avatar is
  // empty.
  EXPECT_EQ(*stub, channel("fresh", "Fresh", "fresh"));
}

TEST(Model, AvatarsFilledByFoldedName) {
  AppModel m;
  m.channels = {channel("a", "  Tempo Theory "), channel("b", "TEMPO THEORY", "", "https://first"),
                channel("c", "tempo theory", "", "https://second"), channel("d", "Other")};
  share_channel_avatars(m);
  EXPECT_EQ(m.channels[0].avatar_url, "https://first");  // the first channel with one wins
  EXPECT_EQ(m.channels[2].avatar_url, "https://second");
  EXPECT_EQ(m.channels[3].avatar_url, "");

  // fill_channel_avatars sets the URL only where the avatar is empty, folding case also for
  // non-ASCII letters such as Ä, and returns whether anything changed. When every match is already
  // filled, or the URL is empty, it returns false.
  AppModel n;
  n.channels = {channel("x", "Ärger"), channel("y", "ärger "), channel("z", "Ärger", "", "keep")};
  EXPECT_TRUE(fill_channel_avatars(n, "", "ÄRGER", "https://new"));  // no id: by name alone
  EXPECT_EQ(n.channels[0].avatar_url, "https://new");
  EXPECT_EQ(n.channels[1].avatar_url, "https://new");
  EXPECT_EQ(n.channels[2].avatar_url, "keep");
  EXPECT_FALSE(fill_channel_avatars(n, "x", "Ärger", "https://newer"));
  EXPECT_FALSE(fill_channel_avatars(n, "x", "", ""));

  // set_channel_avatar_if_missing leaves an avatar that is already set untouched.
  set_channel_avatar_if_missing(n, "x", "https://ignored");
  EXPECT_EQ(n.channels[0].avatar_url, "https://new");
}

// record_history_id puts an id at the front and removes an earlier copy so none repeats. It keeps
// at most 50 entries by dropping the oldest, at the end.
TEST(Model, HistoryLimitAndOrder) {
  AppModel m;
  for (int i = 0; i < 50; ++i) record_history_id(m, "v" + std::to_string(i));
  record_history_id(m, "v10");  // from the middle to the front, no duplicate
  EXPECT_EQ(m.history.size(), 50u);
  EXPECT_EQ(m.history[0], "v10");
  EXPECT_EQ(std::count(m.history.begin(), m.history.end(), "v10"), 1);
  record_history_id(m, "new");  // the 51st distinct id drops the oldest
  EXPECT_EQ(m.history.size(), 50u);
  EXPECT_EQ(m.history.front(), "new");
  EXPECT_EQ(std::count(m.history.begin(), m.history.end(), "v0"), 0);
  record_history_id(m, m.history[5]);  // an id read from the list itself
  // The id is a reference into the list being changed, so the call must read it before moving that
  // entry. The size stays 50 since nothing new was added.
  EXPECT_EQ(m.history.size(), 50u);

  // set_history_from_entries orders ids by their time value, largest first, and keeps the first
  // 50.
  std::map<std::string, std::uint64_t> entries = {{"b", 100}, {"a", 100}, {"c", 300}, {"d", 5}};
  set_history_from_entries(m, entries);
  EXPECT_EQ(m.history, (Ids{"c", "a", "b", "d"}));  // equal times: smaller id first
  entries.clear();
  // With times 0 to 59 the 50 newest are v59 down to v10, so v0 to v9 are dropped.
  for (int i = 0; i < 60; ++i) entries["v" + std::to_string(i)] = static_cast<std::uint64_t>(i);
  set_history_from_entries(m, entries);
  EXPECT_EQ(m.history.size(), 50u);
  EXPECT_EQ(m.history.front(), "v59");
  EXPECT_EQ(m.history.back(), "v10");
}

// push_notice puts a notice first and keeps at most eight, so the ninth push drops n1.
TEST(Model, NoticesKeepEightNewest) {
  AppModel m;
  for (int i = 1; i <= 9; ++i) push_notice(m, "n" + std::to_string(i));
  EXPECT_EQ(m.notices, (Ids{"n9", "n8", "n7", "n6", "n5", "n4", "n3", "n2"}));
  push_notice(m, "n9");  // no duplicate check
  EXPECT_EQ(m.notices[0], "n9");
  EXPECT_EQ(m.notices[1], "n9");
}

// Video notices belong to one video id. Pushing one for another id empties the list and records
// the new id, and each push also sets latest_notice. They are capped at eight like route notices.
TEST(Model, VideoNoticesBelongToTheirVideoAndDismissalTakesOne) {
  AppModel m;
  push_notice(m, "general");
  for (int i = 1; i <= 9; ++i) push_video_notice(m, "a", "a" + std::to_string(i));
  EXPECT_EQ(m.video_notices_for, "a");
  EXPECT_EQ(m.video_notices.size(), 8u);
  EXPECT_EQ(m.latest_notice, "a9");
  push_video_notice(m, "b", "b1");  // another video's notice drops the first one's
  EXPECT_EQ(m.video_notices_for, "b");
  EXPECT_EQ(m.video_notices, Ids{"b1"});
  EXPECT_EQ(m.notices, Ids{"general"}) << "notices of every route stay";

  push_notice(m, "twice");
  push_notice(m, "twice");
  // dismiss_notice removes a single matching entry, so one of the two "twice" notices remains. It
  // returns false when the route notices hold no such text.
  EXPECT_TRUE(dismiss_notice(m, "twice"));
  EXPECT_EQ(m.notices, (Ids{"twice", "general"}));
  EXPECT_FALSE(dismiss_notice(m, "b1")) << "a video's notice is not one of every route";
  EXPECT_FALSE(dismiss_notice(m, "absent"));
}

TEST(Model, SubscriptionMatching) {
  struct Case {
    const char* name;
    std::vector<Channel> channels;
    Ids subscriptions;
    const char* found;  // the entry that stands for "UC1", or nullptr
  };
  const Channel known = channel("UC1", "One", "@one");
  const Channel slashed = channel("UC1", "One", "//@one");
  const Case cases[] = {
      {"id", {}, {"x", "UC1"}, "UC1"},
      {"handle of a known channel", {known}, {"@one"}, "@one"},
      {"handle of an unknown channel", {}, {"@one"}, nullptr},
      {"canonical link of the handle",
       {known},
       {"https://youtube.com/@one"},
       "https://youtube.com/@one"},
      {"leading slashes of the handle removed",
       {slashed},
       {"https://youtube.com/@one"},
       "https://youtube.com/@one"},
      {"canonical link of an unknown channel", {}, {"https://youtube.com/@one"}, nullptr},
      {"www link is not canonical", {known}, {"https://www.youtube.com/@one"}, nullptr},
      {"first match in list order",
       {known},
       {"https://youtube.com/@one", "UC1"},
       "https://youtube.com/@one"},
      {"case matters", {known}, {"uc1", "@One"}, nullptr},
      // The canonical link of the id (another device's form) stands for the channel whether or
      // not the model holds it.
      {"canonical link of the id", {known}, {"x", "https://youtube.com/channel/UC1"}, "https://youtube.com/channel/UC1"},
      {"canonical link of an unknown channel's id", {}, {"https://youtube.com/channel/UC1"},
       "https://youtube.com/channel/UC1"},
      {"with a trailing slash", {}, {"https://youtube.com/channel/UC1/"}, "https://youtube.com/channel/UC1/"},
      {"link of another id", {known}, {"https://youtube.com/channel/UC12", "https://youtube.com/channel/UC"}, nullptr},
      {"link forms that are not the canonical id link",
       {known},
       {"https://www.youtube.com/channel/UC1", "http://youtube.com/channel/UC1", "https://youtube.com/channel/UC1//",
        "https://youtube.com/channel/UC1?x", "https://youtube.com/c/UC1", "https://youtube.com/channel//UC1",
        "https://yewtu.be/channel/UC1", "youtube.com/channel/UC1", "https://youtube.com/channel/uc1"},
       nullptr},
  };
  // Each case gets a fresh model, and is_subscribed must agree with whether find_subscription
  // found an entry.
  for (const Case& c : cases) {
    AppModel m;
    m.channels = c.channels;
    m.subscriptions = c.subscriptions;
    const std::string* entry = find_subscription(m, "UC1");
    if (c.found == nullptr) {
      EXPECT_EQ(entry, nullptr) << c.name;
    } else {
      ASSERT_NE(entry, nullptr) << c.name;
      EXPECT_EQ(*entry, c.found) << c.name;
    }
    EXPECT_EQ(is_subscribed(m, "UC1"), c.found != nullptr) << c.name;
  }
}

// toggle_subscription removes every entry that stands for the channel. It appends the bare id only
// when there was none, so a subscription held under the handle goes away without an id being
// added.
TEST(Model, ToggleSubscription) {
  AppModel m;
  m.channels = {channel("UC1", "One", "@one")};
  m.subscriptions = {"@one"};
  toggle_subscription(m, "UC1");  // removes the handle entry, appends nothing
  EXPECT_TRUE(m.subscriptions.empty());
  toggle_subscription(m, "UC1");
  EXPECT_EQ(m.subscriptions, (Ids{"UC1"}));

  // Entries that stand for one channel under several names all go with one toggle, and the
  // channel is then not subscribed (also one the model does not hold, kept by its id's link).
  m.subscriptions = {"UC1", "other", "https://youtube.com/@one", "https://youtube.com/channel/UC1"};
  EXPECT_EQ(subscription_entries_for(m, "UC1"),
            (Ids{"UC1", "https://youtube.com/@one", "https://youtube.com/channel/UC1"}));
  toggle_subscription(m, "UC1");
  EXPECT_FALSE(is_subscribed(m, "UC1"));
  EXPECT_EQ(m.subscriptions, (Ids{"other"}));
  // The id's link with a trailing slash and the bare id both stand for UC9, so one toggle removes
  // both.
  m.subscriptions = {"https://youtube.com/channel/UC9/", "UC9"};
  toggle_subscription(m, "UC9");
  EXPECT_TRUE(m.subscriptions.empty());
  // emplace_back returns a reference to the new entry, and the toggle removes that very entry, so
  // it must read the id before erasing.
  toggle_subscription(m, m.subscriptions.emplace_back("UC9"));  // an id read from the list itself
  EXPECT_TRUE(m.subscriptions.empty());
}

// A subscription entry and the model channel it names: by id, by the link of the id, by the
// handle or its link; nothing for an entry that names no channel the model holds.
TEST(Model, ChannelOfSubscription) {
  AppModel m;
  m.channels = {channel("UC1", "One", "@one"), channel("UC2", "Two", "@two")};
  const std::pair<const char*, const char*> cases[] = {
      {"UC2", "UC2"},
      {"https://youtube.com/channel/UC2", "UC2"},
      {"https://youtube.com/channel/UC2/", "UC2"},
      {"@one", "UC1"},
      {"https://youtube.com/@two", "UC2"},
      {"https://youtube.com/channel/UC3", nullptr},
      {"https://www.youtube.com/channel/UC2", nullptr},
      {"@three", nullptr},
  };
  for (const auto& [entry, id] : cases) {
    const Channel* ch = channel_of_subscription(m, entry);
    EXPECT_EQ(ch ? std::optional<std::string>(ch->id) : std::nullopt,
              id ? std::optional<std::string>(id) : std::nullopt)
        << entry;
  }
  // channel_id_of_link takes the segment after /channel/, underscore and hyphen included, and
  // drops one trailing slash. An empty segment, or a link of another form, gives nullopt.
  EXPECT_EQ(channel_id_of_link("https://youtube.com/channel/UC_a-9/"), "UC_a-9");
  EXPECT_EQ(channel_id_of_link("https://youtube.com/channel/"), std::nullopt);
  EXPECT_EQ(channel_id_of_link("https://youtube.com/channel//"), std::nullopt);
  EXPECT_EQ(channel_id_of_link("https://youtube.com/@one"), std::nullopt);
}

// like_count_with_local adds one to a known like count while the local like is set, and gives
// nullopt whenever the count is unknown. dislike_count_for returns a stored zero as 0, distinct
// from the nullopt for a video with no entry.
TEST(Model, LikesAndCounts) {
  AppModel m;
  Video v = video("a");
  v.likes = 10;
  m.videos = {v};
  toggle_liked(m, "a");
  EXPECT_TRUE(is_video_liked(m, "a"));
  EXPECT_EQ(like_count_with_local(m, m.videos[0]), 11u);
  toggle_liked(m, "a");
  EXPECT_EQ(like_count_with_local(m, m.videos[0]), 10u);
  m.videos[0].likes.reset();  // not known: not known with the local like either
  EXPECT_EQ(like_count_with_local(m, m.videos[0]), std::nullopt);
  toggle_liked(m, "a");
  EXPECT_EQ(like_count_with_local(m, m.videos[0]), std::nullopt);
  m.dislikes["a"] = 0;
  EXPECT_EQ(dislike_count_for(m, "a"), 0u);
  EXPECT_EQ(dislike_count_for(m, "b"), std::nullopt);
}

// display_thumbnail_url uses the stored dearrow thumbnail only when both dearrow and
// dearrow_thumbnails are on. Otherwise it uses the video's own thumbnail_url.
TEST(Model, DisplayThumbnail) {
  AppModel m;
  Video v = video("a");
  v.thumbnail_url = "own";
  m.dearrow_thumbnails = {{"a", "dearrow"}, {"b", ""}};
  EXPECT_EQ(display_thumbnail_url(m, v), "dearrow");
  m.settings.dearrow_thumbnails = false;
  EXPECT_EQ(display_thumbnail_url(m, v), "own");
  m.settings.dearrow_thumbnails = true;
  m.settings.dearrow = false;
  EXPECT_EQ(display_thumbnail_url(m, v), "own");
  Video b = video("b");
  b.thumbnail_url = "own-b";
  m.settings.dearrow = true;
  EXPECT_EQ(display_thumbnail_url(m, b), "own-b");  // an empty override counts as none
}

// search_videos_locally trims the query and lower-cases it, non-ASCII letters included. It keeps
// the videos, in model order, whose title, channel name or category contains it.
TEST(Model, LocalSearch) {
  AppModel m;
  Video a = video("a", "", "Science");
  a.title = "ÉCOLE de Physique";
  a.channel_name = "Orbit";
  Video b = video("b", "", "music");
  b.title = "Drums";
  b.channel_name = "ΔΕΛΤΑ Beats";
  Video c = video("c", "", "");
  c.title = "Other";
  m.videos = {a, b, c};
  struct Case {
    const char* query;
    Ids found;
  };
  const Case cases[] = {
      {"   ", {"a", "b", "c"}},                      // folds to nothing: every video
      {"", {"a", "b", "c"}},    {" école ", {"a"}},  // non-ASCII title, lower-cased
      {"δελτα", {"b"}},                              // channel name
      {"MUSIC", {"b"}},                              // category
      {"science", {"a"}},       {"nothing", {}},
  };
  for (const Case& k : cases) EXPECT_EQ(ids(search_videos_locally(m, k.query)), k.found) << k.query;
}

// search_result_videos uses the stored ids only when the query equals results_query and at least
// one of them names a loaded video, skipping ids not loaded; otherwise it searches locally.
// Channel results have no local fallback, so another query gives none.
TEST(Model, SearchResultsFallBackToLocalSearch) {
  AppModel m;
  m.videos = {video("a", "", "cats"), video("b", "", "dogs")};
  m.playlists = {playlist("p")};
  m.channels = {channel("c", "C")};
  m.results_query = "dogs";
  m.result_video_ids = {"missing", "b"};
  m.result_playlist_ids = {"p", "gone"};
  m.result_channel_ids = {"c"};
  EXPECT_EQ(ids(search_result_videos(m, "dogs")), (Ids{"b"}));
  // The stored playlist id "gone" names no held playlist and is skipped, leaving one.
  EXPECT_EQ(search_result_playlists(m, "dogs").size(), 1u);
  EXPECT_EQ(search_result_channels(m, "dogs").size(), 1u);
  EXPECT_TRUE(search_result_channels(m, "cats").empty());
  EXPECT_EQ(ids(search_result_videos(m, "cats")), (Ids{"a"}));  // another query: local
  m.result_video_ids = {"missing"};
  EXPECT_EQ(ids(search_result_videos(m, "dogs")), (Ids{"b"}));  // names nothing loaded: local
}

// related_by_category lists the other videos in the given video's category in model order, then
// every remaining video in model order. For an id not held, the result is all videos in model
// order.
TEST(Model, RelatedVideos) {
  AppModel m;
  m.videos = {video("x", "", ""), video("a", "", "music"), video("self", "", "music"),
              video("b", "", "news"), video("c", "", "music")};
  EXPECT_EQ(ids(related_by_category(m, "self")), (Ids{"a", "c", "x", "b"}));
  EXPECT_EQ(ids(related_by_category(m, "unknown")), (Ids{"x", "a", "self", "b", "c"}));
  // related_result_videos uses related_ids only when related_for is the given video and one of
  // them is loaded, skipping missing ones. Otherwise it returns what related_by_category gives.
  m.related_for = "self";
  m.related_ids = {"gone", "b"};
  EXPECT_EQ(ids(related_result_videos(m, "self")), (Ids{"b"}));
  EXPECT_EQ(ids(related_result_videos(m, "a")), ids(related_by_category(m, "a")));
  m.related_ids = {"gone"};
  EXPECT_EQ(ids(related_result_videos(m, "self")), (Ids{"a", "c", "x", "b"}));
}

// channel_videos_local keeps a channel's videos in model order. The subscription feed resolves the
// "@one" handle through the held channel to c1's videos. history_videos follows history order and
// skips ids not loaded.
TEST(Model, ChannelAndSubscriptionLists) {
  AppModel m;
  m.channels = {channel("c1", "One", "@one")};
  m.videos = {video("a", "c1"), video("b", "c2"), video("c", "c1")};
  m.subscriptions = {"@one"};
  m.history = {"c", "gone", "a"};
  EXPECT_EQ(ids(channel_videos_local(m, "c1")), (Ids{"a", "c"}));
  EXPECT_EQ(ids(subscription_feed_videos(m)), (Ids{"a", "c"}));
  EXPECT_EQ(ids(history_videos(m)), (Ids{"c", "a"}));
}

// channel_needs_details is false for an empty id and for a held channel with an avatar, and true
// for a channel without one or not held. Once an id is reported it is in seen, so asking again
// with the same set gives false.
TEST(Model, ChannelNeedsDetails) {
  AppModel m;
  m.channels = {channel("full", "F", "", "https://a"), channel("bare", "B")};
  std::set<std::string, std::less<>> seen;
  EXPECT_FALSE(channel_needs_details(m, "", seen));
  EXPECT_FALSE(channel_needs_details(m, "full", seen));
  EXPECT_TRUE(channel_needs_details(m, "bare", seen));
  EXPECT_TRUE(channel_needs_details(m, "unknown", seen));
  EXPECT_FALSE(channel_needs_details(m, "unknown", seen));  // once per pass
}

// debug() writes the route name and, for routes with text, the text quoted with inner quotes
// escaped. text() tells an empty search text apart from a route with no text, and index() gives
// the alternative's position, 6 for Playlist.
TEST(Model, RouteCarriesItsText) {
  EXPECT_EQ(Route().debug(), "Home");
  EXPECT_EQ(Route(Route::Watch{"v\"1"}).debug(), "Watch(\"v\\\"1\")");
  EXPECT_EQ(Route(Route::Search{""}).text(), std::string_view(""));
  EXPECT_EQ(Route(Route::Settings{}).text(), std::nullopt);
  EXPECT_EQ(Route(Route::Playlist{"p"}).index(), 6u);
}

}  // namespace
}  // namespace orba
