/*
 * Runs yt-dlp as a child process and turns what it prints into catalogue records. Each
 * YtDlpBackend query first builds a site address from an id, refusing ids outside a narrow
 * character set. It then runs the program under an output cap and time limit that also ends early
 * when the owner's stop token or the current page's token fires. Listings come back as one JSON
 * document read by listing_document; single-video and playback details come back as one
 * tab-separated --print line that print_document reassembles into a JSON object. The record
 * builders read fields with defaulting helpers, so missing or mistyped fields become empty
 * strings, zeros or false rather than errors.
 */
#include "src/backend/ytdlp.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <utility>

#include "lib/json/read.h"
#include "lib/text/debug.h"
#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "src/backend/catalogue_records.h"
#include "src/backend/proxy.h"
#include "src/model/display.h"
#include "vesk/core/either_stop.h"
#include "vesk/core/log.h"
#include "vesk/net/subprocess.h"

namespace orba {

namespace {

// Every failure here but a refused id is yt-dlp's: it could not run, failed, ran out of its
// time limit, or printed what could not be read.
BackendError error(std::string message) { return BackendError{std::move(message), BackendFailure::YtDlp}; }

// run_ytdlp starts every failed-run message with this prefix and stores its length in the error's
// context, the offset at which yt-dlp's own line begins.
constexpr std::string_view kFailedPrefix = "yt-dlp failed: ";

// ---- JSON readers -------------------------------------------------------------------------

std::optional<json::Element> field(json::Element object, std::string_view key) {
  json::Object o;
  // A non-object element gives nullopt here, so every field reader below treats it like an object
  // lacking the key.
  if (object.get_object().get(o) != simdjson::SUCCESS) return std::nullopt;
  return json::member(o, key);
}

// The value of `key` when it is an array.
std::optional<json::Array> array_field(json::Element object, std::string_view key) {
  auto v = field(object, key);
  json::Array a;
  if (!v || v->get_array().get(a) != simdjson::SUCCESS) return std::nullopt;
  return a;
}

// Absent keys and non-string values both read as an empty view, so callers cannot tell them from
// an empty string.
std::string_view json_str_field(json::Element object, std::string_view key) {
  auto v = field(object, key);
  if (!v) return {};
  return json::as_string(*v).value_or(std::string_view{});
}

// Returns the first key whose value is a non-empty string; e.g. with {"title", "fulltitle"}, a
// null or empty title falls through to fulltitle, and if both are empty the result is empty.
std::string_view json_first_str_field(json::Element object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto s = json_str_field(object, key); !s.empty()) return s;
  }
  return {};
}

// Keeps absent or unusable apart from zero, which likes and playlist counts rely on;
// json_u64_field below folds both into 0.
std::optional<std::uint64_t> json_u64(json::Element object, std::string_view key) {
  auto v = field(object, key);
  if (!v) return std::nullopt;
  auto n = json::as_int<std::uint64_t>(*v);
  if (!n) return std::nullopt;
  return *n;
}

std::uint64_t json_u64_field(json::Element object, std::string_view key) { return json_u64(object, key).value_or(0); }

double json_f64_field(json::Element object, std::string_view key) {
  auto v = field(object, key);
  if (!v) return 0.0;
  return json::as_number(*v).value_or(0.0);
}

bool json_flag_field(json::Element object, std::string_view key) {
  auto v = field(object, key);
  if (!v) return false;
  return json::as_bool(*v).value_or(false);
}

// A double clamped to [low, high] before it is converted, fraction dropped.
template <class T>
T clamp_to(double v, double low, double high) {
  // std::clamp runs before the cast because converting an out-of-range double to an integer is
  // undefined; e.g. a duration of -3.5 becomes 0 and 70000.9 becomes 70000.
  return static_cast<T>(std::clamp(v, low, high));
}

// Gives the maximum instead of wrapping; the test compares a with the room left above b, so the
// check itself never overflows.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  // Comparing b with max / a avoids computing an overflowing product; a zero a skips the division.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// ---- Ids inside addresses -------------------------------------------------------------------

