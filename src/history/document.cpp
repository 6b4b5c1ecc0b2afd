// The owner-history document: entry records, clears, the rules that settle concurrent values,
// the visible history, writing one change and compaction.

#include <algorithm>
#include <cstring>
#include <tuple>

#include "lib/json/decode.h"
#include "lib/json/write.h"
#include "lib/json/write_record.h"
#include "lib/text/debug.h"
#include "lib/text/utf8.h"
#include "src/history/document.h"
#include "src/library/apply.h"
#include "src/library/read.h"

namespace orba {
namespace {

using automerge::AutoCommit;
using automerge::ObjId;
using automerge::ScalarValue;

// The form of an entry record, on the project's one table-driven reader and writer.
struct EntryRecordForm : HistoryEntryRecord {
  using Base = HistoryEntryRecord;
  static constexpr std::string_view kName = "HistoryEntryRecord";
  static constexpr auto fields() {
    return std::tuple{json::field<&EntryRecordForm::present>("present"),
                      json::field<&EntryRecordForm::watched_at_ms>("watched_at_ms"),
                      json::field<&EntryRecordForm::mutation_id>("mutation_id")};
  }
};

// An entry record looked at in place: the mutation id points into the text it was read from.
struct EntryView {
  bool present = false;
  std::uint64_t watched_at_ms = 0;
  std::string_view mutation_id;
};

// Greater means newer: the time, then the mutation id byte by byte.
bool newer_or_equal(const EntryView& a, const EntryView& b) {
  return std::tie(a.watched_at_ms, a.mutation_id) >= std::tie(b.watched_at_ms, b.mutation_id);
}

// Takes `word` off the front of `text` when it is there.
[[gnu::always_inline]] inline bool take(std::string_view& text, std::string_view word) {
  if (text.size() < word.size() || std::memcmp(text.data(), word.data(), word.size()) != 0) return false;
  text.remove_prefix(word.size());
  return true;
}

// Whether every byte is printable ASCII other than '"' and '\\': such bytes stand for
// themselves inside a JSON string. Eight bytes at a time (a history holds one id per entry).
bool plain_json_text(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  const auto has_zero_byte = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  std::uint64_t faults = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    faults |= ((w - kOnes * 0x20) & ~w & kHighs)  // a byte below 0x20
              | (((w + kOnes) | w) & kHighs)      // a byte above 0x7e
              | has_zero_byte(w ^ (kOnes * '"')) | has_zero_byte(w ^ (kOnes * '\\'));
  }
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte > 0x7e || byte == '"' || byte == '\\') return false;
  }
  return faults == 0;
}

