// Document chunks: the whole history in columns (changes, then operations with successors),
// and loading them back, rebuilding every change to check the heads.

#include <algorithm>
#include <numeric>
#include <queue>

#include "lib/automerge/doc_state.h"
#include "lib/text/utf8.h"

namespace automerge::detail {
namespace {

Error corrupt(std::string m) { return Error{ErrorKind::Corrupt, std::move(m)}; }

constexpr std::size_t kDeflateThreshold = 256;

}  // namespace

Bytes Doc::save_document() const {
  // Actors that authored a change (or that unknown columns name), in byte order.
  std::vector<char> used(actors.size(), 0);
  for (const ChangeRecord& c : history) used[c.actor] = 1;
  for (const ExtraCells& cells : extras) {
    for (const ExtraCell& cell : cells) {
      if (cell.kind == CellKind::Actor) used[cell.num] = 1;
    }
  }
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < actors.size(); ++i) {
    if (used[i]) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return actors[a] < actors[b]; });
  std::vector<std::uint32_t> rank(actors.size(), 0);
  for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;

  // Change columns.
  std::vector<ColumnOut> change_cols;
  {
    UlebEncoder actor, deps_group;
    DeltaEncoder seq, max, time, deps_index;
    StringEncoder message;
    ValueEncoder extra;
    for (const ChangeRecord& c : history) {
      actor.append(std::uint64_t{rank[c.actor]});
      seq.append(c.seq);
      max.append(c.max_op);
      time.append(static_cast<std::uint64_t>(c.time));
      if (const auto& m = message_of(c)) {
        message.append(std::string_view(*m));
      } else {
        message.append_null();
      }
      deps_group.append(std::uint64_t{c.deps.size()});
      for (const std::uint32_t d : c.deps) deps_index.append(std::uint64_t{d});
      extra.append(kValBytes, extra_bytes_of(c));
    }
    change_cols.push_back({col::kChActor, std::move(actor).finish()});
    change_cols.push_back({col::kChSeq, std::move(seq).finish()});
    change_cols.push_back({col::kChMaxOp, std::move(max).finish()});
    change_cols.push_back({col::kChTime, std::move(time).finish()});
    change_cols.push_back({col::kChMessage, std::move(message).finish()});
    change_cols.push_back({col::kChDepsGroup, std::move(deps_group).finish()});
    change_cols.push_back({col::kChDepsIndex, std::move(deps_index).finish()});
    auto e = std::move(extra).finish();
    change_cols.push_back({col::kChExtraMeta, std::move(e.meta)});
    change_cols.push_back({col::kChExtraRaw, std::move(e.raw)});
    if (!change_extra_specs.empty()) {
      std::vector<const ExtraCells*> rows;
      for (const ChangeRecord& c : history)
        rows.push_back(c.extra == kNone ? nullptr : &extras[c.extra]);
      for (ColumnOut& out : encode_extra_columns(rows, change_extra_specs, rank)) {
        change_cols.push_back(std::move(out));
      }
    }
  }

  // Operation columns: objects by id (the root first), map keys in byte order, list
  // elements in sequence order, each key's operations in Lamport order.
  std::vector<std::uint32_t> obj_order(objects.size());
  std::iota(obj_order.begin(), obj_order.end(), 0u);
  std::sort(obj_order.begin() + 1, obj_order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return lamport_less(objects[a].id, objects[b].id);
  });
  // Without unknown columns the rows go to the encoder a batch at a time, so that they never
  // all exist at once; unknown columns are encoded over all the rows together.
  const bool batched = op_extra_specs.empty();
  constexpr std::size_t kBatch = 1024;
  OpColumnsEncoder encoder;
  // The value bytes stay where they lie: the value column is compressed from there.
  if (batched) encoder.begin(0, OpColumnsEncoder::ValueBytes::Viewed);
  KeptVector<OpRow> rows;
  rows.reserve(batched ? std::min(kBatch, ops.size()) : ops.size());
  std::size_t rows_added = 0;
  const auto row_of = [&](std::uint32_t i) {
    const StoredOp& op = ops[i];
    OpRow r;
    r.obj = objects[op.obj].id;
    r.id = op.id;
    r.elem = op.elem;
    r.key = op.key;
    r.value = raw_value(op.value);
    r.refs = op.succ;
    r.extra = op.extra == kNone ? nullptr : &extras[op.extra];
    r.action = op.action;
    r.insert = op.insert;
    r.key_is_elem = op.key_is_elem;
    rows.push_back(r);
    if (batched && rows.size() == kBatch) {
      encoder.add(rows, OpForm::Document, rank);
      if (rows_added == 0) encoder.expect_rows(kBatch, ops.size());
      rows_added += kBatch;
      rows.clear();
    }
  };
  for (const std::uint32_t o : obj_order) {
    const ObjectState& obj = objects[o];
    if (obj.is_seq()) {
      if (obj.seq_dirty) order_sequence(obj);
      for (const std::uint32_t i : obj.seq) row_of(i);
    } else {
      // Entries and operations lie where they were added: fetch those of later keys early.
      constexpr std::size_t kAhead = 8;
      const std::span<const std::uint32_t> by_key = obj.keys.in_order();
      for (std::size_t k = 0; k < by_key.size(); ++k) {
        if (k + 2 * kAhead < by_key.size()) fetch_ahead(&obj.keys.entry(by_key[k + 2 * kAhead]));
        if (k + kAhead < by_key.size()) {
          const KeyOps& ahead = obj.keys.entry(by_key[k + kAhead]).ops;
          if (!ahead.all.empty()) prefetch_op(&ops[*ahead.all.begin()]);
        }
        for (const std::uint32_t i : obj.keys.entry(by_key[k]).ops.all) row_of(i);
      }
    }
  }
  std::vector<ColumnOut> op_cols;
  if (batched) {
    encoder.add(rows, OpForm::Document, rank);
    encoder.end(OpForm::Document);
    op_cols = encoder.take_columns();
  } else {
    op_cols = encode_op_rows(rows, OpForm::Document, rank, op_extra_specs);
  }

  Bytes actors_and_heads;
  put_uleb(actors_and_heads, order.size());
  for (const std::uint32_t a : order) {
    put_uleb(actors_and_heads, actors[a].bytes().size());
    put_bytes(actors_and_heads, actors[a].bytes());
  }
  put_uleb(actors_and_heads, heads.size());
  for (const ChangeHash& h : heads) put_bytes(actors_and_heads, h.bytes);
  std::vector<ColumnOut>* sets[] = {&change_cols, &op_cols};
  sort_and_deflate(sets, kDeflateThreshold, kMaxInflatedBytes);
  Bytes change_meta, op_meta;
  write_column_meta(change_cols, change_meta);
  write_column_meta(op_cols, op_meta);
  Bytes head_indices;
  for (const ChangeHash& h : heads) put_uleb(head_indices, *find_change(h));
  // The parts in the chunk's order, each copied once, into the chunk.
  std::vector<ByteView> parts = {actors_and_heads, change_meta, op_meta};
  for (const std::vector<ColumnOut>* set : sets) {
    for (const ColumnOut& c : *set) parts.push_back(c.data);
  }
  parts.push_back(head_indices);
  return chunk_of(ChunkType::Document, parts);
}

