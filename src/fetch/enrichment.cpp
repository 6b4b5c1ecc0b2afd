// The three enrichment services and the reading of their replies.

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "lib/json/read.h"
#include "lib/json/write.h"
#include "lib/text/debug.h"
#include "src/fetch/enrichment.h"
#include "src/backend/proxy.h"

namespace orba {

namespace {

// A score of a locked DeArrow candidate: its votes plus this, so that a locked one wins.
constexpr std::int64_t kLockedBonus = 1'000'000;

// Wraps a message as the only text an enrichment failure carries.
EnrichmentError fail(std::string message) { return EnrichmentError{std::move(message)}; }

// Anything that is not an object has no members, so the lookup gives nothing rather than failing.
std::optional<json::Element> member_of(json::Element e, std::string_view key) {
  json::Object o;
  if (e.get_object().get(o) != simdjson::SUCCESS) return std::nullopt;
  return json::member(o, key);
}

// Takes an optional so lookups chain: a missing member or a non-array both give nothing.
std::optional<json::Array> array_of(std::optional<json::Element> e) {
  json::Array a;
  if (!e || e->get_array().get(a) != simdjson::SUCCESS) return std::nullopt;
  return a;
}

// A missing or non-integer "votes" counts as 0, which keeps the candidate acceptable.
std::int64_t votes_of(json::Element candidate) {
  auto v = member_of(candidate, "votes");
  if (!v) return 0;
  return json::as_int<std::int64_t>(*v).value_or(0);
}

// One GET: the decoded body of a 2xx reply, or the failure. `empty_on_404`: a 404 is an
// empty answer (nothing to decode).
struct Fetched {
  std::optional<json::Document> doc;  // absent for the 404 that means "nothing"
};

// Order matters: the 404 test comes before the 2xx test, since a 404 is not ok and would otherwise
// become "HTTP status 404". A transport failure gives the client's message; a 503 gives "HTTP
// status 503"; a body that does not parse gives "invalid JSON: " and the parser's reason.
EnrichmentResult<Fetched> get_json(const vesk::http::Client& client, std::string url, bool empty_on_404,
                                   std::stop_token stop) {
  vesk::http::Request request;
  request.url = std::move(url);
  request.body_limit = kEnrichmentBodyLimit;
  request.stop = std::move(stop);
  auto reply = client.send(request);
  if (!reply) return std::unexpected(fail(reply.error().message));
  if (empty_on_404 && reply->status == 404) return Fetched{};
  if (!reply->ok()) return std::unexpected(fail("HTTP status " + std::to_string(reply->status)));
  auto doc = json::parse(reply->body);
  if (!doc) return std::unexpected(fail("invalid JSON: " + doc.error()));
  return Fetched{std::move(*doc)};
}

// Builds the JSON array of every known category's API name; the caller form-encodes it into the
// query.
std::string category_list() {
  json::Writer w;
  w.begin_array();
  for (SegmentCategory c : kSegmentCategories) w.string(sponsor_category_api_name(c));
  w.end_array();
  return std::move(w).take();
}

// A reply that is not an array gives an empty list; items with an unknown category or no "segment"
// array are skipped.
std::vector<Segment> segments_from(json::Element reply) {
  std::vector<Segment> out;
  json::Array items;
  if (reply.get_array().get(items) != simdjson::SUCCESS) return out;
  for (json::Element item : items) {
    std::string_view name;
    if (auto c = member_of(item, "category")) name = json::as_string(*c).value_or(std::string_view{});
    const auto category = parse_sponsor_category(name);
    if (!category) continue;
    auto range = array_of(member_of(item, "segment"));
    if (!range) continue;
    Segment s;
    s.category = *category;
    auto first = range->at(0);
    // A missing or non-numeric start reads as 0; a missing end falls back to the start, so [12.5]
    // gives a 12.5–12.5 segment.
    s.start = first.error() == simdjson::SUCCESS ? json::as_number(first.value_unsafe()).value_or(0.0) : 0.0;
    auto second = range->at(1);
    s.end = second.error() == simdjson::SUCCESS ? json::as_number(second.value_unsafe()).value_or(s.start) : s.start;
    s.votes = votes_of(item);
    out.push_back(s);
  }
  // Stable, so segments with equal starts keep the reply's order.
  std::ranges::stable_sort(out, {}, &Segment::start);
  return out;
}

// Whether a title or thumbnail candidate may be shown, and its score.
struct Candidate {
  bool acceptable = false;
  std::int64_t score = 0;
};

// A candidate marked "original" is never shown. Example: 3 votes and locked scores 1,000,003; -2
// votes and unlocked is refused, while -2 and locked is accepted with 999,998.
Candidate dearrow_title_fields(json::Element candidate) {
  if (auto original = member_of(candidate, "original"); original && json::as_bool(*original) == true) return {};
  const std::int64_t votes = votes_of(candidate);
  std::optional<bool> locked;
  if (auto l = member_of(candidate, "locked")) locked = json::as_bool(*l);
  if (locked) {
    // The bonus saturates at the largest int64 instead of overflowing when votes are already near
    // it.
    const std::int64_t score =
        *locked ? (votes > std::numeric_limits<std::int64_t>::max() - kLockedBonus ? std::numeric_limits<std::int64_t>::max()
                                                                                   : votes + kLockedBonus)
                : votes;
    return {votes >= 0 || *locked, score};
  }
  // Without a readable "locked", only the votes decide.
  return {votes >= 0, votes};
}

// The best acceptable element of a candidate list (the later one among equal scores).
template <class Extra>
std::optional<json::Element> best_candidate(std::optional<json::Array> list, Extra extra) {
  if (!list) return std::nullopt;
  std::optional<json::Element> best;
  std::int64_t best_score = 0;
  for (json::Element c : *list) {
    const Candidate fields = dearrow_title_fields(c);
    if (!fields.acceptable || !extra(c)) continue;
    // `>=` lets a later candidate with an equal score replace the earlier one; the first
    // acceptable one is always taken, whatever its score.
    if (!best || fields.score >= best_score) {
      best = c;
      best_score = fields.score;
    }
  }
  return best;
}

// Shortest text that reads back as the same double, never in exponent form ("30", "12.5").
std::string seconds_text(double v) {
  std::array<char, 400> buf;
  // Fixed format with no precision gives the shortest round-trip digits without an exponent; the
  // buffer has room for the longest fixed double. A conversion error yields "0".
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf.data(), end);
}

DearrowBranding branding_from(json::Element reply, std::string_view video_id, const ServiceOrigins& origins) {
  DearrowBranding b;
  // Titles need no extra test; the best candidate's "title" is used only when it is a string.
  if (auto best = best_candidate(array_of(member_of(reply, "titles")), [](json::Element) { return true; })) {
    if (auto t = member_of(*best, "title")) {
      if (auto s = json::as_string(*t)) b.title = std::string(*s);
    }
  }
  const auto timestamp = [](json::Element c) -> std::optional<double> {
    auto t = member_of(c, "timestamp");
    return t ? json::as_number(*t) : std::nullopt;
  };
  // Only thumbnail candidates with a numeric "timestamp" compete, so the time in the URL below is
  // always present.
  if (auto best = best_candidate(array_of(member_of(reply, "thumbnails")),
                                 [&](json::Element c) { return timestamp(c).has_value(); })) {
    // Example: video "abc" at timestamp 30 gives ".../api/v1/getThumbnail?videoID=abc&time=30" on
    // the thumbnail origin.
    b.thumbnail_url = origins.dearrow_thumbnails + "/api/v1/getThumbnail?videoID=" + form_encode(video_id) +
                      "&time=" + seconds_text(*timestamp(*best));
  }
  return b;
}

// A missing "dislikes", or one that does not read as an unsigned 64-bit integer, gives no count.
std::optional<std::uint64_t> dislikes_from(json::Element reply) {
  auto d = member_of(reply, "dislikes");
  if (!d) return std::nullopt;
  auto n = json::as_int<std::uint64_t>(*d);
  if (!n) return std::nullopt;
  return *n;
}

}  // namespace

