/*
 * Tests the yt-dlp backend by placing a fake yt-dlp first on PATH, building the backend with a
 * fixed clock, running one operation and checking two things: the exact argument vector the fake
 * received and the debug text of the mapped result. Building a backend runs `yt-dlp --version`
 * first, so every recorded call list starts with that probe. Search text is checked to reach
 * yt-dlp as one standard-input batch line and never as an argument. One test feeds those lines to
 * the real yt-dlp module's batch reader when it is installed. Other tests cover refused ids,
 * failure kinds, listing caps, time, output and stop limits, UTF-8 replacement, and the line and
 * date text helpers.
 */
#include "src/backend/ytdlp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "lib/json/read.h"
#include "lib/text/debug.h"
#include "lib/text/unicode.h"
#include "tests/support/fake_ytdlp.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"
#include "vesk/net/subprocess.h"

namespace {

using namespace std::chrono_literals;
using orba::CatalogueAnswer;
using orba::CatalogueResult;
using orba::Channel;
using orba::Video;
using orba::YtDlpBackend;
using orba_test::FakeReply;
using orba_test::FakeYtDlp;
using orba_test::ScopedPath;

// Base origin from which the expected watch, channel, playlist and trending addresses are built.
constexpr std::string_view kWeb = "https://www.youtube.com";

// sys_days counts whole days since 1970-01-01 UTC, so for example 1970-01-02 gives 1;
// published-date expectations are written in these day numbers.
std::int64_t day_of(std::chrono::year_month_day d) { return std::chrono::sys_days(d).time_since_epoch().count(); }
// "Today" in these tests: 10 March 2024.
const std::int64_t kToday = day_of(std::chrono::year(2024) / 3 / 10);

// Reports 01:00 UTC on kToday, as seconds. Dividing by 86,400 lands on kToday, so "20240308" reads
// as "2 days ago" in every run.
struct FixedClock final : quarnet::WallClock {
  std::int64_t now_sec() const override { return kToday * 86'400 + 3'600; }
};

// Every backend built here gets the fixed clock. A failed create is recorded with ADD_FAILURE and
// yields nullptr, so the caller's ASSERT_TRUE ends the test instead of dereferencing null.
std::unique_ptr<YtDlpBackend> make_backend(orba::YtDlpLimits limits = {}) {
  orba::YtDlpOptions o;
  o.limits = limits;
  o.clock = std::make_shared<FixedClock>();
  auto b = YtDlpBackend::create(std::move(o));
  if (!b) ADD_FAILURE() << b.error().message;
  return b ? std::move(*b) : nullptr;
}

// Turns a success or an error into one string, so a table row can compare either with EXPECT_EQ. A
// PlaylistPage is rendered as its record plus its videos. A comment list goes through text::debug.
// Any other result uses its own debug().
template <class T>
std::string show(const orba::BackendResult<T>& r) {
  if (!r) return "error: " + r.error().message;
  if constexpr (std::is_same_v<T, orba::PlaylistPage>) {
    return r->playlist.debug() + " " + text::debug(r->videos);
  } else if constexpr (std::is_same_v<T, std::vector<orba::Comment>>) {
    return text::debug(*r);
  } else {
    return r->debug();
  }
}

// The thumbnail address the expected videos carry when a reply gives no usable thumbnail, as in
// entry "b" and entry "c" below.
std::string thumb(std::string_view id) { return "https://i.ytimg.com/vi/" + std::string(id) + "/hqdefault.jpg"; }

// Expected video with the values the backend fills in when a reply leaves fields out: channel name
// "Unknown", and both seeds equal to the id.
Video video(std::string id, std::string title, std::string category) {
  Video v;
  v.id = id;
  v.title = std::move(title);
  v.channel_name = "Unknown";
  v.channel_seed = id;
  v.seed = id;
  v.thumbnail_url = thumb(id);
  v.category = std::move(category);
  return v;
}

// Joins "%(field)j" pieces with tabs; for example {"id", "title"} gives "%(id)j\t%(title)j". Each
// field is printed as JSON, which is why the fake replies below quote their strings and print NA
// for missing values.
std::string print_template(std::initializer_list<std::string_view> fields) {
  std::string t;
  for (auto f : fields) {
    if (!t.empty()) t += '\t';
    t += "%(" + std::string(f) + ")j";
  }
  return t;
}

// The order of these fields is the order of the tab-separated pieces in the video-details replies.
// For example, the fifth piece (uploader_id) is the NA in the first details row.
const std::string kVideoPrint = print_template({"id", "title", "channel", "channel_id", "uploader_id", "view_count",
                                                "like_count", "duration", "upload_date", "description", "is_live"});
// Field order for playback replies: url, width, height, fps, then the texts; a reply may stop
// early, as the playback rows show.
const std::string kFormatPrint =
    print_template({"url", "width", "height", "fps", "format_note", "resolution", "ext", "vcodec", "acodec"});
// Taken from the backend's own constant, so the check is that the selector is passed through
// unchanged after "-f", not what it selects.
const std::string kSelector(orba::kYtDlpFormatSelector);

// Listing arguments: one flat JSON document capped at 30 entries, with the address as the last
// argument.
std::vector<std::string> listing(std::string address) {
  return {"-J", "--flat-playlist", "--no-warnings", "--playlist-end", "30", std::move(address)};
}

// Expected playlist record text; the seed is the playlist id in every case built here.
std::string playlist_text(std::string id, std::string title, std::string channel_id, std::string channel_name,
                          std::string thumbnail, std::uint64_t count, std::vector<std::string> ids) {
  orba::PlaylistRecord p;
  p.id = id;
  p.title = std::move(title);
  p.channel_id = std::move(channel_id);
  p.channel_name = std::move(channel_name);
  p.thumbnail_url = std::move(thumbnail);
  p.seed = id;
  p.video_count = count;
  p.video_ids = std::move(ids);
  return p.debug();
}

// Expected playback text. Codec, quality, size, audio flag and fps are the values the backend
// derives from the printed format line.
std::string playback_text(std::string url, std::string codec, std::string quality, std::uint32_t width,
                          std::uint32_t height, bool audio, std::uint8_t fps) {
  orba::PlaybackSource p;
  p.url = std::move(url);
  p.codec = std::move(codec);
  p.quality = std::move(quality);
  p.width = width;
  p.height = height;
  p.has_audio = audio;
  p.fps = fps;
  return p.debug();
}

// A search's text goes on standard input, never into the arguments.
const std::vector<std::string> kSearchArgs = {"-J",           "--flat-playlist", "--no-warnings", "--playlist-end",
                                              "30",           "--batch-file",    "-"};

// One operation case for the table test: how to call the backend, what the fake prints, the
// arguments expected after the version probe, and the expected rendered result.
struct Row {
  std::string name;
  std::function<std::string(YtDlpBackend&)> op;
  FakeReply reply;
  std::vector<std::string> argv;  // empty: yt-dlp must not run
  std::string expected;
};

// The fake is declared before the PATH guard, so its directory exists when the guard prepends it.
// Members are destroyed in reverse order, so PATH is restored before the fake goes away.
class YtDlpTest : public ::testing::Test {
 protected:
  FakeYtDlp fake;
  ScopedPath path{ScopedPath::prepended(fake.dir())};
};

// The version text is trimmed of spaces and "\r\n" to form the backend name. A probe exiting with
// status 2 is reported without its standard error. A probe sleeping 30 s against a 200 ms limit is
// reported as "0.2 s".
TEST_F(YtDlpTest, ConstructionProbesTheVersion) {
  fake.set_version(FakeReply{.out = "  2024.08.06\r\n"});
  auto b = make_backend();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name(), "yt-dlp 2024.08.06");
  EXPECT_EQ(fake.calls(), (std::vector<std::vector<std::string>>{{"--version"}}));

