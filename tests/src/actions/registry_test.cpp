// The action registry: the tree it publishes for a model and a sync status, its labels and
// comment keys, the bindings controls take from it, and the decoding of operations.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/text/utf8.h"
#include "src/actions/registry.h"
#include "src/library/apply.h"
#include "src/model/model.h"
#include "src/sync/handle.h"
#include "tests/src/actions/tree_text.h"

namespace orba {
namespace {

using vesk_actions::ActionArgs;
using vesk_actions::Resource;

// channel_id defaults to "c1", the one channel in small_model, so the videos belong to it.
Video video(std::string id, std::string title, std::string channel_id = "c1") {
  Video v;
  v.id = std::move(id);
  v.title = std::move(title);
  v.channel_id = std::move(channel_id);
  v.channel_name = "Channel One";
  return v;
}

Channel channel(std::string id, std::string name, std::string handle) {
  Channel c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.handle = std::move(handle);
  return c;
}

Comment comment(std::string author, std::string initials, std::string text, std::string age) {
  Comment c;
  c.author = std::move(author);
  c.initials = std::move(initials);
  c.text = std::move(text);
  c.time_ago = std::move(age);
  return c;
}

// A revoked peer gets revoked_at = 5. The device-sync cases show such peers get no child entry.
PeerRecord peer(std::string id, std::string name, bool pending, bool revoked) {
  PeerRecord p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.pending_approval = pending;
  if (revoked) p.revoked_at = 5;
  return p;
}

// A model with no sample data: one video, one channel, one playlist.
AppModel small_model() {
  AppModel m;
  m.videos.push_back(video("v", "Video V"));
  m.channels.push_back(channel("c1", "Channel One", "@one"));
  PlaylistRecord p;
  p.id = "p";
  p.title = "Mix";
  m.playlists.push_back(p);
  return m;
}

// A Ready status with message "Ready." and the given peers; the tree titles it "Grayjay device
// sync" without the unavailable suffix.
SyncStatus ready_status(std::vector<PeerRecord> peers) {
  SyncStatus s;
  s.kind = SyncStatusKind::Ready;
  s.message = "Ready.";
  s.peers = std::move(peers);
  return s;
}

// Searches beneath the first published root. A missing id throws with the id in its message
// instead of yielding a null reference.
const Resource& find(const std::vector<std::shared_ptr<Resource>>& published, std::string_view id) {
  const Resource* r = published.at(0)->find(id);
  if (!r) throw std::runtime_error("no resource " + std::string(id));
  return *r;
}

// ---- The tree ---------------------------------------------------------------------------

struct TreeCase {
  std::string name;
  // Mutates the fresh small model and the default status before publishing.
  std::function<void(AppModel&, SyncStatus&)> setup;
  // Id of the resource whose subtree is rendered and compared.
  std::string resource;
  int depth;  // levels of children shown in full
  // Exact tree_text output for that resource at the given depth.
  std::string expected;
};

// Each case publishes the small model after its setup and compares one subtree. The cases cover
// when the current-video child appears, how subscription ids resolve to channels, unknown
// queue/history ids, setting cycles, switch bindings, device-sync states and result filtering.
TEST(ActionRegistry, TreeEdgeCases) {
  const std::vector<TreeCase> cases = {
      {"watch route on a held video: five children", [](AppModel& m, SyncStatus&) { m.route = Route::Watch{"v"}; },
       "orba.app", -1,
       "orba.app [orba.application] \"Orba\"\n"
       "  orba.current:v [orba.video] \"Video V\"\n"
       "  orba.navigation [orba.navigation] \"Navigate\"\n"
       "  orba.library [orba.library] \"Known library\"\n"
       "  orba.settings [orba.settings] \"Playback settings\"\n"
       "  orba.device-sync [orba.device-sync] \"Grayjay device sync (unavailable)\"\n"},
      {"watch route on an unknown video: four", [](AppModel& m, SyncStatus&) { m.route = Route::Watch{"gone"}; },
       "orba.app", -1,
       "orba.app [orba.application] \"Orba\"\n"
       "  orba.navigation [orba.navigation] \"Navigate\"\n"
       "  orba.library [orba.library] \"Known library\"\n"
       "  orba.settings [orba.settings] \"Playback settings\"\n"
       "  orba.device-sync [orba.device-sync] \"Grayjay device sync (unavailable)\"\n"},
      {"liked and queued video",
       [](AppModel& m, SyncStatus&) {
         // Liked and queued, so the like action binds liked=false and the queue action becomes
         // "Remove from queue" with queued=false.
         m.liked_videos = {"v"};
         m.queue = {"v"};
       },
       "orba.video:v", -1, R"txt(orba.video:v [orba.video] "Video V"
  .open "Open video" -> orba.operation {"OpenVideo":{"video_id":"v"}} | contract=2
  .like "Like video" -> orba.action {"SetVideoLiked":{"video_id":"v","liked":false}} | state=1 desc="Set the like state for this video"
  .queue "Remove from queue" -> orba.action {"SetQueueMembership":{"video_id":"v","queued":false}} | flag state=1 desc="Set membership in the shared watch queue" caps=[]+idempotent
  .mark-watched "Mark watched" -> orba.operation {"RecordHistory":{"video_id":"v"}} | contract=1 desc="Add this video to owner-local, device-synchronised watch history"
  .download "Download video" -> orba.operation {"Download":{"video_id":"v"}} | contract=1 unavailable=download_storage_unavailable:"Orba has no host-granted download storage capability"
  .share "Copy share link" -> orba.operation {"Share":{"video_id":"v"}} | contract=1 caps=[clipboard,sharing]+idempotent+gesture
)txt"},
      {"subscription entries: by id, by the link of the id, by handle, unknown",
       [](AppModel& m, SyncStatus&) { m.subscriptions = {"c1", "https://youtube.com/channel/c1", "@one", "UCzz"}; },
       "orba.subscriptions", 1, R"txt(orba.subscriptions [orba.collection] "Subscriptions"
  orba.subscription:c1 [orba.subscription] "Channel One"
    .unsubscribe "Unsubscribe" -> orba.action {"SetSubscription":{"channel_id":"c1","subscribed":false}}
    .open "Open creator" -> orba.operation {"OpenChannel":{"channel_id":"c1"}} | contract=2
  orba.subscription:https://youtube.com/channel/c1 [orba.subscription] "Channel One"
    .unsubscribe "Unsubscribe" -> orba.action {"SetSubscription":{"channel_id":"https://youtube.com/channel/c1","subscribed":false}}
    .open "Open creator" -> orba.operation {"OpenChannel":{"channel_id":"c1"}} | contract=2
  orba.subscription:@one [orba.subscription] "Subscribed creator @one"
    .unsubscribe "Unsubscribe" -> orba.action {"SetSubscription":{"channel_id":"@one","subscribed":false}}
  orba.subscription:UCzz [orba.subscription] "Subscribed creator UCzz"
    .unsubscribe "Unsubscribe" -> orba.action {"SetSubscription":{"channel_id":"UCzz","subscribed":false}}
)txt"},
      {"queue entries of held and unknown videos", [](AppModel& m, SyncStatus&) { m.queue = {"v", "gone"}; },
       "orba.queue", 1, R"txt(orba.queue [orba.collection] "Shared watch queue"
  orba.queue:v [orba.queue-entry] "Video V"
    .remove "Remove from queue" -> orba.action {"SetQueueMembership":{"video_id":"v","queued":false}} | flag
    .open "Open video" -> orba.operation {"OpenVideo":{"video_id":"v"}} | contract=2
  orba.queue:gone [orba.queue-entry] "Queued video gone"
    .remove "Remove from queue" -> orba.action {"SetQueueMembership":{"video_id":"gone","queued":false}} | flag
)txt"},
      {"history entries of held and unknown videos", [](AppModel& m, SyncStatus&) { m.history = {"gone", "v"}; },
       "orba.history", 1, R"txt(orba.history [orba.collection] "Watch history"
  .clear "Clear watch history" -> orba.operation "ClearHistory" | contract=1 destructive desc="Clear owner-local, device-synchronised watch history"
  orba.history:gone [orba.history-entry] "Watched video gone"
    .open "Open video" -> orba.operation {"OpenVideo":{"video_id":"gone"}} | contract=2
    .remove "Remove from history" -> orba.operation {"RemoveHistory":{"video_id":"gone"}} | contract=1
  orba.history:v [orba.history-entry] "Video V"
    .open "Open video" -> orba.operation {"OpenVideo":{"video_id":"v"}} | contract=2
    .remove "Remove from history" -> orba.operation {"RemoveHistory":{"video_id":"v"}} | contract=1
)txt"},
      {"preferred quality auto cycles to 1080p", [](AppModel& m, SyncStatus&) { m.settings.preferred_quality = "auto"; },
       "orba.setting:preferred-quality", 0, R"txt(orba.setting:preferred-quality [orba.setting] "Preferred quality: auto"
  .cycle "Cycle preferred quality" -> orba.action {"SetPreferredQuality":{"quality":"1080p"}} | state=1
)txt"},
      {"preferred quality outside the cycle goes to 720p",
       [](AppModel& m, SyncStatus&) { m.settings.preferred_quality = "4k"; }, "orba.setting:preferred-quality", 0,
       R"txt(orba.setting:preferred-quality [orba.setting] "Preferred quality: 4k"
  .cycle "Cycle preferred quality" -> orba.action {"SetPreferredQuality":{"quality":"720p"}} | state=1
)txt"},
      {"absent sponsor category shows auto-skip and cycles to show",
       [](AppModel& m, SyncStatus&) { m.settings.sponsor_categories.erase("sponsor"); },
       "orba.setting:sponsor-category:sponsor", 0, R"txt(orba.setting:sponsor-category:sponsor [orba.setting] "SponsorBlock Sponsor: Auto-skip"
  .cycle "Cycle Sponsor handling" -> orba.action {"SetSponsorCategory":{"category":"Sponsor","mode":"Show"}}
)txt"},
      {"handling cycles from what is stored while SponsorBlock is off",
       [](AppModel& m, SyncStatus&) {
         // SponsorBlock is off, yet the category still cycles from its stored value: Show goes to
         // Disabled.
         m.settings.sponsorblock = false;
         m.settings.sponsor_categories["interaction"] = SegmentAction::Show;
       },
       "orba.setting:sponsor-category:interaction", 0, R"txt(orba.setting:sponsor-category:interaction [orba.setting] "SponsorBlock Interaction reminder: Show"
  .cycle "Cycle Interaction reminder handling" -> orba.action {"SetSponsorCategory":{"category":"Interaction","mode":"Disabled"}}
)txt"},
      {"switches bind the opposite of their state",
       [](AppModel& m, SyncStatus&) {
         // Autoplay and dislike counts are off, so their toggles bind enabled=true. The other
         // three are on by default and bind false.
         m.settings.autoplay = false;
         m.settings.return_dislike = false;
       },
       "orba.settings", -1, R"txt(orba.settings [orba.settings] "Playback settings"
  .autoplay "Toggle autoplay" -> orba.action {"SetSetting":{"setting":"Autoplay","enabled":true}}
  .comments "Toggle comments" -> orba.action {"SetSetting":{"setting":"ShowComments","enabled":false}}
  .sponsorblock "Toggle SponsorBlock" -> orba.action {"SetSetting":{"setting":"SponsorBlock","enabled":false}}
  .dearrow "Toggle DeArrow" -> orba.action {"SetSetting":{"setting":"DeArrow","enabled":false}}
  .dislikes "Toggle dislike counts" -> orba.action {"SetSetting":{"setting":"ReturnDislike","enabled":true}}
  orba.setting:preferred-quality [orba.setting] "Preferred quality: 1080p"
  orba.setting:sponsor-category:sponsor [orba.setting] "SponsorBlock Sponsor: Auto-skip"
  orba.setting:sponsor-category:selfpromo [orba.setting] "SponsorBlock Self-promo: Auto-skip"
  orba.setting:sponsor-category:interaction [orba.setting] "SponsorBlock Interaction reminder: Auto-skip"
  orba.setting:sponsor-category:intro [orba.setting] "SponsorBlock Intermission / intro: Auto-skip"
  orba.setting:sponsor-category:outro [orba.setting] "SponsorBlock Endcards / outro: Auto-skip"
  orba.setting:sponsor-category:preview [orba.setting] "SponsorBlock Preview / recap: Auto-skip"
  orba.setting:sponsor-category:music_offtopic [orba.setting] "SponsorBlock Non-music section: Auto-skip"
  orba.setting:sponsor-category:filler [orba.setting] "SponsorBlock Filler tangent: Off"
)txt"},
      {"device sync: approved, pending and revoked peers",
       [](AppModel&, SyncStatus& s) {
         // Approved A gets revoke, pending B gets approve, and revoked C is not listed. The sync
         // action exists because an approved peer does.
         s = ready_status({peer("A", "Phone", false, false), peer("B", "Tablet", true, false),
                           peer("C", "Old laptop", false, true)});
       },
       "orba.device-sync", 1, R"txt(orba.device-sync [orba.device-sync] "Grayjay device sync"
  .pair "Pair using invite" -> orba.operation {"PairDevice":{"invite":""}} | contract=1 input=2 privileged desc="Paste a Grayjay pairing invite" param=invite("Invite" desc="Grayjay pairing invite; redacted from logs and history" minLength=1 maxLength=16384)
  .sync "Sync approved devices now" -> orba.operation "SyncDevices" | contract=1 input=0
  orba.device:A [orba.device] "Phone"
    .revoke "Revoke device access" -> orba.operation {"RevokeDevice":{"peer_id":"A"}} | contract=1 input=0 destructive
  orba.device:B [orba.device] "Tablet"
    .approve "Approve device" -> orba.operation {"ApproveDevice":{"peer_id":"B"}} | contract=1 input=0 privileged
)txt"},
      {"device sync without an approved peer has no sync action",
       [](AppModel&, SyncStatus& s) { s = ready_status({peer("B", "Tablet", true, false), peer("C", "Old", false, true)}); },
       "orba.device-sync", 0, R"txt(orba.device-sync [orba.device-sync] "Grayjay device sync"
  .pair "Pair using invite" -> orba.operation {"PairDevice":{"invite":""}} | contract=1 input=2 privileged desc="Paste a Grayjay pairing invite" param=invite("Invite" desc="Grayjay pairing invite; redacted from logs and history" minLength=1 maxLength=16384)
  orba.device:B [orba.device] "Tablet"
)txt"},
      {"unavailable device sync with a blank message",
       [](AppModel&, SyncStatus& s) {
         // An unavailable status marks the title, and both pair and sync carry the fixed
         // unavailable reason shown. The blank message does not appear, and the approved peer A is
         // not listed.
         s.kind = SyncStatusKind::Unavailable;
         s.message = " \t ";
         s.peers = {peer("A", "Phone", false, false)};
       },
       "orba.device-sync", 0, R"txt(orba.device-sync [orba.device-sync] "Grayjay device sync (unavailable)"
  .pair "Pair using invite" -> orba.operation {"PairDevice":{"invite":""}} | contract=1 input=2 privileged desc="Paste a Grayjay pairing invite" unavailable=grayjay_sync_unavailable:"Encrypted Grayjay sync is available when the desktop secret broker is unlocked." param=invite("Invite" desc="Grayjay pairing invite; redacted from logs and history" minLength=1 maxLength=16384)
  .sync "Sync approved devices now" -> orba.operation "SyncDevices" | contract=1 input=0 unavailable=grayjay_sync_unavailable:"Encrypted Grayjay sync is available when the desktop secret broker is unlocked."
)txt"},
      {"blank results query: no children even with result ids",
       [](AppModel& m, SyncStatus&) {
         // A query of only spaces yields the bare "Search results" title and no children, even
         // though a result id is held.
         m.results_query = "  ";
         m.result_video_ids = {"v"};
       },
       "orba.search-results", 0, "orba.search-results [orba.collection] \"Search results\"\n"},
      {"results skip ids the model lacks",
       [](AppModel& m, SyncStatus&) {
         // The query is trimmed in the title ("cats"). Ids the model lacks are skipped, and the
         // order is videos, then playlists, then channels.
         m.results_query = " cats ";
         m.result_video_ids = {"gone", "v"};
         m.result_playlist_ids = {"p", "gone"};
         m.result_channel_ids = {"nope", "c1"};
       },
       "orba.search-results", 1, R"txt(orba.search-results [orba.collection] "Search results: cats"
  orba.search-result:video:v [orba.search-result] "Video V"
    .open "Open video" -> orba.operation {"OpenVideo":{"video_id":"v"}} | contract=2
  orba.search-result:playlist:p [orba.search-result] "Mix"
    .open "Open playlist" -> orba.operation {"OpenPlaylist":{"playlist_id":"p"}} | contract=2
  orba.search-result:channel:c1 [orba.search-result] "Channel One"
    .open "Open creator" -> orba.operation {"OpenChannel":{"channel_id":"c1"}} | contract=2
)txt"},
  };
  // Each case starts from a fresh small model and default SyncStatus, and exactly one root must be
  // published.
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model = small_model();
    SyncStatus status;
    c.setup(model, status);
    const auto published = publish_action_resources(model, status);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(orba_test::tree_text(find(published, c.resource), c.depth), c.expected);
  }
}

TEST(ActionRegistry, CommentChildrenOfTheWatchedVideo) {
  AppModel model = small_model();
  // Ann's text has a double space and a trailing newline; the label collapses and trims them. The
  // second comment has no author, so its label is the text alone.
  model.videos[0].comments = {comment("Ann", "A", "Nice  one\n", "1d"), comment("", "?", "No author", "2d")};
  model.route = Route::Watch{"v"};
  // Likes are keyed by comment_resource_key. The first comment's like action then reads "Unlike
  // comment" and binds liked=false, while the second reads "Like comment".
  model.comment_likes[comment_resource_key("v", model.videos[0].comments[0])] = true;
  const auto published = publish_action_resources(model, SyncStatus{});
  const Resource& current = find(published, "orba.current:v");
  ASSERT_EQ(current.children.size(), 2u);
  EXPECT_EQ(orba_test::tree_text(current.children[0]) + orba_test::tree_text(current.children[1]), R"txt(orba.comment:v#d97f4484eec3f618 [orba.comment] "Ann: Nice one"
  .like "Unlike comment" -> orba.action {"SetCommentLiked":{"comment_id":"v#d97f4484eec3f618","liked":false}} | state=1
  .reply "Reply to comment" -> orba.action {"SetCommentReply":{"comment_id":"v#d97f4484eec3f618","reply_id":"reply-6d9d74e1914e8d1e","text":"","active":true}} | flag param=value("Reply" hint="your reply…" type=string)
orba.comment:v#326a30272f944719 [orba.comment] "No author"
  .like "Like comment" -> orba.action {"SetCommentLiked":{"comment_id":"v#326a30272f944719","liked":true}} | state=1
  .reply "Reply to comment" -> orba.action {"SetCommentReply":{"comment_id":"v#326a30272f944719","reply_id":"reply-efba6bb5794d9eb1","text":"","active":true}} | flag param=value("Reply" hint="your reply…" type=string)
)txt");
  // The entry of the watched video in the library carries the same comments; others none.
  EXPECT_EQ(find(published, "orba.video:v").children.size(), 2u);
  // Off the Watch route the library entry for the same video has no comment children.
  model.route = Route::Home{};
  EXPECT_TRUE(find(publish_action_resources(model, SyncStatus{}), "orba.video:v").children.empty());
}

TEST(ActionRegistry, CollectionsStopAtTheirCaps) {
  AppModel model;
  // 130 videos, queue entries, subscriptions and channels, each above their caps.
  for (int i = 0; i < 130; ++i) {
    const std::string id = "v" + std::to_string(i);
    model.videos.push_back(video(id, "Video " + id));
    model.queue.push_back(id);
    model.subscriptions.push_back("c" + std::to_string(i));
    model.channels.push_back(channel("c" + std::to_string(i), "C", "@c"));
  }
  // 60 comments on the watched video, above its cap of 50.
  for (int i = 0; i < 60; ++i) model.videos[0].comments.push_back(comment("A", "A", "t" + std::to_string(i), "1d"));
  model.route = Route::Watch{"v0"};
  model.results_query = "q";
  // Unknown ids count toward the 100: only the 10 known ones among the first 100 are listed.
  for (int i = 0; i < 90; ++i) model.result_video_ids.push_back("gone" + std::to_string(i));
  // Known ids v0..v19 follow 90 unknown ones, but only v0..v9 fall inside the first 100 ids.
  for (int i = 0; i < 20; ++i) model.result_video_ids.push_back("v" + std::to_string(i));

  const auto published = publish_action_resources(model, SyncStatus{});
  // Lists cap at 100, comments at 50. The last listed video is v99, so the first 100 in model
  // order are kept.
  EXPECT_EQ(find(published, "orba.videos").children.size(), 100u);
  EXPECT_EQ(find(published, "orba.creators").children.size(), 100u);
  EXPECT_EQ(find(published, "orba.queue").children.size(), 100u);
  EXPECT_EQ(find(published, "orba.subscriptions").children.size(), 100u);
  EXPECT_EQ(find(published, "orba.current:v0").children.size(), 50u);
  EXPECT_EQ(find(published, "orba.search-results").children.size(), 10u);
  EXPECT_EQ(find(published, "orba.videos").children.back().id, "orba.video:v99");
}

// ---- Labels and keys --------------------------------------------------------------------

TEST(ActionRegistry, Labels) {
  // Expected text after the 160-character cut of an overlong label.
  const std::string ellipsis = "…";
  struct Case {
    std::string text;
    std::string label;
  };
  // 200 ASCII characters cut to 160 plus the ellipsis.
  const std::string long_title(200, 'x');
  // 170 two-byte characters: the cut falls after 160 characters, not 160 bytes.
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 170; ++i) s += "ü";
    return s;
  }();
  std::string first_160_umlauts;
  for (int i = 0; i < 160; ++i) first_160_umlauts += "ü";
  // Control characters each become one space without collapsing. NUL, DEL, U+0085 and U+009F map
  // to spaces while U+00A0 is kept. An invalid UTF-8 byte becomes U+FFFD.
  const std::vector<Case> cases = {
      {"", ""},
      {"Plain", "Plain"},
      {"a\tb\nc\rd", "a b c d"},
      {std::string("x\0y", 3) + "\x7f" + "\u0085" + "\u009f" + "\u00a0", "x y   \u00a0"},
      {std::string(160, 'x'), std::string(160, 'x')},
      {long_title, std::string(160, 'x') + ellipsis},
      {umlauts, first_160_umlauts + ellipsis},  // characters, not bytes
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sanitize_action_label(c.text), c.label);
  }
  // 160 kept code points plus one ellipsis make 161.
  EXPECT_EQ(text::count_code_points(sanitize_action_label(long_title)), 161u);
}

