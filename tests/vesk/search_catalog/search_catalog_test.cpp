// The search catalogue: normalisation, grams and tokens, matching and ranking, paging with
// cursors that go stale, statistics, and the counters that cannot advance any further.

#include "vesk/ui/search_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace vesk_actions {
namespace {

using Strings = std::vector<std::string>;

SearchResult result(std::string title) {
  SearchResult r;
  r.title = std::move(title);
  r.group = "Things";
  r.address = ActionAddress{"thing:" + r.title, "open"};
  return r;
}

// Adds an entry keyed and titled by `key`, indexed by `text`.
SearchUpsert add(const SearchCatalog& c, const std::string& key, std::string_view text) {
  return c.upsert(prepare_search_entry(key, text, result(key)));
}

Strings titles(const std::vector<SearchResult>& results) {
  Strings out;
  for (const auto& r : results) out.push_back(r.title);
  return out;
}

TEST(SearchCatalog, Normalisation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"  Hello   World \n", "hello world"},
      {"\u3000Tab\tand\u00a0nbsp\u2028", "tab and nbsp"},
      {"ÉCOLE Ǆ ΣΑΣ", "école ǆ σας"},
      {"a \xff b", "a \xEF\xBF\xBD b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_search_text(in), out) << in;
}

TEST(SearchCatalog, GramsAndTokens) {
  struct Case {
    std::string text;
    Strings grams;
    Strings tokens;
  };
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"ab", {}, {"ab"}},
      {"abc", {"abc"}, {"abc"}},
      {"abab", {"aba", "bab"}, {"abab"}},
      {"aaaa", {"aaa"}, {"aaaa"}},
      {"é, ü", {"é, ", ", ü"}, {"é", "ü"}},
      {"rock & roll rock", {"roc", "ock", "ck ", "k &", " & ", "& r", " ro", "rol", "oll", "ll ", "l r"}, {"rock", "roll"}},
      {"c++ (live)", {"c++", "++ ", "+ (", " (l", "(li", "liv", "ive", "ve)"}, {"c", "live"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Strings sorted = c.grams;
    std::ranges::sort(sorted);
    EXPECT_EQ(index_grams(c.text), sorted);
    EXPECT_EQ(index_tokens(c.text), c.tokens);
  }
}

TEST(SearchCatalog, MatchesTokenPrefixesRankedBySharedGrams) {
  const SearchCatalog c("Test");
  add(c, "first", "Rock music live");
  add(c, "second", "Rocket launch");
  add(c, "third", "Live rock concert, rock on");
  add(c, "fourth", "Jazz");
  add(c, "fifth", "Über Straße");
  struct Case {
    std::string query;
    Strings expected;
  };
  const std::vector<Case> cases = {
      {"rock", {"first", "second", "third"}},  // equal grams: entry order
      {"ROCK live", {"first", "third"}},       // every token must match
      {"live rock", {"third", "first"}},       // "live rock" is a window of the third only
      {"roc", {"first", "second", "third"}},
      {"ro", {"first", "second", "third"}},    // shorter than a gram: by tokens alone
      {"ock", {}},                             // a token's inside is no prefix
      {"jazz rock", {}},
      {"  ", {}},
      {"über", {"fifth"}},
      {"STRASSE", {}},                         // lower-casing does not fold ß
      {"straße", {"fifth"}},
      {"concert,", {"third"}},                 // punctuation is no part of a token
  };
  for (const Case& cs : cases) {
    EXPECT_EQ(titles(c.search_limited(cs.query, 10)), cs.expected) << cs.query;
  }
  EXPECT_EQ(titles(c.search_limited("rock", 2)), (Strings{"first", "second"}));
  EXPECT_TRUE(c.search_limited("rock", 0).empty());
}

TEST(SearchCatalog, ReplacingAnEntryMovesItsPostings) {
  const SearchCatalog c("Test");
  EXPECT_EQ(add(c, "a", "alpha beta"), SearchUpsert::Inserted);
  EXPECT_EQ(add(c, "b", "beta"), SearchUpsert::Inserted);
  const SearchStats before = c.stats();
  EXPECT_EQ(before.entries, 2u);
  EXPECT_EQ(before.generation, 2u);
  // "alpha beta": 8 grams + 2 tokens; "beta": 2 grams + 1 token.
  EXPECT_EQ(before.postings, 13u);
  EXPECT_EQ(before.indexed_bytes, 14u);

  EXPECT_EQ(add(c, "a", "alpha beta"), SearchUpsert::Unchanged);
  EXPECT_EQ(c.stats(), before);

  EXPECT_EQ(add(c, "a", "gamma"), SearchUpsert::Replaced);
  EXPECT_EQ(c.stats(), (SearchStats{2, 3 + 1 + 3, 9, 3}));
  EXPECT_EQ(titles(c.search_limited("alpha", 10)), Strings{});
  EXPECT_EQ(titles(c.search_limited("beta", 10)), Strings{"b"});
  // The replaced entry keeps its number, so it still ranks before the later one.
  add(c, "a", "beta again");
  EXPECT_EQ(titles(c.search_limited("beta", 10)), (Strings{"a", "b"}));

  // A change of the result alone is a change too.
  SearchResult other = result("a");
  other.subtitle = "new";
  EXPECT_EQ(c.upsert(prepare_search_entry("a", "beta again", other)), SearchUpsert::Replaced);
  EXPECT_EQ(c.search_limited("again", 1).at(0).subtitle, "new");
}

TEST(SearchCatalog, PagesAndStaleCursors) {
  const SearchCatalog c("Test");
  for (int i = 0; i < 5; ++i) add(c, "item" + std::to_string(i), "common item " + std::to_string(i));

  auto first = c.query_page("common", std::nullopt, 2);
  ASSERT_TRUE(first);
  EXPECT_EQ(titles(first->results), (Strings{"item0", "item1"}));
  ASSERT_TRUE(first->next);
  EXPECT_TRUE(c.cursor_is_current(*first->next));

  auto second = c.query_page("  COMMON ", first->next, 2);  // the same query once normalised
  ASSERT_TRUE(second);
  EXPECT_EQ(titles(second->results), (Strings{"item2", "item3"}));
  auto third = c.query_page("common", second->next, 2);
  ASSERT_TRUE(third);
  EXPECT_EQ(titles(third->results), (Strings{"item4"}));
  EXPECT_FALSE(third->next);

  EXPECT_EQ(c.query_page("item", first->next, 2).error(), SearchPageError::OtherQuery);
  add(c, "late", "common late");
  EXPECT_FALSE(c.cursor_is_current(*second->next));
  EXPECT_EQ(c.query_page("common", second->next, 2).error(), SearchPageError::StaleCursor);

  const auto empty = c.query_page("common", std::nullopt, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->results.empty());
  EXPECT_FALSE(empty->next);
}

TEST(SearchCatalog, CountersThatCannotAdvanceChangeNothing) {
  const SearchCatalog spent_generation("Test", {std::numeric_limits<std::uint64_t>::max(), 0});
  EXPECT_EQ(add(spent_generation, "a", "alpha"), SearchUpsert::Exhausted);
  EXPECT_EQ(spent_generation.stats(), (SearchStats{0, 0, 0, std::numeric_limits<std::uint64_t>::max()}));

  const SearchCatalog spent_numbers("Test", {0, std::numeric_limits<std::uint32_t>::max() - 1});
  EXPECT_EQ(add(spent_numbers, "a", "alpha"), SearchUpsert::Inserted);
  EXPECT_EQ(add(spent_numbers, "b", "beta"), SearchUpsert::Exhausted);
  EXPECT_EQ(add(spent_numbers, "a", "alpha two"), SearchUpsert::Replaced);  // a held key keeps its number
  EXPECT_EQ(spent_numbers.stats().entries, 1u);
  EXPECT_EQ(spent_numbers.stats().generation, 2u);
}

TEST(SearchCatalog, LongQueriesAreCut) {
  const SearchCatalog c("Test");
  add(c, "a", "alpha");
  add(c, "b", "beta");
  std::string query;
  while (query.size() < 1024) query += "alpha ";
  EXPECT_EQ(titles(c.search_limited(query, 10)), Strings{"a"});
  // "beta" starts past the first 1024 bytes: it is not part of the query.
  query.resize(1024, ' ');
  EXPECT_EQ(titles(c.search_limited(query + "beta", 10)), Strings{"a"});
  // Within the first 1024 bytes it is, and no entry holds both words.
  EXPECT_EQ(titles(c.search_limited(query.substr(0, 1018) + " beta", 10)), Strings{});
}

// Readers and a writer at once: every answer is a consistent view.
TEST(SearchCatalog, ReadersWhileWriting) {
  const SearchCatalog c("Test");
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int i = 0; i < 400; ++i) add(c, "k" + std::to_string(i % 100), "shared word " + std::to_string(i));
    done = true;
  });
  std::size_t reads = 0;
  while (!done || reads == 0) {
    const auto found = c.search_limited("shared", 1000);
    const auto stats = c.stats();
    ASSERT_LE(found.size(), 100u);
    ASSERT_LE(stats.entries, 100u);
    ++reads;
  }
  writer.join();
  EXPECT_EQ(c.stats().entries, 100u);
  EXPECT_EQ(c.stats().generation, 400u);
  EXPECT_EQ(c.search_limited("shared", 1000).size(), 100u);
}

TEST(SearchCatalog, CopiesShareTheirState) {
  const SearchCatalog c("Shared");
  const SearchCatalog copy = c;
  add(c, "a", "alpha");
  EXPECT_EQ(copy.stats().entries, 1u);
  EXPECT_EQ(copy.name(), "Shared");
  EXPECT_EQ(copy.shared_name(), c.shared_name());
}

}  // namespace
}  // namespace vesk_actions