std::string DearrowBranding::debug() const {
  return text::DebugStruct("DearrowBranding").field("title", title).field("thumbnail_url", thumbnail_url).finish();
}

vesk::http::ClientOptions enrichment_client_options() {
  vesk::http::ClientOptions o;
  o.user_agent = std::string(kWorkerUserAgent);
  o.total_timeout = kEnrichmentTimeout;
  return o;
}

EnrichmentResult<std::vector<Segment>> fetch_skip_segments(const vesk::http::Client& client, std::string_view video_id,
                                                           const ServiceOrigins& origins, std::stop_token stop) {
  // The categories are sent as one form-encoded JSON array.
  std::string url = origins.segments + "/api/skipSegments?videoID=" + form_encode(video_id) +
                    "&categories=" + form_encode(category_list());
  auto got = get_json(client, std::move(url), true, std::move(stop));
  if (!got) return std::unexpected(got.error());
  // A 404 came back as no document: no segments, not a failure.
  if (!got->doc) return std::vector<Segment>{};
  return segments_from(got->doc->root());
}

EnrichmentResult<DearrowBranding> fetch_branding(const vesk::http::Client& client, std::string_view video_id,
                                                 const ServiceOrigins& origins, std::stop_token stop) {
  auto got = get_json(client, origins.segments + "/api/branding?videoID=" + form_encode(video_id), false,
                      std::move(stop));
  if (!got) return std::unexpected(got.error());
  // The 404 is not treated as empty here, so a successful fetch always has a document.
  return branding_from(got->doc->root(), video_id, origins);
}

