// The command palette's search and the search provider the root publishes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/actions/registry.h"
#include "src/backend/backend.h"
#include "src/actions/deep_link.h"
#include "src/actions/palette_search.h"
#include "src/backend/sample.h"

namespace orba {
namespace {

using vesk_actions::ActionAddress;
using vesk_actions::SearchResult;
using vesk_actions::SearchUpsert;
using Strings = std::vector<std::string>;

// Every video gets channel "Maker", seed "seed-" plus its id and duration 61. RowsCarryTheirFields
// expects exactly these values in its rows.
Video video(std::string id, std::string title = "Title") {
  Video v;
  v.id = std::move(id);
  v.title = std::move(title);
  v.channel_name = "Maker";
  v.seed = "seed-" + v.id;
  v.duration = 61;
  return v;
}

// The channel seed is "seed-" plus the id, which the channel rows carry.
Channel channel(std::string id, std::string name, std::string handle) {
  Channel c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.handle = std::move(handle);
  c.seed = "seed-" + c.id;
  return c;
}

// Answers every search with a fixed answer and writes down the queries it was asked.
class AnsweringBackend final : public Backend {
 public:
  // Every call returns a copy of the same answer, whatever the query or id.
  explicit AnsweringBackend(CatalogueAnswer answer) : answer_(std::move(answer)) {}
  // Queries passed to search, in call order; EdgeCases compares them to check trimming and that a
  // blank query never reaches the backend.
  Strings asked;

  std::string name() const override { return "answering"; }
  CatalogueAnswer search(std::string_view query) override {
    asked.emplace_back(query);
    return answer_;
  }
  CatalogueAnswer video(std::string_view) override { return answer_; }
  CatalogueAnswer channel(std::string_view) override { return answer_; }
  CatalogueAnswer related(std::string_view) override { return answer_; }
  CatalogueAnswer trending() override { return answer_; }

