/*
 * Keeps a document's operation store, change history and open transaction, and builds the
 * AutoCommit map interface on them. A change from outside goes through apply_change: apply_one
 * decodes it and checks its dependencies, the load limits, its sequence, its canonical bytes, its
 * keys and its predecessors before it stores anything, and a change with missing dependencies
 * waits in `pending`, listed in `waiting_for` under each hash it lacks. A local edit goes through
 * local_op, which stores the operation at once and notes it as a TxnOp; commit encodes those notes
 * into `change_bytes` as one change, and rollback takes them back newest first. AutoCommit commits
 * the open transaction before it loads, merges, saves, forks or reads heads or changes, so the
 * transaction's operations stay the last ones in `ops`.
 */
#include "lib/automerge/document.h"

#include <algorithm>
#include <cstring>

#include "lib/automerge/doc_state.h"
#include "lib/text/utf8.h"

namespace automerge {
namespace detail {
namespace {

Error corrupt(std::string m) { return Error{ErrorKind::Corrupt, std::move(m)}; }

Error past_load_limit() {
  return Error{ErrorKind::TooLarge, "the document would hold more operations or changes than it can load"};
}

}  // namespace

// Object 0 is the root map, which find_object returns for any id with counter 0. A new document
// starts with one actor, a random one, as `self`.
Doc::Doc() {
  objects.emplace_back();  // the root map
  self = intern_actor(ActorId::random());
}

// try_emplace offers the next free index, so a new actor gets actors.size() and a known one keeps
// its index: with two actors held, a third gets 2, and interning it again returns 2. Only a real
// insertion grows `actors` and `actor_states`, which keeps them parallel to each other.
std::uint32_t Doc::intern_actor(const ActorId& a) {
  auto [it, inserted] =
      actor_index.try_emplace(a.bytes(), static_cast<std::uint32_t>(actors.size()));
  if (inserted) {
    actors.push_back(a);
    actor_states.emplace_back();
  }
  return it->second;
}

std::vector<std::uint32_t> Doc::intern_actors(std::span<const ActorId> list) {
  std::vector<std::uint32_t> indices(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) indices[i] = intern_actor(list[i]);
  return indices;
}

// The root is matched by its counter alone, whatever its actor. An actor index past the table
// returns null before the index is searched.
const ObjectState* Doc::find_object(ObjId id) const noexcept {
  if (id.counter == 0) return &objects[0];
  if (id.actor >= actors.size()) return nullptr;
  const std::uint32_t* at = obj_index.find(OpId{id.counter, id.actor});
  return at == nullptr ? nullptr : &objects[*at];
}

bool Doc::visible_action(const StoredOp& op) noexcept { return op.action == kPut || is_make(op.action); }

bool Doc::visible(const StoredOp& op) noexcept { return op.hidden == 0 && visible_action(op); }

// A counter shows its stored value plus the sum of its increments. The addition is done on
// unsigned values so that it wraps instead of overflowing: stored 5 with increments +3 and -1 (inc
// 2) reads as 7.
Value Doc::value_of(const StoredOp& op) const {
  if (is_make(op.action))
    return ObjectRef{type_of_make(op.action), ObjId{op.id.counter, op.id.actor}};
  ScalarValue v = scalar(op.value);
  if (auto c = v.as_counter()) {
    return ScalarValue::counter(static_cast<std::int64_t>(static_cast<std::uint64_t>(*c) +
                                                          static_cast<std::uint64_t>(op.inc)));
  }
  return v;
}

// In a map, the key's entry comes from keys.get; the operation goes into the key's list of all
// operations and, when it shows, into its shown list, both in Lamport order. The entry is returned
// so that a transaction can note it.
std::uint32_t Doc::place_in_object(std::uint32_t idx) {
  const StoredOp& op = ops[idx];
  ObjectState& obj = objects[op.obj];
  if (obj.is_seq()) {
    // Sequence order is worked out when it is needed (saving), for all new operations at once.
    obj.seq.push_back(idx);
    obj.seq_dirty = true;
    return kNone;
  }
  const std::uint32_t entry = obj.keys.get(op.key);
  KeyOps& key = obj.keys.entry(entry).ops;
  insert_in_lamport_order(key.all, idx);
  if (visible(op)) insert_in_lamport_order(key.shown, idx);
  return entry;
}

// Stops at the first operation that is not greater than the new one, so an equal id goes after its
// match. Example: counters [3, 5, 9] and a new 7 stop with j at 2, giving [3, 5, 7, 9].
void Doc::insert_in_lamport_order(IndexList& list, std::uint32_t idx) const {
  // New operations usually come last: search from the end.
  std::size_t j = list.size();
  while (j > 0 && lamport_less(ops[idx].id, ops[list.data()[j - 1]].id)) --j;
  list.insert(j, idx);
}

// Sequences keep no shown lists, so show and unshow do nothing for them.
void Doc::show(std::uint32_t idx) {
  const StoredOp& op = ops[idx];
  ObjectState& obj = objects[op.obj];
  if (obj.is_seq()) return;
  insert_in_lamport_order(obj.keys.entry(obj.keys.get(op.key)).ops.shown, idx);
}

void Doc::unshow(std::uint32_t idx) {
  const StoredOp& op = ops[idx];
  ObjectState& obj = objects[op.obj];
  if (obj.is_seq()) return;
  if (KeyOps* k = obj.keys.find(op.key)) k->shown.erase_value(idx);
}

// Each of the four counts is checked on its own against kMaxRows: operations, successors,
// dependencies and changes.
bool Doc::loads_with(std::size_t stored, std::size_t refs, std::size_t deps, std::size_t changes) const noexcept {
  return ops.size() + stored <= kMaxRows && succ_items + refs <= kMaxRows && dep_items + deps <= kMaxRows &&
         history.size() + changes <= kMaxRows;
}

// The transaction's own length is capped too, since it becomes the operation count of one change.
// A refusal rolls back the whole open transaction, not only the operation refused, so every local
// edit since the last commit is lost.
std::expected<void, Error> Doc::room_for_op(bool stored, std::size_t preds) {
  // The first operation of a change also brings the change and its dependencies: the heads
  // and the actor's own previous change.
  const bool opens = txn.empty();
  if (txn.size() < kMaxRows && loads_with(stored ? 1 : 0, preds, opens ? heads.size() + 1 : 0, opens ? 1 : 0))
    return {};
  rollback();
  return std::unexpected(past_load_limit());
}

void Doc::order_sequence(const ObjectState& obj) const {
  // Each element follows the element it was inserted after; of several inserted after the
  // same one, the greater operation id comes first. Each element's insert is followed by the
  // operations on it, in Lamport order.
  std::unordered_map<OpId, std::vector<std::uint32_t>, OpIdHasher> children;
  std::unordered_map<OpId, std::vector<std::uint32_t>, OpIdHasher> updates;
  // Inserts are grouped under the element they follow (the default OpId for an insert at the
  // head), and other operations under the element they act on.
  for (const std::uint32_t i : obj.seq) {
    const StoredOp& o = ops[i];
    (o.insert ? children : updates)[o.elem].push_back(i);
  }
  const auto by_id = [&](std::uint32_t a, std::uint32_t b) {
    return lamport_less(ops[a].id, ops[b].id);
  };
  // Sorting with the reversed range and a less-than comparison puts each group of children in
  // descending Lamport order.
  for (auto& [k, list] : children) std::sort(list.rbegin(), list.rend(), by_id);
  for (auto& [k, list] : updates) std::sort(list.begin(), list.end(), by_id);
  std::vector<std::uint32_t> order;
  order.reserve(obj.seq.size());
  // An explicit depth-first walk: each entry is a list of siblings and the position of the next
  // one. An element's children are pushed right after it, so all of its descendants come before
  // its next sibling.
  std::vector<std::pair<const std::vector<std::uint32_t>*, std::size_t>> stack;
  if (auto it = children.find(OpId{}); it != children.end()) stack.emplace_back(&it->second, 0);
  while (!stack.empty()) {
    auto& [list, pos] = stack.back();
    if (pos == list->size()) {
      stack.pop_back();
      continue;
    }
    // The position is advanced before a child list is pushed, since pushing can move the vector
    // and make `list` and `pos` dangle.
    const std::uint32_t e = (*list)[pos++];
    order.push_back(e);
    // Each element's updates are emitted once and erased, so that what stays in `updates` is what
    // no element claimed.
    if (auto u = updates.find(ops[e].id); u != updates.end()) {
      order.insert(order.end(), u->second.begin(), u->second.end());
      updates.erase(u);
    }
    if (auto c = children.find(ops[e].id); c != children.end()) stack.emplace_back(&c->second, 0);
  }
  // Operations whose element never arrived stay, after the rest, in their old order.
  if (order.size() != obj.seq.size()) {
    // Indexed by operation index, so its size follows the whole store rather than this object.
    std::vector<char> placed(ops.size(), 0);
    for (const std::uint32_t i : order) placed[i] = 1;
    for (const std::uint32_t i : obj.seq) {
      if (!placed[i]) order.push_back(i);
    }
  }
  obj.seq = std::move(order);
  obj.seq_dirty = false;
}

// A new object's index is objects.size() before the push, and obj_index maps the id of the
// operation that made it to that index: an object's id is its make operation's id. The operation
// is pushed before place_in_object, which reads it from `ops`.
std::uint32_t Doc::insert_op(StoredOp op, std::uint32_t* key_entry) {
  const auto idx = static_cast<std::uint32_t>(ops.size());
  const OpId id = op.id;
  const bool makes = is_make(op.action);
  const ObjType type = type_of_make(op.action);
  ops.push_back(std::move(op));
  op_index.emplace(id, idx);
  if (makes) {
    const auto oidx = static_cast<std::uint32_t>(objects.size());
    ObjectState o;
    o.id = id;
    o.type = type;
    objects.push_back(std::move(o));
    obj_index.emplace(id, oidx);
  }
  const std::uint32_t entry = place_in_object(idx);
  if (key_entry != nullptr) *key_entry = entry;
  return idx;
}

// Successors are kept in Lamport order by searching from the end, where a new one usually belongs.
void Doc::add_succ(std::uint32_t target, OpId succ, bool is_inc, std::int64_t inc) {
  StoredOp& t = ops[target];
  std::size_t j = t.succ.size();
  while (j > 0 && lamport_less(succ, t.succ[j - 1])) --j;
  t.succ.insert(j, succ);
  // An increment leaves its counter showing and only adds to `inc`, wrapping like value_of. Any
  // other successor hides the operation; only the first one takes it out of its key's shown list,
  // later ones just raise `hidden`.
  if (is_inc) {
    t.inc = static_cast<std::int64_t>(static_cast<std::uint64_t>(t.inc) +
                                      static_cast<std::uint64_t>(inc));
  } else if (t.hidden++ == 0 && visible_action(t)) {
    unshow(target);
  }
  // Every successor counts toward the saved form's successor column, increments included.
  ++succ_items;
}

// The contents are appended to `change_bytes`, and the record keeps their offset and length there.
void Doc::record_change(ChangeRecord rec, ByteView contents) {
  rec.bytes_offset = change_bytes.size();
  rec.bytes_length = contents.size();
  put_bytes(change_bytes, contents);
  record_kept_change(std::move(rec));
}

// The new change replaces its dependencies among the heads; binary search works because `heads`
// stays sorted. The actor state is overwritten with this change, since check_sequence or commit
// already made sure it is the actor's next.
void Doc::record_kept_change(ChangeRecord rec) {
  const auto idx = static_cast<std::uint32_t>(history.size());
  for (const std::uint32_t d : rec.deps) {
    const auto it = std::lower_bound(heads.begin(), heads.end(), history[d].hash);
    if (it != heads.end() && *it == history[d].hash) heads.erase(it);
  }
  heads.insert(std::lower_bound(heads.begin(), heads.end(), rec.hash), rec.hash);
  actor_states[rec.actor] = {rec.seq, rec.max_op, idx};
  max_op = std::max(max_op, rec.max_op);
  dep_items += rec.deps.size();
  // Indexed before the push, with `idx` the position the record is about to take; a hash already
  // indexed keeps its first position.
  index_change(rec.hash, idx);
  history.push_back(std::move(rec));
}

std::expected<void, Error> Doc::apply_change(ByteView contents, const ChangeHash& hash) {
  // A change already held, or kept aside, also succeeds here.
  if (auto r = apply_one(contents, hash); !r) return r;
  // Only a change that was applied (not kept aside itself) can make others ready.
  if (!has_change(hash)) return {};
  return apply_ready_pending(hash);
}

// ---- Applying one change ------------------------------------------------------------------
//
// Doc::apply_one checks the whole change before it touches the operation store, so that a bad
// change changes nothing there; each check, and then each step that stores, is a function
// below, in the order it calls them.

namespace {

// Whether the document holds every change `deps` names.
bool has_all(const Doc& doc, std::span<const ChangeHash> deps) {
  // An empty list of dependencies is always satisfied.
  for (const ChangeHash& d : deps) {
    if (!doc.has_change(d)) return false;
  }
  return true;
}

// A document that holds the change must still load.
bool still_loads_with(const Doc& doc, const DecodedChange& dc) {
  // Deletions are not stored as operations, so they count only through their predecessors: a put
  // with one predecessor and a deletion with two add 1 stored operation and 3 successors.
  std::size_t stored = 0;
  std::size_t refs = 0;
  for (const DecodedOp& op : dc.ops.ops) {
    stored += op.action != kDelete ? 1 : 0;
    refs += op.refs.size();
  }
  return doc.loads_with(stored, refs, dc.deps.size(), 1);
}

// The change must be its actor's next, its operations after the actor's. Returns its max op.
std::expected<std::uint64_t, Error> check_sequence(const ActorState& st, const DecodedChange& dc) {
  // A sequence number at or below the actor's last is a duplicate of another change; above it,
  // only the next one is accepted.
  if (dc.seq <= st.seq) {
    return std::unexpected(
        Error{ErrorKind::Conflict, "change reuses a sequence number of its actor"});
  }
  if (dc.seq != st.seq + 1) return std::unexpected(corrupt("change skips a sequence number"));
  const std::uint64_t n = dc.ops.ops.size();
  // With no operations the start op is not checked against the actor's operations, only the max op
  // below.
  if (n > 0 && dc.start_op <= st.max_op) {
    return std::unexpected(Error{ErrorKind::Conflict, "change reuses operation counters"});
  }
  // Example: the actor's max op is 10, and a change starting at 11 with 3 operations ends at 13.
  // An empty change starting at 11 ends at 10 and passes; one starting at 5 ends at 4 and is
  // refused.
  const std::uint64_t change_max = dc.start_op + n - 1;
  if (change_max < st.max_op) {
    return std::unexpected(corrupt("change max op goes backwards"));
  }
  return change_max;
}

// The operations' actor indices into the document's actor table.
void map_actors(std::vector<DecodedOp>& ops, std::span<const std::uint32_t> amap) {
  // amap[i] is the document's index of the change's i-th actor. Ids with counter 0 (the root
  // object, the head of a list) keep their actor field as it was decoded.
  for (DecodedOp& op : ops) {
    if (op.obj.counter != 0) op.obj.actor = amap[op.obj.actor];
    if (op.key_is_elem && op.elem.counter != 0) op.elem.actor = amap[op.elem.actor];
    for (OpId& r : op.refs) r.actor = amap[r.actor];
    for (ExtraCell& c : op.extra) {
      if (c.kind == CellKind::Actor) c.num = amap[c.num];
    }
  }
}

// The change must re-encode to exactly its bytes, or a saved document could not be loaded.
std::expected<void, Error> check_canonical(const Doc& doc, const DecodedChange& dc,
                                           std::uint32_t author, ByteView contents) {
  // The rows are built from the decoded operations after map_actors, so the encoder is given the
  // document's actor table. This check runs before store_change_ops moves the keys out of the
  // decoded operations.
  KeptVector<OpRow> rows;
  rows.reserve(dc.ops.ops.size());
  for (const DecodedOp& op : dc.ops.ops) {
    OpRow row;
    row.obj = op.obj;
    row.elem = op.elem;
    row.key = op.key;
    row.value = op.value;
    row.refs = op.refs;
    row.extra = op.extra.empty() ? nullptr : &op.extra;
    row.action = op.action;
    row.insert = op.insert;
    row.key_is_elem = op.key_is_elem;
    rows.push_back(row);
  }
  ChangeHeader h;
  h.deps = dc.deps;
  h.author = author;
  h.seq = dc.seq;
  h.start_op = dc.start_op;
  h.time = dc.time;
  h.message = &dc.message;
  h.extra_bytes = dc.extra_bytes;
  ChangeEncoder enc;
  const Bytes again = enc.encode(h, rows, doc.actors, dc.ops.extra_specs);
  // Any difference in length or content refuses the change, even one that is otherwise valid.
  if (again.size() != contents.size() ||
      !std::equal(again.begin(), again.end(), contents.begin())) {
    return std::unexpected(
        Error{ErrorKind::NotCanonical, "change is not in canonical form and could not be saved"});
  }
  return {};
}

// The operations of the change being applied, found by id.
struct ChangeOps {
  const DecodedChange& dc;
  std::uint32_t author = 0;