// The record exactly as `encode_history_entry` writes it, read without a JSON parser: a long
// history is read entry by entry on the way to the first frame. Only texts that the general
// reader would decode to the same record are taken (a time of at most 19 digits without a
// leading zero, a mutation id of printable ASCII without escapes); anything else is left to it.
std::optional<EntryView> read_written_entry(std::string_view text) {
  EntryView out;
  if (!take(text, R"({"present":)")) return std::nullopt;
  if (take(text, "true")) {
    out.present = true;
  } else if (!take(text, "false")) {
    return std::nullopt;
  }
  if (!take(text, R"(,"watched_at_ms":)")) return std::nullopt;
  std::size_t digits = 0;
  for (; digits < text.size(); ++digits) {
    const unsigned digit = static_cast<unsigned char>(text[digits]) - unsigned{'0'};
    if (digit > 9) break;
    out.watched_at_ms = out.watched_at_ms * 10 + digit;  // wraps only past 19 digits, refused below
  }
  if (digits == 0 || digits > 19 || (digits > 1 && text[0] == '0')) return std::nullopt;
  text.remove_prefix(digits);
  if (!take(text, R"(,"mutation_id":")")) return std::nullopt;
  // The id ends at the text's closing '"}'; a quote before that is a fault or an escape.
  if (!text.ends_with(R"("})")) return std::nullopt;
  out.mutation_id = text.substr(0, text.size() - 2);
  if (!plain_json_text(out.mutation_id)) return std::nullopt;
  return out;
}

// The winner among a key's concurrent values, handed to `use` while the values still exist:
// of those that are texts decoding to a record, the greatest by (watched_at_ms, mutation id
// bytes), the later value winning ties. False when none decodes.
template <class Use>
bool pick_entry(const AutoCommit& doc, ObjId entries, std::string_view video_id, Use&& use) {
  auto values = doc.get_all(entries, video_id);
  if (!values) return false;
  // Records the general reader decoded; reserved, so the views into them stay put.
  std::vector<HistoryEntryRecord> decoded;
  std::optional<EntryView> best;
  for (const automerge::Conflict& c : *values) {
    auto text = c.value.as_str();
    if (!text) continue;
    std::optional<EntryView> view = read_written_entry(*text);
    if (!view) {
      auto record = decode_history_entry(*text);
      if (!record) continue;
      if (decoded.empty()) decoded.reserve(values->size());
      decoded.push_back(std::move(*record));
      view = EntryView{decoded.back().present, decoded.back().watched_at_ms, decoded.back().mutation_id};
    }
    // Later values win ties: the document lists them in its own order, the winner last.
    if (!best || newer_or_equal(*view, *best)) best = view;
  }
  if (!best) return false;
  use(*best);
  return true;
}

// Only whether the entry is present and its time, which is all the visible history needs.
struct EntryTime {
  bool present = false;
  std::uint64_t watched_at_ms = 0;
};
std::optional<EntryTime> resolve_entry_time(const AutoCommit& doc, ObjId entries, std::string_view video_id) {
  std::optional<EntryTime> out;
  pick_entry(doc, entries, video_id, [&](const EntryView& v) { out = EntryTime{v.present, v.watched_at_ms}; });
  return out;
}

using vesk_actions::ActionError;

std::expected<ObjId, automerge::Error> ensure_owner_history(AutoCommit& doc) {
  return ensure_shared_map(doc, automerge::ROOT, kOwnerHistoryKey);
}

struct VisibleEntry {
  std::string video_id;
  HistoryEntryRecord record;
};

// The present entries watched strictly after `after`, in key order.
std::vector<VisibleEntry> visible_entries(const AutoCommit& doc, ObjId owner_history,
                                          std::uint64_t after) {
  std::vector<VisibleEntry> out;
  auto entries = map_under(doc, owner_history, kEntriesKey);
  if (!entries) return out;
  auto keys = doc.keys(*entries);
  if (!keys) return out;
  for (std::string& id : *keys) {
    auto record = resolve_entry_conflicts(doc, *entries, id);
    if (record && record->present && record->watched_at_ms > after) {
      out.push_back({std::move(id), std::move(*record)});
    }
  }
  return out;
}

}  // namespace

// ---- Entry records ---------------------------------------------------------------------------

std::string encode_history_entry(const HistoryEntryRecord& record) {
  json::Writer w;
  json::write_record<EntryRecordForm>(w, record);
  return std::move(w).take();
}

std::expected<HistoryEntryRecord, std::string> decode_history_entry(std::string_view json_text) {
  if (auto written = read_written_entry(json_text)) {
    return HistoryEntryRecord{written->present, written->watched_at_ms, std::string(written->mutation_id)};
  }
  auto form = json::decode_text<EntryRecordForm>(json_text);
  if (!form) return std::unexpected(std::move(form).error());
  return static_cast<HistoryEntryRecord&&>(*form);
}

// ---- Readers ---------------------------------------------------------------------------------

std::optional<HistoryEntryRecord> resolve_entry_conflicts(const AutoCommit& doc, ObjId entries,
                                                          std::string_view video_id) {
  std::optional<HistoryEntryRecord> out;
  pick_entry(doc, entries, video_id, [&](const EntryView& v) {
    out = HistoryEntryRecord{v.present, v.watched_at_ms, std::string(v.mutation_id)};
  });
  return out;
}

std::optional<std::uint64_t> parse_clear_time(std::string_view text) noexcept {
  auto v = json::parse_decimal<std::uint64_t>(text);
  if (!v) return std::nullopt;
  return *v;
}

std::optional<std::uint64_t> read_clear_time(const AutoCommit& doc, ObjId clears,
                                             std::string_view clear_id) {
  auto values = doc.get_all(clears, clear_id);
  if (!values) return std::nullopt;
  std::optional<std::uint64_t> latest;
  for (const automerge::Conflict& c : *values) {
    auto text = c.value.as_str();
    if (!text) continue;
    if (auto t = parse_clear_time(*text); t && (!latest || *t > *latest)) latest = t;
  }
  return latest;
}

std::uint64_t latest_clear_time(const AutoCommit& doc, ObjId parent) {
  auto clears = map_under(doc, parent, kClearsKey);
  if (!clears) return 0;
  auto keys = doc.keys(*clears);
  if (!keys) return 0;
  std::uint64_t latest = 0;
  for (const std::string& id : *keys) {
    if (auto t = read_clear_time(doc, *clears, id)) latest = std::max(latest, *t);
  }
  return latest;
}