bool plain_id(std::string_view id) {
  // Only ASCII letters, digits, '_' and '-' pass, and an empty id fails, so an accepted id can be
  // placed in an address without encoding.
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// In ASCII only letters, digits, '_', '-' and '.' pass; beyond ASCII every code point passes
// except C1 controls, white space and the replacement character, so handles in other scripts are
// accepted.
bool handle_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  }
  const bool control = c <= 0x9F;  // C1 controls; C0 and DEL are ASCII
  return !control && !text::is_white_space(c) && c != text::kReplacementChar;
}

bool handle_id(std::string_view handle) {
  // Invalid UTF-8 is refused before decoding, so the loop never sees replacement characters
  // produced by bad bytes; one written literally is still refused by handle_char.
  if (handle.empty() || !text::is_valid_utf8(handle)) return false;
  for (char32_t c : text::CodePoints(handle)) {
    if (!handle_char(c)) return false;
  }
  return true;
}

bool link_id(std::string_view id, const quarnet::Origins& origins) {
  // Appending '/' means only addresses under that exact origin match, not a longer host name that
  // starts with the same characters.
  const std::string web = origins.web + "/";
  return id.starts_with(web) || id.starts_with(kCanonicalLinkPrefix) || id.starts_with(kWwwLinkPrefix) ||
         id.starts_with(kMobileLinkPrefix);
}

BackendError unsafe(std::string_view id) { return BackendError{"unsafe id for yt-dlp: " + text::debug_quote(id)}; }

// ---- Runs -------------------------------------------------------------------------------------

// `input`, when given, is the child's standard input. The run is killed once the owner stops or
// the request it serves (`page`) does.
BackendResult<std::string> run_ytdlp(const YtDlpOptions& o, std::stop_token page, const std::vector<std::string>& args,
                                     std::chrono::milliseconds limit,
                                     std::optional<std::string_view> input = std::nullopt) {
  // EitherStop joins the backend's own stop token with the page's, and the run receives the
  // combined token, so ending either one ends the child.
  const vesk::EitherStop ends(o.stop, page);
  // Both run forms share the same output cap and time limit; only the input form feeds the child
  // standard input.
  const vesk::RunOutcome outcome =
      input ? vesk::run_with_input(o.program, args, *input, {o.limits.output, limit}, ends.token())
            : vesk::run_with_bounds(o.program, args, {o.limits.output, limit}, ends.token());
  if (const auto* e = std::get_if<vesk::SpawnError>(&outcome))
    return std::unexpected(error("yt-dlp failed safely: " + e->message));
  if (const auto* f = std::get_if<vesk::RunFailure>(&outcome)) {
    BackendError e = error(f->message);
    // A time-out is recognised by comparing the failure text with the message vesk produces for
    // this program and limit; a match changes only the kind, not the message.
    if (f->message == vesk::run_timed_out_message(o.program, limit)) e.kind = BackendFailure::YtDlpTimeLimit;
    return std::unexpected(std::move(e));
  }
  const auto& done = std::get<vesk::RunFinished>(outcome);
  // Only a successful exit returns standard output; standard error is then ignored.
  if (done.success()) return done.out;
  // Standard error is decoded lossily, so undecodable bytes cannot stop the message from being
  // built.
  const std::string err = text::from_utf8_lossy(done.err);
  // The person waiting is told yt-dlp's own line; the head already says that yt-dlp failed.
  BackendError failed = error(std::string(kFailedPrefix) + std::string(text::trim(last_line(err))));
  // The prefix is 15 characters, so context 15 marks where the trimmed last line of standard error
  // starts inside the message.
  failed.context = kFailedPrefix.size();
  return std::unexpected(std::move(failed));
}

// A JSON listing of at most kYtDlpEntries entries of what `source` names: an address, or
// "--batch-file", "-" for the address on standard input.
std::vector<std::string> listing_args(std::initializer_list<std::string> source) {
  // -J prints one JSON document, --flat-playlist lists entries without resolving each, and
  // --playlist-end caps the listing at kYtDlpEntries; the source follows these options.
  std::vector<std::string> args = {"-J", "--flat-playlist", "--no-warnings", "--playlist-end",
                                   std::to_string(kYtDlpEntries)};
  args.insert(args.end(), source);
  return args;
}

// ---- What yt-dlp printed -----------------------------------------------------------------------

