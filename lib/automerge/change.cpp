/*
 * Decodes a change chunk's contents into a DecodedChange, and writes changes back out through
 * ChangeEncoder. `prepare` or `prepare_batched` must run first: each fills `head_` with the header
 * and column metadata and `views_` with the non-empty columns, and returns the contents length.
 * `append_contents` then writes head, columns and extra bytes, and `hash_pieces` hashes the same
 * pieces without building the bytes. Actor numbering is shared through `map_`: the author becomes
 * 0 and the other referenced actors become 1..n, ordered by their ids.
 */
#include "lib/automerge/change.h"

#include <algorithm>

#include "lib/text/utf8.h"

namespace automerge::detail {
namespace {

Error corrupt(std::string m) { return Error{ErrorKind::Corrupt, std::move(m)}; }

}  // namespace

std::expected<DecodedChange, Error> decode_change(ByteView contents) {
  Reader r(contents);
  DecodedChange c;
  const std::uint64_t ndeps = r.uleb();
  // Each dependency takes 32 bytes, so the count is bounded before the resize. With 100 bytes
  // left, at most 3 dependencies pass, and a forged count never allocates a huge vector.
  if (!r.ok() || ndeps > r.remaining() / 32) {
    return std::unexpected(corrupt("change dependencies exceed the chunk"));
  }
  c.deps.resize(static_cast<std::size_t>(ndeps));
  for (ChangeHash& h : c.deps) {
    const ByteView b = r.take(32);
    std::copy(b.begin(), b.end(), h.bytes.begin());
  }
  // The author, sequence, start op, time and message are read back to back, and the single
  // `r.ok()` check after the message covers them all.
  const ByteView author = r.take(r.uleb());
  // The author is always actor 0 here, matching the encoder's `map_[h.author] = 0`.
  c.actors.emplace_back(std::vector<std::uint8_t>(author.begin(), author.end()));
  c.seq = r.uleb();
  c.start_op = r.uleb();
  c.time = r.leb();
  const ByteView message = r.take(r.uleb());
  if (!r.ok()) return std::unexpected(corrupt(std::string("change header: ") + r.error()));
  // An empty message leaves `c.message` unset, which is how the encoder writes an absent message
  // (length 0).
  if (!message.empty()) {
    const std::string_view m = as_chars(message);
    if (!text::is_valid_utf8(m)) {
      return std::unexpected(Error{ErrorKind::InvalidUtf8, "change message is not valid UTF-8"});
    }
    c.message = std::string(m);
  }
  if (c.seq == 0) return std::unexpected(corrupt("change sequence number 0"));
  if (c.start_op == 0) return std::unexpected(corrupt("change start op 0"));
  const std::uint64_t nothers = r.uleb();
  // Each further actor needs at least its one length byte, so more actors than remaining bytes
  // cannot fit.
  if (!r.ok() || nothers > r.remaining()) {
    return std::unexpected(corrupt("change actors exceed the chunk"));
  }
  for (std::uint64_t i = 0; i < nothers; ++i) {
    const ByteView a = r.take(r.uleb());
    if (!r.ok()) return std::unexpected(corrupt("change actor exceeds the chunk"));
    c.actors.emplace_back(std::vector<std::uint8_t>(a.begin(), a.end()));
  }
  auto meta = read_column_meta(r);
  if (!meta) return std::unexpected(meta.error());
  // Change columns are read without deflate, so a zero budget is enough.
  InflateBudget no_budget(0);
  std::vector<Buffer> storage;
  auto cols = read_column_data(r, *meta, /*allow_deflate=*/false, no_budget, storage);
  if (!cols) return std::unexpected(cols.error());
  // Actor indices in the rows refer to `c.actors`, whose size is passed along.
  auto ops = decode_op_rows(*cols, OpForm::Change, c.actors.size());
  if (!ops) return std::unexpected(ops.error());
  c.ops = std::move(*ops);
  // Unparsed trailing bytes are kept, and the encoder writes `h.extra_bytes` last, so they survive
  // a round trip.
  const ByteView extra = r.rest();
  c.extra_bytes.assign(extra.begin(), extra.end());
  // Catches unsigned wraparound: a start op of 2^64-1 with one op sums to 0.
  if (c.start_op + c.ops.ops.size() < c.start_op) {
    return std::unexpected(corrupt("change op counters overflow"));
  }
  return c;
}

Bytes ChangeEncoder::encode(const ChangeHeader& h, std::span<const OpRow> rows,
                            std::span<const ActorId> actors,
                            std::span<const std::uint32_t> extra_specs) {
  Bytes out;
  encode_into(out, h, rows, actors, extra_specs);
  return out;
}

// Collects distinct actor indices other than the author, in order of first use. Ids with counter 0
// add no actor. The linear search is quadratic in the number of distinct actors.
void ChangeEncoder::note_actors(std::span<const OpRow> rows, std::uint32_t author) {
  const auto use = [&](std::uint32_t a) {
    if (a != author && std::find(used_.begin(), used_.end(), a) == used_.end()) {
      used_.push_back(a);
    }
  };
  for (const OpRow& row : rows) {
    if (row.obj.counter != 0) use(row.obj.actor);
    if (row.key_is_elem && row.elem.counter != 0) use(row.elem.actor);
    for (const OpId& ref : row.refs) use(ref.actor);
    if (row.extra) {
      for (const ExtraCell& cell : *row.extra) {
        if (cell.kind == CellKind::Actor) use(static_cast<std::uint32_t>(cell.num));
      }
    }
  }
}

// Needs `used_` filled by `note_actors`. `map_` only grows, so entries for actors absent from this
// change keep values from earlier calls.
void ChangeEncoder::write_head(const ChangeHeader& h, std::span<const ActorId> actors) {
  std::sort(used_.begin(), used_.end(),
            [&](std::uint32_t a, std::uint32_t b) { return actors[a] < actors[b]; });
  if (map_.size() < actors.size()) map_.resize(actors.size());
  map_[h.author] = 0;
  for (std::size_t i = 0; i < used_.size(); ++i) map_[used_[i]] = static_cast<std::uint32_t>(i + 1);

  Bytes& out = head_;
  out.clear();
  put_uleb(out, h.deps.size());
  for (const ChangeHash& d : h.deps) put_bytes(out, d.bytes);
  const auto& author = actors[h.author].bytes();
  put_uleb(out, author.size());
  put_bytes(out, author);
  put_uleb(out, h.seq);
  put_uleb(out, h.start_op);
  put_leb(out, h.time);
  // An absent message and an empty inner value are both written as length 0.
  if (h.message && h.message->has_value()) {
    put_uleb(out, (*h.message)->size());
    put_bytes(out, **h.message);
  } else {
    put_uleb(out, 0);
  }
  put_uleb(out, used_.size());
  for (const std::uint32_t a : used_) {
    put_uleb(out, actors[a].bytes().size());
    put_bytes(out, actors[a].bytes());
  }
}

// Returns head (with column metadata) plus column data plus extra bytes. For example, a 40-byte
// head, columns of 10 and 5 bytes and 3 extra bytes give 58.
std::size_t ChangeEncoder::prepare(const ChangeHeader& h, std::span<const OpRow> rows,
                                   std::span<const ActorId> actors,
                                   std::span<const std::uint32_t> extra_specs) {
  used_.clear();
  note_actors(rows, h.author);
  write_head(h, actors);
  Bytes& out = head_;
  columns_.encode(rows, OpForm::Change, map_);
  const auto known = columns_.columns();
  views_.assign(known.begin(), known.end());
  // Empty columns are neither listed in the metadata nor written.
  std::erase_if(views_, [](const ColumnView& c) { return c.data.empty(); });
  extra_.clear();
  if (!extra_specs.empty()) {
    std::vector<const ExtraCells*> cells;
    for (const OpRow& row : rows) cells.push_back(row.extra);
    extra_ = encode_extra_columns(cells, extra_specs, map_);
    for (const ColumnOut& c : extra_) {
      if (!c.data.empty()) views_.push_back({c.spec, c.data});
    }
    // After the extra columns are merged in, the list is sorted by spec, so the metadata lists
    // specs in ascending order.
    std::sort(views_.begin(), views_.end(),
              [](const ColumnView& a, const ColumnView& b) { return a.spec < b.spec; });
  }
  put_uleb(out, views_.size());
  std::size_t length = h.extra_bytes.size();
  for (const ColumnView& c : views_) {
    put_uleb(out, c.spec);
    put_uleb(out, c.data.size());
    length += c.data.size();
  }
  return out.size() + length;
}

// Growth is at least 1.5 times the capacity, so appending many changes to one buffer stays
// amortised. An empty raw-value column is replaced by `raw_elsewhere`, the bytes supplied by the
// caller.
template <class Out>
std::size_t ChangeEncoder::append_contents(Out& out, std::size_t length, ByteView raw_elsewhere,
                                           ByteView extra_bytes) {
  // One allocation for the whole change: its length is known now.
  if (out.capacity() - out.size() < length) out.reserve(std::max(out.size() + length, out.capacity() * 3 / 2));
  const auto put = [&out](ByteView b) { put_bytes(out, b); };
  put(head_);
  for (const ColumnView& c : views_) put(c.spec == col::kValRaw && c.data.empty() ? raw_elsewhere : c.data);
  put(extra_bytes);
  return length;
}

std::size_t ChangeEncoder::encode_into(Bytes& out, const ChangeHeader& h, std::span<const OpRow> rows,
                                       std::span<const ActorId> actors,
                                       std::span<const std::uint32_t> extra_specs) {
  return append_contents(out, prepare(h, rows, actors, extra_specs), {}, h.extra_bytes);
}

std::size_t ChangeEncoder::encode_into(Buffer& out, const ChangeHeader& h, std::span<const OpRow> rows,
                                       std::span<const ActorId> actors,
                                       std::span<const std::uint32_t> extra_specs) {
  return append_contents(out, prepare(h, rows, actors, extra_specs), {}, h.extra_bytes);
}

// The length goes in as unsigned LEB128, at most 10 bytes after the type byte. For example, 300
// encodes as 0xAC 0x02.
ChangeHash ChangeEncoder::hash_pieces(std::size_t length, ByteView extra_bytes) {
  // A change's hash covers its chunk's type and length before the contents.
  std::uint8_t header[11] = {static_cast<std::uint8_t>(ChunkType::Change)};
  std::size_t header_size = 1;
  for (std::uint64_t n = length;; n >>= 7) {
    header[header_size++] = static_cast<std::uint8_t>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0));
    if (n < 0x80) break;
  }
  Sha256 hasher;
  hasher.update(ByteView(header, header_size));
  hasher.update(head_);
  // Columns that lie one after another in memory (those of a one-row change do) go to the
  // hash as one piece.
  ByteView pending;
  const auto add = [&](ByteView piece) {
    if (pending.data() + pending.size() == piece.data()) {
      pending = ByteView(pending.data(), pending.size() + piece.size());
    } else {
      hasher.update(pending);
      pending = piece;
    }
  };
  for (const ColumnView& c : views_) {
    if (c.spec == col::kValRaw && c.data.empty()) {
      // An empty raw-value column means the values are held as separate views, which are hashed in
      // order.
      for (const ByteView v : columns_.raw_views()) add(v);
    } else {
      add(c.data);
    }
  }
  hasher.update(pending);
  hasher.update(extra_bytes);
  return hasher.finish();
}