  fake.set_version(FakeReply{.err = "broken\n", .status = 2});
  auto failed = YtDlpBackend::create();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "yt-dlp --version failed");

  // Only the version limit is shortened here; the 30-second sleep has to be cut by that limit for
  // the test to finish quickly.
  fake.set_version(FakeReply{.sleep_seconds = 30});
  orba::YtDlpOptions short_version;
  short_version.limits.version = 200ms;
  auto hung = YtDlpBackend::create(std::move(short_version));
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().message, "yt-dlp timed out after 0.2 s");
}

// PATH is replaced, not prepended, with an empty directory, so no yt-dlp can be found. The message
// ends with the operating system's text for the failed start.
TEST(YtDlpMissing, NotOnPathIsNotRunnable) {
  orba_test::TempDir empty;
  ScopedPath path(empty.path().string());
  auto b = YtDlpBackend::create();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message, "yt-dlp not runnable: could not start yt-dlp: No such file or directory");
}

TEST_F(YtDlpTest, OperationsRunTheExactCommandAndMapTheReply) {
  // Search: a full entry, an entry without id (left out), a bare one, one with fallbacks.
  const std::string search_reply = R"({"entries": [
    {"id": "aaaaaaaaaaa", "title": "First", "channel": "Chan", "channel_id": "UCchan", "view_count": 1234,
     "like_count": 5, "duration": 212.9, "upload_date": "20240308", "description": "d", "is_live": true,
     "thumbnails": [{"url": "https://t/small", "width": 10, "height": 10},
                    {"url": "https://t/a", "width": 20, "height": 10, "preference": -5},
                    {"url": "", "width": 999, "height": 999},
                    {"width": 999, "height": 999},
                    {"url": "https://t/b", "width": 10, "height": 20}]},
    {"id": "", "title": "no id"},
    {"title": "missing id"},
    {"id": "b", "duration": -5, "view_count": -3, "upload_date": "2024-03-08"},
    {"id": "c", "fulltitle": "Full", "uploader_id": "@up", "duration": 1e300, "thumbnails": [{"width": 5}]}
  ]})";
  Video first = video("aaaaaaaaaaa", "First", "Search");
  first.channel_id = "UCchan";
  first.channel_name = "Chan";
  first.channel_seed = "UCchan";
  first.views = 1234;
  first.likes = 5;
  first.duration = 212;
  first.published = "2 days ago";
  first.description = "d";
  first.live = true;
  first.thumbnail_url = "https://t/b";
  // Negative duration and view count are left at their defaults. A date not in YYYYMMDD form is
  // kept as written.
  Video b = video("b", "", "Search");
  b.published = "2024-03-08";
  // "fulltitle" supplies the title. Without "channel" or "channel_id", uploader_id "@up" fills
  // channel id, name and seed. Duration 1e300 saturates at 4,294,967,295. A thumbnail without a
  // url falls back to thumb("c").
  Video c = video("c", "Full", "Search");
  c.channel_id = "@up";
  c.channel_name = "@up";
  c.channel_seed = "@up";
  c.duration = 4'294'967'295u;

  // Video details from one printed line; "NA" and missing pieces read as null.
  Video details = video("dQw4w9WgXcQ", "Title", "Video");
  details.channel_id = "UCx";
  details.channel_name = "Chan";
  details.channel_seed = "UCx";
  details.views = 1000;
  details.likes = 50;
  details.duration = 212;
  details.published = "Mar 5, 2023";
  details.description = "a\tb";
  // Only id and title decode; the third piece "{bad" does not read, so channel name stays
  // "Unknown" with no error.
  Video partial = video("dQw4w9WgXcQ", "T", "Video");

  // A channel with its record and uploads.
  const std::string channel_reply = R"({"channel_id": "UCchan", "id": "ignored", "channel": "Chan",
    "uploader_id": "@chan", "channel_follower_count": 77, "channel_is_verified": true, "description": "about",
    "thumbnails": [{"id": "avatar_uncropped", "url": ""},
                   {"url": "https://img/sq1", "width": 100, "height": 76},
                   {"url": "https://img/sq2", "width": 100, "height": 75},
                   {"url": "https://img/sq3", "width": 100, "height": 100},
                   {"url": "https://img/tiny", "width": 5, "height": 6},
                   {"url": "https://img/wide", "width": 300, "height": 100},
                   {"url": "https://img/narrow", "width": 299, "height": 100}],
    "entries": [{"id": "u1", "title": "Up 1"}, {"id": "u2", "channel": "Other", "channel_id": "UCother"}]})";
  // "channel_id" wins over "id". The expected avatar is the 100x100 "sq3" and the banner the
  // 300x100 "wide", rather than sq1, sq2, tiny or narrow.
  Channel chan;
  chan.id = "UCchan";
  chan.name = "Chan";
  chan.handle = "@chan";
  chan.subscribers = 77;
  chan.verified = true;
  chan.description = "about";
  chan.seed = "UCchan";
  chan.avatar_url = "https://img/sq3";
  chan.banner_url = "https://img/wide";
  Video u1 = video("u1", "Up 1", "Channel");
  u1.channel_id = "UCchan";
  u1.channel_name = "Chan";
  u1.channel_seed = "UCchan";
  // The entry's own "UCother" channel id is replaced by the channel's id and seed, while its own
  // channel name "Other" is kept.
  Video u2 = video("u2", "", "Channel");
  u2.channel_id = "UCchan";
  u2.channel_name = "Other";
  u2.channel_seed = "UCchan";
  // Handle from the record's id when neither "uploader_id" nor "channel_id" is given.
  Channel bare;
  bare.id = bare.handle = bare.seed = "UCbare";

  // Each factory captures its argument by value, so the stored op stays valid after the row table
  // is built.
  const auto search = [](std::string q) { return [q](YtDlpBackend& be) { return show(be.search(q)); }; };
  const auto get_video = [](std::string id) { return [id](YtDlpBackend& be) { return show(be.video(id)); }; };
  const auto get_channel = [](std::string id) { return [id](YtDlpBackend& be) { return show(be.channel(id)); }; };
  const auto get_playlist = [](std::string id) { return [id](YtDlpBackend& be) { return show(be.playlist(id)); }; };
  const auto playback = [](std::string id) { return [id](YtDlpBackend& be) { return show(be.resolve_playback(id)); }; };
  // Expected texts go through the same CatalogueResult debug formatter as the actual results, so a
  // row compares content, not formatting.
  const auto videos = [](std::vector<Video> v) { return CatalogueResult(CatalogueResult::Videos{std::move(v)}).debug(); };
  const auto one = [](Video v) { return CatalogueResult(CatalogueResult::Video{std::move(v)}).debug(); };
  const auto channel_result = [](Channel ch, std::vector<Video> up) {
    return CatalogueResult(CatalogueResult::Channel{std::move(ch), std::move(up)}).debug();
  };
  // A listing with no record fields, used where only the address is under test; the result is a
  // default Channel with no uploads.
  const std::string empty_channel = R"({"entries": []})";
  const auto watch = [](std::string id) { return std::string(kWeb) + "/watch?v=" + id; };
  const auto video_args = [&](std::string id) {
    return std::vector<std::string>{"--no-warnings", "--no-playlist", "--print", kVideoPrint, watch(id)};
  };
  const auto format_args = [&](std::string id) {
    return std::vector<std::string>{"--no-warnings", "--no-playlist", "-f", kSelector, "--print", kFormatPrint, watch(id)};
  };
  // Takes the JSON reader's own message for "not json", so the expected error does not depend on
  // its wording.
  const std::string parse_error = json::parse("not json").error();

  // Notable rows: a handle without "@" gains one; "/videos/" and "//" endings are normalized
  // before "/videos" is added; a playlist count of 0 is kept, while -1 becomes the entry count
  // (1). Playback fps 29.97 rounds to 30, 0.4 rises to 1, absent fps gives 1 and 300 caps at 255.
  // Width 1e12 saturates, height -4 becomes 0, acodec "none" means no audio, and an empty
  // format_note falls back to the resolution. Failures quote the last standard-error line without
  // trailing space or "\r".
  const std::vector<Row> rows = {
      {"search", search("cats & dogs; $(rm)"), {.out = search_reply},
       kSearchArgs, videos({first, b, c})},
      {"popular search is the plain search", [](YtDlpBackend& be) { return show(be.popular_search("music")); },
       {.out = R"({"entries": []})"}, kSearchArgs, videos({})},
      {"trending without entries", [](YtDlpBackend& be) { return show(be.trending()); }, {.out = "{}\n"},
       listing(std::string(kWeb) + "/feed/trending"), videos({})},
      {"video details", get_video("dQw4w9WgXcQ"),
       {.out = "\"dQw4w9WgXcQ\"\t\"Title\"\t\"Chan\"\t\"UCx\"\tNA\t1000\t50\t212.9\t\"20230305\"\t\"a\\tb\"\tfalse\textra\r\n"
               "second line\n"},
       video_args("dQw4w9WgXcQ"), one(details)},
      {"video details with fewer pieces", get_video("dQw4w9WgXcQ"), {.out = "\"dQw4w9WgXcQ\"\t\"T\"\t{bad\n"},
       video_args("dQw4w9WgXcQ"), one(partial)},
      {"channel by id", get_channel("UCchan"), {.out = channel_reply},
       listing(std::string(kWeb) + "/channel/UCchan/videos"), channel_result(chan, {u1, u2})},
      {"channel handle fallback", get_channel("UCbare"), {.out = R"({"id": "UCbare"})"},
       listing(std::string(kWeb) + "/channel/UCbare/videos"), channel_result(bare, {})},
      {"handle with @", get_channel("@someone"), {.out = empty_channel},
       listing(std::string(kWeb) + "/@someone/videos"), channel_result(Channel{}, {})},
      {"handle without @", get_channel("someone"), {.out = empty_channel},
       listing(std::string(kWeb) + "/@someone/videos"), channel_result(Channel{}, {})},
      {"non-ASCII handle", get_channel("@café.x"), {.out = empty_channel},
       listing(std::string(kWeb) + "/@café.x/videos"), channel_result(Channel{}, {})},
      {"channel address ending in /videos/", get_channel("https://www.youtube.com/@x/videos/"),
       {.out = empty_channel}, listing("https://www.youtube.com/@x/videos"), channel_result(Channel{}, {})},
      {"canonical channel link", get_channel("https://youtube.com/c/x//"), {.out = empty_channel},
       listing("https://youtube.com/c/x/videos"), channel_result(Channel{}, {})},
      {"playlist with a count of 0", get_playlist("PLabc"),
       {.out = R"({"playlist_title": "Mix", "channel": "Owner", "uploader_id": "@owner", "playlist_count": 0,
                  "entries": [{"id": "p1", "thumbnails": [{"url": "https://t/p1"}]}, {"id": "p2"}]})"},
       listing(std::string(kWeb) + "/playlist?list=PLabc"),
       playlist_text("PLabc", "Mix", "@owner", "Owner", "https://t/p1", 0, {"p1", "p2"}) + " " +
           text::debug(std::vector<Video>{[] {
                                           // The first entry's own thumbnail is kept; the second
                                           // entry gets the default thumb("p2").
                                           Video v = video("p1", "", "Playlist");
                                           v.thumbnail_url = "https://t/p1";
                                           return v;
                                         }(),
                                         video("p2", "", "Playlist")})},
      {"playlist without a count", get_playlist("https://m.youtube.com/playlist?list=PLz"),
       {.out = R"({"id": "PLz", "title": "T", "playlist_count": -1, "entries": [{"id": "p1"}]})"},
       listing("https://m.youtube.com/playlist?list=PLz"),
       playlist_text("PLz", "T", "", "", thumb("p1"), 1, {"p1"}) + " " + text::debug(std::vector<Video>{video("p1", "", "Playlist")})},
      {"playback", playback("vvvvvvvvvvv"),
       {.out = "\"https://cdn/v.mp4\"\t1280\t720\t29.97\t\"720p\"\t\"1280x720\"\t\"mp4\"\t\"avc1\"\t\"mp4a\"\n"},
       format_args("vvvvvvvvvvv"),
       playback_text("https://cdn/v.mp4", "mp4; avc1", "720p", 1280, 720, true, 30)},
      {"playback without audio, resolution as quality", playback("vvvvvvvvvvv"),
       {.out = "\"https://cdn/v\"\t1e12\t-4\t0.4\t\"\"\t\"640x360\"\tNA\t\"vp9\"\t\"none\"\n"}, format_args("vvvvvvvvvvv"),
       playback_text("https://cdn/v", "; vp9", "640x360", 4'294'967'295u, 0, false, 1)},
      {"playback fps capped, absent fps", playback("vvvvvvvvvvv"), {.out = "\"https://cdn/v\"\tNA\tNA\t300\n"},
       format_args("vvvvvvvvvvv"), playback_text("https://cdn/v", "; ", "", 0, 0, false, 255)},
      {"playback fps absent", playback("vvvvvvvvvvv"), {.out = "\"https://cdn/v\"\n"}, format_args("vvvvvvvvvvv"),
       playback_text("https://cdn/v", "; ", "", 0, 0, false, 1)},
      {"playback without address", playback("vvvvvvvvvvv"), {.out = "\"\"\t1\n"}, format_args("vvvvvvvvvvv"),
       "error: no directly-playable https format for vvvvvvvvvvv (DRM-only or extraction changed)"},
      {"failure names the last line of standard error", get_video("abc"),
       {.err = "WARNING: one\nERROR: [youtube] abc: gone \r\n", .status = 1}, video_args("abc"),
       "error: yt-dlp failed: ERROR: [youtube] abc: gone"},
      {"failure without standard error", get_video("abc"), {.status = 1}, video_args("abc"), "error: yt-dlp failed: "},
      {"output that is not JSON", search("x"), {.out = "not json"}, kSearchArgs,
       "error: yt-dlp JSON parse: " + parse_error},
      {"related runs nothing", [](YtDlpBackend& be) { return show(be.related("abc")); }, {}, {}, videos({})},
      {"comments run nothing", [](YtDlpBackend& be) { return show(be.comments("abc")); }, {}, {}, "[]"},
  };
  // Each row gets its own fake and PATH prefix, so recorded calls never carry over between rows,
  // and a fresh backend whose first call is the version probe.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeYtDlp local;
    ScopedPath here(ScopedPath::prepended(local.dir()));
    local.set_reply(row.reply);
    auto backend = make_backend();
    ASSERT_TRUE(backend);
    EXPECT_EQ(row.op(*backend), row.expected);
    auto calls = local.calls();
    // The probe must have been recorded before it is dropped; an empty list would mean the backend
    // ran some other program.
    ASSERT_FALSE(calls.empty());
    calls.erase(calls.begin());  // the version probe
    // An empty expected argv means the operation answers without starting yt-dlp.
    if (row.argv.empty()) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], row.argv);
    }
  }
}