bool read_migration_marker(const AutoCommit& doc) {
  auto owner_history = map_under(doc, automerge::ROOT, kOwnerHistoryKey);
  if (!owner_history) return false;
  return bool_under(doc, *owner_history, kMigrationMarkerKey) == true;
}

std::optional<VisibleHistory> owner_visible_history(const AutoCommit& doc) {
  auto owner_history = map_under(doc, automerge::ROOT, kOwnerHistoryKey);
  if (!owner_history) return std::nullopt;
  VisibleHistory out;
  auto entries = map_under(doc, *owner_history, kEntriesKey);
  if (!entries) return out;
  auto keys = doc.keys(*entries);
  if (!keys) return out;
  const std::uint64_t after = latest_clear_time(doc, *owner_history);
  for (std::string& id : *keys) {
    auto record = resolve_entry_time(doc, *entries, id);
    if (record && record->present && record->watched_at_ms > after) out.emplace_hint(out.end(), std::move(id), record->watched_at_ms);
  }
  return out;
}

const std::optional<VisibleHistory>& owner_visible_history(OwnerHistoryStore& store) {
  VisibleHistoryCache& cache = store.visible_cache;
  std::vector<automerge::ChangeHash> heads = store.document.get_heads();
  if (!cache.valid || heads != cache.heads) {
    cache.value = owner_visible_history(store.document);
    cache.heads = std::move(heads);
    cache.valid = true;
  }
  return cache.value;
}

std::optional<VisibleHistory> owner_recent_history(const AutoCommit& doc, std::size_t limit) {
  auto owner_history = map_under(doc, automerge::ROOT, kOwnerHistoryKey);
  if (!owner_history) return std::nullopt;
  VisibleHistory out;
  auto entries = map_under(doc, *owner_history, kEntriesKey);
  if (!entries || limit == 0) return out;
  auto keys = doc.keys(*entries);
  if (!keys) return out;
  const std::uint64_t after = latest_clear_time(doc, *owner_history);
  // A heap of the newest so far, its top the one to go first: the oldest, of equal times the
  // greatest id. A long history is read once and never held whole.
  using Kept = std::pair<std::uint64_t, std::string>;
  const auto newer = [](const Kept& a, const Kept& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  };
  std::vector<Kept> kept;
  kept.reserve(std::min(limit, keys->size()));
  for (std::string& id : *keys) {
    auto record = resolve_entry_time(doc, *entries, id);
    if (!record || !record->present || record->watched_at_ms <= after) continue;
    Kept candidate{record->watched_at_ms, std::move(id)};
    if (kept.size() < limit) {
      kept.push_back(std::move(candidate));
      std::push_heap(kept.begin(), kept.end(), newer);
    } else if (newer(candidate, kept.front())) {
      std::pop_heap(kept.begin(), kept.end(), newer);
      kept.back() = std::move(candidate);
      std::push_heap(kept.begin(), kept.end(), newer);
    }
  }
  for (Kept& k : kept) out.emplace(std::move(k.second), k.first);
  return out;
}

const std::optional<VisibleHistory>& owner_recent_history(OwnerHistoryStore& store, std::size_t limit) {
  VisibleHistoryCache& cache = store.recent_cache;
  std::vector<automerge::ChangeHash> heads = store.document.get_heads();
  if (!cache.valid || cache.limit != limit || heads != cache.heads) {
    cache.value = owner_recent_history(store.document, limit);
    cache.heads = std::move(heads);
    cache.limit = limit;
    cache.valid = true;
  }
  return cache.value;
}

bool owner_history_shows(const AutoCommit& doc, std::string_view video_id) {
  auto owner_history = map_under(doc, automerge::ROOT, kOwnerHistoryKey);
  if (!owner_history) return false;
  auto entries = map_under(doc, *owner_history, kEntriesKey);
  if (!entries) return false;
  auto record = resolve_entry_time(doc, *entries, video_id);
  return record && record->present && record->watched_at_ms > latest_clear_time(doc, *owner_history);
}

// ---- Writing ---------------------------------------------------------------------------------

std::expected<ObjId, automerge::Error> ensure_history_map(AutoCommit& doc, ObjId owner_history,
                                                          std::string_view key) {
  return ensure_shared_map(doc, owner_history, key);
}