// ---- Loading ------------------------------------------------------------------------------
//
// A load reads the chunk's parts, decodes its columns, puts the operations into the store,
// links them through their successors, cuts them into changes, rebuilds each change to hash
// it, and checks the stored heads against those hashes. Each step is a function below, in
// the order Doc::load_document calls them; the first that finds the chunk malformed ends the
// load with its error.

namespace {

// How many operations ahead the loops over operations fetch what they will touch.
constexpr std::size_t kFetchAhead = 8;
// Changes of more operations than this are hashed without all their rows at once.
constexpr std::size_t kHashBatch = 1024;

// A document chunk's parts, its columns still encoded.
struct DocumentBody {
  std::vector<ActorId> actors;  // in byte order
  std::vector<ChangeHash> heads;
  std::vector<RawColumn> change_cols;
  std::vector<RawColumn> op_cols;
  std::vector<std::uint64_t> head_index;  // each head's change; empty when the chunk has none
};

bool is_known_change_spec(std::uint32_t spec) {
  switch (spec) {
    case col::kChActor:
    case col::kChSeq:
    case col::kChMaxOp:
    case col::kChTime:
    case col::kChMessage:
    case col::kChDepsGroup:
    case col::kChDepsIndex:
    case col::kChExtraMeta:
    case col::kChExtraRaw:
      return true;
    default:
      return false;
  }
}

// What few changes carry (a message, bytes of a later version, unknown columns) lies in
// side tables, so that a change of a long history costs little while it is rebuilt.
struct ChangeMeta {
  std::uint64_t seq = 0;
  std::uint64_t max_op = 0;
  std::int64_t time = 0;
  // Filled while rebuilding.
  std::uint64_t start_op = 0;
  std::size_t ops_begin = 0;
  std::size_t ops_end = 0;
  IndexList deps;
  std::uint32_t actor = 0;      // document chunk's actor index
  std::uint32_t notes = kNone;  // index into DecodedChanges::notes
  std::uint32_t extra = kNone;  // index into DecodedChanges::extras
};

struct DecodedChanges {
  KeptVector<ChangeMeta> changes;
  std::vector<ChangeNotes> notes;
  std::vector<ExtraCells> extras;
  std::vector<std::uint32_t> extra_specs;  // unknown change columns present
};

// Per actor (the chunk's index), its changes by sequence number.
using ChangesByActor = std::vector<KeptVector<std::uint32_t>>;

// A deletion, known only as a successor id in a document chunk.
struct DeleteOp {
  OpId id;
  std::uint32_t obj = 0;
  std::string key;
  OpId elem;
  bool key_is_elem = false;
  std::vector<OpId> preds;
};

// One operation of a change while rebuilding: a stored operation or a deletion.
struct Slot {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  std::uint32_t index = 0;
  bool is_delete = false;
};

// The chunk's operations as its changes hold them: the stored ones (Doc::ops from `base` on)
// with their predecessors, and the deletions.
struct ChunkOps {
  std::size_t base = 0;
  // The predecessors of ops[base + i] are pred_ids[pred_start[i], pred_start[i + 1]): most
  // operations have none, so a list each would cost more than the ids.
  KeptVector<std::uint32_t> pred_start;
  KeptVector<OpId> pred_ids;
  KeptVector<DeleteOp> deletes;
  KeptVector<Slot> slots;  // every operation by actor and counter: each change's is a run