// Searches that yt-dlp's batch reader would cut, skip or split when written as they are: a
// comment after white space, a comment, option or section mark at the start, line ends, a byte
// order mark, and shell and option look-alikes.
const std::vector<std::string> kAwkwardQueries = {
    "cooking #shorts",
    "learn rust #100daysofcode beginner",
    "#shorts",
    "; drop",
    "] bracket",
    "tab\t#tag",
    "one\nhttps://other.example/x\r\n--exec y",
    "\xEF\xBB\xBF  bom first",
    "cats & dogs; $(rm) 100% +1 a=b&c",
    "--exec rm",
    "  padded  ",
};

// One search through a fake yt-dlp of its own: what the fake was run with, read on its standard
// input and took from that input as addresses, the way yt-dlp's batch reader does.
struct SearchSeen {
  // Whether the search returned a value. Each of the other three vectors holds one element per
  // run, in call order, starting with the version probe.
  bool answered = false;
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> inputs;
  std::vector<std::vector<std::string>> batch_urls;
};
// A fresh fake and backend for each query, so the second run is always that search. If the backend
// cannot be built, a default SearchSeen (answered false, empty lists) makes the caller's checks
// fail.
SearchSeen search_through_a_fake(const std::string& query) {
  FakeYtDlp fake;
  ScopedPath here(ScopedPath::prepended(fake.dir()));
  fake.set_reply(FakeReply{.out = R"({"entries": []})"});
  auto backend = make_backend();
  if (!backend) return {};
  const bool answered = backend->search(query).has_value();
  // The probe is included here, which is why the callers expect two calls and two inputs.
  return {answered, fake.calls(), fake.inputs(), fake.batch_urls()};
}