TEST(ActionRegistry, CommentLabels) {
  struct Case {
    std::string author;
    std::string text;
    std::string label;
  };
  // 48 characters of text fit; 49 are cut to 45 plus the ellipsis. The limit counts the text only,
  // since "Ann: " is prefixed outside it.
  const std::string t48(48, 't');
  const std::string t49(49, 't');
  // Whitespace runs collapse to one space and ends are trimmed. An empty author drops the prefix.
  // "Bob\n" keeps its newline as a space before ": ".
  const std::vector<Case> cases = {
      {"Ann", t48, "Ann: " + t48},
      {"Ann", t49, "Ann: " + std::string(45, 't') + "…"},
      {"", "  spaced\n\tout  text ", "spaced out text"},
      {"Bob\n", "hi", "Bob : hi"},
      {"", std::string(47, 'a') + "  \n b", std::string(45, 'a') + "…"},  // counted after collapsing: 49
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(comment_label(comment(c.author, "A", c.text, "1d")), c.label);
  }
}

TEST(ActionRegistry, CommentKeys) {
  // Pins one exact key so any change to its derivation shows here.
  EXPECT_EQ(comment_resource_key("v", comment("a", "A", "t", "1d")), "v#3870234eea089537");
  // Each text is part of the key, and the separators keep shifted boundaries apart.
  const std::vector<std::string> keys = {
      comment_resource_key("v", comment("a", "A", "t", "1d")), comment_resource_key("v", comment("a", "A", "t", "2d")),
      comment_resource_key("v", comment("a", "A", "t2", "1d")), comment_resource_key("v", comment("ab", "", "t", "1d")),
      comment_resource_key("v", comment("a", "b", "t", "1d")),  comment_resource_key("w", comment("a", "A", "t", "1d")),
  };
  // Compares every pair once (i < j) and prints both indices on a clash.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << i << " " << j;
  }
}