  std::span<OpId> preds(std::size_t i) noexcept {
    return std::span<OpId>(pred_ids).subspan(pred_start[i], pred_start[i + 1] - pred_start[i]);
  }
  std::span<const OpId> preds(std::size_t i) const noexcept {
    return std::span<const OpId>(pred_ids).subspan(pred_start[i], pred_start[i + 1] - pred_start[i]);
  }
};

// Where the rebuilt changes lie in the history, which holds their hashes.
struct RebuiltChanges {
  std::size_t history_base = 0;        // their records, in dependency order, from here on
  KeptVector<std::uint32_t> position;  // of each change, from history_base
  const ChangeHash& hash(const Doc& doc, std::uint32_t change) const noexcept {
    return doc.history[history_base + position[change]].hash;
  }
};

std::expected<std::vector<ActorId>, Error> read_actors(Reader& r) {
  const std::uint64_t nactors = r.uleb();
  if (!r.ok() || nactors > r.remaining())
    return std::unexpected(corrupt("actor count exceeds the data"));
  std::vector<ActorId> actors;
  actors.reserve(static_cast<std::size_t>(nactors));
  for (std::uint64_t i = 0; i < nactors; ++i) {
    const ByteView a = r.take(r.uleb());
    if (!r.ok()) return std::unexpected(corrupt("actor exceeds the data"));
    actors.emplace_back(std::vector<std::uint8_t>(a.begin(), a.end()));
    if (i > 0 && !(actors[i - 1] < actors[i])) {
      return std::unexpected(corrupt("document actors are not in sorted order"));
    }
  }
  return actors;
}

std::expected<std::vector<ChangeHash>, Error> read_heads(Reader& r) {
  const std::uint64_t nheads = r.uleb();
  if (!r.ok() || nheads > r.remaining() / 32)
    return std::unexpected(corrupt("head count exceeds the data"));
  std::vector<ChangeHash> heads(static_cast<std::size_t>(nheads));
  for (ChangeHash& h : heads) {
    const ByteView b = r.take(32);
    std::copy(b.begin(), b.end(), h.bytes.begin());
  }
  return heads;
}

// The actors, the heads, both column sets (deflated columns inflated into `storage`), and
// the heads index that may follow them.
std::expected<DocumentBody, Error> read_document_body(ByteView contents, InflateBudget& budget,
                                                      std::vector<Buffer>& storage) {
  Reader r(contents);
  DocumentBody body;
  auto actors = read_actors(r);
  if (!actors) return std::unexpected(actors.error());
  body.actors = std::move(*actors);
  auto heads = read_heads(r);
  if (!heads) return std::unexpected(heads.error());
  body.heads = std::move(*heads);
  auto change_meta = read_column_meta(r);
  if (!change_meta) return std::unexpected(change_meta.error());
  auto op_meta = read_column_meta(r);
  if (!op_meta) return std::unexpected(op_meta.error());
  auto change_cols = read_column_data(r, *change_meta, true, budget, storage);
  if (!change_cols) return std::unexpected(change_cols.error());
  body.change_cols = std::move(*change_cols);
  auto op_cols = read_column_data(r, *op_meta, true, budget, storage);
  if (!op_cols) return std::unexpected(op_cols.error());
  body.op_cols = std::move(*op_cols);
  if (!r.at_end()) {
    for (std::size_t i = 0; i < body.heads.size(); ++i) body.head_index.push_back(r.uleb());
    if (!r.ok() || !r.at_end()) return std::unexpected(corrupt("malformed heads index"));
  }
  return body;
}

std::expected<DecodedChanges, Error> decode_changes(std::span<const RawColumn> cols,
                                                    std::size_t num_actors) {
  std::vector<RawColumn> unknown;
  std::uint64_t rows = 0;
  for (const RawColumn& c : cols) {
    const bool known = is_known_change_spec(c.spec);
    if (!known) {
      if ((c.spec >> 4) == 4) return std::unexpected(corrupt("unsupported change column"));
      unknown.push_back(c);
    }
    bool grouped = c.spec == col::kChDepsIndex;
    if (!known && (c.spec & 7) != col::kGroup) {
      for (const RawColumn& g : cols) {
        grouped = grouped || g.spec == col::spec(c.spec >> 4, col::kGroup);
      }
    }
    auto n = count_column_rows(c);  // every column is bounded; grouped ones hold items
    if (!n) return std::unexpected(n.error());
    if (!grouped) rows = std::max(rows, *n);
  }
  auto find = [&](std::uint32_t spec) -> ByteView {
    for (const RawColumn& c : cols) {
      if (c.spec == spec) return c.data;
    }
    return {};
  };
  UlebDecoder actor(find(col::kChActor)), deps_group(find(col::kChDepsGroup));
  DeltaDecoder seq(find(col::kChSeq)), max_op(find(col::kChMaxOp)), time(find(col::kChTime)),
      deps_index(find(col::kChDepsIndex));
  StringDecoder message(find(col::kChMessage));
  ValueDecoder extra(find(col::kChExtraMeta), find(col::kChExtraRaw));
  const std::uint32_t known_groups[] = {4};
  auto extras = ExtraDecoder::create(unknown, known_groups, num_actors);
  if (!extras) return std::unexpected(extras.error());
  std::vector<std::uint32_t> specs = extras->specs();

  DecodedChanges decoded;
  KeptVector<ChangeMeta>& out = decoded.changes;
  out.reserve(static_cast<std::size_t>(rows));
  prefer_huge_pages(out);
  out.resize(static_cast<std::size_t>(rows));
  ExtraCells cells;
  for (ChangeMeta& c : out) {
    const auto a = actor.next();
    const auto s = seq.next();
    const auto m = max_op.next();
    if (!a || *a >= num_actors) return std::unexpected(corrupt("change without a valid actor"));
    if (!s || !m) return std::unexpected(corrupt("change without sequence number or max op"));
    c.actor = static_cast<std::uint32_t>(*a);
    c.seq = *s;
    c.max_op = *m;
    c.time = static_cast<std::int64_t>(time.next().value_or(0));
    std::optional<std::string> note;
    if (const auto msg = message.next()) {
      if (!text::is_valid_utf8(*msg)) {
        return std::unexpected(Error{ErrorKind::InvalidUtf8, "change message is not valid UTF-8"});
      }
      note = std::string(*msg);
    }
    const std::uint64_t ndeps = deps_group.next().value_or(0);
    for (std::uint64_t i = 0; i < ndeps; ++i) {
      const auto d = deps_index.next();
      if (!d || *d >= rows) return std::unexpected(corrupt("dependency index out of range"));
      c.deps.push_back(static_cast<std::uint32_t>(*d));
    }
    const RawValue raw = extra.next();
    if (note || !raw.bytes.empty()) {
      c.notes = static_cast<std::uint32_t>(decoded.notes.size());
      decoded.notes.push_back({std::move(note), Bytes(raw.bytes.begin(), raw.bytes.end())});
    }
    if (!extras->empty()) {
      cells.clear();
      extras->read_row(cells);
      if (!cells.empty()) {
        c.extra = static_cast<std::uint32_t>(decoded.extras.size());
        decoded.extras.push_back(std::move(cells));
      }
    }
  }
  const bool ok = actor.ok() && seq.ok() && max_op.ok() && time.ok() && message.ok() &&
                  deps_group.ok() && deps_index.ok() && extra.ok();
  if (!ok) return std::unexpected(corrupt("malformed change column"));
  const bool done = actor.done() && seq.done() && max_op.done() && time.done() && message.done() &&
                    deps_group.done() && deps_index.done() && extra.done();
  if (!done) return std::unexpected(corrupt("change columns of different lengths"));
  if (auto f = extras->finish(); !f) return std::unexpected(f.error());
  decoded.extra_specs = std::move(specs);
  return decoded;
}

// Per actor, its changes by sequence number: 1, 2, ... without gaps, max op never
// going back.
std::expected<ChangesByActor, Error> changes_by_actor(const KeptVector<ChangeMeta>& changes,
                                                      std::size_t num_actors) {
  ChangesByActor by_actor(num_actors);
  for (std::uint32_t i = 0; i < changes.size(); ++i) by_actor[changes[i].actor].push_back(i);
  const auto by_seq = [&](std::uint32_t a, std::uint32_t b) { return changes[a].seq < changes[b].seq; };
  for (auto& list : by_actor) {
    // A document usually lists an actor's changes in order already.
    if (!std::is_sorted(list.begin(), list.end(), by_seq)) std::sort(list.begin(), list.end(), by_seq);
    for (std::size_t k = 0; k < list.size(); ++k) {
      const ChangeMeta& c = changes[list[k]];
      if (c.seq != k + 1) return std::unexpected(corrupt("missing or repeated change of an actor"));
      if (k > 0 && c.max_op < changes[list[k - 1]].max_op) {
        return std::unexpected(corrupt("max op of an actor's changes goes backwards"));
      }
    }
  }
  return by_actor;
}

constexpr std::uint64_t kNoRow = ~std::uint64_t{0};

// Readies the store for a document chunk's operation rows, reading only their object, key,
// id and action columns: makes the objects they create (so that rows on an object listed
// before the row making it still find it), gives each actor's id run and each map object's
// key table room for what the rows hold, and the value buffer room for the value bytes
// present. Every size comes from rows decoded or bytes present, never from a count the file
// claims. Rows malformed in these columns are left for the full decoding to refuse; the
// first row making an object made before is returned for it to refuse at that row.
std::uint64_t prepare_for_ops(Doc& doc, std::span<const RawColumn> cols, std::uint64_t rows,
                              std::span<const std::uint32_t> amap, bool values_taken) {
  const auto find = [&](std::uint32_t spec) -> ByteView {
    for (const RawColumn& c : cols) {
      if (c.spec == spec) return c.data;
    }
    return {};
  };
  UlebDecoder obj_actor(find(col::kObjActor)), obj_ctr(find(col::kObjCtr)),
      id_actor(find(col::kIdActor)), action(find(col::kAction));
  DeltaDecoder id_ctr(find(col::kIdCtr));
  StringDecoder key_str(find(col::kKeyStr));
  const std::size_t num_actors = amap.size();
  std::uint64_t duplicate = kNoRow;
  // Each actor's last counter and count of ids, in the document's actor table.
  std::vector<std::pair<std::uint64_t, std::size_t>> per_actor(doc.actors.size());
  // Runs of one map key, per run of one object (a document lists an object's operations key
  // by key).
  std::vector<std::pair<OpId, std::size_t>> key_runs;
  std::optional<std::string_view> last_key;
  for (std::uint64_t row = 0; row < rows; ++row) {
    const auto oa = obj_actor.next();
    const auto oc = obj_ctr.next();
    const auto ks = key_str.next();
    const auto ia = id_actor.next();
    const auto ic = id_ctr.next();
    const auto act = action.next();
    if (ks && oa.has_value() == oc.has_value() && (!oc || (*oc != 0 && *oa < num_actors))) {
      const OpId obj = oc ? OpId{*oc, amap[*oa]} : OpId{};
      if (key_runs.empty() || key_runs.back().first != obj) {
        key_runs.emplace_back(obj, 0);
        last_key.reset();
      }
      if (!last_key || *last_key != *ks) {
        ++key_runs.back().second;
        last_key = *ks;
      }
    }
    if (!ia || !ic || *ic == 0 || *ia >= num_actors) continue;
    const OpId id{*ic, amap[*ia]};
    auto& [last, count] = per_actor[id.actor];
    last = std::max(last, id.counter);
    ++count;
    if (act && is_make(*act)) {
      if (!doc.obj_index.emplace(id, static_cast<std::uint32_t>(doc.objects.size()))) {
        if (duplicate == kNoRow) duplicate = row;
        continue;
      }
      ObjectState o;
      o.id = id;
      o.type = type_of_make(*act);
      doc.objects.push_back(std::move(o));
    }
  }
  for (std::uint32_t a = 0; a < per_actor.size(); ++a)
    doc.op_index.reserve_run(a, per_actor[a].first, per_actor[a].second);
  std::vector<std::size_t> keys(doc.objects.size(), 0);
  for (const auto& [obj, n] : key_runs) {
    const std::uint32_t* o = obj.counter == 0 ? nullptr : doc.obj_index.find(obj);
    if (obj.counter == 0 || o != nullptr) keys[obj.counter == 0 ? 0 : *o] += n;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] > 0 && !doc.objects[i].is_seq()) doc.objects[i].keys.reserve(keys[i]);
  }
  doc.ops.reserve(doc.ops.size() + static_cast<std::size_t>(rows));
  prefer_huge_pages(doc.ops);
  if (!values_taken) doc.values.reserve(doc.values.size() + find(col::kValRaw).size());
  return duplicate;
}