// Every local user can read a process's arguments in /proc; a search is the person's own text.
// It goes in as the one line of a batch file, the site's search address with the query
// encoded, which yt-dlp's batch reader (the fake reads as it does) takes whole.
TEST_F(YtDlpTest, SearchReachesYtDlpWholeAndOffTheCommandLine) {
  // The query is percent-encoded with spaces as '+': '#' as %23, newline as %0A, CR as %0D, '&' as
  // %26, '=' as %3D. So the smuggled "&sp=x" stays inside search_query, and the fixed sp parameter
  // follows it.
  const struct {
    std::string query;
    std::string address;
  } cases[] = {
      {"cooking #shorts", std::string(kWeb) + "/results?search_query=cooking+%23shorts&sp=EgIQAQ%253D%253D"},
      {"learn rust #100daysofcode beginner",
       std::string(kWeb) + "/results?search_query=learn+rust+%23100daysofcode+beginner&sp=EgIQAQ%253D%253D"},
      {"--exec rm", std::string(kWeb) + "/results?search_query=--exec+rm&sp=EgIQAQ%253D%253D"},
      {"a\nb\r#c&sp=x", std::string(kWeb) + "/results?search_query=a%0Ab%0D%23c%26sp%3Dx&sp=EgIQAQ%253D%253D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const SearchSeen seen = search_through_a_fake(c.query);
    EXPECT_TRUE(seen.answered);
    ASSERT_EQ(seen.calls.size(), 2u);
    EXPECT_EQ(seen.calls[1], kSearchArgs);
    // The version probe reads an empty standard input. The search run gets exactly one line: the
    // address and a newline.
    EXPECT_EQ(seen.inputs, (std::vector<std::string>{"", c.address + "\n"}));
    EXPECT_EQ(seen.batch_urls, (std::vector<std::vector<std::string>>{{}, {c.address}}));
  }
  // Here the expected address is the backend's own encoding, so the check is only that the fake's
  // batch reader takes it whole as one address.
  for (const std::string& query : kAwkwardQueries) {
    SCOPED_TRACE(text::debug_quote(query));
    const SearchSeen seen = search_through_a_fake(query);
    EXPECT_TRUE(seen.answered);
    ASSERT_EQ(seen.batch_urls.size(), 2u);
    EXPECT_EQ(seen.batch_urls[1],
              std::vector<std::string>{orba::ytdlp_search_address(query, quarnet::default_origins())});
  }
}

// What yt-dlp's module printed of each address it read: the address, whether its search-page
// extractor takes it, the values of its "search_query" parameter, and whether its filter is the
// one of yt-dlp's own "ytsearch" (videos only).
struct ReadBack {
  // The fields read_back fills from the module's JSON; the defaulted == and the stream operator
  // let EXPECT_EQ compare vectors of these and print them on mismatch.
  std::string url;
  bool search = false;
  std::vector<std::string> queries;
  bool videos_only = false;
  bool operator==(const ReadBack&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const ReadBack& r) {
    return os << text::debug_quote(r.url) << (r.search ? " search " : " other ") << text::debug(r.queries)
              << (r.videos_only ? " videos only" : " any kind");
  }
};

// Input that is not a JSON array yields an empty list. Any element that is not an object discards
// the whole result, so a malformed reply cannot partly match. Members that are missing keep their
// defaults.
std::vector<ReadBack> read_back(const std::string& printed) {
  std::vector<ReadBack> out;
  auto doc = json::parse(printed);
  json::Array list;
  if (!doc || doc->root().get_array().get(list) != simdjson::SUCCESS) return out;
  for (json::Element e : list) {
    json::Object o;
    if (e.get_object().get(o) != simdjson::SUCCESS) return {};
    ReadBack r;
    if (auto url = json::member(o, "url")) r.url = json::as_string(*url).value_or("");
    if (auto search = json::member(o, "search")) r.search = json::as_bool(*search).value_or(false);
    if (auto only = json::member(o, "videos_only")) r.videos_only = json::as_bool(*only).value_or(false);
    json::Array queries;
    if (auto q = json::member(o, "query"); q && q->get_array().get(queries) == simdjson::SUCCESS) {
      // A non-text query value reads as "<not text>", so it shows up as a mismatch instead of
      // being dropped.
      for (json::Element v : queries) r.queries.emplace_back(json::as_string(v).value_or("<not text>"));
    }
    out.push_back(std::move(r));
  }
  return out;
}

// The real yt-dlp, where it is installed: its own batch reader (the one `--batch-file -` uses,
// run on the line the backend wrote, through standard input) gives one address per search,
// which its search-page extractor accepts, whose query reads back as the search typed and whose
// filter is its own "ytsearch" one. All
// of it is yt-dlp's Python module reading text: nothing goes to the network.
TEST(YtDlpReal, BatchReaderTakesEverySearchWhole) {
  const auto interpreter = orba_test::ytdlp_interpreter();
  if (!interpreter) ORBA_MISSING("yt-dlp (Debian's package; scripts/install-deps installs it)");
  // The Python reader runs yt-dlp's read_batch_urls on standard input and prints, for each
  // address, the four keys read_back expects.
  const std::string reader = R"(import json, sys
from yt_dlp.utils import read_batch_urls, parse_qs
from yt_dlp.extractor.youtube import YoutubeSearchIE, YoutubeSearchURLIE
urls = read_batch_urls(sys.stdin)
print(json.dumps([{"url": u, "search": bool(YoutubeSearchURLIE.suitable(u)),
                   "query": parse_qs(u).get("search_query", []),
                   "videos_only": parse_qs(u).get("sp") == [YoutubeSearchIE._SEARCH_PARAMS]} for u in urls]))
)";
  // The lines the backend wrote for every search, one after another as one batch text.
  std::string batch;
  // For each query: one address equal to the backend's own, accepted as a search page, whose
  // search_query reads back as exactly the typed text, with the videos-only filter.
  std::vector<ReadBack> expected;
  for (const std::string& query : kAwkwardQueries) {
    const SearchSeen seen = search_through_a_fake(query);
    ASSERT_TRUE(seen.answered);
    ASSERT_EQ(seen.inputs.size(), 2u);
    // Each written line ends in a newline, so the joined text keeps one line per query. A query
    // that split, got skipped or was cut would change the number of addresses or their contents.
    batch += seen.inputs[1];
    expected.push_back({orba::ytdlp_search_address(query, quarnet::default_origins()), true, {query}, true});
  }
  const std::vector<std::string> args = {"-c", reader};
  const vesk::RunOutcome run = vesk::run_with_input(*interpreter, args, batch, {1 << 20, 60s});
  const auto* done = std::get_if<vesk::RunFinished>(&run);
  // done is null when the outcome is not a finished run; the message then says "did not run"
  // instead of standard error.
  ASSERT_TRUE(done && done->success()) << (done ? done->err : "did not run");
  EXPECT_EQ(read_back(done->out), expected) << done->out;
}

