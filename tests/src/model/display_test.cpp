// Catalogue items, links and display texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/video_item.h"
#include "src/backend/catalogue_records.h"
#include "src/model/catalogue.h"
#include "src/model/display.h"
#include "src/model/video.h"

namespace orba {
namespace {

// video_from_item copies the item's id into both id and seed and the channel id into both
// channel_id and channel_seed. Of the two channel avatars it keeps the larger one, because 176 by
// 176 beats 48 by 48. The category is set to "Search" and the description is left empty.
TEST(Display, ModelItemFromCatalogue) {
  quarnet::VideoItem item;
  item.id = "abc";
  item.name = "A title";
  item.channel = quarnet::VideoItemChannel{
      "UC9", "Nine", {{"//yt3/small", 48, 48}, {"https://yt3/big", 176, 176}}};
  item.thumbnail = {{"https://never/used.jpg", 1280, 720}};
  item.view_count = 1234;
  item.publish_date_text = "3 days ago";
  item.length_seconds = 95;
  item.is_live = true;

  const Video v = video_from_item(item);
  EXPECT_EQ(v.id, "abc");
  EXPECT_EQ(v.seed, "abc");
  EXPECT_EQ(v.title, "A title");
  EXPECT_EQ(v.dearrow_title, std::nullopt);
  EXPECT_EQ(v.channel_id, "UC9");
  EXPECT_EQ(v.channel_seed, "UC9");
  EXPECT_EQ(v.channel_name, "Nine");
  EXPECT_EQ(v.channel_avatar_url, "https://yt3/big");
  EXPECT_EQ(v.thumbnail_url, "https://i.ytimg.com/vi/abc/hqdefault.jpg");  // never the item's own
  EXPECT_EQ(v.views, 1234u);
  EXPECT_EQ(v.published, "3 days ago");
  EXPECT_EQ(v.duration, 95u);
  EXPECT_EQ(v.description, "");
  EXPECT_EQ(v.category, "Search");
  EXPECT_TRUE(v.live);

  // An item that has only an id falls back to "Unknown" for the channel name. It leaves the
  // channel id, seed and avatar empty and the view count at zero.
  quarnet::VideoItem bare;
  bare.id = "x";
  const Video b = video_from_item(bare, orba::Origins::all_at("http://127.0.0.1:9"));
  EXPECT_EQ(b.channel_name, "Unknown");
  EXPECT_EQ(b.channel_id, "");
  EXPECT_EQ(b.channel_seed, "");
  EXPECT_EQ(b.channel_avatar_url, "");
  EXPECT_EQ(b.views, 0u);
  EXPECT_EQ(b.thumbnail_url, "http://127.0.0.1:9/vi/x/hqdefault.jpg");
}

// best_thumbnail_url compares width times height. A scheme-relative link starting with // gets
// https: in front, a link starting with one slash comes back unchanged, and an empty list gives an
// empty string.
TEST(Display, Thumbnails) {
  using T = quarnet::Thumbnail;
  struct Case {
    std::vector<T> candidates;
    std::string best;
  };
  // Worked overflow: 65536 times 65536 is 4294967296. In 32 bits that wraps to 0 and would lose to
  // 100 by 100, which is 10000.
  const Case cases[] = {
      {{}, ""},
      {{{"wide", 320, 180}, {"tall", 180, 320}}, "tall"},  // equal areas: the later wins
      {{{"big", 640, 480}, {"small", 120, 90}}, "big"},
      {{{"//host/p.jpg", 0, 0}}, "https://host/p.jpg"},
      {{{"/relative", 1, 1}}, "/relative"},
      // 65536 x 65536 overflows 32 bits; the area is computed in 64.
      {{{"huge", 65536, 65536}, {"small", 100, 100}}, "huge"},
  };
  for (const Case& c : cases) EXPECT_EQ(best_thumbnail_url(c.candidates), c.best);
  // thumbnail_url_for gives an empty string for an empty id instead of a link with an empty path
  // segment.
  EXPECT_EQ(thumbnail_url_for(""), "");
  EXPECT_EQ(thumbnail_url_for("id1"), "https://i.ytimg.com/vi/id1/hqdefault.jpg");
}

TEST(Display, NormalizeWatchLink) {
  const std::string path232(232, 'a');
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"https://youtube.com/@one", "https://youtube.com/@one"},
      {"https://www.youtube.com/@one", "https://youtube.com/@one"},
      {"https://m.youtube.com/channel/UC1", "https://youtube.com/channel/UC1"},
      {" \t\nhttps://youtube.com/@one\n\u0085", "https://youtube.com/@one"},  // ends trimmed
      {"https://youtube.com/" + path232, "https://youtube.com/" + path232},
      {"https://youtube.com/" + path232 + "b", std::nullopt},
      {"https://youtube.com/", std::nullopt},
      {"http://youtube.com/@one", std::nullopt},
      {"https://YouTube.com/@one", std::nullopt},
      {"https://music.youtube.com/@one", std::nullopt},
      {"https://youtube.com/@o\nne", std::nullopt},
      {"https://youtube.com/@o\u0085ne", std::nullopt},
      {"https://youtube.com/@o\x7fne", std::nullopt},
      {"https://youtube.com/@o\u00a0ne", "https://youtube.com/@o\u00a0ne"},
      {"https://youtube.com/@caf\u00e9", "https://youtube.com/@caf\u00e9"},
      {"https://youtube.com/@o\xffne", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_watch_link(c.in), c.out) << c.in;
}

// display_title uses dearrow_title when the flag is true and the optional holds a value, even an
// empty one. Only nullopt falls back to the video's own title, and with the flag false the own
// title is always used.
TEST(Display, DisplayTitle) {
  Video v;
  v.title = "Own";
  EXPECT_EQ(display_title(v, true), "Own");
  v.dearrow_title = "";
  EXPECT_EQ(display_title(v, true), "");
  EXPECT_EQ(display_title(v, false), "Own");
}

TEST(Display, Timecodes) {
  struct Case {
    double seconds;
    std::string text;
  };
  // 2^64 and positive infinity both come out as if clamped to 18446744073709551615 s.
  // 5124095576030431 hours times 3600 is 18446744073709551600, which leaves 0 minutes and 15
  // seconds.
  const Case cases[] = {
      {-5.0, "0:00"},
      {std::nan(""), "0:00"},
      {-std::numeric_limits<double>::infinity(), "0:00"},
      {59.99, "0:59"},
      {3725.5, "1:02:05"},
      {18446744073709551616.0, "5124095576030431:00:15"},
      {std::numeric_limits<double>::infinity(), "5124095576030431:00:15"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_timecode(c.seconds), c.text) << c.seconds;
  // format_count writes one decimal, a K suffix and the word views. 1250 shows as 1.2K, not 1.3K.
  EXPECT_EQ(format_count(1250), "1.2K views");
}

// initials_from_name takes the first character of the first two words only, so "byron" is ignored.
// Digits stay as they are. A name with no words gives "?".
TEST(Display, Initials) {
  struct Case {
    const char* name;
    const char* initials;
  };
  const Case cases[] = {
      {"ada lovelace byron", "AL"},
      {"   ", "?"},
      {"", "?"},
      {"9lives cat", "9C"},
      {"\u00e9mile zola", "\u00e9Z"},  // only ASCII letters are upper-cased
      {"solo", "S"},
      {"\u3000x\u2003y", "XY"},  // Unicode white space splits
  };
  for (const Case& c : cases) EXPECT_EQ(initials_from_name(c.name), c.initials) << c.name;
}

// seed_colors derives two opaque colors from a text seed. It is deterministic, so a second call
// with the same seed gives equal colors, and even the empty seed yields colors.
TEST(Display, SeedColors) {
  // Components are compared as 8-bit integers so the expected values are exact.
  auto rgb = [](const vesk::Color& c) { return std::vector<int>{c.r8(), c.g8(), c.b8(), c.a8()}; };
  const auto colors = seed_colors("vid_orbit_math");  // hue 114, then 150
  EXPECT_EQ(rgb(colors[0]), (std::vector<int>{60, 166, 48, 255}));
  EXPECT_EQ(rgb(colors[1]), (std::vector<int>{36, 107, 71, 255}));
  EXPECT_EQ(seed_colors("vid_orbit_math"), colors);
  const auto empty = seed_colors("");  // the offset basis alone: hue 61, then 97
  EXPECT_EQ(rgb(empty[0]), (std::vector<int>{164, 166, 48, 255}));
  EXPECT_EQ(rgb(empty[1]), (std::vector<int>{63, 107, 36, 255}));
  EXPECT_EQ(colors[0], vesk::Color::rgba8(60, 166, 48));  // exactly on the 8-bit steps
}

// rich_text_to_plain writes a run that carries a link as the resolved link, so the run's text
// "docs" does not appear. A relative url endpoint resolves against the default web origin, or
// against the origin passed in, and keeps the path /about.
TEST(Display, RichTextLinksResolveAgainstTheWebOrigin) {
  auto link = quarnet::response::decode_text<quarnet::response::NavigationEndpoint>(
      R"({"urlEndpoint":{"url":"/about"}})");
  // The test stops here on failure because the following lines dereference the decoded endpoint.
  ASSERT_TRUE(link);
  const quarnet::RichText text{{{"Read ", std::nullopt}, {"docs", *link}}};
  EXPECT_EQ(rich_text_to_plain(text), "Read https://www.youtube.com/about");
  EXPECT_EQ(rich_text_to_plain(text, quarnet::Origins::all_at("http://127.0.0.1:9")),
            "Read http://127.0.0.1:9/about");
}

// Texts from outside set into a line with others: plain ones as they are; ones that could move
// their neighbours as an isolate (after a left-to-right mark) with their own controls balanced.
TEST(Display, OutsideTextsAreIsolatedWithTheirControlsBalanced) {
  // These name the left-to-right mark, first strong isolate, pop directional isolate, pop
  // directional formatting, right-to-left override, right-to-left embedding, left-to-right isolate
  // and the replacement character, so each case reads as a control sequence.
  const std::string lrm = "\u200E", fsi = "\u2068", pdi = "\u2069", pdf = "\u202C", rlo = "\u202E",
                    rle = "\u202B", lri = "\u2066", fffd = "\uFFFD";
  // Every isolated text starts with LRM then FSI. Overrides and embeddings still open at the end
  // get a PDF and isolates get a PDI, closed innermost first, and the outer FSI takes the final
  // PDI. A stray PDI with nothing open is dropped.
  const std::string open = lrm + fsi;
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"plain Latin", "Orbit Lab", "Orbit Lab"},
      {"Greek, accents, an emoji, digits", "\u03C4\u00E9 e\u0301 \U0001F3B5 12", "\u03C4\u00E9 e\u0301 \U0001F3B5 12"},
      {"empty", "", ""},
      {"Hebrew", "\u05E9\u05DC\u05D5\u05DD", open + "\u05E9\u05DC\u05D5\u05DD" + pdi},
      {"Arabic digits alone", "\u0661\u0662", open + "\u0661\u0662" + pdi},
      {"an unclosed override", rlo + "a \u0302\u0303\u03C4", open + rlo + "a \u0302\u0303\u03C4" + pdf + pdi},
      {"a closed override", rlo + "ab" + pdf + "c", open + rlo + "ab" + pdf + "c" + pdi},
      {"a stray isolate end first", pdi + rlo + "x", open + rlo + "x" + pdf + pdi},
      {"an isolate left open", lri + "x", open + lri + "x" + pdi + pdi},
      {"an isolate end closes the embedding inside it", lri + rle + "x" + pdi + "y",
       open + lri + rle + "x" + pdi + "y" + pdi},
      {"an embedding end inside an isolate does not close it", lri + pdf + "x", open + lri + pdf + "x" + pdi + pdi},
      {"nested, left open", rle + lri + rlo + "x", open + rle + lri + rlo + "x" + pdf + pdi + pdf + pdi},
      {"a line break isolates again", rlo + "a\nb" + rlo + "c",
       open + rlo + "a\n" + open + "b" + rlo + "c" + pdf + pdi},
      {"CR LF", rlo + "a\r\nb", open + rlo + "a\r\n" + open + "b" + pdi},
      {"ending in a line break", rlo + "a\n", open + rlo + "a\n"},
      {"bytes that are not UTF-8 become U+FFFD", "\xff" + rlo, open + fffd + rlo + pdf + pdi},
      // Dropping the stray isolate end joins no bytes into a character: neither a letter nor an
      // override that would stay open.
      {"bytes round a dropped isolate end", "\xd8" + pdi + "\xa7", open + fffd + fffd + pdi},
      {"an override's bytes round a dropped isolate end", "\xe2" + pdi + "\x80\xaex", open + fffd + fffd + fffd + "x" + pdi},
  };
  // Reading the table: RLE, LRI, RLO then x closes as PDF, PDI, PDF, PDI. A PDI also closes
  // embeddings opened inside its isolate, while a PDF never closes an isolate. After a line break
  // the next line gets its own LRM and FSI, and nothing from the earlier line is closed. CR LF
  // counts as one break, and a trailing break adds no new prefix.
  for (const auto& c : cases) EXPECT_EQ(isolated(c.in), c.out) << c.name;
}