// Decodes the operation rows and puts each into the store, under its object and key, in the
// chunk's order. With `values_at`, the store's values are the value column, which starts
// there; otherwise each value is copied into them. `keys_ahead` reads the key column on its
// own, some rows ahead, so that each key's place in its table is fetched before it is needed
// (most rows of a document are on the object of the row before).
std::expected<void, Error> store_ops(Doc& doc, OpRowReader& reader, std::uint64_t duplicate,
                                     std::span<const std::uint32_t> amap,
                                     const std::uint8_t* values_at, StringDecoder keys_ahead) {
  for (std::size_t i = 0; i < kFetchAhead; ++i) (void)keys_ahead.next();
  const auto map_id = [&](OpId& id) {
    if (id.counter != 0) id.actor = amap[id.actor];
  };
  DecodedOp d;  // one row at a time, its buffers reused
  std::uint32_t last_object = kNone;
  std::uint32_t last_entry = 0;
  for (std::uint64_t row = 0; row < reader.rows(); ++row) {
    const auto key_ahead = keys_ahead.next();
    if (key_ahead && last_object != kNone) doc.objects[last_object].keys.prefetch(*key_ahead);
    if (auto r = reader.next(d); !r) return r;
    if (d.action == kDelete) return std::unexpected(corrupt("delete operation in a document"));
    if (row == duplicate) return std::unexpected(corrupt("duplicate object id"));
    map_id(d.obj);
    map_id(d.id);
    if (d.key_is_elem) map_id(d.elem);
    for (OpId& s : d.refs) map_id(s);
    for (ExtraCell& c : d.extra) {
      if (c.kind == CellKind::Actor) c.num = amap[c.num];
    }
    StoredOp s;
    s.id = d.id;
    if (d.obj.counter != 0) {
      const std::uint32_t* o = doc.obj_index.find(d.obj);
      if (o == nullptr) return std::unexpected(corrupt("operation on an unknown object"));
      s.obj = *o;
    }
    const ObjectState& obj = doc.objects[s.obj];
    if (obj.is_seq() != d.key_is_elem) {
      return std::unexpected(corrupt("operation key does not fit its object"));
    }
    s.elem = d.elem;
    s.key = d.key;
    if (values_at == nullptr) {
      s.value = doc.store_value(d.value);
    } else {
      const ByteView b = d.value.bytes;
      s.value = {b.empty() ? 0 : static_cast<std::uint64_t>(b.data() - values_at), b.size(), d.value.code};
    }
    s.action = d.action;
    s.succ.assign(d.refs);
    s.insert = d.insert;
    s.key_is_elem = d.key_is_elem;
    if (!d.extra.empty()) {
      s.extra = static_cast<std::uint32_t>(doc.extras.size());
      doc.extras.push_back(std::move(d.extra));
    }
    const auto idx = static_cast<std::uint32_t>(doc.ops.size());
    if (!doc.op_index.emplace(s.id, idx))
      return std::unexpected(corrupt("duplicate operation id"));
    const StoredOp& stored = doc.ops.emplace_back(std::move(s));
    ObjectState& target = doc.objects[stored.obj];
    if (target.is_seq()) {
      target.seq.push_back(idx);
    } else {
      // A key's operations come one after another: look the key up once for all of them.
      if (last_object != stored.obj || target.keys.entry(last_entry).key != stored.key) {
        last_object = stored.obj;
        last_entry = target.keys.get(stored.key);
      }
      target.keys.entry(last_entry).ops.all.push_back(idx);
    }
  }
  return reader.finish();
}

// A file should list each key's operations in Lamport order; sort them where it does not.
void sort_key_ops(Doc& doc) {
  for (ObjectState& obj : doc.objects) {
    for (KeyEntry& k : obj.keys.entries()) {
      const auto less = [&](std::uint32_t a, std::uint32_t b) {
        return doc.lamport_less(doc.ops[a].id, doc.ops[b].id);
      };
      if (!std::is_sorted(k.ops.all.begin(), k.ops.all.end(), less))
        std::sort(k.ops.all.begin(), k.ops.all.end(), less);
    }
  }
}