 private:
  CatalogueAnswer answer_;
};

// Builds a list answer of n videos with ids v0 … v(n-1).
CatalogueAnswer videos(int n) {
  CatalogueResult::Videos list;
  for (int i = 0; i < n; ++i) list.videos.push_back(video("v" + std::to_string(i)));
  return list;
}

Strings links(const std::vector<PaletteRow>& rows) {
  Strings out;
  for (const auto& r : rows) out.push_back(r.link);
  return out;
}

// The watch links of videos(n) in the same order, i.e. the expected video rows.
Strings watch_links(int n) {
  Strings out;
  for (int i = 0; i < n; ++i) out.push_back(watch_link("v" + std::to_string(i)));
  return out;
}

// Concatenates: takes the first list by value, appends the second and returns the result.
Strings with(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Video rows come first and share a 50-row cap with channel rows. The rows left over also bound
// how many channels are examined: 45 videos leave 5, so the matching sixth channel is skipped,
// while 44 leave 6. A failed or non-list answer gives no video rows.
TEST(PaletteSearch, EdgeCases) {
  // Five channels that do not match "abc", then one that does.
  std::vector<Channel> five_then_match;
  for (int i = 0; i < 5; ++i) five_then_match.push_back(channel("x" + std::to_string(i), "Other", "@other"));
  five_then_match.push_back(channel("m", "ABC club", "@club"));
  std::vector<Channel> many_matches;
  // Sixty channels all matching "abc", more than any case can show; with no video rows, exactly
  // the first 50 appear.
  for (int i = 0; i < 60; ++i) many_matches.push_back(channel("c" + std::to_string(i), "abc " + std::to_string(i), "@h"));
  Strings fifty_channel_links;
  for (int i = 0; i < 50; ++i) fifty_channel_links.push_back(channel_link("c" + std::to_string(i)));

  struct Case {
    std::string name;
    CatalogueAnswer answer;
    std::vector<Channel> channels;
    std::string query;
    Strings expected;
    Strings asked;
  };
  const std::vector<Case> cases = {
      {"blank query asks nothing", videos(3), many_matches, " \t\n ", {}, {}},
      {"50 videos leave no room for channels", videos(60), many_matches, "abc", watch_links(50), {"abc"}},
      {"45 videos: only the first 5 channels are examined", videos(45), five_then_match, " abc ", watch_links(45),
       {"abc"}},
      {"44 videos: the sixth channel is examined", videos(44), five_then_match, "abc",
       with(watch_links(44), {channel_link("m")}), {"abc"}},
      {"a failure still lets channels through", std::unexpected(BackendError{"down"}), many_matches, "abc",
       fifty_channel_links, {"abc"}},
      {"another answer than a list gives no video rows", CatalogueResult::Video{video("solo")},
       {channel("m", "ABC club", "@club")}, "abc", {channel_link("m")}, {"abc"}},
      {"upper-case query meets a handle", videos(0), {channel("h", "Name", "@xxabcxx")}, "ABC", {channel_link("h")},
       {"ABC"}},
      {"non-ASCII letters are lower-cased too", videos(0),
       {channel("e", "L'ÉCOLE Ǆ", "@e"), channel("f", "ecole", "@f")}, "  école ǆ", {channel_link("e")},
       {"école ǆ"}},
  };
  // Each case gets a fresh model holding only its channels and a backend that answers with its
  // canned result; the dearrow flag is off.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel model;
    model.channels = c.channels;
    AnsweringBackend backend(c.answer);
    EXPECT_EQ(links(palette_search(backend, false, model, c.query)), c.expected);
    EXPECT_EQ(backend.asked, c.asked);
  }
}

TEST(PaletteSearch, RowsCarryTheirFields) {
  // The query "title" matches the video's title and the channel name. The dearrow flag picks
  // dearrow_title over title for the video row.
  Video v = video("v1", "Plain title");
  v.dearrow_title = "Better title";
  AppModel model;
  model.channels = {channel("c1", "Title makers", "@titles")};
  for (bool dearrow : {false, true}) {
    AnsweringBackend backend(CatalogueResult::Videos{{v}});
    const auto rows = palette_search(backend, dearrow, model, "title");
    ASSERT_EQ(rows.size(), 2u);
    // Row fields in order: title, subtitle, seed, link, kind, duration. For a channel the subtitle
    // is its handle and the duration is 0.
    EXPECT_EQ(rows[0], (PaletteRow{dearrow ? "Better title" : "Plain title", "Maker", "seed-v1", "orba://watch/v1",
                                   "orba.video", 61}));
    EXPECT_EQ(rows[1], (PaletteRow{"Title makers", "@titles", "seed-c1", "orba://channel/c1", "orba.channel", 0}));
  }
}

TEST(PaletteSearch, OverTheSampleCatalogue) {
  const AppModel model = sample_catalogue();
  SampleBackend backend(model);
  // With "orbit lab", the test expects every row but the last to be a video whose subtitle is
  // "Orbit Lab", and the last row to be the channel.
  const auto rows = palette_search(backend, true, model, "orbit lab");
  ASSERT_FALSE(rows.empty());
  // Stops one short of the end, since the last row is the channel row checked below.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    EXPECT_EQ(rows[i].kind, "orba.video");
    EXPECT_EQ(rows[i].subtitle, "Orbit Lab");
  }
  EXPECT_EQ(rows.back(), (PaletteRow{"Orbit Lab", "@orbitlab", model.channels[0].seed, "orba://channel/ch_orbit",
                                     "orba.channel", 0}));
}

// The palette searches the model in place; its rows must be those of the offline backend over a
// copy of the same model, in the same order, whatever the query and the room left for channels.
TEST(PaletteSearch, InPlaceGivesTheSampleBackendsRows) {
  // 55 of 60 titles match "abc", every video whose index is divisible by 3 gets category "ABC",
  // and 30 channels match too. More matches exist than rows, so the cap and the channel cut-off
  // are both exercised.
  AppModel crowded;
  for (int i = 0; i < 60; ++i) {
    Video v = video("v" + std::to_string(i), i < 55 ? "abc " + std::to_string(i) : "Other");
    v.category = i % 3 ? "misc" : "ABC";
    crowded.videos.push_back(std::move(v));
  }
  for (int i = 0; i < 30; ++i) {
    crowded.channels.push_back(channel("c" + std::to_string(i), "abc " + std::to_string(i), "@h"));
  }

  struct Case {
    std::string name;
    AppModel model;
    Strings queries;
  };
  const std::vector<Case> cases = {
      {"the sample catalogue", sample_catalogue(), {"orbit lab", "  MUSIC ", "a", "e", "@tempo", "zzz", " \t "}},
      {"more matches than rows", crowded, {"abc", "ABC 5", "other", "h"}},
  };
  for (const Case& c : cases) {
    for (const std::string& query : c.queries) {
      for (bool dearrow : {false, true}) {
        SCOPED_TRACE(c.name + " / \"" + query + "\" / dearrow " + (dearrow ? "on" : "off"));
        SampleBackend backend(c.model);
        // The overload without a backend must equal the backend overload, row for row, for the
        // same model and flag.
        EXPECT_EQ(palette_search(c.model, dearrow, query), palette_search(backend, dearrow, c.model, query));
      }
    }
  }
}

// ---- The provider -----------------------------------------------------------------------

TEST(SearchProvider, EntryKeysAndResults) {
  // The key pins the address with its resource's ':' and '/' percent-encoded (%3A, %2F), followed
  // by the action name.
  const auto address = index_record_for("orba.video:a/b", "open");
  EXPECT_EQ(address, (ActionAddress{"orba.video:a/b", "open"}));
  EXPECT_EQ(search_entry_key(address), std::string("\x01" "action" "\x1F" "vesk.action:orba.video%3Aa%2Fb/open"));

  const std::string borrowed = "Title";
  // result_address_key sets title, group and the address-derived key. search_entry_for adds
  // subtitle and kind and leaves detail and badge empty.
  const SearchResult r = search_entry_for(result_address_key(borrowed, "Videos", address), "Maker", "orba.video");
  EXPECT_EQ(r.title, "Title");
  EXPECT_EQ(r.group, "Videos");
  EXPECT_EQ(r.key, search_entry_key(address));
  EXPECT_EQ(r.subtitle, "Maker");
  EXPECT_EQ(r.kind, "orba.video");
  ASSERT_TRUE(r.action_address());
  EXPECT_EQ(*r.action_address(), address);
  EXPECT_FALSE(r.detail);
  EXPECT_FALSE(r.badge);
}

TEST(SearchProvider, UpsertChecksTheKey) {
  // An empty key, the key of a different address, or a result without an address is each Ignored.
  // The index then still has no entries and generation 0.
  const auto catalog = new_search_index("Orba");
  const SearchResult r = result_address_key("Title", "Videos", index_record_for("orba.video:v", "open"));
  const std::string key = r.key;

  EXPECT_EQ(upsert_search_entry(catalog, "", "title", r), SearchUpsert::Ignored);
  EXPECT_EQ(upsert_search_entry(catalog, search_entry_key(index_record_for("orba.video:w", "open")), "title", r),
            SearchUpsert::Ignored);
  SearchResult without_address = r;
  without_address.address.reset();
  EXPECT_EQ(upsert_search_entry(catalog, key, "title", without_address), SearchUpsert::Ignored);
  EXPECT_EQ(catalog.stats().entries, 0u);
  EXPECT_EQ(catalog.stats().generation, 0u);

  // A matching key inserts once and bumps the generation to 1. The identical upsert reports
  // Unchanged and leaves the generation there.
  EXPECT_EQ(upsert_search_entry(catalog, key, "title", r), SearchUpsert::Inserted);
  EXPECT_EQ(upsert_search_entry(catalog, key, "title", r), SearchUpsert::Unchanged);
  EXPECT_EQ(catalog.stats().generation, 1u);
}

TEST(SearchProvider, SearchWithoutALimitStopsAt256) {
  const auto catalog = new_search_index("Orba");
  // 300 entries share the term "common", more than an unlimited search returns.
  for (int i = 0; i < 300; ++i) {
    const std::string id = "orba.video:" + std::to_string(i);
    SearchResult r = result_address_key("Common " + std::to_string(i), "Videos", index_record_for(id, "open"));
    const std::string key = r.key;
    ASSERT_EQ(upsert_search_entry(catalog, key, "common", std::move(r)), SearchUpsert::Inserted);
  }
  const OrbaSearchProvider provider(catalog);
  const vesk_actions::SearchProvider& p = provider;
  EXPECT_EQ(p.name(), "Orba");
  // Plain search stops at 256 results, while search_limited with 300 returns all.
  EXPECT_EQ(p.search("common").size(), 256u);
  EXPECT_EQ(p.search_limited("common", 300).size(), 300u);
  EXPECT_EQ(p.stats()->entries, 300u);
  EXPECT_FALSE(p.description());
  EXPECT_FALSE(p.completions("com"));
  // A page of 10 out of 300 has a next cursor, which counts as current because the index has not
  // changed since.
  const auto page = p.query_page("common", std::nullopt, 10);
  ASSERT_TRUE(page && page->next);
  EXPECT_TRUE(p.cursor_is_current(*page->next));
}

TEST(SearchProvider, BuiltFromTheModel) {
  AppModel model;
  // 120 videos, but only the first 100 are indexed, so "clip 100" (the 101st) is absent below.
  for (int i = 0; i < 120; ++i) model.videos.push_back(video("v" + std::to_string(i), "Clip " + std::to_string(i)));
  model.videos[1].dearrow_title = "Honest clip";
  model.channels = {channel("c1", "Kiln & Crust", "@kilnandcrust")};
  PlaylistRecord p;
  p.id = "p1";
  p.title = "Road mix";
  p.channel_name = "Owner";
  model.playlists = {p};
  // "gone" is not a held video and is left out. v2 and v110 are held, so the count is 100 videos +
  // 1 channel + 1 playlist + 2 history entries = 104.
  model.history = {"gone", "v2", "v110"};

  const auto provider = build_search_provider(model);
  EXPECT_EQ(provider->name(), "Orba");
  EXPECT_EQ(provider->stats()->entries, 100u + 1 + 1 + 2);

  const auto found = provider->search("crust");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].title, "Kiln & Crust");
  EXPECT_EQ(found[0].group, "Creators");
  EXPECT_EQ(found[0].subtitle, "@kilnandcrust");
  EXPECT_EQ(found[0].kind, "orba.channel");
  EXPECT_EQ(*found[0].action_address(), (ActionAddress{"orba.channel:c1", "open"}));

  // Titles follow the DeArrow choice; subtitles are indexed too.
  EXPECT_EQ(provider->search("honest").at(0).key, search_entry_key(index_record_for("orba.video:v1", "open")));
  // A provider rebuilt with dearrow_titles off indexes the plain title only, so "honest" finds
  // nothing.
  model.settings.dearrow_titles = false;
  EXPECT_TRUE(build_search_provider(model)->search("honest").empty());
  // "road owner" matches only through both the playlist title and its channel_name subtitle.
  EXPECT_EQ(provider->search("road owner").at(0).group, "Playlists");

  // The 101st video is not listed; history lists what the model holds, even past the first 100.
  EXPECT_TRUE(provider->search("clip 100").empty());
  std::vector<std::string> history_keys;
  // Limit 500 covers every "clip" match; only the history group's resources are kept, in model
  // order.
  for (const auto& r : provider->search_limited("clip", 500)) {
    if (r.group == "Watch history") history_keys.push_back(r.action_address()->resource);
  }
  EXPECT_EQ(history_keys, (Strings{"orba.history:v2", "orba.history:v110"}));
}

}  // namespace
}  // namespace orba