// failure_text starts with a head chosen by the failure kind, then appends " Details: " and the
// detail. It stops after the head when the detail is empty or only white space.
TEST(Display, FailureText) {
  // 300 bytes is well over the 200-byte cut, so this detail is shortened to 200 x and an ellipsis.
  const std::string long_detail(300, 'x');
  const struct {
    // The third value is how many leading bytes are dropped from the message: 8 for "search: ", 14
    // for "search_items: " and 15 for "yt-dlp failed: ". 99 on an 8-byte message leaves nothing,
    // and with no value nothing is dropped, as "runtime: gone" shows.
    BackendError error;
    std::string text;
  } cases[] = {
      // The detail is the cause, without the words that say where it failed.
      {{"search: HTTP request failed: could not resolve host", BackendFailure::Network, 8},
       "Couldn't reach the video site. Check your network connection, then try again. Details: HTTP request "
       "failed: could not resolve host"},
      {{"search: HTTP status 500", BackendFailure::CatalogueError, 8},
       "The video site answered with an error. Details: HTTP status 500"},
      {{"search: could not extract data", BackendFailure::Unreadable, 8},
       "The video site's answer couldn't be read. Details: could not extract data"},
      {{"search_items: HTTP request failed: CONNECT tunnel failed, response 403", BackendFailure::ProxyRefused, 14},
       "The proxy refused the connection. Details: HTTP request failed: CONNECT tunnel failed, response 403"},
      {{"yt-dlp failed: ERROR: x", BackendFailure::YtDlp, 15}, "yt-dlp failed. Details: ERROR: x"},
      {{"yt-dlp timed out after 60 s", BackendFailure::YtDlp}, "yt-dlp failed. Details: yt-dlp timed out after 60 s"},
      {{"yt-dlp timed out after 45 s", BackendFailure::YtDlpTimeLimit},
       "yt-dlp didn't answer within its time limit. Details: yt-dlp timed out after 45 s"},
      {{"runtime: gone"}, "The request failed. Details: runtime: gone"},
      {{"search: ", BackendFailure::Other, 99}, "The request failed."},
      {{" \t", BackendFailure::YtDlp}, "yt-dlp failed."},
      // What a server or a program printed stays one line of a bounded size.
      {{"a\nb\x1b[31mc\xc2\x85", BackendFailure::YtDlp}, "yt-dlp failed. Details: a b [31mc"},
      {{long_detail, BackendFailure::Other}, "The request failed. Details: " + std::string(200, 'x') + "\u2026"},
      {{std::string(199, 'x') + "\u00e9", BackendFailure::Other},
       "The request failed. Details: " + std::string(199, 'x') + "\u2026"},
      // A detail from outside that would turn the head round is isolated, after it is cut.
      {{"\u202Eerror", BackendFailure::Other},
       "The request failed. Details: \u200E\u2068\u202Eerror\u202C\u2069"},
      {{"\u202E" + long_detail, BackendFailure::Other},
       "The request failed. Details: \u200E\u2068\u202E" + std::string(197, 'x') + "\u2026\u202C\u2069"},
  };
  // Further cleanup, from the table: a newline becomes a space, while the escape byte and the
  // trailing U+0085 leave nothing. 199 x and a two-byte é make 201 bytes, and cutting at 200 would
  // split the é, so the cut falls back to 199. With a leading U+202E of 3 bytes the cut keeps it
  // plus 197 x. The isolating controls then wrap the cut text and its ellipsis.
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.error), c.text) << c.error.message;
}

// The player's words for a video without a stream name what was met: yt-dlp's time limit, the
// network, the proxy, yt-dlp's failure.
TEST(Display, StreamFailureText) {
  // stream_failure_text takes the stream head constant for the kind and appends the whole message
  // after " Details: ". With no prefix count given, nothing is dropped, so "why; " stays.
  const struct {
    BackendFailure kind;
    std::string_view head;
  } cases[] = {
      {BackendFailure::YtDlpTimeLimit, kStreamYtDlpTimeLimitText}, {BackendFailure::Network, kStreamNetworkFailureText},
      {BackendFailure::ProxyRefused, kStreamProxyRefusedText},     {BackendFailure::YtDlp, kStreamYtDlpFailureText},
      {BackendFailure::Other, kStreamOtherFailureText},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream_failure_text(BackendError{"why; yt-dlp timed out after 45 s", c.kind}),
              std::string(c.head) + " Details: why; yt-dlp timed out after 45 s");
  }
}

}  // namespace
}  // namespace orba