// Successors give predecessors; successors that are no stored operation are deletions.
// Counts the successors into the document's total.
std::expected<void, Error> link_successors(Doc& doc, ChunkOps& chunk) {
  const std::size_t base = chunk.base;
  // Counted first, placed after.
  KeptVector<std::uint32_t>& start = chunk.pred_start;
  start.assign(doc.ops.size() - base + 1, 0);
  std::unordered_map<OpId, std::uint32_t, OpIdHasher> delete_index;
  for (std::size_t x = base; x < doc.ops.size(); ++x) {
    StoredOp& op = doc.ops[x];
    for (const OpId& s : op.succ) {
      if (s.counter <= op.id.counter) return std::unexpected(corrupt("successor is not later"));
      if (const std::uint32_t* at = doc.op_index.find(s)) {
        const StoredOp& succ = doc.ops[*at];
        ++start[*at - base + 1];
        if (succ.action == kIncrement) {
          const std::int64_t inc = increment_of(doc.scalar(succ.value));
          op.inc = static_cast<std::int64_t>(static_cast<std::uint64_t>(op.inc) +
                                             static_cast<std::uint64_t>(inc));
        } else {
          ++op.hidden;
        }
        continue;
      }
      ++op.hidden;
      const OpId key_elem = op.insert ? op.id : op.elem;
      const auto next = static_cast<std::uint32_t>(chunk.deletes.size());
      auto [it, fresh] = delete_index.try_emplace(s, next);
      if (fresh) {
        DeleteOp d;
        d.id = s;
        d.obj = op.obj;
        d.key_is_elem = op.key_is_elem;
        if (op.key_is_elem) {
          d.elem = key_elem;
        } else {
          d.key = op.key;
        }
        chunk.deletes.push_back(std::move(d));
      } else {
        const DeleteOp& d = chunk.deletes[it->second];
        const bool same = d.obj == op.obj && d.key_is_elem == op.key_is_elem &&
                          (op.key_is_elem ? d.elem == key_elem : d.key == op.key);
        if (!same) return std::unexpected(corrupt("deletion of several keys"));
      }
      chunk.deletes[it->second].preds.push_back(op.id);
    }
  }
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  chunk.pred_ids.resize(start.back());
  if (!chunk.pred_ids.empty()) {
    KeptVector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t x = base; x < doc.ops.size(); ++x) {
      const StoredOp& op = doc.ops[x];
      for (const OpId& s : op.succ) {
        if (const std::uint32_t* at = doc.op_index.find(s)) chunk.pred_ids[next[*at - base]++] = op.id;
      }
    }
  }
  for (std::size_t x = base; x < doc.ops.size(); ++x) doc.succ_items += doc.ops[x].succ.size();
  return {};
}

// What each key shows, now that every operation's successors are known.
void update_shown(Doc& doc) {
  for (ObjectState& obj : doc.objects) {
    for (KeyEntry& k : obj.keys.entries()) {
      k.ops.shown.clear();
      for (const std::uint32_t i : k.ops.all)
        if (Doc::visible(doc.ops[i])) k.ops.shown.push_back(i);
    }
  }
}

// Puts slots in order by actor, then counter. The counters of one actor are distinct and
// nearly dense (an actor's changes number its operations one after another), so an actor's
// slots go straight to their places when their counters span little more than their count;
// otherwise they are sorted.
void order_slots(KeptVector<Slot>& slots, std::size_t num_actors) {
  std::vector<std::size_t> start(num_actors + 1, 0);
  for (const Slot& s : slots) ++start[s.actor + 1];
  for (std::size_t a = 0; a < num_actors; ++a) start[a + 1] += start[a];
  KeptVector<Slot> by_actor(slots.size());
  {
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (const Slot& s : slots) by_actor[next[s.actor]++] = s;
  }
  std::vector<std::uint32_t> place;
  for (std::size_t a = 0; a < num_actors; ++a) {
    const auto first = by_actor.begin() + static_cast<std::ptrdiff_t>(start[a]);
    const auto last = by_actor.begin() + static_cast<std::ptrdiff_t>(start[a + 1]);
    const std::size_t n = start[a + 1] - start[a];
    if (n < 2) continue;
    const auto [lo, hi] = std::minmax_element(first, last, [](const Slot& x, const Slot& y) { return x.counter < y.counter; });
    const std::uint64_t span = hi->counter - lo->counter;
    if (span >= 2 * n) {
      std::sort(first, last, [](const Slot& x, const Slot& y) { return x.counter < y.counter; });
      continue;
    }
    const std::uint64_t base = lo->counter;
    place.assign(static_cast<std::size_t>(span) + 1, kNone);
    for (auto it = first; it != last; ++it) place[it->counter - base] = static_cast<std::uint32_t>(it - first);
    KeptVector<Slot> ordered;
    ordered.reserve(n);
    for (const std::uint32_t i : place)
      if (i != kNone) ordered.push_back(first[i]);
    std::copy(ordered.begin(), ordered.end(), first);
  }
  slots = std::move(by_actor);
}

// Every operation of the chunk, stored or deletion, as a slot, by (the chunk's) actor and
// counter. Usually each actor's counters run without a gap (its changes number their
// operations one after another), and every slot goes straight to its place.
std::expected<void, Error> order_by_actor(const Doc& doc, std::span<const std::uint32_t> amap,
                                          ChunkOps& chunk) {
  KeptVector<Slot>& slots = chunk.slots;
  std::vector<std::uint32_t> rev(doc.actors.size(), kNone);  // table index -> chunk index
  for (std::uint32_t i = 0; i < amap.size(); ++i) rev[amap[i]] = i;
  const std::size_t num_actors = amap.size();
  for (const DeleteOp& d : chunk.deletes) {
    if (d.id.actor >= rev.size() || rev[d.id.actor] == kNone)
      return std::unexpected(corrupt("deletion by an unknown actor"));
  }
  // Per actor: slots, lowest and highest counter.
  std::vector<std::size_t> start(num_actors + 1, 0);
  std::vector<std::uint64_t> lo(num_actors, ~std::uint64_t{0});
  std::vector<std::uint64_t> hi(num_actors, 0);
  const auto count = [&](std::uint32_t a, std::uint64_t counter) {
    ++start[a + 1];
    lo[a] = std::min(lo[a], counter);
    hi[a] = std::max(hi[a], counter);
  };
  for (std::size_t x = chunk.base; x < doc.ops.size(); ++x) count(rev[doc.ops[x].id.actor], doc.ops[x].id.counter);
  for (const DeleteOp& d : chunk.deletes) count(rev[d.id.actor], d.id.counter);
  bool gapless = true;
  for (std::size_t a = 0; a < num_actors; ++a) {
    const std::size_t n = start[a + 1];
    gapless = gapless && (n == 0 || hi[a] - lo[a] == n - 1);
    start[a + 1] += start[a];
  }
  if (gapless) {
    // Operation ids are distinct, and deletions are ids of no stored operation: each slot
    // has a place of its own.
    slots.reserve(start[num_actors]);
    prefer_huge_pages(slots);
    slots.resize(start[num_actors]);
    for (std::size_t x = chunk.base; x < doc.ops.size(); ++x) {
      const OpId& id = doc.ops[x].id;
      const std::uint32_t a = rev[id.actor];
      slots[start[a] + (id.counter - lo[a])] = {id.counter, a, static_cast<std::uint32_t>(x), false};
    }
    for (std::uint32_t i = 0; i < chunk.deletes.size(); ++i) {
      const OpId& id = chunk.deletes[i].id;
      const std::uint32_t a = rev[id.actor];
      slots[start[a] + (id.counter - lo[a])] = {id.counter, a, i, true};
    }
    return {};
  }
  slots.reserve(start[num_actors]);
  for (std::size_t x = chunk.base; x < doc.ops.size(); ++x) {
    slots.push_back(
        {doc.ops[x].id.counter, rev[doc.ops[x].id.actor], static_cast<std::uint32_t>(x), false});
  }
  for (std::uint32_t i = 0; i < chunk.deletes.size(); ++i) {
    const DeleteOp& d = chunk.deletes[i];
    slots.push_back({d.id.counter, rev[d.id.actor], i, true});
  }
  order_slots(slots, num_actors);
  return {};
}