// ---- Specs, bindings and decoding -------------------------------------------------------

TEST(ActionRegistry, PairingSpecChecksTheInvite) {
  // Invite length must be 1 to 16384: empty and 16385 characters fail, 16384 passes.
  const auto pair = pair_action_spec();
  EXPECT_FALSE(pair.spec.build_json(ActionArgs{{"invite", ""}}));
  EXPECT_FALSE(pair.spec.build_json(ActionArgs{{"invite", std::string(16385, 'i')}}));
  EXPECT_TRUE(pair.spec.build_json(ActionArgs{{"invite", std::string(16384, 'i')}}));
  // The handler encodes under "orba.operation", and decode_operation gives back PairDevice with
  // the invite.
  const auto encoded = pair.handler(ActionArgs{{"invite", "grayjay://pair/x"}});
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->kind, "orba.operation");
  EXPECT_EQ(*decode_operation(*encoded), OrbaOperation(OrbaOperation::PairDevice("grayjay://pair/x")));
}

TEST(ActionRegistry, ReplyActionCarriesTheText) {
  AppModel model = small_model();
  model.videos[0].comments = {comment("a", "A", "t", "1d")};
  model.route = Route::Watch{"v"};
  const auto published = publish_action_resources(model, SyncStatus{});
  // The reply action is looked up by name on the comment resource, by the same key CommentKeys
  // pins.
  const auto reply = find(published, "orba.comment:v#3870234eea089537").find_action("reply");
  ASSERT_TRUE(reply);
  // The handler puts the "value" text into both the reply text and the reply id, with active=true.
  const auto encoded = reply->handler(ActionArgs{{"value", "hi"}});
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->kind, "orba.action");
  EXPECT_EQ(*OrbaAction::from_json(encoded->json),
            OrbaAction(OrbaAction::SetCommentReply{"v#3870234eea089537", reply_id_for("v#3870234eea089537", "hi"), "hi",
                                                   true}));
}