  // The change's operations have ids (start_op + i, author) for i below size().
  std::uint64_t size() const noexcept { return dc.ops.ops.size(); }
  const DecodedOp* find(const OpId& id) const noexcept {
    // The short-circuit makes the subtraction run only when the counter is at least start_op, so
    // it cannot wrap.
    if (id.actor != author || id.counter < dc.start_op || id.counter - dc.start_op >= size()) {
      return nullptr;
    }
    return &dc.ops.ops[id.counter - dc.start_op];
  }
};

// The type of an object the document holds, or that the change made before `before`.
std::optional<ObjType> object_type(const Doc& doc, const ChangeOps& change, const OpId& obj,
                                   std::uint64_t before) {
  // An object made in the change counts only when its make operation comes before `before`, the
  // counter of the operation asking.
  if (obj.counter == 0) return ObjType::Map;
  if (const std::uint32_t* at = doc.obj_index.find(obj)) return doc.objects[*at].type;
  if (const DecodedOp* o = change.find(obj); o && obj.counter < before && is_make(o->action)) {
    return type_of_make(o->action);
  }
  return std::nullopt;
}

// The operation's object must exist and take its kind of key; a list operation's element
// (unless it inserts at the head) must be an element of that list, inserted earlier.
std::expected<void, Error> check_key(const Doc& doc, const ChangeOps& change, const DecodedOp& op,
                                     std::uint64_t counter) {
  // Sequences (lists and texts) take element keys; maps and tables take string keys and never
  // insert.
  const auto type = object_type(doc, change, op.obj, counter);
  if (!type) return std::unexpected(corrupt("operation on an unknown object"));
  const bool seq = *type == ObjType::List || *type == ObjType::Text;
  if (seq != op.key_is_elem || (!seq && op.insert)) {
    return std::unexpected(corrupt("operation key does not fit its object"));
  }
  // An insert at the head (element counter 0) needs no element. Otherwise the element must be an
  // insert in the same object, held by the store or made earlier in this change.
  if (seq && (op.elem.counter != 0 || !op.insert)) {
    bool found = false;
    if (const std::uint32_t* at = doc.op_index.find(op.elem)) {
      const StoredOp& e = doc.ops[*at];
      found = e.insert && doc.objects[e.obj].id == op.obj;
    } else if (const DecodedOp* e = change.find(op.elem); e && op.elem.counter < counter) {
      found = e->insert && e->obj == op.obj && e->action != kDelete;
    }
    if (!found) return std::unexpected(corrupt("operation on an unknown list element"));
  }
  return {};
}

// A document keeps predecessors as successors, in Lamport order, and keeps a deletion only
// as the successor of what it deletes: anything else would not survive a save. Each
// predecessor must be an earlier operation, and a deletion's must all be on its key.
std::expected<void, Error> check_preds(const Doc& doc, const ChangeOps& change, const DecodedOp& op,
                                       std::uint64_t counter) {
  // Strict Lamport order also refuses a predecessor named twice, since lamport_less is false for
  // equal ids.
  for (std::size_t k = 1; k < op.refs.size(); ++k) {
    if (!doc.lamport_less(op.refs[k - 1], op.refs[k])) {
      return std::unexpected(
          Error{ErrorKind::NotCanonical, "predecessors are not in order and could not be saved"});
    }
  }
  const bool deletes = op.action == kDelete;
  // A deletion must name at least one predecessor and carry a null value, no insert flag and no
  // unknown columns.
  if (deletes && (op.refs.empty() || op.value.code != kValNull || op.insert || !op.extra.empty())) {
    return std::unexpected(corrupt("a deletion that deletes nothing or carries data"));
  }
  for (const OpId& p : op.refs) {
    // A predecessor's counter must be below the operation's own.
    if (p.counter >= counter) return std::unexpected(corrupt("predecessor is not earlier"));
    OpId target_obj;
    const std::string* target_key = nullptr;
    OpId target_elem;
    if (const std::uint32_t* at = doc.op_index.find(p)) {
      const StoredOp& t = doc.ops[*at];
      target_obj = doc.objects[t.obj].id;
      target_key = &t.key;
      // The element an operation sits on is its own id when it inserts, else the element it names.
      target_elem = t.insert ? t.id : t.elem;
    } else if (const DecodedOp* t = change.find(p); t && t->action != kDelete) {
      target_obj = t->obj;
      target_key = &t->key;
      target_elem = t->insert ? p : t->elem;
    } else {
      return std::unexpected(corrupt("predecessor operation not found"));
    }
    if (deletes && (!(target_obj == op.obj) ||
                    (op.key_is_elem ? !(target_elem == op.elem) : *target_key != op.key))) {
      return std::unexpected(corrupt("a deletion of an operation on another key"));
    }
  }
  return {};
}

// Every operation, in order, against the document and the change's earlier operations.
std::expected<void, Error> check_ops(const Doc& doc, const ChangeOps& change) {
  // Operation i has counter start_op + i, so the checks see the change's operations in the order
  // they will be stored.
  for (std::uint64_t i = 0; i < change.size(); ++i) {
    const DecodedOp& op = change.dc.ops.ops[i];
    const std::uint64_t counter = change.dc.start_op + i;
    if (auto r = check_key(doc, change, op, counter); !r) return r;
    if (auto r = check_preds(doc, change, op, counter); !r) return r;
  }
  return {};
}

// The operations into the store (deletions only as successors), each one a successor of its
// predecessors.
void store_change_ops(Doc& doc, DecodedChange& dc, std::uint32_t author) {
  // The checks have passed, so every lookup here succeeds: an object made earlier in the change is
  // already in obj_index, and each predecessor is a stored operation, since deletions are never
  // predecessors.
  for (std::uint64_t i = 0; i < dc.ops.ops.size(); ++i) {
    DecodedOp& op = dc.ops.ops[i];
    const OpId id{dc.start_op + i, author};
    const bool is_inc = op.action == kIncrement;
    // The increment is read before the value and key are taken from the decoded operation.
    const std::int64_t inc = is_inc ? increment_of(scalar_of(op.value)) : 0;
    if (op.action != kDelete) {
      StoredOp s;
      s.id = id;
      s.obj = op.obj.counter == 0 ? 0 : doc.obj_index.at(op.obj);
      s.elem = op.elem;
      s.key = std::move(op.key);
      // store_value appends the value's bytes to `values`; the StoredOp keeps only its place
      // there.
      s.value = doc.store_value(op.value);
      s.action = op.action;
      s.insert = op.insert;
      s.key_is_elem = op.key_is_elem;
      if (!op.extra.empty()) {
        s.extra = static_cast<std::uint32_t>(doc.extras.size());
        doc.extras.push_back(std::move(op.extra));
      }
      doc.insert_op(std::move(s));
    }
    // Each predecessor gains this operation as successor, which hides it unless this is an
    // increment.
    for (const OpId& p : op.refs) doc.add_succ(doc.op_index.at(p), id, is_inc, inc);
  }
}

// The history's record of the change; takes over its message and extra data.
ChangeRecord record_of(Doc& doc, DecodedChange& dc, const ChangeHash& hash,
                       std::uint32_t author, std::uint64_t max_op) {
  ChangeRecord rec;
  rec.hash = hash;
  rec.actor = author;
  rec.seq = dc.seq;
  rec.start_op = dc.start_op;
  rec.max_op = max_op;
  rec.time = dc.time;
  doc.set_notes(rec, std::move(dc.message), std::move(dc.extra_bytes));
  // Every dependency is held (has_all passed), so find_change never returns null here.
  for (const ChangeHash& d : dc.deps) rec.deps.push_back(*doc.find_change(d));
  return rec;
}

}  // namespace

std::expected<void, Error> Doc::apply_one(ByteView contents, const ChangeHash& hash) {
  // A change already held is a no-op, so the same change can arrive twice.
  if (has_change(hash)) return {};
  auto decoded = decode_change(contents);
  if (!decoded) return std::unexpected(decoded.error());
  DecodedChange& dc = *decoded;
  // Missing dependencies are not an error: the change waits and the call succeeds.
  if (!has_all(*this, dc.deps)) {
    keep_aside(hash, contents, dc.deps);
    return {};
  }
  if (!still_loads_with(*this, dc)) return std::unexpected(past_load_limit());

  // Actors are interned before the remaining checks; the actor table is not the operation store,
  // so a refused change can still leave its actors there.
  const std::vector<std::uint32_t> amap = intern_actors(dc.actors);
  const std::uint32_t author = amap[0];
  // amap[0] is the change's author, the first of its actors.
  const auto change_max = check_sequence(actor_states[author], dc);
  if (!change_max) return std::unexpected(change_max.error());
  map_actors(dc.ops.ops, amap);
  if (auto r = check_canonical(*this, dc, author, contents); !r) return r;
  if (auto r = check_ops(*this, ChangeOps{dc, author}); !r) return r;

  // Unknown operation columns are noted only once the change will be stored.
  add_specs(op_extra_specs, dc.ops.extra_specs);
  store_change_ops(*this, dc, author);
  record_change(record_of(*this, dc, hash, author, *change_max), contents);
  return {};
}

void Doc::keep_aside(const ChangeHash& hash, ByteView contents, const std::vector<ChangeHash>& deps) {
  // A change already waiting is not kept twice.
  if (!pending_hashes.insert(hash).second) return;
  const auto idx = static_cast<std::uint32_t>(pending.size());
  pending.push_back({hash, Bytes(contents.begin(), contents.end()), deps, false});
  // The change is listed only under the dependencies it still lacks.
  for (const ChangeHash& d : deps)
    if (!has_change(d)) waiting_for[d].push_back(idx);
}

std::expected<void, Error> Doc::apply_ready_pending(const ChangeHash& arrived) {
  // A stack of hashes just applied; each one wakes the changes listed under it, and each change
  // applied in turn is pushed. Example: C depends on A and B. When A arrives, C is skipped because
  // B is missing; when B arrives, C is applied and its own waiters are looked at next.
  std::vector<ChangeHash> arrivals{arrived};
  std::expected<void, Error> result;
  while (!arrivals.empty() && result) {
    const auto it = waiting_for.find(arrivals.back());
    arrivals.pop_back();
    if (it == waiting_for.end()) continue;
    // The waiters are moved out and their entry erased before any of them is applied.
    const std::vector<std::uint32_t> waiters = std::move(it->second);
    waiting_for.erase(it);
    for (const std::uint32_t i : waiters) {
      PendingChange& p = pending[i];
      // A change still missing another dependency waits under that one too.
      if (p.applied || !std::all_of(p.deps.begin(), p.deps.end(),
                                    [&](const ChangeHash& d) { return has_change(d); }))
        continue;
      // Marked applied before it is applied, so a change listed under two arrivals runs once; its
      // contents are moved out of `pending` as it leaves.
      p.applied = true;
      ++pending_applied;
      pending_hashes.erase(p.hash);
      const Bytes contents = std::move(p.contents);
      const ChangeHash hash = p.hash;
      result = apply_one(contents, hash);
      if (!result) break;
      arrivals.push_back(hash);
    }
  }
  compact_pending();
  return result;
}

// Compacts only once applied changes are at least half of `pending`: 5 of 10 compact, 4 do not.
// Erasing shifts the indices `waiting_for` holds, so that index is rebuilt from what is left.
void Doc::compact_pending() {
  if (pending_applied == 0 || pending_applied * 2 < pending.size()) return;
  std::erase_if(pending, [](const PendingChange& p) { return p.applied; });
  pending_applied = 0;
  waiting_for.clear();
  for (std::uint32_t i = 0; i < pending.size(); ++i)
    for (const ChangeHash& d : pending[i].deps)
      if (!has_change(d)) waiting_for[d].push_back(i);
}

std::expected<void, Error> Doc::load_chunks(ByteView input, bool fresh) {
  // One inflation budget covers every chunk of the input.
  InflateBudget budget;
  std::vector<Buffer> storage;
  auto chunks = split_chunks(input, budget, storage);
  if (!chunks) return std::unexpected(chunks.error());
  for (const Chunk& c : *chunks) {
    if (c.type == ChunkType::Document) {
      // A document chunk loaded into a fresh, empty document becomes its state directly, its
      // change bytes made again only when asked for.
      if (fresh && history.empty() && ops.empty()) {
        if (auto r = load_document(c.contents, budget, /*keep_changes=*/false); !r) return r;
        continue;
      }
      // Otherwise the document is loaded into a separate Doc that keeps its change bytes, and its
      // changes are applied here one by one in history order.
      Doc other;
      if (auto r = other.load_document(c.contents, budget, /*keep_changes=*/true); !r) return r;
      for (const ChangeRecord& rec : other.history) {
        if (auto r = apply_change(other.change_contents(rec), rec.hash); !r) return r;
      }
      continue;
    }
    if (auto r = apply_change(c.contents, c.hash); !r) return r;
  }
  return {};
}

// An empty transaction commits nothing and returns no hash.
std::optional<ChangeHash> Doc::commit(const CommitOptions& options) {
  if (txn.empty()) return std::nullopt;
  // The heads, and always the actor's own previous change, as the reference implementation
  // records them (it is a head unless a merged change already depends on it).
  std::vector<ChangeHash> deps = heads;
  if (const ActorState& own = actor_states[self]; own.seq > 0) {
    const ChangeHash& prev = history[own.last].hash;
    const auto at = std::lower_bound(deps.begin(), deps.end(), prev);
    // `deps` comes from the sorted heads, and the actor's previous change is inserted at its
    // sorted place, so the list stays sorted with no duplicate.
    if (at == deps.end() || *at != prev) deps.insert(at, prev);
  }
  ChangeHeader h;
  h.deps = deps;
  h.author = self;
  // The next sequence number of the actor; the transaction's operations begin at txn_start.
  h.seq = actor_states[self].seq + 1;
  h.start_op = txn_start;
  h.time = options.time.value_or(0);
  h.message = &options.message;
  // Builds the rows of transaction entries first to last-1: a stored operation gives its value and
  // action, an entry with no stored operation is a deletion, and the predecessors come from
  // txn_preds.
  const auto rows = [this](std::size_t first, std::size_t last, KeptVector<OpRow>& out) {
    out.clear();
    for (std::size_t i = first; i < last; ++i) {
      const TxnOp& t = txn[i];
      const ObjectState& obj = objects[t.obj];
      OpRow row;
      row.obj = obj.id;
      row.key = obj.keys.entry(t.key).key;
      if (t.op != kNone) {
        row.value = raw_value(ops[t.op].value);
        row.action = ops[t.op].action;
      } else {
        row.action = kDelete;
      }
      row.refs = std::span<const OpId>(txn_preds).subspan(t.preds, t.npreds);
      out.push_back(row);
    }
  };
  // Straight into the history's bytes. A large transaction is encoded a batch of rows at a
  // time, its values written from where they lie: one after another since it opened.
  constexpr std::size_t kRowsAtOnce = 64;
  const std::size_t offset = change_bytes.size();
  std::size_t length = 0;
  // Up to 64 operations are made into rows at once in scratch.rows. A larger transaction hands the
  // row builder to the encoder together with the values stored since the transaction opened.
  if (txn.size() <= kRowsAtOnce) {
    rows(0, txn.size(), scratch.rows);
    length = scratch.change.encode_into(change_bytes, h, scratch.rows, actors, {});
  } else {
    length = scratch.change.encode_into(change_bytes, h, txn.size(), rows, actors,
                                        ByteView(values).subspan(txn_values));
  }
  ChangeRecord rec;
  // The hash is taken over the bytes just appended to change_bytes.
  rec.hash = change_hash(ByteView(change_bytes).subspan(offset, length));
  rec.bytes_offset = offset;
  rec.bytes_length = length;
  rec.actor = self;
  rec.seq = h.seq;
  rec.start_op = txn_start;
  // Example: txn_start 11 with 3 operations gives max op 13.
  rec.max_op = txn_start + txn.size() - 1;
  rec.time = h.time;
  set_notes(rec, options.message, {});
  // Each dependency is a head or the actor's previous change, all in history, so find_change
  // returns non-null.
  for (const ChangeHash& d : deps) rec.deps.push_back(*find_change(d));
  const ChangeHash hash = rec.hash;
  record_kept_change(std::move(rec));
  // The operations stay in the store; only the transaction's notes are cleared.
  txn.clear();
  txn_preds.clear();
  return hash;
}

std::size_t Doc::rollback() {
  const std::size_t n = txn.size();
  // Values stored since the transaction opened lie at the end of `values` and are cut off
  // together.
  if (n > 0) values.resize(txn_values);
  // Newest first: each operation's successors, then the operation and the object it made.
  for (std::size_t k = n; k-- > 0;) {
    const TxnOp& t = txn[k];
    const OpId id{txn_start + k, self};
    // Predecessors are undone in reverse too; each loses this operation from its successors, and
    // one that no longer has a hiding successor shows again.
    for (std::size_t p = t.preds + t.npreds; p-- > t.preds;) {
      const std::uint32_t target = op_index.at(txn_preds[p]);
      StoredOp& s = ops[target];
      if (const auto at = std::find(s.succ.begin(), s.succ.end(), id); at != s.succ.end())
        s.succ.erase(static_cast<std::size_t>(at - s.succ.begin()));
      --succ_items;
      if (--s.hidden == 0 && visible_action(s)) show(target);
    }
    if (t.op == kNone) continue;
    const StoredOp& op = ops[t.op];
    ObjectState& obj = objects[op.obj];
    // The operation leaves its key's lists, and a key left with no operations leaves the table.
    if (KeyOps* key = obj.keys.find(op.key)) {
      key->all.erase_value(t.op);
      key->shown.erase_value(t.op);
      if (key->all.empty()) obj.keys.erase(op.key);
    }
    op_index.erase(op.id);
    const bool made = is_make(op.action);
    // pop_back removes this operation and the object it made only because the transaction's
    // operations and objects are the last ones stored, newest at the end.
    ops.pop_back();
    if (made) {
      obj_index.erase(objects.back().id);
      objects.pop_back();
    }
  }
  txn.clear();
  txn_preds.clear();
  return n;
}

}  // namespace detail

// ---- AutoCommit ---------------------------------------------------------------------------

using detail::Doc;
using detail::StoredOp;

namespace {

Error not_found() { return Error{ErrorKind::NoSuchObject, "the document has no such object"}; }
Error not_a_map() { return Error{ErrorKind::NotAMap, "the object is not a map"}; }

// Only a map is accepted; a table fails as not a map. The index is the ObjectState's position in
// `objects`.
std::expected<std::uint32_t, Error> map_index(const Doc& d, ObjId obj) {
  const detail::ObjectState* o = d.find_object(obj);
  if (!o) return std::unexpected(not_found());
  if (o->type != ObjType::Map) return std::unexpected(not_a_map());
  return static_cast<std::uint32_t>(o - d.objects.data());
}

// The visible operations of a map key, in Lamport order (none when the key has none).
std::span<const std::uint32_t> shown_ops(const Doc& d, std::uint32_t obj, std::string_view key) {
  // The span points into the store's shown list and holds only until the store changes.
  const detail::KeyOps* k = d.objects[obj].keys.find(key);
  if (k == nullptr) return {};
  return k->shown;
}

// Records one local operation in the open transaction and applies it to the store. Its
// predecessors are the first `npreds` of the key's visible operations `shown`.
std::expected<void, Error> local_op(Doc& d, std::uint32_t obj, std::string_view key, std::uint64_t action,
                                    const ScalarValue& value, std::span<const std::uint32_t> shown,
                                    std::size_t npreds) {
  // Must come first: a refusal rolls back the transaction and leaves nothing half recorded.
  if (auto room = d.room_for_op(action != detail::kDelete, npreds); !room) return room;
  // The first operation opens the transaction: its counters start after the document's max op, and
  // the size of `values` marks where a rollback cuts them.
  if (d.txn.empty()) {
    d.txn_start = d.max_op + 1;
    d.txn_values = d.values.size();
  }
  // Example: txn_start 11 and two operations already in the transaction give counter 13.
  const detail::OpId id{d.txn_start + d.txn.size(), d.self};
  detail::TxnOp t;
  t.obj = obj;
  t.preds = static_cast<std::uint32_t>(d.txn_preds.size());
  t.npreds = static_cast<std::uint32_t>(npreds);
  // Read before the store changes them.
  for (std::size_t i = 0; i < npreds; ++i) d.txn_preds.push_back(d.ops[shown[i]].id);
  if (action != detail::kDelete) {
    StoredOp s;
    s.id = id;
    s.obj = obj;
    s.key.assign(key);
    s.value = d.store_scalar(value);
    s.action = action;
    // insert_op sets t.key to the key's entry; a deletion gets its entry from get.
    t.op = d.insert_op(std::move(s), &t.key);
  } else {
    t.key = d.objects[obj].keys.get(key);
  }
  // Each predecessor gains this operation as successor, which takes it out of the shown list.
  for (std::size_t i = t.preds; i < t.preds + npreds; ++i) d.add_succ(d.op_index.at(d.txn_preds[i]), id, false, 0);
  d.txn.push_back(t);
  return {};
}

}  // namespace

AutoCommit::AutoCommit() : d_(std::make_unique<Doc>()) {}
AutoCommit::AutoCommit(std::unique_ptr<Doc> d) : d_(std::move(d)) {}
AutoCommit::~AutoCommit() = default;
AutoCommit::AutoCommit(AutoCommit&&) noexcept = default;
AutoCommit& AutoCommit::operator=(AutoCommit&&) noexcept = default;

std::expected<AutoCommit, Error> AutoCommit::load(std::span<const std::uint8_t> bytes) {
  // Loads into a new document as fresh, so a document chunk can be taken over directly.
  auto d = std::make_unique<Doc>();
  auto loaded = d->load_chunks(bytes, /*fresh=*/true);
  // Kept blocks are trimmed whether the load succeeded or not.
  detail::trim_kept_blocks(detail::kKeptAfterLoad);
  if (!loaded) return std::unexpected(loaded.error());
  return AutoCommit(std::move(d));
}

std::expected<AutoCommit, Error> AutoCommit::load(std::string_view bytes) {
  return load(detail::as_bytes(bytes));
}

std::expected<void, Error> AutoCommit::load_incremental(std::span<const std::uint8_t> bytes) {
  // The open transaction is committed first, and fresh is false, so a document chunk goes through
  // a separate Doc and its changes.
  d_->commit({});
  auto loaded = d_->load_chunks(bytes, /*fresh=*/false);
  detail::trim_kept_blocks(detail::kKeptAfterLoad);
  return loaded;
}

std::vector<std::uint8_t> AutoCommit::save() {
  d_->commit({});
  detail::Bytes out = d_->save_document();
  // Changes still waiting for dependencies are appended as change chunks so that a load gets them
  // back.
  for (const detail::PendingChange& p : d_->pending) {
    if (p.applied) continue;
    const detail::Bytes chunk = detail::wrap_chunk(detail::ChunkType::Change, p.contents);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

std::optional<ChangeHash> AutoCommit::commit(const CommitOptions& options) {
  return d_->commit(options);
}

std::size_t AutoCommit::rollback() { return d_->rollback(); }
std::size_t AutoCommit::pending_ops() const noexcept { return d_->txn.size(); }
std::size_t AutoCommit::change_count() const noexcept { return d_->history.size(); }

std::vector<ChangeHash> AutoCommit::get_heads() {
  // Committing first puts the local edits among the heads.
  d_->commit({});
  return d_->heads;
}

const ActorId& AutoCommit::get_actor() const noexcept { return d_->actors[d_->self]; }

void AutoCommit::set_actor(ActorId actor) {
  // The open transaction is committed under the old actor before `self` changes.
  d_->commit({});
  d_->self = d_->intern_actor(actor);
}

AutoCommit AutoCommit::fork() {
  d_->commit({});
  // A copy of the committed state under a new random actor; its Scratch starts empty.
  auto copy = std::make_unique<Doc>(*d_);
  copy->self = copy->intern_actor(ActorId::random());
  return AutoCommit(std::move(copy));
}

std::expected<void, Error> AutoCommit::merge(AutoCommit& other) {
  d_->commit({});
  // Merging into itself is a no-op after the commit.
  if (&other == this) return {};
  other.d_->commit({});
  // Loaded changes whose bytes were not kept are made again, since applying needs each change's
  // contents.
  other.d_->keep_change_bytes();
  const Doc& o = *other.d_;
  // The other document's history goes in its own order, so each change's dependencies come before
  // it; changes this document already holds are skipped by apply_one.
  for (const detail::ChangeRecord& rec : o.history) {
    if (auto r = d_->apply_change(o.change_contents(rec), rec.hash); !r) return r;
  }
  // The other's waiting changes are applied too; those still missing dependencies wait here.
  for (const detail::PendingChange& p : o.pending) {
    if (p.applied) continue;
    if (auto r = d_->apply_change(p.contents, p.hash); !r) return r;
  }
  return {};
}

std::vector<std::vector<std::uint8_t>> AutoCommit::get_changes() {
  d_->commit({});
  // Every change must have its bytes before they are wrapped as change chunks.
  d_->keep_change_bytes();
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(d_->history.size());
  for (const detail::ChangeRecord& rec : d_->history) {
    out.push_back(detail::wrap_chunk(detail::ChunkType::Change, d_->change_contents(rec)));
  }
  return out;
}

std::expected<std::optional<Value>, Error> AutoCommit::get(ObjId obj, std::string_view key) const {
  auto idx = map_index(*d_, obj);
  if (!idx) return std::unexpected(idx.error());
  const auto shown = shown_ops(*d_, *idx, key);
  // A key with no shown operation reads as absent rather than as an error.
  if (shown.empty()) return std::optional<Value>{};
  // Shown operations are in Lamport order, so the last one is the winner.
  return std::optional<Value>(d_->value_of(d_->ops[shown.back()]));
}

std::expected<std::vector<Conflict>, Error> AutoCommit::get_all(ObjId obj,
                                                                std::string_view key) const {
  auto idx = map_index(*d_, obj);
  if (!idx) return std::unexpected(idx.error());
  std::vector<Conflict> out;
  for (const std::uint32_t i : shown_ops(*d_, *idx, key)) {
    const StoredOp& op = d_->ops[i];
    // Each conflicting value comes with its operation's counter and actor, in Lamport order.
    out.push_back({d_->value_of(op), op.id.counter, d_->actors[op.id.actor]});
  }
  return out;
}

std::expected<std::vector<std::string>, Error> AutoCommit::keys(ObjId obj) const {
  auto idx = map_index(*d_, obj);
  if (!idx) return std::unexpected(idx.error());
  std::vector<std::string> out;
  const detail::KeyTable& keys = d_->objects[*idx].keys;
  out.reserve(keys.size());  // keys held, shown or not: at most a few too many
  // Keys whose every operation is overwritten or deleted are left out.
  for (const std::uint32_t e : keys.in_order()) {
    if (!keys.entry(e).ops.shown.empty()) out.push_back(keys.entry(e).key);
  }
  return out;
}

std::expected<std::size_t, Error> AutoCommit::length(ObjId obj) const {
  auto idx = map_index(*d_, obj);
  if (!idx) return std::unexpected(idx.error());
  const auto entries = d_->objects[*idx].keys.entries();
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [](const detail::KeyEntry& k) { return !k.ops.shown.empty(); }));
}

std::expected<ObjType, Error> AutoCommit::object_type(ObjId obj) const {
  const detail::ObjectState* o = d_->find_object(obj);
  if (!o) return std::unexpected(not_found());
  return o->type;
}

std::expected<void, Error> AutoCommit::put(ObjId obj, std::string_view key, ScalarValue value) {
  auto idx = map_index(*d_, obj);
  if (!idx) return std::unexpected(idx.error());
  if (!text::is_valid_utf8(key)) {
    return std::unexpected(Error{ErrorKind::InvalidUtf8, "map key is not valid UTF-8"});
  }
  // Only string values are checked for UTF-8.
  if (value.type() == ScalarType::Str && !text::is_valid_utf8(value.data())) {
    return std::unexpected(Error{ErrorKind::InvalidUtf8, "string value is not valid UTF-8"});
  }
  if (value.type() == ScalarType::Unknown) {
    return std::unexpected(
        Error{ErrorKind::InvalidArgument, "values of unknown types cannot be written"});
  }
  // Writing the value the key already shows keeps that value's operation: nothing happens
  // when it stands alone, and the concurrent values it won over are deleted when it does
  // not (as the reference implementation does). A counter compares by its value after
  // increments.
  const auto shown = shown_ops(*d_, *idx, key);
  if (!shown.empty()) {
    const StoredOp& winner = d_->ops[shown.back()];
    if (winner.action == detail::kPut && d_->value_of(winner) == Value(value)) {
      // Example: shown [x, y, w] where w, the winner, equals the new value. The first two, x and
      // y, become predecessors of a deletion and w stays; with w alone nothing is written.
      if (shown.size() == 1) return {};
      return local_op(*d_, *idx, key, detail::kDelete, ScalarValue::null(), shown, shown.size() - 1);
    }
  }
  // Every shown value becomes a predecessor, so the put overwrites them all.
  return local_op(*d_, *idx, key, detail::kPut, value, shown, shown.size());
}

std::expected<ObjId, Error> AutoCommit::put_object(ObjId obj, std::string_view key, ObjType type) {
  // Only maps can be created, since only maps can be edited here.
  if (type != ObjType::Map) {
    return std::unexpected(Error{ErrorKind::InvalidArgument, "only maps can be created"});
  }
  auto idx = map_index(*d_, obj);
  if (!idx) return std::unexpected(idx.error());
  if (!text::is_valid_utf8(key)) {
    return std::unexpected(Error{ErrorKind::InvalidUtf8, "map key is not valid UTF-8"});
  }
  const auto shown = shown_ops(*d_, *idx, key);
  if (auto r = local_op(*d_, *idx, key, detail::kMakeMap, ScalarValue::null(), shown, shown.size()); !r)
    return std::unexpected(r.error());
  // insert_op appended the make operation last, so its id is the new object's id.
  const auto& made = d_->ops.back();
  return ObjId{made.id.counter, made.id.actor};
}

std::expected<void, Error> AutoCommit::delete_key(ObjId obj, std::string_view key) {
  auto idx = map_index(*d_, obj);
  if (!idx) return std::unexpected(idx.error());
  const auto shown = shown_ops(*d_, *idx, key);
  // A key showing nothing needs no deletion, and no transaction is opened.
  if (shown.empty()) return {};
  return local_op(*d_, *idx, key, detail::kDelete, ScalarValue::null(), shown, shown.size());
}

}  // namespace automerge