// Operations of each change: the actor's next run of slots up to the change's max op, whose
// counters must end there without a gap.
std::expected<void, Error> cut_into_changes(std::span<const Slot> slots,
                                            KeptVector<ChangeMeta>& changes,
                                            const ChangesByActor& by_actor) {
  std::size_t s = 0;
  for (std::uint32_t a = 0; a < by_actor.size(); ++a) {
    std::uint64_t prev_max = 0;
    for (const std::uint32_t ci : by_actor[a]) {
      ChangeMeta& c = changes[ci];
      c.ops_begin = s;
      while (s < slots.size() && slots[s].actor == a && slots[s].counter <= c.max_op) ++s;
      c.ops_end = s;
      const std::uint64_t n = c.ops_end - c.ops_begin;
      if (n > c.max_op)
        return std::unexpected(corrupt("change holds more operations than its max op"));
      c.start_op = c.max_op - n + 1;
      if (n > 0 && c.start_op <= prev_max) {
        return std::unexpected(corrupt("operations do not fit their change"));
      }
      for (std::size_t k = c.ops_begin; k < c.ops_end; ++k) {
        if (slots[k].counter != c.start_op + (k - c.ops_begin)) {
          return std::unexpected(corrupt("operations do not fit their change"));
        }
      }
      prev_max = c.max_op;
    }
    if (s < slots.size() && slots[s].actor == a) {
      return std::unexpected(corrupt("operation outside every change"));
    }
  }
  if (s != slots.size()) return std::unexpected(corrupt("operation outside every change"));
  return {};
}

// Changes in dependency order (the stored order when it already is one).
std::expected<KeptVector<std::uint32_t>, Error> dependency_order(
    const KeptVector<ChangeMeta>& changes) {
  KeptVector<std::uint32_t> topo;
  topo.reserve(changes.size());
  bool ordered = true;
  for (std::uint32_t i = 0; i < changes.size() && ordered; ++i) {
    for (const std::uint32_t d : changes[i].deps) ordered = ordered && d < i;
  }
  if (ordered) {
    for (std::uint32_t i = 0; i < changes.size(); ++i) topo.push_back(i);
    return topo;
  }
  std::vector<std::uint32_t> indegree(changes.size(), 0);
  std::vector<std::vector<std::uint32_t>> dependents(changes.size());
  for (std::uint32_t i = 0; i < changes.size(); ++i) {
    for (const std::uint32_t d : changes[i].deps) {
      ++indegree[i];
      dependents[d].push_back(i);
    }
  }
  std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
  for (std::uint32_t i = 0; i < changes.size(); ++i) {
    if (indegree[i] == 0) ready.push(i);
  }
  while (!ready.empty()) {
    const std::uint32_t i = ready.top();
    ready.pop();
    topo.push_back(i);
    for (const std::uint32_t j : dependents[i]) {
      if (--indegree[j] == 0) ready.push(j);
    }
  }
  if (topo.size() != changes.size()) return std::unexpected(corrupt("dependency cycle"));
  return topo;
}

// A change lists each operation's predecessors in Lamport order.
void sort_predecessors(const Doc& doc, ChunkOps& chunk) {
  const auto less = [&](const OpId& a, const OpId& b) { return doc.lamport_less(a, b); };
  for (std::size_t i = 0; i + 1 < chunk.pred_start.size(); ++i) {
    const std::span<OpId> p = chunk.preds(i);
    if (p.size() > 1) std::sort(p.begin(), p.end(), less);
  }
  for (DeleteOp& d : chunk.deletes) {
    if (d.preds.size() > 1) std::sort(d.preds.begin(), d.preds.end(), less);
  }
}

// The rows of a change's operations [first, last), in counter order.
void change_rows(const Doc& doc, const ChangeMeta& c, const ChunkOps& chunk, std::size_t first,
                 std::size_t last, KeptVector<OpRow>& rows) {
  const KeptVector<Slot>& slots = chunk.slots;
  rows.clear();
  rows.reserve(last - first);  // slots that exist, not a count the file claims
  const std::size_t end = c.ops_begin + last;
  for (std::size_t k = c.ops_begin + first; k < end; ++k) {
    // A change's operations are in counter order, the store in document order: fetch
    // later ones early.
    if (k + kFetchAhead < end && !slots[k + kFetchAhead].is_delete)
      prefetch_op(&doc.ops[slots[k + kFetchAhead].index]);
    const Slot& slot = slots[k];
    OpRow row;
    if (slot.is_delete) {
      const DeleteOp& d = chunk.deletes[slot.index];
      row.obj = doc.objects[d.obj].id;
      row.key = d.key;
      row.elem = d.elem;
      row.key_is_elem = d.key_is_elem;
      row.refs = d.preds;
      row.action = kDelete;
    } else {
      const StoredOp& op = doc.ops[slot.index];
      row.obj = doc.objects[op.obj].id;
      row.key = op.key;
      row.elem = op.elem;
      row.key_is_elem = op.key_is_elem;
      row.value = doc.raw_value(op.value);
      row.refs = chunk.preds(slot.index - chunk.base);
      row.extra = op.extra == kNone ? nullptr : &doc.extras[op.extra];
      row.action = op.action;
      row.insert = op.insert;
    }
    rows.push_back(row);
  }
}

ChangeHeader header_of(const DecodedChanges& dc, const ChangeMeta& c,
                       std::span<const ChangeHash> deps, std::uint32_t author) {
  static const std::optional<std::string> no_message;
  ChangeHeader h;
  h.deps = deps;
  h.author = author;
  h.seq = c.seq;
  h.start_op = c.start_op;
  h.time = c.time;
  h.message = c.notes == kNone ? &no_message : &dc.notes[c.notes].message;
  if (c.notes != kNone) h.extra_bytes = dc.notes[c.notes].extra_bytes;
  return h;
}

// The history's record of a rebuilt change; takes over its message and extra data.
ChangeRecord record_of(Doc& doc, DecodedChanges& dc, const ChangeMeta& c, const ChangeHash& hash,
                       std::uint32_t author) {
  ChangeRecord rec;
  rec.hash = hash;
  rec.actor = author;
  rec.seq = c.seq;
  rec.start_op = c.start_op;
  rec.max_op = c.max_op;
  rec.time = c.time;
  if (c.notes != kNone) {
    ChangeNotes& notes = dc.notes[c.notes];
    doc.set_notes(rec, std::move(notes.message), std::move(notes.extra_bytes));
  }
  if (c.extra != kNone) {
    rec.extra = static_cast<std::uint32_t>(doc.extras.size());
    doc.extras.push_back(std::move(dc.extras[c.extra]));
  }
  return rec;
}

