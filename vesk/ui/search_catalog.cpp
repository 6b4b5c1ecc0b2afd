/*
 * Keeps an in-memory index of entries behind one read-write lock and answers ranked, paged queries
 * over it. prepare_search_entry does the work that needs no lock: it normalises a text and cuts it
 * into packed three-code-point windows and words. upsert then takes the exclusive lock, drops the
 * postings of any entry it replaces, numbers the entry, posts each window and word into the gram
 * and token maps, and advances the generation. A query is cut and normalised before a shared lock
 * is taken. rank keeps the entries that match every query word by prefix and orders them by how
 * many of the query's windows they share.
 */
#include "vesk/ui/search_catalog.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "lib/text/unicode.h"
#include "lib/text/utf8.h"
#include "vesk/core/seeded_hash.h"

namespace vesk_actions {
namespace {

using Gram = SearchGram;

// The seeded string hash, taught to hash a gram by its bytes.
struct SeededHash : vesk::SeededStringHash {
  using vesk::SeededStringHash::operator();
  // Copies high, then low, in native byte order into one 12-byte image and hashes that with the
  // seeded string hash. Equal grams have equal fields, so they have equal images and equal hashes,
  // which is what the posting map needs.
  std::size_t operator()(const Gram& g) const noexcept {
    // The size follows from the bytes (see SearchGram), so it need not be hashed.
    unsigned char bytes[sizeof g.high + sizeof g.low];
    std::memcpy(bytes, &g.high, sizeof g.high);
    std::memcpy(bytes + sizeof g.high, &g.low, sizeof g.low);
    return (*this)(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
  }
};

}  // namespace

// Reads the window as 12 zero-padded bytes: the first 8 go into high and the next 4 into low. On a
// little-endian machine both are byte-swapped so the first text byte is the most significant, and
// the defaulted comparison (high, then low, then size) follows byte order. For "abc", high is
// 0x6162630000000000, low is 0 and size is 3. A window longer than 12 bytes keeps only its first
// 12.
SearchGram SearchGram::pack(std::string_view window) noexcept {
  // Three code points take at most 12 bytes (an invalid byte counts as one code point).
  unsigned char bytes[12] = {};
  const std::size_t n = std::min<std::size_t>(window.size(), sizeof bytes);
  std::memcpy(bytes, window.data(), n);
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  std::memcpy(&high, bytes, sizeof high);
  std::memcpy(&low, bytes + sizeof high, sizeof low);
  if constexpr (std::endian::native == std::endian::little) {
    high = std::byteswap(high);
    low = std::byteswap(low);
  }
  return {high, low, static_cast<std::uint8_t>(n)};
}

// Undoes pack: byte i below 8 is taken from bit 8*(7-i) of high, and byte i from 8 on from bit
// 8*(11-i) of low. Only size bytes are emitted, so the zero padding never reaches the text.
std::string SearchGram::text() const {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(static_cast<char>(i < 8 ? high >> (8 * (7 - i)) : low >> (8 * (11 - i))));
  }
  return out;
}

// On all-ASCII text every byte is a code point, so the windows are the byte substrings at each
// offset, and n bytes give n - 2 windows. Otherwise the offset of each code point is recorded and
// window i spans starts[i] to starts[i + 3]. For "héllo" (é takes two bytes) the starts are 0, 1,
// 3, 4, 5 plus the end 6, giving "hél", "éll" and "llo".
std::vector<SearchGram> packed_windows(std::string_view normalized) {
  std::vector<SearchGram> windows;
  const bool ascii = std::ranges::all_of(normalized, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    if (normalized.size() < 3) return windows;
    windows.reserve(normalized.size() - 2);
    for (std::size_t i = 0; i + 3 <= normalized.size(); ++i) windows.push_back(SearchGram::pack(normalized.substr(i, 3)));
    return windows;
  }
  std::vector<std::size_t> starts;
  starts.reserve(normalized.size() + 1);
  const text::CodePoints cps(normalized);
  for (auto it = cps.begin(); it != cps.end(); ++it) starts.push_back(it.offset());
  // Fewer than three code points give no window. The end offset is pushed only after this check,
  // as the sentinel that closes the last window.
  if (starts.size() < 3) return windows;
  starts.push_back(normalized.size());
  windows.reserve(starts.size() - 3);
  for (std::size_t i = 0; i + 3 < starts.size(); ++i) {
    windows.push_back(SearchGram::pack(normalized.substr(starts[i], starts[i + 3] - starts[i])));
  }
  return windows;
}

// Sorting packed grams orders them as their texts would sort, so equal windows sit together and
// unique can remove the repeats.
std::vector<SearchGram> packed_grams(std::string_view normalized) {
  std::vector<SearchGram> grams = packed_windows(normalized);
  std::ranges::sort(grams);
  const auto dup = std::ranges::unique(grams);
  grams.erase(dup.begin(), dup.end());
  return grams;
}

namespace {

// Entry numbers holding a gram or token, ascending.
using PostingSet = std::vector<std::uint32_t>;
using TokenPostings = std::unordered_map<std::string, PostingSet, SeededHash, std::equal_to<>>;
using GramPostings = std::unordered_map<Gram, PostingSet, SeededHash>;

// One held entry. Its number is what the posting sets and the numbers map refer to. Its normalized
// text and its result together decide whether an upsert changes anything.
struct Entry {
  std::shared_ptr<const std::string> key;
  std::string normalized;
  std::vector<Gram> grams;  // every window, repeats included
  std::vector<std::string> tokens;
  SearchResult result;
  std::uint32_t number = 0;
};

// A query is what a person types: anything longer is cut (at a character boundary) before it
// is normalised, so a pasted novel costs no more than a long sentence.
constexpr std::size_t kQueryByteLimit = 1024;

std::string normalize_query(std::string_view query) {
  return normalize_search_text(query.substr(0, text::prefix_at_boundary(query, kQueryByteLimit)));
}

constexpr std::size_t kInitialGrams = 4096;
constexpr std::size_t kInitialTokens = 1024;

// Clamps at the maximum instead of wrapping: max - 1 plus 5 gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}
// Stops at zero: 3 minus 5 gives 0.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept { return b > a ? 0 : a - b; }

// The four ranges are every printable ASCII character that is not a letter, a digit or a space, so
// "snake_case" and "a-b" each split into two tokens.
constexpr bool is_ascii_punctuation(char32_t c) noexcept {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Adds `number` to the set; true when it was not there yet.
bool add_posting(PostingSet& set, std::uint32_t number) {
  // Appending keeps the set ascending only when number is above the last one. Otherwise a binary
  // search finds its place, and a number already present is reported as a repeat, so each (gram or
  // token, entry) pair is counted once.
  if (set.empty() || set.back() < number) {  // entries mostly arrive in number order
    set.push_back(number);
    return true;
  }
  const auto at = std::lower_bound(set.begin(), set.end(), number);
  if (at != set.end() && *at == number) return false;
  set.insert(at, number);
  return true;
}

// Reports false when the number is absent. This happens for the later occurrences of a repeated
// window, so each pair is uncounted only once.
bool remove_posting(PostingSet& set, std::uint32_t number) {
  const auto at = std::lower_bound(set.begin(), set.end(), number);
  if (at == set.end() || *at != number) return false;
  set.erase(at);
  return true;
}

}  // namespace

// Holds all catalogue data, guarded by lock: exclusively for upsert, shared for queries, stats and
// cursor checks. next_entry numbers new keys and only grows. generation advances on each change,
// so a cursor can tell whether the catalogue changed since it was made.
struct SearchCatalog::State {
  mutable std::shared_mutex lock;
  std::map<std::uint32_t, Entry> entries;  // by entry number
  std::unordered_map<std::string, std::uint32_t, SeededHash, std::equal_to<>> numbers;  // key -> number
  GramPostings grams;
  TokenPostings tokens;
  std::uint32_t next_entry = 0;
  std::uint64_t generation = 0;
  std::uint64_t postings = 0;
  std::uint64_t indexed_bytes = 0;