EnrichmentResult<std::uint64_t> fetch_dislikes(const vesk::http::Client& client, std::string_view video_id,
                                               const ServiceOrigins& origins, std::stop_token stop) {
  auto got = get_json(client, origins.dislikes + "/votes?videoId=" + form_encode(video_id), false, std::move(stop));
  if (!got) return std::unexpected(got.error());
  auto count = dislikes_from(got->doc->root());
  // A reply without a usable count becomes the fixed missing-dislikes error.
  if (!count) return std::unexpected(fail(std::string(kNoDislikesMessage)));
  return *count;
}

// Unparsable text yields the same empty result as a reply of the wrong shape.
std::vector<Segment> parse_skip_segments(std::string_view json_text) {
  auto doc = json::parse(json_text);
  return doc ? segments_from(doc->root()) : std::vector<Segment>{};
}

DearrowBranding parse_branding(std::string_view json_text, std::string_view video_id,
                               const ServiceOrigins& origins) {
  auto doc = json::parse(json_text);
  return doc ? branding_from(doc->root(), video_id, origins) : DearrowBranding{};
}

std::optional<std::uint64_t> dislikes_field(std::string_view json_text) {
  auto doc = json::parse(json_text);
  return doc ? dislikes_from(doc->root()) : std::nullopt;
}

std::uint64_t unix_now_ms(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto since = now.time_since_epoch();
  // Any time before the epoch reads as 0.
  if (since.count() < 0) return 0;
  const auto secs = duration_cast<seconds>(since);
  const auto millis = duration_cast<milliseconds>(since - secs).count();
  const auto s = static_cast<std::uint64_t>(secs.count());
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Whole seconds and the leftover milliseconds are kept apart so overflow can be tested before
  // multiplying: 1.5 s gives 1 and 500, so 1500; a product past the uint64 range gives the
  // maximum.
  if (s > (kMax - static_cast<std::uint64_t>(millis)) / 1000) return kMax;
  return s * 1000 + static_cast<std::uint64_t>(millis);
}

}  // namespace orba