ChangeHash ChangeEncoder::hash(const ChangeHeader& h, std::span<const OpRow> rows,
                               std::span<const ActorId> actors,
                               std::span<const std::uint32_t> extra_specs) {
  return hash_pieces(prepare(h, rows, actors, extra_specs), h.extra_bytes);
}

// Rows are pulled twice in batches of 1024, as [b, end) into `batch_`. The first pass completes
// `map_` before any column is encoded, and the second pass encodes. A count of 2500 gives batches
// 0–1024, 1024–2048 and 2048–2500.
std::size_t ChangeEncoder::prepare_batched(const ChangeHeader& h, std::size_t count, const RowSource& rows,
                                           std::span<const ActorId> actors, OpColumnsEncoder::ValueBytes values,
                                           std::size_t raw_bytes) {
  constexpr std::size_t kBatch = 1024;
  used_.clear();
  for (std::size_t b = 0; b < count; b += kBatch) {
    rows(b, std::min(count, b + kBatch), batch_);
    note_actors(batch_, h.author);
  }
  write_head(h, actors);
  columns_.begin(0, values, count);
  for (std::size_t b = 0; b < count; b += kBatch) {
    rows(b, std::min(count, b + kBatch), batch_);
    columns_.add(batch_, OpForm::Change, map_);
    if (b == 0) columns_.expect_rows(batch_.size(), count);
  }
  columns_.end(OpForm::Change);
  // The raw-value column may be empty in `columns_` yet carry bytes: the encoder's viewed bytes,
  // or `raw_bytes` from the caller.
  const auto size_of = [&](const ColumnView& c) {
    if (c.spec != col::kValRaw) return c.data.size();
    return values == OpColumnsEncoder::ValueBytes::Viewed ? columns_.raw_view_bytes() : raw_bytes;
  };
  views_.clear();
  std::size_t length = h.extra_bytes.size();
  for (const ColumnView& c : columns_.columns()) {
    const std::size_t size = size_of(c);
    if (size == 0) continue;
    views_.push_back(c);
    length += size;
  }
  // The metadata is appended to the head from `write_head`. It uses `size_of`, so the declared
  // raw-column length equals what is appended or hashed later.
  put_uleb(head_, views_.size());
  for (const ColumnView& c : views_) {
    put_uleb(head_, c.spec);
    put_uleb(head_, size_of(c));
  }
  return head_.size() + length;
}

// Values stay viewed, and `hash_pieces` hashes `columns_.raw_views()` in place of the empty raw
// column.
ChangeHash ChangeEncoder::hash(const ChangeHeader& h, std::size_t count, const RowSource& rows,
                               std::span<const ActorId> actors) {
  return hash_pieces(prepare_batched(h, count, rows, actors, OpColumnsEncoder::ValueBytes::Viewed, 0),
                     h.extra_bytes);
}

// The value bytes come whole from `raw_values`, whose size is declared in the metadata before they
// are appended.
std::size_t ChangeEncoder::encode_into(Buffer& out, const ChangeHeader& h, std::size_t count, const RowSource& rows,
                                       std::span<const ActorId> actors, ByteView raw_values) {
  const std::size_t length =
      prepare_batched(h, count, rows, actors, OpColumnsEncoder::ValueBytes::Elsewhere, raw_values.size());
  return append_contents(out, length, raw_values, h.extra_bytes);
}

}  // namespace automerge::detail