  // Called with the entry already numbered. The repeats in e.grams cost one lookup each, but
  // add_posting counts each pair only once.
  void add_postings(const Entry& e) {
    for (const auto& g : e.grams) {
      if (add_posting(grams[g], e.number)) postings = saturating_add(postings, 1);
    }
    for (const auto& t : e.tokens) {
      if (add_posting(tokens[t], e.number)) postings = saturating_add(postings, 1);
    }
    indexed_bytes = saturating_add(indexed_bytes, e.normalized.size());
  }

  // Takes the entry out of every posting set it is in (dropping sets left empty) and its text
  // out of the indexed total.
  void remove_postings(const Entry& e) {
    // Generic, so one lambda serves both the gram map and the token map. A posting set emptied
    // here is erased, so later repeats of the same word find nothing and stop at the early return.
    const auto drop = [&](auto& map, const auto& word) {
      const auto it = map.find(word);
      if (it == map.end()) return;
      if (remove_posting(it->second, e.number)) postings = saturating_sub(postings, 1);
      if (it->second.empty()) map.erase(it);
    };
    for (const auto& g : e.grams) drop(grams, g);
    for (const auto& t : e.tokens) drop(tokens, t);
    indexed_bytes = saturating_sub(indexed_bytes, e.normalized.size());
  }