TEST(ActionRegistry, RouteBindings) {
  struct Case {
    Route route;
    std::optional<std::string> action;
  };
  // The six list routes bind navigation actions named after the route. Routes carrying an id
  // (Watch, Channel, Playlist, Search) have no binding.
  const std::vector<Case> cases = {
      {Route::Home{}, "home"},          {Route::Trending{}, "trending"},     {Route::Subscriptions{}, "subscriptions"},
      {Route::Queue{}, "queue"},        {Route::History{}, "history"},       {Route::Settings{}, "settings"},
      {Route::Watch{"v"}, std::nullopt}, {Route::Channel{"c"}, std::nullopt}, {Route::Playlist{"p"}, std::nullopt},
      {Route::Search{"q"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route.debug());
    const auto binding = route_action_name(c.route);
    ASSERT_EQ(binding.has_value(), c.action.has_value());
    if (!binding) continue;
    EXPECT_EQ(binding->address(), (vesk_actions::ActionAddress{"orba.navigation", *c.action}));
    // Round trip: the binding's control invocation is encoded, and its arguments are fed to the
    // handler, which must give Navigate to the same route with contract 2.
    const auto invocation = vesk_actions::encode_control_invocation(*binding);
    ASSERT_TRUE(invocation);
    const auto encoded = binding->spec()->handler(invocation->arguments);
    EXPECT_EQ(*decode_operation(*encoded), OrbaOperation(OrbaOperation::Navigate{c.route}));
    EXPECT_EQ(binding->spec()->contract, 2);
  }
  // The sidebar toggle is its own navigation action and decodes to ToggleSidebar from empty
  // arguments.
  const auto sidebar = toggle_sidebar_binding();
  ASSERT_TRUE(sidebar);
  EXPECT_EQ(sidebar->address(), (vesk_actions::ActionAddress{"orba.navigation", "toggle-sidebar"}));
  EXPECT_EQ(*decode_operation(*sidebar->spec()->handler({})), OrbaOperation(OrbaOperation::ToggleSidebar{}));
}

TEST(ActionRegistry, QueueBindingFollowsTheModel) {
  AppModel model = small_model();
  // An id the model does not hold gets no binding.
  EXPECT_FALSE(video_queue_binding(model, "gone"));
  for (bool queued : {false, true}) {
    // The binding encodes the opposite of the current membership: queued becomes false, absent
    // becomes true. The flag is set either way.
    model.queue = queued ? std::vector<std::string>{"v"} : std::vector<std::string>{};
    const auto binding = video_queue_binding(model, "v");
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->address(), (vesk_actions::ActionAddress{"orba.video:v", "queue"}));
    const auto encoded = binding->spec()->handler({});
    EXPECT_EQ(encoded->kind, "orba.action");
    EXPECT_EQ(*OrbaAction::from_json(encoded->json), OrbaAction(OrbaAction::SetQueueMembership{"v", !queued}));
    EXPECT_TRUE(binding->spec()->flag);
  }
}