std::expected<void, ActionError> apply_history_action_to_doc(AutoCommit& doc,
                                                             const OwnerHistoryAction& action) {
  auto owner_history = ensure_owner_history(doc);
  if (!owner_history) return std::unexpected(ActionError::document_failure(owner_history.error()));

  auto put = [&](std::expected<ObjId, automerge::Error> obj, std::string_view key,
                 ScalarValue value) -> std::expected<void, ActionError> {
    if (!obj) return std::unexpected(ActionError::document_failure(obj.error()));
    if (auto r = doc.put(*obj, key, std::move(value)); !r)
      return std::unexpected(ActionError::document_failure(r.error()));
    return {};
  };

  return std::visit(
      [&]<class A>(const A& a) -> std::expected<void, ActionError> {
        if constexpr (std::is_same_v<A, OwnerHistoryAction::SetEntry>) {
          // The writer would replace broken UTF-8, and the record would then name another
          // change than the one asked for.
          if (!text::is_valid_utf8(a.mutation_id)) {
            return std::unexpected(ActionError::encode(
                "could not encode owner history entry: mutation id is not valid UTF-8"));
          }
          return put(ensure_history_map(doc, *owner_history, kEntriesKey), a.video_id,
                     ScalarValue::str(encode_history_entry({a.present, a.watched_at_ms, a.mutation_id})));
        } else if constexpr (std::is_same_v<A, OwnerHistoryAction::Clear>) {
          return put(ensure_history_map(doc, *owner_history, kClearsKey), a.clear_id,
                     ScalarValue::str(std::to_string(a.cleared_at_ms)));
        } else {
          return put(*owner_history, kMigrationMarkerKey, ScalarValue::boolean(true));
        }
      },
      action.value);
}

// ---- Compaction ------------------------------------------------------------------------------

std::expected<void, ActionError> compact_owner_history(OwnerHistoryStore& store) {
  const AutoCommit& doc = store.document;
  auto owner_history = map_under(doc, automerge::ROOT, kOwnerHistoryKey);
  if (!owner_history) return {};
  const bool marker = read_migration_marker(doc);
  const std::uint64_t cleared = latest_clear_time(doc, *owner_history);

  std::vector<VisibleEntry> kept = visible_entries(doc, *owner_history, cleared);
  std::sort(kept.begin(), kept.end(), [](const VisibleEntry& a, const VisibleEntry& b) {
    if (a.record.watched_at_ms != b.record.watched_at_ms)
      return a.record.watched_at_ms > b.record.watched_at_ms;
    return a.video_id < b.video_id;
  });
  if (kept.size() > kCompactKeepEntries) kept.resize(kCompactKeepEntries);

  AutoCommit fresh;
  // "owner_history" stays even when nothing else does: an absent map would read as "no
  // history document" rather than as an empty history.
  if (auto r = ensure_owner_history(fresh); !r)
    return std::unexpected(ActionError::document_failure(r.error()));
  for (const VisibleEntry& e : kept) {
    if (auto r = apply_history_action_to_doc(
            fresh, {OwnerHistoryAction::SetEntry{e.video_id, e.record.watched_at_ms, true,
                                                 e.record.mutation_id}});
        !r) {
      return r;
    }
  }
  if (cleared > 0) {
    if (auto r = apply_history_action_to_doc(
            fresh, {OwnerHistoryAction::Clear{cleared, "compacted-clear:" + std::to_string(cleared)}});
        !r) {
      return r;
    }
  }
  if (marker) {
    if (auto r = apply_history_action_to_doc(fresh, {OwnerHistoryAction::LegacyMigrationComplete{}});
        !r) {
      return r;
    }
  }
  fresh.commit();
  store.document = std::move(fresh);
  return {};
}

std::string OwnerHistoryAction::debug() const {
  return std::visit(
      []<class A>(const A& a) {
        if constexpr (std::is_same_v<A, SetEntry>) {
          return text::DebugStruct("SetEntry")
              .field("video_id", a.video_id)
              .field("watched_at_ms", a.watched_at_ms)
              .field("present", a.present)
              .field("mutation_id", a.mutation_id)
              .finish();
        } else if constexpr (std::is_same_v<A, Clear>) {
          return text::DebugStruct("Clear")
              .field("cleared_at_ms", a.cleared_at_ms)
              .field("clear_id", a.clear_id)
              .finish();
        } else {
          return std::string("LegacyMigrationComplete");
        }
      },
      value);
}

}  // namespace orba