TEST_F(YtDlpTest, UnsafeIdsRunNothing) {
  auto backend = make_backend();
  ASSERT_TRUE(backend);
  struct Refused {
    std::string name;
    std::function<std::string(YtDlpBackend&)> op;
    std::string expected;
  };
  const auto v = [](std::string id) { return [id](YtDlpBackend& b) { return show(b.video(id)); }; };
  const auto p = [](std::string id) { return [id](YtDlpBackend& b) { return show(b.resolve_playback(id)); }; };
  const auto ch = [](std::string id) { return [id](YtDlpBackend& b) { return show(b.channel(id)); }; };
  const auto pl = [](std::string id) { return [id](YtDlpBackend& b) { return show(b.playlist(id)); }; };
  const std::vector<Refused> cases = {
      {"empty video id", v(""), R"(error: unsafe id for yt-dlp: "")"},
      {"video id with a path", v("abc/../x"), R"(error: unsafe id for yt-dlp: "abc/../x")"},
      {"video id with a slash alone", v("abc/x"), R"(error: unsafe id for yt-dlp: "abc/x")"},
      {"playback id with a slash alone", p("abc/x"), R"(error: unsafe id for yt-dlp: "abc/x")"},
      {"playlist id with a slash alone", pl("PLabc/x"), R"(error: unsafe id for yt-dlp: "PLabc/x")"},
      {"UC id with a slash alone", ch("UCabc/x"), R"(error: unsafe id for yt-dlp: "UCabc/x")"},
      {"video id with a query", p("abc&list=x"), R"(error: unsafe id for yt-dlp: "abc&list=x")"},
      {"video id with a space", v("a b"), R"(error: unsafe id for yt-dlp: "a b")"},
      {"UC id with a slash", ch("UCabc/../../x"), R"(error: unsafe id for yt-dlp: "UCabc/../../x")"},
      {"handle with a slash", ch("@a/b"), R"(error: unsafe id for yt-dlp: "@a/b")"},
      {"handle with a query", ch("a?b"), R"(error: unsafe id for yt-dlp: "a?b")"},
      {"empty handle", ch("@"), R"(error: unsafe id for yt-dlp: "@")"},
      {"handle with two @", ch("@@a"), R"(error: unsafe id for yt-dlp: "@@a")"},
      {"handle with non-ASCII white space", ch("@a\u3000b"), "error: unsafe id for yt-dlp: \"@a\u3000b\""},
      {"handle with a C1 control", ch("@a\u0085b"), R"(error: unsafe id for yt-dlp: "@a\u{85}b")"},
      {"handle with a control", ch("@a\nb"), R"(error: unsafe id for yt-dlp: "@a\nb")"},
      {"handle with invalid UTF-8", ch("@a\xff"), R"(error: unsafe id for yt-dlp: "@a\x{ff}")"},
      {"link elsewhere", ch("https://evil.example/@x"), R"(error: unsafe id for yt-dlp: "https://evil.example/@x")"},
      {"link to a look-alike host", ch("https://www.youtube.com.evil.example/x"),
       R"(error: unsafe id for yt-dlp: "https://www.youtube.com.evil.example/x")"},
      {"plain http link", pl("http://www.youtube.com/playlist?list=x"),
       R"(error: unsafe id for yt-dlp: "http://www.youtube.com/playlist?list=x")"},
      {"playlist id with a query", pl("PL1&x=y"), R"(error: unsafe id for yt-dlp: "PL1&x=y")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.op(*backend), c.expected);
  }
  EXPECT_EQ(fake.calls().size(), 1u);  // only the version probe ran
}

// What the waiting page tells: a run that failed, printed what does not read or printed too
// much is yt-dlp's failure; an id refused before any run is not.
TEST_F(YtDlpTest, FailureKinds) {
  // A 4096-byte cap makes the endless reply fail quickly on the output limit.
  orba::YtDlpLimits small_output;
  small_output.output = 4096;
  auto backend = make_backend(small_output);
  ASSERT_TRUE(backend);
  // A non-zero exit, output that does not parse and output past the cap are all classed as yt-dlp
  // failures.
  for (const FakeReply& reply : {FakeReply{.err = "ERROR: gone\n", .status = 1}, FakeReply{.out = "not json"},
                                 FakeReply{.endless = true}}) {
    fake.set_reply(reply);
    auto r = backend->search("x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, orba::BackendFailure::YtDlp) << r.error().message;
  }
  // A failed run's cause is yt-dlp's own line; "yt-dlp failed" is what the head says.
  fake.set_reply(FakeReply{.err = "ERROR: gone\n", .status = 1});
  const auto failed = backend->search("x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "yt-dlp failed: ERROR: gone");
  // cause() is yt-dlp's own line without the "yt-dlp failed: " head.
  EXPECT_EQ(failed.error().cause(), "ERROR: gone");
  auto refused = backend->video("a b");
  ASSERT_FALSE(refused);
  // An id refused before any run is classed as Other, not as a yt-dlp failure.
  EXPECT_EQ(refused.error().kind, orba::BackendFailure::Other);
}

TEST_F(YtDlpTest, ListingsKeepWhatWasAsked) {
  // Each listing asks for 30 entries; a program that prints more is cut there with a warning.
  // Entries without an id are not counted.
  auto listing_of = [](int count) {
    // Every listing starts with one entry without an id, followed by count entries v0, v1, and so
    // on. For example, count 2 gives the id-less entry, then v0 and v1.
    std::string out = R"({"id": "PLx", "entries": [{"title": "no id"})";
    for (int i = 0; i < count; ++i) out += R"(, {"id": "v)" + std::to_string(i) + R"(", "title": "t"})";
    return out + "]}";
  };
  auto backend = make_backend();
  ASSERT_TRUE(backend);
  struct Case {
    std::string name;
    int printed;
    std::function<std::vector<Video>(YtDlpBackend&)> op;
    std::size_t kept;
    std::size_t warnings;
  };
  // Takes the video list from either a Videos or a Channel answer; anything else gives an empty
  // list, which fails the size check.
  auto videos = [](CatalogueAnswer a) {
    if (auto* v = a ? std::get_if<CatalogueResult::Videos>(&a->value) : nullptr) return v->videos;
    if (auto* c = a ? std::get_if<CatalogueResult::Channel>(&a->value) : nullptr) return c->uploads;
    return std::vector<Video>{};
  };
  const auto search = [&](YtDlpBackend& b) { return videos(b.search("x")); };
  const auto channel = [&](YtDlpBackend& b) { return videos(b.channel("UCabc")); };
  const auto trending = [&](YtDlpBackend& b) { return videos(b.trending()); };
  const auto playlist = [](YtDlpBackend& b) {
    auto page = b.playlist("PLx");
    return page ? page->videos : std::vector<Video>{};
  };
  // Kept is min(printed, 30), with one warning only when more than 30 were printed. "trending of
  // 31" prints 32 entries but logs listed=31, showing that the id-less entry is not counted.
  const Case cases[] = {
      {"search of 3000", 3000, search, 30, 1},  {"channel of 3000", 3000, channel, 30, 1},
      {"trending of 31", 31, trending, 30, 1},  {"playlist of 3000", 3000, playlist, 30, 1},
      {"search of exactly 30", 30, search, 30, 0}, {"playlist of 2", 2, playlist, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture per case, so warning counts do not carry over between cases.
    orba_test::LogCapture log{"orba::api"};
    fake.set_reply(FakeReply{.out = listing_of(c.printed)});
    const auto got = c.op(*backend);
    ASSERT_EQ(got.size(), c.kept);
    // Checking the first and last ids shows that the first 30 are kept, in order.
    EXPECT_EQ(got.front().id, "v0");
    EXPECT_EQ(got.back().id, "v" + std::to_string(c.kept - 1));
    EXPECT_EQ(log.count(spdlog::level::warn, "kept=" + std::to_string(c.kept) + " listed=" + std::to_string(c.printed)),
              c.warnings);
  }
}

// A 300 ms listing limit against a 30-second sleep is reported as "0.3 s", with its own failure
// kind.
TEST_F(YtDlpTest, RunnerLimitsEndRuns) {
  fake.set_reply(FakeReply{.sleep_seconds = 30});
  orba::YtDlpLimits short_listing;
  short_listing.listing = 300ms;
  auto hanging = make_backend(short_listing);
  ASSERT_TRUE(hanging);
  const auto timed_out = hanging->search("x");
  EXPECT_EQ(show(timed_out), "error: yt-dlp timed out after 0.3 s");
  // Told as yt-dlp's time limit, not as a failure of yt-dlp's or of the network.
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, orba::BackendFailure::YtDlpTimeLimit);

  fake.set_reply(FakeReply{.endless = true});
  orba::YtDlpLimits small_output;
  small_output.output = 4096;
  auto endless = make_backend(small_output);
  ASSERT_TRUE(endless);
  // Trending is used here, so the output cap is shown to apply to listings other than search.
  const auto too_much = endless->trending();
  EXPECT_EQ(show(too_much), "error: yt-dlp output exceeded 4096 bytes");
  ASSERT_FALSE(too_much);
  EXPECT_EQ(too_much.error().kind, orba::BackendFailure::YtDlp);

  // A stop token kills the run at once.
  fake.set_reply(FakeReply{.sleep_seconds = 30});
  // The stop is requested 100 ms in, while the search waits on the 30-second sleep. The join comes
  // after the search returns, so the thread has finished before the stop source is destroyed.
  std::stop_source stop;
  orba::YtDlpOptions o;
  o.stop = stop.get_token();
  auto stoppable = YtDlpBackend::create(std::move(o));
  ASSERT_TRUE(stoppable);
  std::thread t([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  EXPECT_EQ(show((*stoppable)->search("x")), "error: yt-dlp stopped");
  t.join();
}

TEST(YtDlpOutput, TextThatIsNotUtf8ReadsWithReplacementCharacters) {
  // yt-dlp's output is read as UTF-8 with U+FFFD for bytes that do not decode, in the JSON
  // listings and in the printed fields alike; the JSON reader alone would refuse it whole.
  const auto origins = orba::default_service_origins();
  Video listed = video("a", "x\uFFFDy", "Search");
  Video printed = video("a", "x\uFFFDy", "Video");
  const auto videos = [](Video v) { return CatalogueResult(CatalogueResult::Videos{{std::move(v)}}).debug(); };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {show(orba::ytdlp_videos("{\"entries\": [{\"id\": \"a\", \"title\": \"x\xffy\"}]}", "Search", kToday, origins)),
       videos(listed)},
      {show(orba::ytdlp_video("\"a\"\t\"x\xffy\"\n", kToday, origins)),
       CatalogueResult(CatalogueResult::Video{printed}).debug()},
      {show(orba::ytdlp_playback("\"https://cdn/\xc3\"\t1280\t720\n", "a")),
       playback_text("https://cdn/\uFFFD", "; ", "", 1280, 720, false, 1)},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(YtDlpText, LastAndFirstLines) {
  // Only "\n" ends a line. A "\r" is dropped only when it comes just before that "\n", so "a\nb\r"
  // keeps "b\r". After a final newline the last line is the one before it, except that "a\n\n"
  // ends in an empty line.
  const std::vector<std::pair<std::string, std::string>> last = {
      {"", ""}, {"x", "x"}, {"a\nb\n", "b"}, {"a\r\n", "a"}, {"a\n\n", ""}, {"a\nb\r", "b\r"}, {"\n", ""}};
  for (const auto& [in, want] : last) EXPECT_EQ(orba::last_line(in), want) << text::debug_quote(in);
  // The first line stops at "\r\n", with the "\r" dropped.
  EXPECT_EQ(orba::first_line("a\r\nb"), "a");
  EXPECT_EQ(orba::first_line("ab"), "ab");
}

TEST(YtDlpText, PublishedTexts) {
  const std::int64_t feb29 = day_of(std::chrono::year(2024) / 2 / 29);
  // Thresholds read from these cases: the same day gives "today"; 1–6 days give days; 7–29 days
  // give weeks (days/7, so 29 gives 4); 30–364 days give months (days/30, so 364 gives 12). From
  // 365 days on, or for a future date, the absolute date is shown. Text that is not a valid
  // YYYYMMDD (month 13, day 00 or 32, seven digits, dashes, empty) is returned unchanged.
  const std::vector<std::tuple<std::string, std::int64_t, std::string>> cases = {
      {"20240229", feb29 + 2, "2 days ago"},
      {"20240229", feb29 + 400, "Feb 29, 2024"},
      {"20240229", feb29 - 1, "Feb 29, 2024"},
      {"20240229", feb29, "today"},
      {"20240229", feb29 + 1, "1 day ago"},
      {"20240229", feb29 + 6, "6 days ago"},
      {"20240229", feb29 + 7, "1 week ago"},
      {"20240229", feb29 + 13, "1 week ago"},
      {"20240229", feb29 + 14, "2 weeks ago"},
      {"20240229", feb29 + 29, "4 weeks ago"},
      {"20240229", feb29 + 30, "1 month ago"},
      {"20240229", feb29 + 59, "1 month ago"},
      {"20240229", feb29 + 60, "2 months ago"},
      {"20240229", feb29 + 364, "12 months ago"},
      {"20240229", feb29 + 365, "Feb 29, 2024"},
      {"20240305", feb29 + 400, "Mar 5, 2024"},
      // The day is not checked against the month: 31 February 2023 counts as 3 March.
      {"20230231", day_of(std::chrono::year(2023) / 3 / 3) + 3, "3 days ago"},
      {"2024-02-29", feb29, "2024-02-29"},
      {"20241301", feb29, "20241301"},
      {"20240100", feb29, "20240100"},
      {"20240132", feb29, "20240132"},
      {"2024022", feb29, "2024022"},
      {"", feb29, ""},
  };
  // The streamed date and day number name the failing case, since the tuple cases have no names.
  for (const auto& [date, today, want] : cases) {
    EXPECT_EQ(orba::published_text(date, today), want) << date << " at day " << today;
  }
}

}  // namespace