  // Entries holding a token that begins with `query_token`.
  PostingSet prefix_matches(std::string_view query_token) const {
    // Query tokens of three or more code points use the gram index. Shorter ones have no grams and
    // fall through to a scan of every distinct token.
    PostingSet out;
    const auto qgrams = packed_grams(query_token);
    if (!qgrams.empty()) {
      // Every gram of the query token is a gram of a text holding a token that begins with
      // it, so the rarest gram bounds the candidates.
      const PostingSet* rarest = nullptr;
      // A gram absent from the index means no entry holds the query token, so the answer is empty
      // at once.
      for (const auto& g : qgrams) {
        const auto it = grams.find(g);
        if (it == grams.end()) return out;
        if (!rarest || it->second.size() < rarest->size()) rarest = &it->second;
      }
      // Each candidate is checked against its actual tokens, because sharing every gram does not
      // make the query a prefix of a token. Walking the ascending rarest set keeps out ascending.
      for (std::uint32_t n : *rarest) {
        const Entry& e = entries.at(n);
        if (std::ranges::any_of(e.tokens, [&](const std::string& t) { return t.starts_with(query_token); })) {
          out.push_back(n);
        }
      }
      return out;
    }
    // Unions the posting set of every token that has this prefix, which keeps out ascending and
    // free of duplicates. For example, query "ab" merges the sets of "abc" and "abort".
    for (const auto& [token, set] : tokens) {
      if (!token.starts_with(query_token)) continue;
      PostingSet merged;
      merged.reserve(out.size() + set.size());
      std::ranges::set_union(out, set, std::back_inserter(merged));
      out = std::move(merged);
    }
    return out;
  }

  struct Ranked {
    std::size_t shared;
    std::uint32_t number;
  };

