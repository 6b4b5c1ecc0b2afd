#pragma once
// The in-memory state behind AutoCommit: actors, the operation store grouped by object, the
// change history with each change's canonical bytes (those of a loaded document made again
// from the store only when asked for), and the open transaction.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/automerge/change.h"
#include "lib/automerge/columns.h"
#include "lib/automerge/document.h"
#include "lib/automerge/inline_list.h"
#include "lib/automerge/key_table.h"
#include "lib/automerge/op_index.h"

namespace automerge::detail {

inline constexpr std::uint32_t kNone = 0xffffffffu;

inline bool is_make(std::uint64_t action) {
  return action == kMakeMap || action == kMakeList || action == kMakeText || action == kMakeTable;
}

inline ObjType type_of_make(std::uint64_t action) {
  switch (action) {
    case kMakeList:
      return ObjType::List;
    case kMakeText:
      return ObjType::Text;
    case kMakeTable:
      return ObjType::Table;
    default:
      return ObjType::Map;
  }
}

// What an increment operation adds to its counter.
inline std::int64_t increment_of(const ScalarValue& v) {
  if (auto i = v.as_int()) return *i;
  if (auto u = v.as_uint()) return static_cast<std::int64_t>(*u);
  if (auto c = v.as_counter()) return *c;
  return 0;
}

// Adds to a sorted list of column specifications those of `more` that it lacks.
inline void add_specs(std::vector<std::uint32_t>& specs, std::span<const std::uint32_t> more) {
  for (const std::uint32_t s : more) {
    if (std::find(specs.begin(), specs.end(), s) == specs.end()) {
      specs.insert(std::lower_bound(specs.begin(), specs.end(), s), s);
    }
  }
}

// A value in its stored form, kept in Doc::values: a document's values in one buffer
// instead of one allocation each, and copied as they are into saves and changes.
struct StoredValue {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint8_t code = kValNull;
};

// The successors of a stored operation, in Lamport order.
using OpIdList = InlineList<OpId>;

struct StoredOp {
  OpId id;
  std::uint32_t obj = 0;     // index into Doc::objects
  std::uint32_t hidden = 0;  // successors that are not increments
  OpId elem;                 // list key (when key_is_elem)
  std::string key;           // map key
  StoredValue value;
  std::uint64_t action = kPut;
  OpIdList succ;                // in Lamport order
  std::int64_t inc = 0;         // sum of the increments among the successors
  std::uint32_t extra = kNone;  // index into Doc::extras
  bool insert = false;
  bool key_is_elem = false;
};

// Asks for every cache line of an operation to be fetched (it spans two or three; its fields
// are read in more than one of them).
inline void prefetch_op(const StoredOp* op) noexcept {
  const char* p = reinterpret_cast<const char*>(op);
  for (std::size_t at = 0; at < sizeof(StoredOp); at += 64) fetch_ahead(p + at);
  fetch_ahead(p + sizeof(StoredOp) - 1);
}

// Asks for the bytes of a stored value to be fetched (every line, from its first to its last).
inline void prefetch_value(const std::uint8_t* bytes, std::size_t length) noexcept {
  fetch_lines_ahead(bytes, length);
}

struct ObjectState {
  OpId id;  // counter 0: root
  ObjType type = ObjType::Map;
  // Maps and tables: operations per key.
  KeyTable keys;
  // Lists and texts: operations in sequence order (each element's insert followed by the
  // operations on it); after changes were applied, in arrival order until `seq_dirty` is
  // cleared by ordering them.
  mutable std::vector<std::uint32_t> seq;
  mutable bool seq_dirty = false;

  bool is_seq() const noexcept { return type == ObjType::List || type == ObjType::Text; }
};

struct ChangeRecord {
  ChangeHash hash;
  std::uint64_t seq = 0;
  std::uint64_t start_op = 0;
  std::uint64_t max_op = 0;
  std::int64_t time = 0;
  std::size_t bytes_offset = 0;  // canonical contents in Doc::change_bytes, or kNotKept
  std::size_t bytes_length = 0;
  IndexList deps;  // history indices, in the change's order (usually one)
  std::uint32_t actor = 0;
  std::uint32_t extra = kNone;  // index into Doc::extras (unknown change columns of a document)
  std::uint32_t notes = kNone;  // index into Doc::change_notes
};

// What few changes carry: a message, and bytes of a later format version.
struct ChangeNotes {
  std::optional<std::string> message;
  Bytes extra_bytes;
};

// A change loaded from a document whose bytes are not kept: they are made again from the
// operation store when asked for (Doc::keep_change_bytes).
inline constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);

