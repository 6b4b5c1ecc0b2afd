#pragma once
// The search catalogue: an in-memory full-text index of an application's content, and the
// `SearchProvider` interface through which the platform's search reaches it.
//
// Texts are normalised (lower-cased, white-space runs made one space, trimmed) and indexed
// twice: by their distinct three-code-point windows ("grams") and by their words ("tokens",
// runs of characters that are neither white space nor ASCII punctuation). A query matches an
// entry when each of the query's tokens is a prefix of one of the entry's tokens; matches are
// ranked by how many of the query's grams the entry shares, then by entry number (the order
// entries were first added).
//
// A `SearchCatalog` value is a name and a handle on shared state behind one read-write lock:
// copies share the state, so the provider the platform holds and the publisher that fills it
// see the same entries. Every change advances the generation; paging cursors carry the
// generation they were made at, so a page asked for after a change is refused rather than
// silently skipping or repeating entries. The posting maps hash with keys drawn at random for
// each map, so nobody can choose texts that collide on purpose.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/actions/binding.h"

namespace vesk_actions {

// One result as a provider answers it.
struct SearchResult {
  std::string title;
  std::string group;  // the heading it is listed under ("Videos")
  std::string key;    // the catalogue entry's key
  std::string subtitle;
  // Two further texts a provider may fill (a detail line, a badge).
  std::optional<std::string> detail;
  std::optional<std::string> badge;
  // The kind of resource the result opens ("orba.video"); empty when it opens none.
  std::string kind;
  // The action that opens the result, when it has one.
  std::optional<ActionAddress> address;

  const ActionAddress* action_address() const noexcept { return address ? &*address : nullptr; }
  bool operator==(const SearchResult&) const = default;
};

struct SearchStats {
  std::uint64_t entries = 0;
  std::uint64_t postings = 0;       // (gram or token, entry) pairs
  std::uint64_t indexed_bytes = 0;  // normalised text of the entries held
  std::uint64_t generation = 0;
  bool operator==(const SearchStats&) const = default;
};

// Where the next page of a query starts.
struct SearchCursor {
  std::uint64_t generation = 0;
  std::string query;  // normalised
  std::size_t offset = 0;
  bool operator==(const SearchCursor&) const = default;
};

struct SearchPage {
  std::vector<SearchResult> results;
  std::optional<SearchCursor> next;  // absent on the last page
  bool operator==(const SearchPage&) const = default;
};

enum class SearchPageError : std::uint8_t {
  StaleCursor,  // the catalogue changed since the cursor was made
  OtherQuery,   // the cursor belongs to another query
};

enum class SearchUpsert : std::uint8_t {
  Ignored,    // no key, no action address, or a key that is not the address's
  Unchanged,  // an equal entry was already held; nothing moved
  Inserted,
  Replaced,
  Exhausted,  // the generation or the entry numbers cannot advance; nothing changed
};

// Lower-cased (full Unicode mapping), every run of white space made one space, trimmed.
std::string normalize_search_text(std::string_view text);
// The distinct windows of three code points of a normalised text, sorted; none for a text
// shorter than three code points.
std::vector<std::string> index_grams(std::string_view normalized);

// A window packed into two integers (three code points take at most 12 bytes of UTF-8, held
// big-endian and zero-padded), so the many windows of a text sort and hash without touching the
// heap, in the order of their texts. UTF-8 is prefix-free and a window always holds exactly
// three code points, so two different windows never pack alike.
struct SearchGram {
  std::uint64_t high = 0;  // bytes 0–7
  std::uint32_t low = 0;   // bytes 8–11
  std::uint8_t size = 0;   // bytes used

  static SearchGram pack(std::string_view window) noexcept;
  std::string text() const;
  auto operator<=>(const SearchGram&) const = default;
};
// `index_grams` in packed form.
std::vector<SearchGram> packed_grams(std::string_view normalized);
// Every window of the text in order, repeats included.
std::vector<SearchGram> packed_windows(std::string_view normalized);
// The distinct words of a normalised text in first-occurrence order: runs of code points that
// are neither white space nor ASCII punctuation.
std::vector<std::string> index_tokens(std::string_view normalized);

// Everything an insertion needs that can be computed without the catalogue's lock.
struct PreparedSearchEntry {
  std::shared_ptr<const std::string> key;
  std::string normalized;
  std::vector<SearchGram> grams;  // `packed_windows`
  std::vector<std::string> tokens;
  SearchResult result;
};
PreparedSearchEntry prepare_search_entry(std::string key, std::string_view text, SearchResult result);

// Where a catalogue's numbering starts; a fresh catalogue starts at zero.
struct SearchCounters {
  std::uint64_t generation = 0;
  std::uint32_t next_entry = 0;
};

class SearchCatalog {
 public:
  explicit SearchCatalog(std::string name, SearchCounters start = {});

  const std::string& name() const noexcept { return *name_; }
  std::shared_ptr<const std::string> shared_name() const noexcept { return name_; }

  // Stores the entry under its key, replacing one held before (which keeps its number). An
  // entry equal in every part to the one held changes nothing, not even the generation.
  SearchUpsert upsert(PreparedSearchEntry entry) const;

  // Queries are cut to their first 1024 bytes (at a character boundary) before anything else.
  // The best `limit` matches of the query, best first.
  std::vector<SearchResult> search_limited(std::string_view query, std::size_t limit) const;
  // One page of matches: the first page without a cursor, then the page the cursor names.
  // A page size of 0 gives an empty last page.
  std::expected<SearchPage, SearchPageError> query_page(std::string_view query,
                                                        const std::optional<SearchCursor>& cursor,
                                                        std::size_t page_size) const;
  SearchStats stats() const;
  bool cursor_is_current(const SearchCursor& cursor) const;

  struct State;

 private:
  std::shared_ptr<const std::string> name_;
  std::shared_ptr<State> state_;
};

// What the platform's search asks of an application. The operations are in the platform's
// slot order; the first and the last are optional and answer nothing unless a provider
// supplies them.
class SearchProvider {
 public:
  // The platform's default page when a search names no limit.
  static constexpr std::size_t kDefaultSearchLimit = 256;

  virtual ~SearchProvider() = default;

  // 1: a sentence describing what the provider searches.
  virtual std::optional<std::string> description() const { return std::nullopt; }
  // 2
  virtual std::string name() const = 0;
  // 3
  virtual std::optional<SearchStats> stats() const = 0;
  // 4
  virtual bool cursor_is_current(const SearchCursor& cursor) const = 0;
  // 5: at most kDefaultSearchLimit results.
  virtual std::vector<SearchResult> search(std::string_view query) const = 0;
  // 6
  virtual std::vector<SearchResult> search_limited(std::string_view query, std::size_t limit) const = 0;
  // 7
  virtual std::expected<SearchPage, SearchPageError> query_page(std::string_view query,
                                                                const std::optional<SearchCursor>& cursor,
                                                                std::size_t page_size) const = 0;
  // 8: completions of a partly typed query.
  virtual std::optional<std::vector<std::string>> completions(std::string_view prefix) const {
    (void)prefix;
    return std::nullopt;
  }
};

}  // namespace vesk_actions
