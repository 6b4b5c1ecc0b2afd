/*
 * Builds the offline sample catalogue and the backend that answers from it. Anonymous helpers turn
 * literal rows into Channel, Comment and Video records. sample_catalogue joins each VideoSpec to
 * its channel by position in the channel list, then fills subscriptions, history and dislike
 * counts that refer to those records by id. SampleBackend keeps the resulting model and answers
 * each query by copying matching videos out of it, so callers get values rather than pointers into
 * model_. Channel order in sample_channels is part of the data, because every video row names its
 * channel by index.
 */
#include "src/backend/sample.h"
#include "src/model/lookup.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace orba {
namespace {

using Cat = SegmentCategory;

// Fills the Channel fields the sample uses; the rest keep whatever a default-constructed Channel
// holds. seed always ends up equal to id.
Channel sample_channel_record(std::string id, std::string name, std::string handle,
                              std::uint64_t subscribers, bool verified, std::string description) {
  Channel c;
  // seed is copied before id is moved from on the next line; in the other order seed would receive
  // a moved-from string whose contents are unspecified.
  c.seed = id;
  c.id = std::move(id);
  c.name = std::move(name);
  c.handle = std::move(handle);
  c.subscribers = subscribers;
  c.verified = verified;
  c.description = std::move(description);
  return c;
}

// Builds a plain comment record; pinned and with_replies each take it by value and return a
// changed copy, so they can be nested around this call.
Comment sample_comment_record(std::string author, std::string initials, std::string text,
                              std::uint64_t likes, std::string time_ago) {
  Comment c;
  c.author = std::move(author);
  c.initials = std::move(initials);
  c.text = std::move(text);
  c.likes = likes;
  c.time_ago = std::move(time_ago);
  return c;
}

// hearted is set together with pinned: the pinned samples pass true twice and false once, so both
// pinned states appear in the catalogue.
Comment pinned(Comment c, bool hearted) {
  c.pinned = true;
  c.hearted = hearted;
  return c;
}

Comment with_replies(Comment c, std::uint32_t replies) {
  c.replies = replies;
  return c;
}

// One literal row of sample video data, kept apart from Video so the table can be written
// positionally; this field order is the order the brace lists in sample_video_specs must follow.
struct VideoRow {
  std::string id;
  std::string title;
  // Given for some rows and absent for others; sample_video_record sets dearrow_thumb from whether
  // it is present.
  std::optional<std::string> dearrow_title;
  // The index is checked with at() in sample_catalogue, so a row naming a position past the six
  // channels throws std::out_of_range there.
  std::size_t channel;  // position in the channel list
  std::uint64_t views;
  std::string published;
  std::uint32_t duration;
  std::string category;
  std::string description;
  std::uint64_t likes;
};

// Joins a row with its channel: the video stores copies of the channel's id, name and seed rather
// than a link to the Channel.
Video sample_video_record(VideoRow row, const Channel& channel, std::vector<Segment> segments,
                          std::vector<Comment> comments) {
  Video v;
  // seed is taken before row.id is moved from on the next line.
  v.seed = row.id;
  v.id = std::move(row.id);
  v.title = std::move(row.title);
  // Read before the optional is moved into dearrow_title below, so dearrow_thumb is true exactly
  // for rows that give a second title, such as the first row.
  v.dearrow_thumb = row.dearrow_title.has_value();
  v.dearrow_title = std::move(row.dearrow_title);
  v.channel_id = channel.id;
  v.channel_name = channel.name;
  v.channel_seed = channel.seed;
  v.views = row.views;
  v.published = std::move(row.published);
  v.duration = row.duration;
  v.description = std::move(row.description);
  v.likes = row.likes;
  v.category = std::move(row.category);
  v.sponsor = std::move(segments);
  v.comments = std::move(comments);
  return v;
}

// Each channel's position here is the index VideoRow::channel refers to: 0 is ch_orbit, 4 is
// ch_tempo, 5 is ch_pixel. Inserting or reordering entries changes which channel every video row
// points at.
std::vector<Channel> sample_channels() {
  return {
      sample_channel_record("ch_orbit", "Orbit Lab", "@orbitlab", 2'450'000, true,
                            "Space science explained with models, maths and the odd rocket."),
      sample_channel_record("ch_kiln", "Kiln & Crust", "@kilnandcrust", 860'000, true,
                            "Bread, pizza and everything else a very hot oven can do."),
      sample_channel_record("ch_trail", "Long Trail Notes", "@longtrailnotes", 312'000, false,
                            "Slow travel on foot, one long-distance path at a time."),
      sample_channel_record("ch_circuit", "Circuit Garden", "@circuitgarden", 1'270'000, true,
                            "Electronics projects you can build on a kitchen table."),
      sample_channel_record("ch_tempo", "Tempo Theory", "@tempotheory", 14'800'000, true,
                            "Music theory and production, one idea per video."),
      sample_channel_record("ch_pixel", "Pixel Carpentry", "@pixelcarpentry", 540'000, false,
                            "Diaries of a small game studio and its retro hardware."),
  };
}

// A row plus the segments and comments that go with it; sample_catalogue moves all three out when
// building each Video.
struct VideoSpec {
  VideoRow row;
  std::vector<Segment> segments;  // in the order written, not sorted
  std::vector<Comment> comments;
};

// Twelve specs in the order they become model videos; that order decides ties in
// SampleBackend::trending and anything else that reads model order.
std::vector<VideoSpec> sample_video_specs() {
  std::vector<VideoSpec> specs;
  // Each brace list follows VideoRow's field order: id, title, optional second title, channel
  // index, views, published text, duration, category, description, likes; then segments, then
  // comments. Segment end points lie within the duration: here the outro ends at 1,104, exactly
  // the duration.
  specs.push_back(
      {{"vid_mars_landing", "How Do You Land on Mars? (7 Minutes of Terror Explained)",
        "The seven hardest minutes of a Mars landing", 0, 3'820'000, "2 weeks ago", 1'104,
        "Science",
        "Parachutes, retro-rockets and a sky crane: every stage of a Mars landing, with scale "
        "models.",
        184'000},
       {{Cat::Sponsor, 62.0, 131.5, 412},
        {Cat::Intro, 0.0, 14.0, 37},
        {Cat::SelfPromo, 1'020.0, 1'048.0, 18},
        {Cat::Outro, 1'080.0, 1'104.0, 25}},
       {pinned(sample_comment_record("Orbit Lab", "OL",
                                     "Corrections: the heat shield figure at 4:10 should read "
                                     "1,600 °C.",
                                     2'300, "2 weeks ago"),
               true),
        with_replies(sample_comment_record("Maya Lindqvist", "ML",
                                           "The sky crane part still feels like science fiction.",
                                           1'240, "1 week ago"),
                     14),
        sample_comment_record("Tomás Ferreira", "TF",
                              "Watched this with my kids, they loved "
                              "the model lander.",
                              310, "5 days ago")}});
  // This row lists its filler segment after a later one (300 after 700), so the catalogue holds
  // unsorted segments as VideoSpec notes.
  specs.push_back(
      {{"vid_sourdough", "My Sourdough Method After 10 Years of Baking", std::nullopt, 1, 1'150'000,
        "3 days ago", 1'512, "Cooking",
        "Starter care, hydration and an overnight proof, from flour to a crackling crust.", 52'000},
       {{Cat::Sponsor, 45.0, 118.0, 96},
        {Cat::Interaction, 700.0, 712.0, 12},
        {Cat::Filler, 300.0, 365.5, 4}},
       {sample_comment_record("Priya Raman", "PR", "Finally a recipe that explains the why.", 890,
                              "2 days ago"),
        sample_comment_record("Jonas Weber", "JW", "My loaf came out flat, too much water?", 41,
                              "1 day ago")}});
  specs.push_back(
      {{"vid_alpine_pass", "Crossing the Alps on Foot: 21 Days, 400 km",
        "Three weeks walking across the Alps", 2, 642'000, "1 month ago", 2'845, "Travel",
        "Hut to hut across four countries, with every pass, blister and breakfast.", 31'500},
       {{Cat::Sponsor, 30.0, 95.0, 58}, {Cat::Preview, 0.0, 42.0, 9}},
       {sample_comment_record("Elena Petrova", "EP", "Day 14 made me book my own trip.", 205,
                              "3 weeks ago")}});
  // The only row with no segments, which leaves sponsor empty for that video.
  specs.push_back(
      {{"vid_solder_basics", "Soldering for Absolute Beginners", std::nullopt, 3, 2'210'000,
        "8 months ago", 968, "Technology",
        "Irons, flux and tidy joints: everything you need before your first kit.", 98'700},
       {},
       {sample_comment_record("Sam Okafor", "SO", "The tip tinning tip saved my iron.", 1'050,
                              "7 months ago"),
        with_replies(sample_comment_record("Lena Fischer", "LF",
                                           "Which solder would you pick for headphone cables?", 64,
                                           "6 months ago"),
                     3)}});
  specs.push_back(
      {{"vid_chord_moves", "5 Chord Moves Every Songwriter Steals",
        "Five chord changes you hear in every hit", 4, 9'400'000, "5 days ago", 1'236, "Music",
        "Borrowed chords, pedal tones and the deceptive cadence, played and explained.", 402'000},
       {{Cat::Sponsor, 88.0, 150.0, 1'204},
        {Cat::MusicOfftopic, 0.0, 20.0, 66},
        {Cat::SelfPromo, 1'180.0, 1'210.0, 41}},
       {pinned(sample_comment_record("Tempo Theory", "TT",
                                     "Chord charts for all five moves are in the description.",
                                     5'600, "5 days ago"),
               true),
        sample_comment_record("Noah Brooks", "NB", "Move three is all over my old demos.", 740,
                              "4 days ago")}});
  // Channel index 5 is the last channel; an index of 6 or more would make at() throw in
  // sample_catalogue.
  specs.push_back({{"vid_pixel_diary", "Making a Game in 30 Days: Devlog #12", std::nullopt, 5,
                    188'000, "6 hours ago", 1'395, "Gaming",
                    "Lighting, a new boss and the save system that almost sank the month.", 12'400},
                   {{Cat::Sponsor, 120.0, 180.0, 33}, {Cat::Outro, 1'370.0, 1'395.0, 7}},
                   {sample_comment_record("Ivy Chen", "IC", "The lantern effect looks gorgeous.",
                                          96, "4 hours ago")}});
  // A second video on channel 0, mixing a pinned comment that is not hearted, plain comments and
  // one with replies.
  specs.push_back(
      {{"vid_orbit_math", "Why Orbits Are Ellipses (No Calculus Needed)",
        "Why every orbit is an ellipse", 0, 1'760'000, "4 months ago", 1'318, "Science",
        "A string, two pins and a marble explain Kepler's first law.", 87'300},
       {{Cat::Intro, 0.0, 11.0, 22},
        {Cat::Sponsor, 240.0, 301.0, 180},
        {Cat::Interaction, 640.0, 652.0, 15},
        {Cat::Outro, 1'290.0, 1'318.0, 19}},
       {pinned(sample_comment_record("Orbit Lab", "OL",
                                     "Try the string-and-pins trick yourself, it takes two "
                                     "minutes.",
                                     980, "4 months ago"),
               false),
        sample_comment_record("Aiko Tanaka", "AT", "This finally clicked for me, thank you.", 640,
                              "3 months ago"),
        with_replies(sample_comment_record("Ben Carter", "BC", "Does this hold for comets too?",
                                           120, "3 months ago"),
                     6),
        sample_comment_record("Rosa Jiménez", "RJ", "Showing this to my physics class.", 88,
                              "2 months ago")}});
  specs.push_back({{"vid_drum_groove", "The Groove Behind 100 Famous Songs", std::nullopt, 4,
                    5'050'000, "1 year ago", 845, "Music",
                    "One drum pattern, a hundred songs, and why it works.", 211'000},
                   {{Cat::Sponsor, 70.0, 128.0, 510}},
                   {sample_comment_record("Karim Haddad", "KH", "I can't unhear it now.", 2'100,
                                          "11 months ago")}});
  specs.push_back(
      {{"vid_pizza_oven", "I Built a Pizza Oven From Bricks in a Weekend",
        "Building a brick pizza oven in two days", 1, 2'930'000, "2 months ago", 1'702, "Cooking",
        "A dome from firebrick, clay and patience, and the first pizza out of it.", 143'000},
       {{Cat::Sponsor, 55.0, 120.0, 266}, {Cat::Filler, 900.0, 960.0, 11}},
       {sample_comment_record("Marco Bellini", "MB", "The first pizza reveal made my day.", 1'430,
                              "2 months ago"),
        sample_comment_record("Hana Novak", "HN", "How hot did the dome get?", 77,
                              "1 month ago")}});
  specs.push_back({{"vid_led_matrix", "A Giant LED Matrix Clock From Scratch", std::nullopt, 3,
                    734'000, "3 weeks ago", 1'476, "Technology",
                    "Shift registers, a tiny microcontroller and 1,024 hand-placed LEDs.", 41'200},
                   {{Cat::Sponsor, 95.0, 160.0, 88},
                    {Cat::SelfPromo, 1'400.0, 1'430.0, 9},
                    {Cat::Outro, 1'450.0, 1'476.0, 14}},
                   {with_replies(sample_comment_record("Oliver Grant", "OG",
                                                       "Would love a follow-up with the schematic.",
                                                       530, "3 weeks ago"),
                                 11)}});
  specs.push_back({{"vid_synth_patch", "Designing a Bass Patch From a Blank Synth",
                    "One synth bass patch, built from nothing", 4, 1'380'000, "1 week ago", 1'028,
                    "Music", "Oscillators, filters and envelopes, one knob at a time.", 76'800},
                   {{Cat::Sponsor, 40.0, 99.0, 140}, {Cat::MusicOfftopic, 980.0, 1'028.0, 21}},
                   {sample_comment_record("Zoe Adams", "ZA", "The filter envelope part was gold.",
                                          260, "6 days ago")}});
  // The last row: a travel video on channel 2 whose only segment is a preview starting at 0.
  specs.push_back(
      {{"vid_coast_path", "Walking the Whole Coast Path in Winter", std::nullopt, 2, 276'000,
        "5 months ago", 2'210, "Travel",
        "Storms, empty beaches and the warmest cafés on a winter coastal walk.", 15'900},
       {{Cat::Preview, 0.0, 35.0, 12}},
       {sample_comment_record("Finn Murphy", "FM", "Winter is the best time for this path.", 58,
                              "4 months ago")}});
  return specs;
}

}  // namespace

// Starts from initial_model() and overwrites the catalogue fields; any field not assigned here
// keeps what initial_model() gives it.
AppModel sample_catalogue() {
  AppModel m = initial_model();
  m.channels = sample_channels();
  // The range-for keeps the temporary vector alive for the whole loop, so moving each spec's
  // pieces out is allowed; each spec is used once.
  for (VideoSpec& spec : sample_video_specs()) {
    // The reference stays valid while videos are appended because m.channels is not touched inside
    // the loop.
    const Channel& channel = m.channels.at(spec.row.channel);
    m.videos.push_back(sample_video_record(std::move(spec.row), channel, std::move(spec.segments),
                                           std::move(spec.comments)));
  }
  m.route = Route::Home{};
  // These ids, the history ids and the dislike keys are plain strings matched against the records
  // above; changing a record's id without changing them here leaves them pointing at nothing.
  m.subscriptions = {"ch_orbit", "ch_tempo", "ch_circuit"};
  m.owner_id = kLocalProfileOwner;
  m.history = {"vid_orbit_math", "vid_sourdough"};
  m.settings = default_settings();
  m.status = SourceStatus{std::string(kSampleStatusLabel), false};
  // Five of the twelve videos get a dislike count; the rest have no entry.
  m.dislikes = {
      {"vid_mars_landing", 2'140},  {"vid_sourdough", 610},    {"vid_chord_moves", 5'870},
      {"vid_solder_basics", 1'320}, {"vid_pizza_oven", 1'905},
  };
  return m;
}

// Each call builds a fresh catalogue, so separate backends never share a model.
std::unique_ptr<SampleBackend> SampleBackend::create() {
  return std::make_unique<SampleBackend>(sample_catalogue());
}

namespace {

// Copies each pointed-to video into the answer, so callers get values rather than the pointers;
// reserving first lets the push_backs avoid reallocating.
CatalogueResult copies(const VideoRefs& refs) {
  CatalogueResult::Videos out;
  out.videos.reserve(refs.size());
  for (const Video* v : refs) out.videos.push_back(*v);
  return out;
}

}  // namespace

std::string SampleBackend::name() const { return "offline sample"; }

CatalogueAnswer SampleBackend::search(std::string_view query) {
  return copies(search_videos_locally(model_, query));
}

CatalogueAnswer SampleBackend::video(std::string_view video_id) {
  // find_video returns null for an unknown id, which becomes a BackendError naming the id, e.g.
  // "no sample video vid_x".
  const Video* v = find_video(model_, video_id);
  if (v == nullptr)
    return std::unexpected(BackendError{fmt::format("no sample video {}", video_id)});
  return CatalogueResult::Video{*v};
}

CatalogueAnswer SampleBackend::channel(std::string_view channel_id) {
  const Channel* c = find_channel(model_, channel_id);
  if (c == nullptr) {
    return std::unexpected(BackendError{fmt::format("no sample channel {}", channel_id)});
  }
  // Starts with the channel and an empty upload list, then appends a copy of each video
  // channel_videos_local returns for the id.
  CatalogueResult::Channel out{*c, {}};
  for (const Video* v : channel_videos_local(model_, channel_id)) out.uploads.push_back(*v);
  return out;
}

CatalogueAnswer SampleBackend::related(std::string_view video_id) {
  return copies(related_by_category(model_, video_id));
}

CatalogueAnswer SampleBackend::trending() {
  // Pointers let the sort move addresses rather than whole videos; they point into model_.videos,
  // which this call does not change, so they stay valid until copies() runs.
  VideoRefs refs;
  for (const Video& v : model_.videos) refs.push_back(&v);
  // The strict > keeps equal view counts in model order under stable_sort; in the sample catalogue
  // vid_chord_moves, at 9,400,000 views, comes first.
  std::stable_sort(refs.begin(), refs.end(),
                   [](const Video* a, const Video* b) { return a->views > b->views; });
  return copies(refs);
}

}  // namespace orba