  // Every match of a normalised query, best first.
  std::vector<Ranked> rank(std::string_view normalized) const {
    const auto qtokens = index_tokens(normalized);
    if (qtokens.empty()) return {};
    PostingSet matches;
    // An entry must prefix-match every query token, so the running intersection can stop as soon
    // as it is empty.
    for (std::size_t i = 0; i < qtokens.size(); ++i) {
      PostingSet found = prefix_matches(qtokens[i]);
      if (i == 0) {
        matches = std::move(found);
      } else {
        PostingSet both;
        std::ranges::set_intersection(matches, found, std::back_inserter(both));
        matches = std::move(both);
      }
      if (matches.empty()) return {};
    }
    // Each match is then scored by how many distinct query windows it holds, including windows
    // that span the query's spaces. For "red car" the windows are "red", "ed ", "d c", " ca" and
    // "car", so an entry whose text holds "red car" scores 5. Windows absent from the index are
    // skipped, since no entry holds them.
    std::vector<const PostingSet*> qgrams;
    for (const Gram& g : packed_grams(normalized)) {
      if (const auto it = grams.find(g); it != grams.end()) qgrams.push_back(&it->second);
    }
    std::vector<Ranked> ranked;
    ranked.reserve(matches.size());
    for (std::uint32_t n : matches) {
      std::size_t shared = 0;
      for (const PostingSet* set : qgrams) shared += std::ranges::binary_search(*set, n) ? 1 : 0;
      ranked.push_back({shared, n});
    }
    // A stable sort keeps matches with equal scores in ascending entry number, so the same state
    // always gives the same ranking, which paging relies on.
    std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) { return a.shared > b.shared; });
    return ranked;
  }
};

// Lower-cases first, then rebuilds the text from its white-space-separated words joined by single
// spaces. "  Hello WORLD " with a tab between the words becomes "hello world".
std::string normalize_search_text(std::string_view text) {
  const std::string lowered = text::to_lower(text);
  std::string out;
  out.reserve(lowered.size());
  for (std::string_view word : text::split_white_space(lowered)) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  }
  return out;
}

// The text form of packed_grams, so the strings come out sorted and distinct.
std::vector<std::string> index_grams(std::string_view normalized) {
  std::vector<std::string> out;
  for (const Gram& g : packed_grams(normalized)) out.push_back(g.text());
  return out;
}

// start holds the byte offset of the token being read, or npos between tokens, and close cuts the
// token at the separator's offset. Repeats are dropped by a linear search, so "a-b a" gives "a"
// and "b".
std::vector<std::string> index_tokens(std::string_view normalized) {
  std::vector<std::string> tokens;
  std::size_t start = std::string_view::npos;
  const auto close = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    std::string token(normalized.substr(start, end - start));
    if (std::ranges::find(tokens, token) == tokens.end()) tokens.push_back(std::move(token));
    start = std::string_view::npos;
  };
  const text::CodePoints cps(normalized);
  for (auto it = cps.begin(); it != cps.end(); ++it) {
    const char32_t c = *it;
    if (text::is_white_space(c) || is_ascii_punctuation(c)) {
      close(it.offset());
    } else if (start == std::string_view::npos) {
      start = it.offset();
    }
  }
  // Closes a token that runs to the end of the text.
  close(normalized.size());
  return tokens;
}

// Does every step that does not need the catalogue, so upsert's exclusive lock covers only the
// comparison and the posting.
PreparedSearchEntry prepare_search_entry(std::string key, std::string_view text, SearchResult result) {
  PreparedSearchEntry p;
  p.key = std::make_shared<const std::string>(std::move(key));
  p.normalized = normalize_search_text(text);
  // Repeated windows are left in: a posting set takes an entry once, and sorting the windows
  // of every entry would cost more than the repeats do.
  p.grams = packed_windows(p.normalized);
  p.tokens = index_tokens(p.normalized);
  p.result = std::move(result);
  return p;
}

SearchCatalog::SearchCatalog(std::string name, SearchCounters start)
    : name_(std::make_shared<const std::string>(std::move(name))), state_(std::make_shared<State>()) {
  state_->generation = start.generation;
  state_->next_entry = start.next_entry;
  // Room for a few hundred entries' windows and words, so filling a catalogue does not spend
  // its time rehashing (each rehash hashes every key again).
  state_->grams.reserve(kInitialGrams);
  state_->tokens.reserve(kInitialTokens);
}