// yt-dlp prints UTF-8; whatever does not decode is read as U+FFFD rather than refused.
BackendResult<json::Document> listing_document(std::string_view printed) {
  // Decoding lossily first means a bad byte changes one character instead of failing the parse;
  // surrounding white space is trimmed before parsing.
  const std::string text = text::from_utf8_lossy(printed);
  auto doc = json::parse(text::trim(text));
  if (!doc) return std::unexpected(error("yt-dlp JSON parse: " + doc.error()));
  return std::move(*doc);
}

// The --print template of `fields`: their values as JSON, separated by tabs, on one line.
std::string print_template(std::span<const std::string_view> fields) {
  // Each field becomes %(name)j, yt-dlp's JSON output form; e.g. {"url", "fps"} gives %(url)j, a
  // tab, then %(fps)j.
  std::string print;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) print += '\t';
    print += "%(";
    print += fields[i];
    print += ")j";
  }
  return print;
}

std::vector<std::string> print_args(std::span<const std::string_view> fields, std::optional<std::string_view> selector,
                                    std::string address) {
  // --no-playlist keeps the run to the single video. A selector, when given, goes in as -f before
  // the template, and the address is always the last argument.
  std::vector<std::string> args = {"--no-warnings", "--no-playlist"};
  if (selector) {
    args.emplace_back("-f");
    args.emplace_back(*selector);
  }
  args.emplace_back("--print");
  args.push_back(print_template(fields));
  args.push_back(std::move(address));
  return args;
}

// The first line of what that template printed, as one object of `fields`. A piece that does
// not parse (yt-dlp prints "NA" for a missing field) or is missing reads as null, extra pieces
// are ignored.
BackendResult<json::Document> print_document(std::string_view printed, std::span<const std::string_view> fields) {
  const std::string text = text::from_utf8_lossy(printed);
  std::vector<std::string_view> pieces;
  // Only the first line is read; first_line drops a carriage return before its newline.
  std::string_view line = first_line(text);
  // Splits on every tab and keeps empty pieces: "a\t\tb" gives three pieces with the middle one
  // empty, so pieces stay aligned with fields by position.
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    pieces.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // The pieces that parse are copied verbatim into one object: field names are ours, so the
  // text is valid JSON, and a repeated name keeps its last value as the reader does.
  std::string object = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) object += ',';
    object += '"';
    object += fields[i];
    object += "\":";
    const std::string_view piece = i < pieces.size() ? pieces[i] : std::string_view{};
    // Each piece is parsed on its own first, so NA, an empty or a truncated value becomes null
    // instead of breaking the whole object.
    if (!text::trim(piece).empty() && json::parse(piece)) {
      object += piece;
    } else {
      object += "null";
    }
  }
  object += '}';
  // Wrapping the pieces in one object adds a level of nesting, so the depth limit is one above the
  // default that each piece alone was checked against.
  auto doc = json::parse(object, json::kDefaultMaxDepth + 1);
  if (!doc) return std::unexpected(error("yt-dlp JSON parse: " + doc.error()));
  return std::move(*doc);
}

// ---- Records ----------------------------------------------------------------------------------

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Ranks each thumbnail that has a URL by width times height plus preference, saturating instead of
// overflowing; ties go to the later entry because of >=. E.g. 120x90 ranks 10,800 and 1280x720
// ranks 921,600, so the larger wins. Empty when the list is absent or no entry has a URL.
std::string chosen_thumbnail(json::Element entry) {
  auto list = array_field(entry, "thumbnails");
  if (!list) return {};
  std::string best;
  std::uint64_t best_rank = 0;
  // any lets the first entry with a URL win even at rank 0, as when width, height and preference
  // are all missing.
  bool any = false;
  for (json::Element t : *list) {
    const std::string_view url = json_str_field(t, "url");
    if (url.empty()) continue;
    const std::uint64_t rank = saturating_add(saturating_mul(json_u64_field(t, "width"), json_u64_field(t, "height")),
                                              json_u64_field(t, "preference"));
    if (!any || rank >= best_rank) {
      best = url;
      best_rank = rank;
      any = true;
    }
  }
  return best;
}