// Rebuilds and hashes every change, in dependency order. Kept, each goes straight into the
// history's bytes; otherwise it is hashed from its encoded parts where they lie, and only its
// hash stays.
RebuiltChanges rebuild_changes(Doc& doc, DecodedChanges& dc, std::span<const std::uint32_t> topo,
                               const ChunkOps& chunk, std::span<const std::uint32_t> amap,
                               bool keep) {
  KeptVector<ChangeMeta>& changes = dc.changes;
  RebuiltChanges out;
  KeptVector<std::uint32_t>& position = out.position;
  position.resize(changes.size());
  for (std::uint32_t p = 0; p < topo.size(); ++p) position[topo[p]] = p;
  const auto history_base = static_cast<std::uint32_t>(doc.history.size());
  ChangeEncoder enc;
  KeptVector<OpRow> rows;
  std::vector<ChangeHash> deps;
  // Straight into the history: a load that fails leaves a document nobody keeps.
  out.history_base = doc.history.size();
  doc.history.reserve(doc.history.size() + changes.size());
  prefer_huge_pages(doc.history);
  // The rebuilt changes hold every value again, and a header and columns per change.
  if (keep) {
    doc.change_bytes.reserve(doc.change_bytes.size() + doc.values.size() + changes.size() * 128 +
                             (doc.ops.size() - chunk.base) * 16);
  }
  // Changes come in counter order, the store in document order: a history of small changes
  // reads its operations and their values at random, so fetch those of later changes early
  // (the operation first, its value once the operation is at hand).
  const auto first_op = [&](std::size_t p) -> const StoredOp* {
    if (p >= topo.size()) return nullptr;
    const ChangeMeta& c = changes[topo[p]];
    if (c.ops_begin == c.ops_end || chunk.slots[c.ops_begin].is_delete) return nullptr;
    return &doc.ops[chunk.slots[c.ops_begin].index];
  };
  for (std::size_t p = 0; p < topo.size(); ++p) {
    if (const StoredOp* ahead = first_op(p + 4 * kFetchAhead)) prefetch_op(ahead);
    if (const StoredOp* ahead = first_op(p + 2 * kFetchAhead))
      prefetch_value(doc.values.data() + ahead->value.offset, ahead->value.length);
    const std::uint32_t ci = topo[p];
    ChangeMeta& c = changes[ci];
    const std::size_t count = c.ops_end - c.ops_begin;
    // A large change is hashed a batch of rows at a time; a small one from its rows at once.
    const bool batched = !keep && count > kHashBatch;
    if (!batched) change_rows(doc, c, chunk, 0, count, rows);
    deps.clear();
    // A change follows those it depends on, so their hashes are in the history already.
    for (const std::uint32_t d : c.deps) deps.push_back(out.hash(doc, d));
    const ChangeHeader h = header_of(dc, c, deps, amap[c.actor]);
    ChangeHash hash;
    std::size_t offset = kNotKept;
    std::size_t length = 0;
    if (keep) {
      offset = doc.change_bytes.size();
      length = enc.encode_into(doc.change_bytes, h, rows, doc.actors, doc.op_extra_specs);
      hash = change_hash(ByteView(doc.change_bytes).subspan(offset, length));
    } else if (!batched) {
      hash = enc.hash(h, rows, doc.actors, doc.op_extra_specs);
    } else {
      // Not kept only without unknown columns (see load_document).
      hash = enc.hash(
          h, count,
          [&](std::size_t first, std::size_t last, KeptVector<OpRow>& batch) {
            change_rows(doc, c, chunk, first, last, batch);
          },
          doc.actors);
    }
    ChangeRecord& rec = doc.history.emplace_back(record_of(doc, dc, c, hash, amap[c.actor]));
    for (const std::uint32_t d : c.deps) rec.deps.push_back(position[d] + history_base);
    rec.bytes_offset = offset;
    rec.bytes_length = length;
  }
  return out;
}

// The stored heads must be exactly the changes nothing depends on, and the heads index must
// name them. Returns the heads, sorted.
std::expected<std::vector<ChangeHash>, Error> check_heads(const Doc& doc,
                                                          const KeptVector<ChangeMeta>& changes,
                                                          const RebuiltChanges& rebuilt,
                                                          const DocumentBody& body) {
  const auto hashes = [&](std::size_t i) -> const ChangeHash& {
    return rebuilt.hash(doc, static_cast<std::uint32_t>(i));
  };
  KeptVector<char> depended(changes.size(), 0);
  for (const ChangeMeta& c : changes) {
    for (const std::uint32_t d : c.deps) depended[d] = 1;
  }
  std::vector<ChangeHash> computed;
  for (std::uint32_t i = 0; i < changes.size(); ++i) {
    if (!depended[i]) computed.push_back(hashes(i));
  }
  std::sort(computed.begin(), computed.end());
  std::vector<ChangeHash> stored = body.heads;
  std::sort(stored.begin(), stored.end());
  if (computed != stored)
    return std::unexpected(corrupt("document heads do not match its changes"));
  const std::vector<std::uint64_t>& head_index = body.head_index;
  for (std::size_t i = 0; i < head_index.size(); ++i) {
    if (head_index[i] >= changes.size() || hashes(head_index[i]) != body.heads[i]) {
      return std::unexpected(corrupt("heads index does not match the heads"));
    }
  }
  return computed;
}

// The history's records from `first` on (already in place) into its index and totals.
void add_to_history(Doc& doc, std::size_t first, std::vector<ChangeHash> heads) {
  doc.change_index.reserve(doc.history.size());
  for (std::size_t i = first; i < doc.history.size(); ++i) {
    // Hashes place their slots at random: fetch those of later changes early.
    if (i + kFetchAhead < doc.history.size()) doc.change_index.prefetch(doc.history[i + kFetchAhead].hash);
    const ChangeRecord& rec = doc.history[i];
    const auto idx = static_cast<std::uint32_t>(i);
    doc.index_change(rec.hash, idx);
    doc.actor_states[rec.actor] = {rec.seq, rec.max_op, idx};
    doc.max_op = std::max(doc.max_op, rec.max_op);
    doc.dep_items += rec.deps.size();
  }
  doc.heads = std::move(heads);
}

}  // namespace