SearchUpsert SearchCatalog::upsert(PreparedSearchEntry p) const {
  State& s = *state_;
  std::unique_lock guard(s.lock);
  // The unchanged check comes first, so an equal entry is reported as Unchanged even after the
  // counters are exhausted.
  const auto known = s.numbers.find(*p.key);
  if (known != s.numbers.end()) {
    const Entry& held = s.entries.at(known->second);
    if (held.normalized == p.normalized && held.result == p.result) return SearchUpsert::Unchanged;
  }
  // Both exhaustion checks run before anything is touched, so an Exhausted answer leaves the
  // catalogue as it was.
  if (s.generation == std::numeric_limits<std::uint64_t>::max()) return SearchUpsert::Exhausted;

  std::uint32_t number = 0;
  const bool replacing = known != s.numbers.end();
  // A replaced entry keeps its number: its old postings are removed, and the new entry is emplaced
  // under the same number.
  if (replacing) {
    number = known->second;
    s.remove_postings(s.entries.at(number));
    s.entries.erase(number);
  } else {
    if (s.next_entry == std::numeric_limits<std::uint32_t>::max()) return SearchUpsert::Exhausted;
    number = s.next_entry++;
    // The numbers map keeps its own copy of the key string.
    s.numbers.emplace(*p.key, number);
  }
  ++s.generation;
  Entry e{std::move(p.key), std::move(p.normalized), std::move(p.grams), std::move(p.tokens), std::move(p.result),
          number};
  s.add_postings(e);
  s.entries.emplace(number, std::move(e));
  return replacing ? SearchUpsert::Replaced : SearchUpsert::Inserted;
}

std::vector<SearchResult> SearchCatalog::search_limited(std::string_view query, std::size_t limit) const {
  // Normalising happens before the lock is taken. A limit of 0 gives an empty answer.
  const std::string normalized = normalize_query(query);
  std::shared_lock guard(state_->lock);
  const auto ranked = state_->rank(normalized);
  std::vector<SearchResult> out;
  out.reserve(std::min(limit, ranked.size()));
  for (std::size_t i = 0; i < ranked.size() && out.size() < limit; ++i) {
    out.push_back(state_->entries.at(ranked[i].number).result);
  }
  return out;
}

std::expected<SearchPage, SearchPageError> SearchCatalog::query_page(std::string_view query,
                                                                     const std::optional<SearchCursor>& cursor,
                                                                     std::size_t page_size) const {
  std::string normalized = normalize_query(query);
  std::shared_lock guard(state_->lock);
  std::size_t offset = 0;
  // The cursor must match both the normalised query and the current generation before its offset
  // is used.
  if (cursor) {
    if (cursor->query != normalized) return std::unexpected(SearchPageError::OtherQuery);
    if (cursor->generation != state_->generation) return std::unexpected(SearchPageError::StaleCursor);
    offset = cursor->offset;
  }
  // The whole ranking is rebuilt for each page. The generation check is what makes it the same
  // ranking the cursor's offset was counted in.
  const auto ranked = state_->rank(normalized);
  SearchPage page;
  // end is clamped to the ranking. With 10 matches, offset 8 and page size 5, end is 8 + min(5, 2)
  // = 10, and no next cursor is made. An offset past the end gives end = offset and an empty page.
  const std::size_t end = offset + std::min(page_size, ranked.size() - std::min(offset, ranked.size()));
  for (std::size_t i = offset; i < end; ++i) page.results.push_back(state_->entries.at(ranked[i].number).result);
  // A next cursor needs results left over and a nonzero page size, so a page size of 0 never
  // yields a cursor.
  if (page_size > 0 && end < ranked.size()) page.next = SearchCursor{state_->generation, std::move(normalized), end};
  return page;
}

SearchStats SearchCatalog::stats() const {
  std::shared_lock guard(state_->lock);
  return {state_->entries.size(), state_->postings, state_->indexed_bytes, state_->generation};
}

// Compares only the generation; the cursor's query is not checked here.
bool SearchCatalog::cursor_is_current(const SearchCursor& cursor) const {
  std::shared_lock guard(state_->lock);
  return cursor.generation == state_->generation;
}

}  // namespace vesk_actions