TEST(ActionRegistry, DecodeOperation) {
  using vesk_actions::EncodedAction;
  // An action of another kind decodes to an empty optional, not to an error.
  const auto other = decode_operation(EncodedAction("orba.action", R"({"SetVideoLiked":{"video_id":"v","liked":true}})"));
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
  const auto open = decode_operation(EncodedAction("orba.operation", R"({"OpenVideo":{"video_id":"v"}})"));
  ASSERT_TRUE(open);
  EXPECT_EQ(*open, OrbaOperation(OrbaOperation::OpenVideo{"v"}));
  // Malformed JSON fails with a message; an unknown variant fails with a message that names it.
  const auto bad = decode_operation(EncodedAction("orba.operation", "{not json"));
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().message.empty());
  const auto unknown = decode_operation(EncodedAction("orba.operation", R"("Explode")"));
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("Explode"), std::string::npos) << unknown.error().message;
}

TEST(ActionRegistry, RegistersTheActionKind) {
  vesk_actions::ActionRegistry registry;
  // Only "orba.action" is registered, so operations cannot be decoded through this registry.
  register_orba_action_kind(registry);
  EXPECT_EQ(registry.kinds(), std::vector<std::string>{"orba.action"});
  EXPECT_TRUE(registry.decode(vesk_actions::EncodedAction("orba.action", R"({"AddToQueue":{"video_id":"v"}})")));
  EXPECT_FALSE(registry.decode(vesk_actions::EncodedAction("orba.operation", R"("SyncDevices")")));
}