struct ActorState {
  std::uint64_t seq = 0;     // of the actor's last change
  std::uint64_t max_op = 0;  // of the actor's last change
  std::uint32_t last = 0;    // history index of the actor's last change (when seq > 0)
};

// A change whose dependencies have not arrived yet.
struct PendingChange {
  ChangeHash hash;
  Bytes contents;
  std::vector<ChangeHash> deps;
  bool applied = false;  // applied since; dropped from the list in batches
};

// One operation of the open transaction: a map operation, stored (a put or a new object) or
// a deletion, whose id is the transaction's next. What goes into the change, and what a
// rollback takes back, is read from the store through it.
struct TxnOp {
  std::uint32_t obj = 0;      // index into Doc::objects
  std::uint32_t key = 0;      // the key's entry in the object's key table
  std::uint32_t op = kNone;   // index into Doc::ops; none for a deletion
  std::uint32_t preds = 0;    // its predecessors: Doc::txn_preds from here on ...
  std::uint32_t npreds = 0;   // ... this many
};

// What the document keeps between its operations so that they do not allocate it again
// each time: the encoder of its commits and its rows. A copy of the document starts without.
struct Scratch {
  Scratch() = default;
  Scratch(const Scratch&) {}
  Scratch& operator=(const Scratch&) { return *this; }
  ChangeEncoder change;
  KeptVector<OpRow> rows;
};

struct Doc {
  std::vector<ActorId> actors;
  std::vector<ActorState> actor_states;
  std::map<std::vector<std::uint8_t>, std::uint32_t> actor_index;
  std::uint32_t self = 0;

  KeptVector<StoredOp> ops;
  // The stored values of `ops`. A load into an empty document takes over the inflated value
  // column as it is, since the operations' values lie there in the store's order.
  Buffer values;
  OpIndex op_index;
  std::vector<ObjectState> objects;  // [0] is the root
  OpIndex obj_index;
  std::vector<ExtraCells> extras;
  std::vector<std::uint32_t> op_extra_specs;      // unknown operation columns seen
  std::vector<std::uint32_t> change_extra_specs;  // unknown change columns seen (documents)

  KeptVector<ChangeRecord> history;
  std::vector<ChangeNotes> change_notes;
  ChangeIndex change_index;
  Buffer change_bytes;
  std::size_t changes_not_kept = 0;  // history entries whose bytes are made when asked for
  std::vector<ChangeHash> heads;  // sorted
  std::uint64_t max_op = 0;
  // Changes kept aside until their dependencies arrive, in arrival order, with the changes
  // waiting for each missing dependency, so that an arriving change wakes only its waiters.
  std::vector<PendingChange> pending;
  std::unordered_map<ChangeHash, std::vector<std::uint32_t>, ChangeHashHasher> waiting_for;
  std::unordered_set<ChangeHash, ChangeHashHasher> pending_hashes;
  std::size_t pending_applied = 0;
  // The item counts of the saved form's grouped columns (a load accepts kMaxRows of each):
  // successors of the stored operations, dependencies of the changes.
  std::size_t succ_items = 0;
  std::size_t dep_items = 0;

  // Open transaction.
  KeptVector<TxnOp> txn;
  KeptVector<OpId> txn_preds;
  std::uint64_t txn_start = 0;
  std::size_t txn_values = 0;  // size of `values` when the transaction opened

  Scratch scratch;