Video video_from_ytdlp_json(json::Element entry, std::string_view kind, std::int64_t today,
                            const ServiceOrigins& origins) {
  Video v;
  // Several fields fall back through a list of keys; e.g. with no channel_id the channel id comes
  // from uploader_id.
  v.id = json_str_field(entry, "id");
  v.title = json_first_str_field(entry, {"title", "fulltitle"});
  v.channel_id = json_first_str_field(entry, {"channel_id", "uploader_id"});
  v.channel_name = json_first_str_field(entry, {"channel", "uploader", "uploader_id"});
  if (v.channel_name.empty()) v.channel_name = kUnknownChannelName;
  // Falls back to the video's own id, so channel_seed is non-empty whenever the video has an id.
  v.channel_seed = v.channel_id.empty() ? v.id : v.channel_id;
  v.views = json_u64_field(entry, "view_count");
  // upload_date becomes relative text measured against today, the day count from
  // YtDlpBackend::today.
  v.published = published_text(json_str_field(entry, "upload_date"), today);
  // Duration is read as a number that may carry a fraction; it is clamped into uint32 range with
  // the fraction dropped, and a missing one reads as 0.
  v.duration = clamp_to<std::uint32_t>(json_f64_field(entry, "duration"), 0.0, 4'294'967'295.0);
  v.description = json_str_field(entry, "description");
  // likes stays empty when like_count is absent or unusable, unlike views, which then read as 0.
  v.likes = json_u64(entry, "like_count");
  v.seed = v.id;
  v.thumbnail_url = chosen_thumbnail(entry);
  // When no listed thumbnail has a URL, an address is built from the video id by
  // thumbnail_url_for.
  if (v.thumbnail_url.empty()) v.thumbnail_url = thumbnail_url_for(v.id, origins);
  // category holds the listing kind passed in, such as "Search", "Channel" or "Video", not a
  // subject category.
  v.category = kind;
  v.live = json_flag_field(entry, "is_live");
  return v;
}

std::vector<Video> ytdlp_entries(json::Element reply, std::string_view kind, std::int64_t today,
                                 const ServiceOrigins& origins) {
  std::vector<Video> out;
  auto entries = array_field(reply, "entries");
  if (!entries) return out;
  // Every listing asks for kYtDlpEntries; a program that prints more is not followed further,
  // so a long listing costs no more than the one asked for.
  std::size_t listed = 0;
  for (json::Element e : *entries) {
    // Entries with no id are dropped before counting, so they count toward neither the cap nor the
    // warning.
    if (json_str_field(e, "id").empty()) continue;
    ++listed;
    if (out.size() < kYtDlpEntries) out.push_back(video_from_ytdlp_json(e, kind, today, origins));
  }
  // Fires only when entries past the cap were seen; with a cap of N and N+10 listed it reports
  // kept=N listed=N+10.
  if (listed > out.size())
    vesk::log("orba::api")->warn("yt-dlp listing cut to what was asked kind={} kept={} listed={}", kind, out.size(),
                                 listed);
  return out;
}

bool is_square_thumbnail(std::uint64_t w, std::uint64_t h) {
  // Zero sides are never square. Otherwise the sides may differ by a quarter of the width, at
  // least 1: 100x90 passes (difference 10, tolerance 25) and 100x60 fails (difference 40).
  if (w == 0 || h == 0) return false;
  std::uint64_t tolerance = w / 4;
  if (tolerance < 2) tolerance = 1;
  return (w > h ? w - h : h - w) <= tolerance;
}

bool is_banner_thumbnail(std::uint64_t w, std::uint64_t h) {
  // A height of 0 is refused before dividing; 1920x320 has ratio 6 and passes, 1280x720 (about
  // 1.8) fails.
  return h > 0 && static_cast<double>(w) / static_cast<double>(h) >= 3.0;
}

// The "url" of the element with that id, else of the widest element that `shape` accepts
// (the later among equally wide ones).
template <class Shape>
std::string channel_image(json::Array list, std::string_view id, Shape shape) {
  // An element with the matching id wins outright if it has a URL; a matching element without one
  // ends this search and falls back to the shape pass.
  for (json::Element t : list) {
    if (json_str_field(t, "id") == id) {
      if (auto url = json_str_field(t, "url"); !url.empty()) return std::string(url);
      break;
    }
  }
  std::string best;
  std::uint64_t best_width = 0;
  bool any = false;
  for (json::Element t : list) {
    const std::uint64_t w = json_u64_field(t, "width");
    const std::uint64_t h = json_u64_field(t, "height");
    if (!shape(w, h)) continue;
    // Widths compare with >=, so among equally wide matches the last wins; best can still be empty
    // if that element has no url.
    if (!any || w >= best_width) {
      best = json_str_field(t, "url");
      best_width = w;
      any = true;
    }
  }
  return best;
}

Channel channel_from_ytdlp_json(json::Element reply) {
  Channel c;
  // The listing's own id stands in when channel_id is missing, and the handle falls back to
  // channel_id and then to that id.
  c.id = json_first_str_field(reply, {"channel_id", "id"});
  c.seed = c.id;
  c.name = json_first_str_field(reply, {"channel", "uploader", "title"});
  c.handle = json_first_str_field(reply, {"uploader_id", "channel_id"});
  if (c.handle.empty()) c.handle = c.id;
  c.subscribers = json_u64_field(reply, "channel_follower_count");
  c.verified = json_flag_field(reply, "channel_is_verified");
  c.description = json_str_field(reply, "description");
  if (auto images = array_field(reply, "thumbnails")) {
    // Each image first looks for its named uncropped entry; failing that, the avatar takes the
    // widest near-square image and the banner the widest image at least three times wider than
    // tall.
    c.avatar_url = channel_image(*images, "avatar_uncropped", is_square_thumbnail);
    c.banner_url = channel_image(*images, "banner_uncropped", is_banner_thumbnail);
  }
  return c;
}

PlaybackSource playback_from_ytdlp_json(json::Element f) {
  PlaybackSource p;
  p.url = json_str_field(f, "url");
  // Joins container and video codec with "; ", e.g. "mp4; avc1"; a missing part leaves empty text
  // beside the separator.
  p.codec = std::string(json_str_field(f, "ext")) + "; " + std::string(json_str_field(f, "vcodec"));
  p.quality = json_str_field(f, "format_note");
  if (p.quality.empty()) p.quality = json_str_field(f, "resolution");
  p.width = clamp_to<std::uint32_t>(json_f64_field(f, "width"), 0.0, 4'294'967'295.0);
  p.height = clamp_to<std::uint32_t>(json_f64_field(f, "height"), 0.0, 4'294'967'295.0);
  const std::string_view acodec = json_str_field(f, "acodec");
  // has_audio is false both for a missing acodec and for yt-dlp's literal "none".
  p.has_audio = !acodec.empty() && acodec != "none";
  // Rounded, then clamped to 1..255, so a missing fps of 0 reads as 1 and 29.97 as 30.
  p.fps = clamp_to<std::uint8_t>(std::round(json_f64_field(f, "fps")), 1.0, 255.0);
  return p;
}

// This order is both the order of the tab-separated --print values and the order print_document
// names them in; both sides use the same array, so they stay aligned.
constexpr std::array<std::string_view, 11> kVideoFields = {"id",         "title",       "channel",  "channel_id",
                                                           "uploader_id", "view_count", "like_count", "duration",
                                                           "upload_date", "description", "is_live"};
constexpr std::array<std::string_view, 9> kFormatFields = {"url",         "width",      "height", "fps",   "format_note",
                                                           "resolution", "ext",        "vcodec", "acodec"};

}  // namespace

// ---- Exposed pieces ---------------------------------------------------------------------------

std::string_view first_line(std::string_view text) {
  // The text up to the first newline, or the whole text when there is none.
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return text;
  std::string_view line = text.substr(0, nl);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view last_line(std::string_view text) {
  if (text.empty()) return {};
  // One trailing newline is ignored, so "a\nb\n" gives "b"; a carriage return is dropped only in
  // that case, so "x\r\n" gives "x", while "a\n\n" gives an empty line.
  bool ended = false;
  if (text.ends_with('\n')) {
    text.remove_suffix(1);
    ended = true;
  }
  const std::size_t nl = text.rfind('\n');
  std::string_view line = nl == std::string_view::npos ? text : text.substr(nl + 1);
  if (ended && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string published_text(std::string_view date, std::int64_t today) {
  // Anything that is not exactly eight digits comes back unchanged, so text dates pass through as
  // given.
  if (date.size() != 8 || !std::ranges::all_of(date, [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(date);
  const auto number = [&](std::size_t at, std::size_t len) {
    int n = 0;
    for (char c : date.substr(at, len)) n = n * 10 + (c - '0');
    return n;
  };
  const int year = number(0, 4);
  const int month = number(4, 2);
  const int day = number(6, 2);
  // Only month 1..12 and day 1..31 are checked; any four-digit year is accepted.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::string(date);

  // A day past the month's end (31 February) counts on into the next month.
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                        std::chrono::day(static_cast<unsigned>(day))};
  // sys_days counts whole days since the system clock's epoch, the same unit YtDlpBackend::today
  // returns, so age is a day difference.
  const std::int64_t date_day = std::chrono::sys_days(ymd).time_since_epoch().count();
  const std::int64_t age = today - date_day;
  const std::string date_text =
      std::string(kMonths[static_cast<std::size_t>(month - 1)]) + " " + std::to_string(day) + ", " + std::to_string(year);

  // A future date, and any age of a year or more, shows the date itself. Ages in between are
  // bucketed by integer division: 10 gives "1 week ago", 20 "2 weeks ago", 45 "1 month ago" and
  // 200 "6 months ago".
  if (age < 0) return date_text;
  if (age == 0) return "today";
  if (age == 1) return "1 day ago";
  if (age < 7) return std::to_string(age) + " days ago";
  if (age < 14) return "1 week ago";
  if (age < 30) return std::to_string(age / 7) + " weeks ago";
  if (age < 60) return "1 month ago";
  if (age < 365) return std::to_string(age / 30) + " months ago";
  return date_text;
}

std::string ytdlp_search_address(std::string_view query, const quarnet::Origins& origins) {
  // The query is form-encoded, so white space or '&' in it cannot end the parameter; sp carries
  // kYtDlpVideosOnly.
  return origins.web + "/results?search_query=" + form_encode(query) + "&sp=" + std::string(kYtDlpVideosOnly);
}

BackendResult<std::string> ytdlp_watch_address(std::string_view video_id, const quarnet::Origins& origins) {
  // Refused ids never reach an address; accepted ones need no encoding because plain_id allows
  // only letters, digits, '_' and '-'.
  if (!plain_id(video_id)) return std::unexpected(unsafe(video_id));
  return origins.web + "/watch?v=" + std::string(video_id);
}

BackendResult<std::string> ytdlp_channel_address(std::string_view channel_id, const quarnet::Origins& origins) {
  std::string base;
  // Three shapes are accepted: a full link under an accepted origin, an id starting with UC, or a
  // handle with or without '@'. Anything starting with UC takes the plain-id path, even a handle
  // that happens to start that way.
  if (channel_id.starts_with("http")) {
    if (!link_id(channel_id, origins)) return std::unexpected(unsafe(channel_id));
    std::string_view b = channel_id;
    while (b.ends_with('/')) b.remove_suffix(1);
    base = b;
  } else if (channel_id.starts_with("UC")) {
    if (!plain_id(channel_id)) return std::unexpected(unsafe(channel_id));
    base = origins.web + "/channel/" + std::string(channel_id);
  } else {
    std::string_view handle = channel_id;
    if (handle.starts_with('@')) handle.remove_prefix(1);
    if (!handle_id(handle)) return std::unexpected(unsafe(channel_id));
    base = origins.web + "/@" + std::string(handle);
  }
  // E.g. "@name" becomes the web origin followed by "/@name/videos".
  if (!base.ends_with("/videos")) base += "/videos";
  return base;
}

BackendResult<std::string> ytdlp_playlist_address(std::string_view playlist_id, const quarnet::Origins& origins) {
  // Links pass through unchanged once their origin is accepted; bare ids become a playlist
  // address.
  if (playlist_id.starts_with("http")) {
    if (!link_id(playlist_id, origins)) return std::unexpected(unsafe(playlist_id));
    return std::string(playlist_id);
  }
  if (!plain_id(playlist_id)) return std::unexpected(unsafe(playlist_id));
  return origins.web + "/playlist?list=" + std::string(playlist_id);
}

// ---- What yt-dlp printed, as records ----------------------------------------------------------

CatalogueAnswer ytdlp_videos(std::string_view printed, std::string_view kind, std::int64_t today,
                             const ServiceOrigins& origins) {
  auto doc = listing_document(printed);
  if (!doc) return std::unexpected(doc.error());
  return CatalogueResult::Videos{ytdlp_entries(doc->root(), kind, today, origins)};
}

CatalogueAnswer ytdlp_channel(std::string_view printed, std::int64_t today, const ServiceOrigins& origins) {
  auto doc = listing_document(printed);
  if (!doc) return std::unexpected(doc.error());
  Channel c = channel_from_ytdlp_json(doc->root());
  // Uploads are read with the kind "Channel"; the loop gives them the channel's id when it has
  // one, and its name where theirs is missing or the unknown placeholder.
  std::vector<Video> uploads = ytdlp_entries(doc->root(), "Channel", today, origins);
  for (Video& v : uploads) {
    if (!c.id.empty()) v.channel_id = c.id;
    if (v.channel_name.empty() || v.channel_name == kUnknownChannelName) v.channel_name = c.name;
    v.channel_seed = c.id;
  }
  return CatalogueResult::Channel{std::move(c), std::move(uploads)};
}

BackendResult<PlaylistPage> ytdlp_playlist(std::string_view printed, std::string_view playlist_id, std::int64_t today,
                                           const ServiceOrigins& origins) {
  auto doc = listing_document(printed);
  if (!doc) return std::unexpected(doc.error());
  const json::Element root = doc->root();
  PlaylistPage page;
  // video_ids follow listing order and the playlist thumbnail is the first listed video's; both
  // stay empty when nothing was listed.
  page.videos = ytdlp_entries(root, "Playlist", today, origins);
  PlaylistRecord& p = page.playlist;
  p.id = json_first_str_field(root, {"id"});
  if (p.id.empty()) p.id = playlist_id;
  p.title = json_first_str_field(root, {"title", "playlist_title"});
  p.channel_id = json_first_str_field(root, {"channel_id", "uploader_id"});
  p.channel_name = json_first_str_field(root, {"channel", "uploader"});
  if (!page.videos.empty()) p.thumbnail_url = page.videos.front().thumbnail_url;
  p.seed = p.id;
  for (const Video& v : page.videos) p.video_ids.push_back(v.id);
  // A count that is there wins, also 0; only an absent (or unusable) one is counted here.
  p.video_count = json_u64(root, "playlist_count").value_or(page.videos.size());
  return page;
}

CatalogueAnswer ytdlp_video(std::string_view printed, std::int64_t today, const ServiceOrigins& origins) {
  // The --print line is read with kVideoFields, the same array video() printed with, so the pieces
  // map back to the right names.
  auto doc = print_document(printed, kVideoFields);
  if (!doc) return std::unexpected(doc.error());
  return CatalogueResult::Video{video_from_ytdlp_json(doc->root(), "Video", today, origins)};
}

BackendResult<PlaybackSource> ytdlp_playback(std::string_view printed, std::string_view video_id) {
  auto doc = print_document(printed, kFormatFields);
  if (!doc) return std::unexpected(doc.error());
  // A missing or NA url reads as empty and becomes an error naming the video.
  if (json_str_field(doc->root(), "url").empty()) {
    return std::unexpected(error("no directly-playable https format for " + std::string(video_id) +
                                 " (DRM-only or extraction changed)"));
  }
  return playback_from_ytdlp_json(doc->root());
}

// ---- The backend ------------------------------------------------------------------------------

YtDlpBackend::YtDlpBackend(YtDlpOptions options, std::string version)
    : options_(std::move(options)), version_(std::move(version)) {
  // A system clock is installed when none is given, so today() can always dereference clock.
  if (!options_.clock) options_.clock = std::make_shared<quarnet::SystemWallClock>();
}

BackendResult<std::unique_ptr<YtDlpBackend>> YtDlpBackend::create(YtDlpOptions options) {
  // The version check uses its own output and time limits and only the owner's stop token, since
  // it runs before any backend exists.
  const std::vector<std::string> args = {"--version"};
  const vesk::RunOutcome outcome = vesk::run_with_bounds(
      options.program, args, {options.limits.version_output, options.limits.version}, options.stop);
  if (const auto* e = std::get_if<vesk::SpawnError>(&outcome))
    return std::unexpected(error("yt-dlp not runnable: " + e->message));
  if (const auto* f = std::get_if<vesk::RunFailure>(&outcome)) return std::unexpected(error(f->message));
  const auto& done = std::get<vesk::RunFinished>(outcome);
  if (!done.success()) return std::unexpected(error("yt-dlp --version failed"));
  // Decoded lossily and trimmed of its newline, the version is kept for name().
  std::string version(text::trim(text::from_utf8_lossy(done.out)));
  return std::unique_ptr<YtDlpBackend>(new YtDlpBackend(std::move(options), std::move(version)));
}

std::int64_t YtDlpBackend::today() const {
  const std::int64_t now = options_.clock->now_sec();
  // Whole days since the epoch; a clock before the epoch reads as day 0. E.g. now = 172,800 gives
  // day 2.
  return now < 0 ? 0 : now / 86'400;
}

std::string YtDlpBackend::name() const { return "yt-dlp " + version_; }

// The token applies to every run until end_page clears it; a default token never stops, so runs
// then end only on the owner's stop or their limits.
void YtDlpBackend::begin_page(std::stop_token stop) { page_ = std::move(stop); }

void YtDlpBackend::end_page() { page_ = {}; }

CatalogueAnswer YtDlpBackend::search(std::string_view query) {
  // The search goes in as the one line of a batch file on standard input: a process's
  // arguments are readable by every local user. The line is the site's search address, so
  // the query is form-encoded inside it and yt-dlp's batch reader, which cuts a line at white
  // space followed by "#" and skips lines that start with "#", ";" or "]", reads it whole.
  const std::string line = ytdlp_search_address(query, options_.origins.catalogue) + "\n";
  auto out = run_ytdlp(options_, page_, listing_args({"--batch-file", "-"}), options_.limits.listing, line);
  if (!out) return std::unexpected(out.error());
  return ytdlp_videos(*out, "Search", today(), options_.origins.services);
}

CatalogueAnswer YtDlpBackend::video(std::string_view video_id) {
  auto address = ytdlp_watch_address(video_id, options_.origins.catalogue);
  if (!address) return std::unexpected(address.error());
  auto out =
      run_ytdlp(options_, page_, print_args(kVideoFields, std::nullopt, std::move(*address)), options_.limits.details);
  if (!out) return std::unexpected(out.error());
  return ytdlp_video(*out, today(), options_.origins.services);
}

CatalogueAnswer YtDlpBackend::channel(std::string_view channel_id) {
  auto address = ytdlp_channel_address(channel_id, options_.origins.catalogue);
  if (!address) return std::unexpected(address.error());
  auto out = run_ytdlp(options_, page_, listing_args({std::move(*address)}), options_.limits.channel);
  if (!out) return std::unexpected(out.error());
  return ytdlp_channel(*out, today(), options_.origins.services);
}

// No related listing is fetched; every id gets an empty video list.
CatalogueAnswer YtDlpBackend::related(std::string_view) { return CatalogueResult::Videos{}; }

CatalogueAnswer YtDlpBackend::trending() {
  // The trending address is fixed, so it needs no id check.
  const std::string trending = options_.origins.catalogue.web + "/feed/trending";
  auto out = run_ytdlp(options_, page_, listing_args({trending}), options_.limits.listing);
  if (!out) return std::unexpected(out.error());
  return ytdlp_videos(*out, "Trending", today(), options_.origins.services);
}

BackendResult<PlaylistPage> YtDlpBackend::playlist(std::string_view playlist_id) {
  auto address = ytdlp_playlist_address(playlist_id, options_.origins.catalogue);
  if (!address) return std::unexpected(address.error());
  auto out = run_ytdlp(options_, page_, listing_args({std::move(*address)}), options_.limits.playlist);
  if (!out) return std::unexpected(out.error());
  // The caller's id is passed along so the page keeps it when the listing gives none.
  return ytdlp_playlist(*out, playlist_id, today(), options_.origins.services);
}

BackendResult<PlaybackSource> YtDlpBackend::resolve_playback(std::string_view video_id) {
  auto address = ytdlp_watch_address(video_id, options_.origins.catalogue);
  if (!address) return std::unexpected(address.error());
  // Unlike video(), a format selector is added so yt-dlp prints the fields of the one format it
  // picks.
  auto out = run_ytdlp(options_, page_, print_args(kFormatFields, kYtDlpFormatSelector, std::move(*address)),
                       options_.limits.details);
  if (!out) return std::unexpected(out.error());
  return ytdlp_playback(*out, video_id);
}

}  // namespace orba