std::expected<void, Error> Doc::load_document(ByteView contents, InflateBudget& budget, bool keep_changes) {
  std::vector<Buffer> storage;  // the inflated columns, which decoded values point into
  auto body = read_document_body(contents, budget, storage);
  if (!body) return std::unexpected(body.error());
  auto decoded_changes = decode_changes(body->change_cols, body->actors.size());
  if (!decoded_changes) return std::unexpected(decoded_changes.error());
  KeptVector<ChangeMeta>& changes = decoded_changes->changes;
  auto reader = OpRowReader::create(body->op_cols, OpForm::Document, body->actors.size());
  if (!reader) return std::unexpected(reader.error());

  const std::vector<std::uint32_t> amap = intern_actors(body->actors);
  auto by_actor = changes_by_actor(changes, body->actors.size());
  if (!by_actor) return std::unexpected(by_actor.error());

  ChunkOps chunk;
  chunk.base = ops.size();
  // Into an empty document, the value column becomes the store's values as it is (taken
  // over when it was inflated): the rows' values lie there one after another.
  const std::uint8_t* values_at = nullptr;
  if (values.empty()) {
    ByteView raw;
    for (const RawColumn& c : body->op_cols) {
      if (c.spec == col::kValRaw) raw = c.data;
    }
    auto inflated = std::find_if(storage.begin(), storage.end(),
                                 [&](const Buffer& b) { return !raw.empty() && b.data() == raw.data(); });
    if (inflated != storage.end()) {
      values = std::move(*inflated);  // the same bytes: the column's view stays valid
    } else {
      values.clear();
      put_bytes(values, raw);
    }
    values_at = raw.data();  // where the rows' value views start
  }
  const std::uint64_t duplicate =
      prepare_for_ops(*this, body->op_cols, reader->rows(), amap, values_at != nullptr);
  const auto key_column = std::find_if(body->op_cols.begin(), body->op_cols.end(),
                                       [](const RawColumn& c) { return c.spec == col::kKeyStr; });
  const StringDecoder keys_ahead(key_column == body->op_cols.end() ? ByteView{} : key_column->data);
  if (auto r = store_ops(*this, *reader, duplicate, amap, values_at, keys_ahead); !r) return r;
  sort_key_ops(*this);
  add_specs(op_extra_specs, reader->extra_specs());
  add_specs(change_extra_specs, decoded_changes->extra_specs);
  if (auto r = link_successors(*this, chunk); !r) return r;
  update_shown(*this);

  if (auto r = order_by_actor(*this, amap, chunk); !r) return r;
  if (auto r = cut_into_changes(chunk.slots, changes, *by_actor); !r) return r;
  auto topo = dependency_order(changes);
  if (!topo) return std::unexpected(topo.error());
  sort_predecessors(*this, chunk);
  // Changes are made again from the store as they were rebuilt here: with no columns this
  // library does not know, which the store would have to hold apart to do that.
  const bool keep = keep_changes || !op_extra_specs.empty();
  RebuiltChanges rebuilt = rebuild_changes(*this, *decoded_changes, *topo, chunk, amap, keep);
  auto heads_now = check_heads(*this, changes, rebuilt, *body);
  if (!heads_now) return std::unexpected(heads_now.error());
  if (!keep) changes_not_kept += history.size() - rebuilt.history_base;
  add_to_history(*this, rebuilt.history_base, std::move(*heads_now));
  return {};
}

void Doc::keep_change_bytes() {
  if (changes_not_kept == 0) return;
  // The operation ranges of the changes to make, per actor, sorted: an operation id in one
  // of them belongs to such a change.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> ranges(actors.size());
  std::vector<std::uint32_t> wanted;
  for (std::uint32_t i = 0; i < history.size(); ++i) {
    if (history[i].bytes_offset != kNotKept) continue;
    wanted.push_back(i);
    if (history[i].start_op <= history[i].max_op)
      ranges[history[i].actor].emplace_back(history[i].start_op, i);
  }
  for (auto& r : ranges) std::sort(r.begin(), r.end());
  const auto in_wanted = [&](const OpId& id) {
    if (id.actor >= ranges.size()) return false;
    const auto& r = ranges[id.actor];
    auto it = std::upper_bound(r.begin(), r.end(), std::make_pair(id.counter, kNone));
    return it != r.begin() && id.counter <= history[std::prev(it)->second].max_op;
  };
  // Predecessors come from successors, and deletions are known only as successors, as in a
  // load; successors from later changes are left out.
  std::unordered_map<std::uint32_t, std::vector<OpId>> preds;
  std::unordered_map<OpId, DeleteOp, OpIdHasher> deletes;
  for (std::uint32_t x = 0; x < ops.size(); ++x) {
    const StoredOp& op = ops[x];
    for (const OpId& s : op.succ) {
      if (!in_wanted(s)) continue;
      if (const std::uint32_t* at = op_index.find(s)) {
        preds[*at].push_back(op.id);
        continue;
      }
      auto [it, fresh] = deletes.try_emplace(s);
      if (fresh) {
        it->second.id = s;
        it->second.obj = op.obj;
        it->second.key_is_elem = op.key_is_elem;
        if (op.key_is_elem) {
          it->second.elem = op.insert ? op.id : op.elem;
        } else {
          it->second.key = op.key;
        }
      }
      it->second.preds.push_back(op.id);
    }
  }
  const auto less = [&](const OpId& a, const OpId& b) { return lamport_less(a, b); };
  for (auto& [i, p] : preds) std::sort(p.begin(), p.end(), less);
  for (auto& [id, d] : deletes) std::sort(d.preds.begin(), d.preds.end(), less);

  ChangeEncoder enc;
  KeptVector<OpRow> rows;
  std::vector<ChangeHash> deps;
  for (const std::uint32_t i : wanted) {
    ChangeRecord& rec = history[i];
    rows.clear();
    for (std::uint64_t counter = rec.start_op; rec.start_op <= rec.max_op; ++counter) {
      const OpId id{counter, rec.actor};
      OpRow row;
      if (const std::uint32_t* at = op_index.find(id)) {
        const StoredOp& op = ops[*at];
        row.obj = objects[op.obj].id;
        row.key = op.key;
        row.elem = op.elem;
        row.key_is_elem = op.key_is_elem;
        row.value = raw_value(op.value);
        if (auto p = preds.find(*at); p != preds.end()) row.refs = p->second;
        row.action = op.action;
        row.insert = op.insert;
      } else if (auto d = deletes.find(id); d != deletes.end()) {
        row.obj = objects[d->second.obj].id;
        row.key = d->second.key;
        row.elem = d->second.elem;
        row.key_is_elem = d->second.key_is_elem;
        row.refs = d->second.preds;
        row.action = kDelete;
      }
      rows.push_back(row);
      if (counter == rec.max_op) break;
    }
    deps.clear();
    for (const std::uint32_t d : rec.deps) deps.push_back(history[d].hash);
    ChangeHeader h;
    h.deps = deps;
    h.author = rec.actor;
    h.seq = rec.seq;
    h.start_op = rec.start_op;
    h.time = rec.time;
    h.message = &message_of(rec);
    h.extra_bytes = extra_bytes_of(rec);
    rec.bytes_offset = change_bytes.size();
    rec.bytes_length = enc.encode_into(change_bytes, h, rows, actors, {});
  }
  changes_not_kept = 0;
}

}  // namespace automerge::detail