  Doc();
  std::uint32_t intern_actor(const ActorId& a);
  // The table index of each of `list`, adding those the table lacks.
  std::vector<std::uint32_t> intern_actors(std::span<const ActorId> list);
  bool lamport_less(const OpId& a, const OpId& b) const noexcept {
    if (a.counter != b.counter) return a.counter < b.counter;
    return actors[a.actor] < actors[b.actor];
  }
  const std::optional<std::string>& message_of(const ChangeRecord& c) const noexcept {
    static const std::optional<std::string> none;
    return c.notes == kNone ? none : change_notes[c.notes].message;
  }
  ByteView extra_bytes_of(const ChangeRecord& c) const noexcept {
    return c.notes == kNone ? ByteView{} : ByteView(change_notes[c.notes].extra_bytes);
  }
  void set_notes(ChangeRecord& c, std::optional<std::string> message, Bytes extra_bytes) {
    if (!message && extra_bytes.empty()) return;
    c.notes = static_cast<std::uint32_t>(change_notes.size());
    change_notes.push_back({std::move(message), std::move(extra_bytes)});
  }
  // The history position of a change, or null.
  const std::uint32_t* find_change(const ChangeHash& h) const noexcept {
    return change_index.find(h, [this](std::uint32_t i) -> const ChangeHash& { return history[i].hash; });
  }
  bool has_change(const ChangeHash& h) const noexcept { return find_change(h) != nullptr; }
  void index_change(const ChangeHash& h, std::uint32_t position) {
    if (!has_change(h)) change_index.add(h, position);
  }
  // The canonical contents of a change; keep_change_bytes() first.
  ByteView change_contents(const ChangeRecord& c) const noexcept {
    return ByteView(change_bytes).subspan(c.bytes_offset, c.bytes_length);
  }
  // Makes the bytes of the loaded changes that are not kept, from the operation store, and
  // keeps them.
  void keep_change_bytes();
  RawValue raw_value(const StoredValue& v) const noexcept {
    return {v.code, ByteView(values).subspan(v.offset, v.length)};
  }
  StoredValue store_value(const RawValue& v) {
    const StoredValue s{values.size(), v.bytes.size(), v.code};
    put_bytes(values, v.bytes);
    return s;
  }
  StoredValue store_scalar(const ScalarValue& v) {
    const std::size_t offset = values.size();
    const std::uint8_t code = encode_scalar(v, values);
    return {offset, values.size() - offset, code};
  }
  ScalarValue scalar(const StoredValue& v) const { return scalar_of(raw_value(v)); }

  // Reads.
  const ObjectState* find_object(ObjId id) const noexcept;
  // Whether an operation's value shows: puts and object creations nothing has overwritten or
  // deleted.
  static bool visible(const StoredOp& op) noexcept;
  static bool visible_action(const StoredOp& op) noexcept;
  Value value_of(const StoredOp& op) const;

  // Store changes (no validation; callers validate first).
  // Returns the operation's index; `key_entry`, when given, is set to its key's entry in a
  // map (kNone in a sequence).
  std::uint32_t insert_op(StoredOp op, std::uint32_t* key_entry = nullptr);
  void add_succ(std::uint32_t target, OpId succ, bool is_inc, std::int64_t inc);
  std::uint32_t place_in_object(std::uint32_t op_index);
  void insert_in_lamport_order(IndexList& list, std::uint32_t op_index) const;
  // Adds to or takes from its key's visible operations an operation of a map.
  void show(std::uint32_t op_index);
  void unshow(std::uint32_t op_index);
  // Whether the document, grown by `stored` operations, `refs` successors, `deps`
  // dependencies and `changes` changes, still loads once saved: a load accepts kMaxRows
  // operations, changes, successors and dependencies.
  bool loads_with(std::size_t stored, std::size_t refs, std::size_t deps, std::size_t changes) const noexcept;
  // Refuses a local operation that would take the document or its open change past what a
  // load accepts, rolling back the open transaction: a document that was saved can always be
  // loaded again.
  std::expected<void, Error> room_for_op(bool stored, std::size_t preds);
  void order_sequence(const ObjectState& obj) const;

  // History.
  void record_change(ChangeRecord rec, ByteView contents);
  // The same of a change whose contents lie in change_bytes already, where `rec` says.
  void record_kept_change(ChangeRecord rec);
  // Applies a change chunk's contents, or keeps it aside until its dependencies arrive;
  // then applies whatever kept change became ready.
  std::expected<void, Error> apply_change(ByteView contents, const ChangeHash& hash);
  std::expected<void, Error> apply_one(ByteView contents, const ChangeHash& hash);
  // Applies the kept changes that `arrived` (just applied) made ready, and the ones those
  // make ready in turn.
  std::expected<void, Error> apply_ready_pending(const ChangeHash& arrived);
  void keep_aside(const ChangeHash& hash, ByteView contents, const std::vector<ChangeHash>& deps);
  // Drops applied changes from `pending` once they are most of it, and indexes the rest again.
  void compact_pending();
  std::expected<void, Error> load_chunks(ByteView input, bool fresh);

  // Transactions.
  std::optional<ChangeHash> commit(const CommitOptions& options);
  std::size_t rollback();

  // Document chunks.
  Bytes save_document() const;
  // Loads a document chunk into an empty document. Unless `keep_changes`, the changes are
  // rebuilt only to be hashed and their bytes made again when asked for.
  std::expected<void, Error> load_document(ByteView contents, InflateBudget& budget, bool keep_changes);
};

}  // namespace automerge::detail