// One whole tree, checked by hand line by line.
TEST(ActionRegistry, GoldenTreeOfASmallModel) {
  AppModel model = small_model();
  // One comment, one subscription, one history entry, a playlist search result and one approved
  // peer make every collection show its child shape.
  model.videos[0].comments = {comment("a", "A", "t", "1d")};
  model.route = Route::Watch{"v"};
  model.subscriptions = {"c1"};
  model.history = {"v"};
  model.results_query = "mix";
  model.result_playlist_ids = {"p"};
  // With the approved peer Phone present, the sync action and its revoke child appear.
  const auto published = publish_action_resources(model, ready_status({peer("A", "Phone", false, false)}));
  // The current-video entry adds play-pause beyond the library entry. Preferred quality 1080p
  // cycles to 720p, and the filler category starts at Off and cycles to Skip. The empty queue and
  // the downloads collection appear with no children.
  EXPECT_EQ(orba_test::tree_text(*published.at(0)), R"txt(orba.app [orba.application] "Orba"
  orba.current:v [orba.video] "Video V"
    .open "Open video" -> orba.operation {"OpenVideo":{"video_id":"v"}} | contract=2
    .like "Like video" -> orba.action {"SetVideoLiked":{"video_id":"v","liked":true}} | state=1 desc="Set the like state for this video"
    .queue "Add to queue" -> orba.action {"SetQueueMembership":{"video_id":"v","queued":true}} | flag state=1 desc="Set membership in the shared watch queue" caps=[]+idempotent
    .mark-watched "Mark watched" -> orba.operation {"RecordHistory":{"video_id":"v"}} | contract=1 desc="Add this video to owner-local, device-synchronised watch history"
    .download "Download video" -> orba.operation {"Download":{"video_id":"v"}} | contract=1 unavailable=download_storage_unavailable:"Orba has no host-granted download storage capability"
    .share "Copy share link" -> orba.operation {"Share":{"video_id":"v"}} | contract=1 caps=[clipboard,sharing]+idempotent+gesture
    .play-pause "Play or pause" -> orba.operation "TogglePlayback" | contract=2
    orba.comment:v#3870234eea089537 [orba.comment] "a: t"
      .like "Like comment" -> orba.action {"SetCommentLiked":{"comment_id":"v#3870234eea089537","liked":true}} | state=1
      .reply "Reply to comment" -> orba.action {"SetCommentReply":{"comment_id":"v#3870234eea089537","reply_id":"reply-bdfbb999c267b229","text":"","active":true}} | flag param=value("Reply" hint="your reply…" type=string)
  orba.navigation [orba.navigation] "Navigate"
    .home "Open Home" -> orba.operation {"Navigate":{"route":"Home"}} | contract=2
    .trending "Open Trending" -> orba.operation {"Navigate":{"route":"Trending"}} | contract=2
    .subscriptions "Open subscriptions" -> orba.operation {"Navigate":{"route":"Subscriptions"}} | contract=2
    .queue "Open shared watch queue" -> orba.operation {"Navigate":{"route":"Queue"}} | contract=2
    .history "Open watch history" -> orba.operation {"Navigate":{"route":"History"}} | contract=2
    .settings "Open settings" -> orba.operation {"Navigate":{"route":"Settings"}} | contract=2
    .toggle-sidebar "Show or hide navigation" -> orba.operation "ToggleSidebar" | contract=2
  orba.library [orba.library] "Known library"
    orba.videos [orba.collection] "Videos"
      orba.video:v [orba.video] "Video V"
        .open "Open video" -> orba.operation {"OpenVideo":{"video_id":"v"}} | contract=2
        .like "Like video" -> orba.action {"SetVideoLiked":{"video_id":"v","liked":true}} | state=1 desc="Set the like state for this video"
        .queue "Add to queue" -> orba.action {"SetQueueMembership":{"video_id":"v","queued":true}} | flag state=1 desc="Set membership in the shared watch queue" caps=[]+idempotent
        .mark-watched "Mark watched" -> orba.operation {"RecordHistory":{"video_id":"v"}} | contract=1 desc="Add this video to owner-local, device-synchronised watch history"
        .download "Download video" -> orba.operation {"Download":{"video_id":"v"}} | contract=1 unavailable=download_storage_unavailable:"Orba has no host-granted download storage capability"
        .share "Copy share link" -> orba.operation {"Share":{"video_id":"v"}} | contract=1 caps=[clipboard,sharing]+idempotent+gesture
        orba.comment:v#3870234eea089537 [orba.comment] "a: t"
          .like "Like comment" -> orba.action {"SetCommentLiked":{"comment_id":"v#3870234eea089537","liked":true}} | state=1
          .reply "Reply to comment" -> orba.action {"SetCommentReply":{"comment_id":"v#3870234eea089537","reply_id":"reply-bdfbb999c267b229","text":"","active":true}} | flag param=value("Reply" hint="your reply…" type=string)
    orba.creators [orba.collection] "Creators"
      orba.channel:c1 [orba.channel] "Channel One"
        .open "Open creator" -> orba.operation {"OpenChannel":{"channel_id":"c1"}} | contract=2
        .subscribe "Subscribe or unsubscribe" -> orba.action {"SetSubscription":{"channel_id":"c1","subscribed":false}}
    orba.playlists [orba.collection] "Playlists"
      orba.playlist:p [orba.playlist] "Mix"
        .open "Open playlist" -> orba.operation {"OpenPlaylist":{"playlist_id":"p"}} | contract=2
    orba.subscriptions [orba.collection] "Subscriptions"
      orba.subscription:c1 [orba.subscription] "Channel One"
        .unsubscribe "Unsubscribe" -> orba.action {"SetSubscription":{"channel_id":"c1","subscribed":false}}
        .open "Open creator" -> orba.operation {"OpenChannel":{"channel_id":"c1"}} | contract=2
    orba.queue [orba.collection] "Shared watch queue"
    orba.history [orba.collection] "Watch history"
      .clear "Clear watch history" -> orba.operation "ClearHistory" | contract=1 destructive desc="Clear owner-local, device-synchronised watch history"
      orba.history:v [orba.history-entry] "Video V"
        .open "Open video" -> orba.operation {"OpenVideo":{"video_id":"v"}} | contract=2
        .remove "Remove from history" -> orba.operation {"RemoveHistory":{"video_id":"v"}} | contract=1
    orba.search-results [orba.collection] "Search results: mix"
      orba.search-result:playlist:p [orba.search-result] "Mix"
        .open "Open playlist" -> orba.operation {"OpenPlaylist":{"playlist_id":"p"}} | contract=2
    orba.downloads [orba.collection] "Downloads (none available)"
  orba.settings [orba.settings] "Playback settings"
    .autoplay "Toggle autoplay" -> orba.action {"SetSetting":{"setting":"Autoplay","enabled":false}}
    .comments "Toggle comments" -> orba.action {"SetSetting":{"setting":"ShowComments","enabled":false}}
    .sponsorblock "Toggle SponsorBlock" -> orba.action {"SetSetting":{"setting":"SponsorBlock","enabled":false}}
    .dearrow "Toggle DeArrow" -> orba.action {"SetSetting":{"setting":"DeArrow","enabled":false}}
    .dislikes "Toggle dislike counts" -> orba.action {"SetSetting":{"setting":"ReturnDislike","enabled":false}}
    orba.setting:preferred-quality [orba.setting] "Preferred quality: 1080p"
      .cycle "Cycle preferred quality" -> orba.action {"SetPreferredQuality":{"quality":"720p"}} | state=1
    orba.setting:sponsor-category:sponsor [orba.setting] "SponsorBlock Sponsor: Auto-skip"
      .cycle "Cycle Sponsor handling" -> orba.action {"SetSponsorCategory":{"category":"Sponsor","mode":"Show"}}
    orba.setting:sponsor-category:selfpromo [orba.setting] "SponsorBlock Self-promo: Auto-skip"
      .cycle "Cycle Self-promo handling" -> orba.action {"SetSponsorCategory":{"category":"SelfPromo","mode":"Show"}}
    orba.setting:sponsor-category:interaction [orba.setting] "SponsorBlock Interaction reminder: Auto-skip"
      .cycle "Cycle Interaction reminder handling" -> orba.action {"SetSponsorCategory":{"category":"Interaction","mode":"Show"}}
    orba.setting:sponsor-category:intro [orba.setting] "SponsorBlock Intermission / intro: Auto-skip"
      .cycle "Cycle Intermission / intro handling" -> orba.action {"SetSponsorCategory":{"category":"Intro","mode":"Show"}}
    orba.setting:sponsor-category:outro [orba.setting] "SponsorBlock Endcards / outro: Auto-skip"
      .cycle "Cycle Endcards / outro handling" -> orba.action {"SetSponsorCategory":{"category":"Outro","mode":"Show"}}
    orba.setting:sponsor-category:preview [orba.setting] "SponsorBlock Preview / recap: Auto-skip"
      .cycle "Cycle Preview / recap handling" -> orba.action {"SetSponsorCategory":{"category":"Preview","mode":"Show"}}
    orba.setting:sponsor-category:music_offtopic [orba.setting] "SponsorBlock Non-music section: Auto-skip"
      .cycle "Cycle Non-music section handling" -> orba.action {"SetSponsorCategory":{"category":"MusicOfftopic","mode":"Show"}}
    orba.setting:sponsor-category:filler [orba.setting] "SponsorBlock Filler tangent: Off"
      .cycle "Cycle Filler tangent handling" -> orba.action {"SetSponsorCategory":{"category":"Filler","mode":"Skip"}}
  orba.device-sync [orba.device-sync] "Grayjay device sync"
    .pair "Pair using invite" -> orba.operation {"PairDevice":{"invite":""}} | contract=1 input=2 privileged desc="Paste a Grayjay pairing invite" param=invite("Invite" desc="Grayjay pairing invite; redacted from logs and history" minLength=1 maxLength=16384)
    .sync "Sync approved devices now" -> orba.operation "SyncDevices" | contract=1 input=0
    orba.device:A [orba.device] "Phone"
      .revoke "Revoke device access" -> orba.operation {"RevokeDevice":{"peer_id":"A"}} | contract=1 input=0 destructive
)txt");
}

}  // namespace
}  // namespace orba
