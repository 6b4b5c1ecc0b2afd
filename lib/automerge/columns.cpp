/*
 * Reads and writes the operation columns of change and document chunks, and encodes, checks and
 * decodes the scalar values they carry. On the way in, `read_column_meta` and `read_column_data`
 * turn a chunk's column list into `RawColumn`s, inflating compressed ones within the load's
 * budget. `OpRowReader::create` checks the specs and counts rows, `next` decodes one row at a
 * time, and `finish` checks that every column was used up. On the way out, `OpColumnsEncoder` runs
 * `begin`, then `add` one or more times, then `end`, or takes the one-row path. `sort_and_deflate`
 * and `write_column_meta` then order, compress and describe the sets. Columns this code does not
 * know are carried through as `ExtraCells` by `ExtraDecoder` and `encode_extra_columns`.
 */
#include "lib/automerge/columns.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lib/automerge/deflate.h"
#include "lib/text/utf8.h"

namespace automerge::detail {
namespace {

Error corrupt(std::string m) { return Error{ErrorKind::Corrupt, std::move(m)}; }

// UTF-8 validity, eight bytes at a time over ASCII (most keys and values are): the first
// word with a byte of the high half starts at a character boundary, and the rest is checked
// character by character from there.
bool valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if ((word & 0x8080808080808080ull) != 0) return text::is_valid_utf8(s.substr(i));
  }
  // The tail of fewer than eight bytes is checked byte by byte. For example, "héllo" is six bytes,
  // so the word loop never runs, and the 0xC3 at index 1 starts a full check from there.
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return text::is_valid_utf8(s.substr(i));
  }
  return true;
}

bool contains(std::span<const std::uint32_t> v, std::uint32_t x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Walks a run-length column without expanding it; `skip` steps over one value.
template <class Skip>
std::uint64_t count_rle(Reader& r, Skip skip) {
  // Run forms: a positive n is one value repeated n times (skipped once), a negative n is a
  // literal of -n values (each skipped), and zero is a null run whose length follows as a uLEB.
  std::uint64_t rows = 0;
  // The loop stops as soon as the count passes kMaxRows, so a column that claims huge runs is not
  // walked to its end; the caller reports it as too large.
  while (!r.at_end() && r.ok() && rows <= kMaxRows) {
    const std::int64_t n = r.leb();
    if (n > 0) {
      rows += static_cast<std::uint64_t>(n);
      skip(r);
    } else if (n < 0) {
      // This gives -n without negating n itself, which would overflow at INT64_MIN. For n = -3,
      // -(-2) + 1 = 3. For INT64_MIN it gives 2^63.
      const std::uint64_t k = static_cast<std::uint64_t>(-(n + 1)) + 1;
      for (std::uint64_t i = 0; i < k && r.ok(); ++i) skip(r);
      rows += k;
    } else {
      rows += r.uleb();
    }
    if (rows > kMaxRows) break;
  }
  return rows;
}

// Tells which specs this file decodes as known columns for each form. Id and successor columns
// belong only to documents, and predecessor columns only to changes; every other spec is unknown
// in both forms.
bool is_known_op_spec(std::uint32_t spec, OpForm form) {
  switch (spec) {
    case col::kObjActor:
    case col::kObjCtr:
    case col::kKeyActor:
    case col::kKeyCtr:
    case col::kKeyStr:
    case col::kInsert:
    case col::kAction:
    case col::kValMeta:
    case col::kValRaw:
      return true;
    case col::kIdActor:
    case col::kIdCtr:
    case col::kSuccGroup:
    case col::kSuccActor:
    case col::kSuccCtr:
      return form == OpForm::Document;
    case col::kPredGroup:
    case col::kPredActor:
    case col::kPredCtr:
      return form == OpForm::Change;
    default:
      return false;
  }
}

}  // namespace

// ---- Column sets --------------------------------------------------------------------------

std::expected<std::vector<ColumnMeta>, Error> read_column_meta(Reader& r) {
  // The column count comes first, then a (spec, length) pair of uLEBs for each column.
  const std::uint64_t n = r.uleb();
  if (!r.ok()) return std::unexpected(corrupt(std::string("column metadata: ") + r.error()));
  // Each entry takes at least two bytes, so a count above half of what is left cannot be real.
  // With 10 bytes left, at most 5 columns pass. This also bounds the reservation below.
  if (n > r.remaining() / 2) return std::unexpected(corrupt("column count exceeds the data"));
  std::vector<ColumnMeta> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t spec = r.uleb();
    const std::uint64_t len = r.uleb();
    if (!r.ok()) return std::unexpected(corrupt(std::string("column metadata: ") + r.error()));
    // Specs are kept as 32-bit values everywhere after this, so wider ones are refused here rather
    // than cut short.
    if (spec > 0xffffffffu) return std::unexpected(corrupt("column specification exceeds 32 bits"));
    out.push_back({static_cast<std::uint32_t>(spec), len});
  }
  return out;
}

namespace {

// The bytes a raw value column holds by its metadata column: the sum of the lengths there
// (0 when it is malformed or claims more than a load inflates).
std::size_t raw_bytes_by_meta(ByteView meta) {
  // The metadata column is run-length encoded like a uLEB column. The upper bits of each value,
  // value >> 4, are the length of that value's payload.
  Reader r(meta);
  std::uint64_t total = 0;
  const auto add = [&](std::uint64_t value, std::uint64_t times) {
    const std::uint64_t length = value >> 4;
    // This tests length * times against what is left of the limit without multiplying, so the
    // product cannot overflow. For length 1000 and times 100000 the total would be 10^8, which is
    // past 64 MiB, so the total is pushed past the limit and the function returns 0.
    if (length != 0 && times > (kMaxInflatedBytes - total) / length) {
      total = kMaxInflatedBytes + 1;
    } else {
      total += length * times;
    }
  };
  while (!r.at_end() && r.ok() && total <= kMaxInflatedBytes) {
    const std::int64_t n = r.leb();
    if (n > 0) {
      add(r.uleb(), static_cast<std::uint64_t>(n));
    } else if (n < 0) {
      // A literal run of -n values, each with its own length; it also stops early once the limit
      // is passed.
      for (std::int64_t i = 0; i > n && r.ok() && total <= kMaxInflatedBytes; --i) add(r.uleb(), 1);
    } else {
      // A null run: its count is read and dropped, since nulls carry no payload bytes.
      r.uleb();
    }
  }
  // Returning 0 makes `InflateBudget::inflate` fall back to its own first guess.
  if (!r.ok() || total > kMaxInflatedBytes) return 0;
  return static_cast<std::size_t>(total);
}

}  // namespace

std::expected<std::vector<RawColumn>, Error> read_column_data(Reader& r,
                                                              const std::vector<ColumnMeta>& meta,
                                                              bool allow_deflate,
                                                              InflateBudget& budget,
                                                              std::vector<Buffer>& storage) {
  std::vector<RawColumn> out;
  out.reserve(meta.size());
  for (const ColumnMeta& m : meta) {
    // Columns follow one another in metadata order with no gaps, each taking exactly its stated
    // length.
    ByteView data = r.take(m.length);
    if (!r.ok()) return std::unexpected(corrupt("column data exceeds the chunk"));
    // The column is kept under its spec with the compression bit cleared, so later lookups never
    // see that bit.
    const std::uint32_t spec = m.spec & ~col::kDeflateBit;
    if ((m.spec & col::kDeflateBit) != 0) {
      if (!allow_deflate) return std::unexpected(corrupt("compressed column in a change chunk"));
      // A raw value column's size is the sum of its metadata's lengths (the metadata column
      // comes first): its room need not be guessed.
      std::size_t expected = 0;
      // The low three bits are the column type. A value's metadata column has the spec one below
      // it, and it is found only if it came earlier in the list; otherwise `expected` stays 0 and
      // inflate guesses.
      if ((spec & 7) == col::kValueRaw) {
        for (const RawColumn& c : out) {
          if (c.spec == spec - 1) expected = raw_bytes_by_meta(c.data);
        }
      }
      auto inflated = budget.inflate(data, expected);
      if (!inflated) return std::unexpected(inflated.error());
      storage.push_back(std::move(*inflated));
      // The inflated bytes are owned by `storage`, and the column's view points into them.
      data = storage.back();
    }
    // The check runs after the compression bit is cleared, so a compressed and a plain column of
    // the same spec also count as duplicates.
    for (const RawColumn& c : out) {
      if (c.spec == spec) return std::unexpected(corrupt("duplicate column specification"));
    }
    out.push_back({spec, data});
  }
  // Every raw value column needs its metadata column. A metadata column without a raw column is
  // accepted, since its values may all have empty payloads.
  for (const RawColumn& c : out) {
    if ((c.spec & 7) == col::kValueRaw) {
      const std::uint32_t meta_spec = c.spec - 1;
      if (std::none_of(out.begin(), out.end(),
                       [&](const RawColumn& o) { return o.spec == meta_spec; })) {
        return std::unexpected(corrupt("value column without its metadata column"));
      }
    }
  }
  return out;
}

namespace {
// The order ignores the compression bit, so a deflated column keeps the place of its plain spec.
void sort_columns(std::vector<ColumnOut>& cols) {
  std::sort(cols.begin(), cols.end(), [](const ColumnOut& a, const ColumnOut& b) {
    return (a.spec & ~col::kDeflateBit) < (b.spec & ~col::kDeflateBit);
  });
}
}  // namespace

// A column holds its bytes either in `data` or as pieces viewed elsewhere; its size is that of
// whichever is used.
std::size_t ColumnOut::size() const noexcept {
  if (all_pieces().empty()) return data.size();
  std::size_t n = 0;
  for (const ByteView p : all_pieces()) n += p.size();
  return n;
}

namespace {

// Copies the pieces into `data` and drops them, so the column no longer depends on the memory its
// pieces view.
void gather_pieces(ColumnOut& c) {
  c.data.clear();
  // `size()` is taken before the pieces are cleared, so it measures the pieces.
  c.data.reserve(c.size());
  for (const ByteView p : c.all_pieces()) put_bytes(c.data, p);
  c.pieces.clear();
  c.piece_list = {};
}

}  // namespace

void sort_and_deflate(std::span<std::vector<ColumnOut>* const> sets, std::size_t threshold,
                      std::size_t inflate_limit) {
  for (std::vector<ColumnOut>* set : sets) {
    sort_columns(*set);
    for (ColumnOut& c : *set) {
      const std::size_t size = c.size();
      // Past what a load inflates, columns stay as they are: larger, but loadable.
      if (size >= threshold && size != 0 && size <= inflate_limit) {
        Bytes deflated = c.all_pieces().empty() ? deflate_raw(c.data) : deflate_pieces(c.all_pieces(), size);
        // A column that does not shrink is stored as it is: as small, and a load need not
        // inflate it (nor count it against what it inflates).
        if (deflated.size() < size) {
          // The limit drops by the uncompressed size, so that all the columns deflated here
          // together inflate within it. With a 64 MiB limit and two 40 MiB columns, the first is
          // deflated and leaves 24 MiB, and the second stays plain.
          inflate_limit -= size;
          c.data = std::move(deflated);
          c.pieces.clear();
          c.piece_list = {};
          c.spec |= col::kDeflateBit;
        }
      }
      // After this, every column holds its own bytes in `data`, which `write_column_meta`
      // measures.
      if (!c.all_pieces().empty()) gather_pieces(c);
    }
  }
}

// Sorts first so that the metadata order is the sorted order; the column data must then be written
// in that same order. Empty columns are left out of both the count and the list.
void write_column_meta(std::vector<ColumnOut>& cols, Bytes& meta) {
  sort_columns(cols);
  std::size_t n = 0;
  for (const ColumnOut& c : cols) n += c.data.empty() ? 0 : 1;
  put_uleb(meta, n);
  for (const ColumnOut& c : cols) {
    if (c.data.empty()) continue;
    put_uleb(meta, c.spec);
    put_uleb(meta, c.data.size());
  }
}

// Counts the rows a column holds by walking its encoding with the skip that fits its type.
std::expected<std::uint64_t, Error> count_column_rows(const RawColumn& c) {
  Reader r(c.data);
  std::uint64_t rows = 0;
  switch (c.spec & 7) {
    case col::kGroup:
    case col::kActor:
    case col::kUleb:
    case col::kValueMeta:
      rows = count_rle(r, [](Reader& rr) { rr.uleb(); });
      break;
    case col::kDelta:
      rows = count_rle(r, [](Reader& rr) { rr.leb(); });
      break;
    case col::kString:
      rows = count_rle(r, [](Reader& rr) { rr.take(rr.uleb()); });
      break;
    case col::kBool:
      while (!r.at_end() && r.ok() && rows <= kMaxRows) rows += r.uleb();
      break;
    default:
      // Raw value columns, and any other type, count as 0 rows; their length follows from the
      // metadata column.
      return 0;
  }
  if (!r.ok()) return std::unexpected(corrupt(std::string("column data: ") + r.error()));
  if (rows > kMaxRows) {
    return std::unexpected(Error{ErrorKind::TooLarge, "too many operations or changes"});
  }
  return rows;
}

// ---- Values -------------------------------------------------------------------------------

namespace {

// Appends the value's payload to `out` and returns its type code; null and booleans append nothing
// and carry their value in the code alone.
template <class Out>
std::uint8_t encode_scalar_into(const ScalarValue& v, Out& out) {
  const auto put = [&](ByteView b) { put_bytes(out, b); };
  std::uint8_t buf[10];
  // Signed LEB128: it stops once the remaining bits are pure sign and the last byte's bit 0x40
  // matches that sign. -1 gives the single byte 0x7f. 64 gives 0xC0 0x00, since 0x40 alone would
  // read back as negative.
  const auto leb = [&](std::int64_t x) {
    std::size_t n = 0;
    for (;;) {
      const std::uint8_t b = static_cast<std::uint8_t>(x) & 0x7f;
      x >>= 7;
      if ((x == 0 && (b & 0x40) == 0) || (x == -1 && (b & 0x40) != 0)) {
        buf[n++] = b;
        return ByteView(buf, n);
      }
      buf[n++] = b | 0x80;
    }
  };
  switch (v.type()) {
    case ScalarType::Null:
      return kValNull;
    case ScalarType::Boolean:
      return *v.as_bool() ? kValTrue : kValFalse;
    case ScalarType::Int:
      put(leb(v.raw_number()));
      return kValInt;
    case ScalarType::Uint: {
      // Unsigned LEB128, seven bits per byte, low bits first. 300 gives 0xAC 0x02.
      std::uint64_t x = static_cast<std::uint64_t>(v.raw_number());
      std::size_t n = 0;
      do {
        buf[n] = x & 0x7f;
        x >>= 7;
        if (x != 0) buf[n] |= 0x80;
        ++n;
      } while (x != 0);
      put(ByteView(buf, n));
      return kValUint;
    }
    case ScalarType::F64: {
      // The value's raw number is written as eight little-endian bytes, which `scalar_of` reads
      // back with a `bit_cast` to double.
      const auto bits = static_cast<std::uint64_t>(v.raw_number());
      for (int i = 0; i < 8; ++i) buf[i] = static_cast<std::uint8_t>(bits >> (8 * i));
      put(ByteView(buf, 8));
      return kValF64;
    }
    case ScalarType::Str:
      put(as_bytes(v.data()));
      return kValStr;
    case ScalarType::Bytes:
      put(as_bytes(v.data()));
      return kValBytes;
    case ScalarType::Counter:
      put(leb(v.raw_number()));
      return kValCounter;
    case ScalarType::Timestamp:
      put(leb(v.raw_number()));
      return kValTimestamp;
    // An unknown type keeps its own code and bytes, so it passes through a decode and encode
    // unchanged.
    case ScalarType::Unknown:
      put(as_bytes(v.data()));
      return v.unknown_type_code();
  }
  return kValNull;
}

}  // namespace

std::uint8_t encode_scalar(const ScalarValue& v, Bytes& out) { return encode_scalar_into(v, out); }
std::uint8_t encode_scalar(const ScalarValue& v, Buffer& out) { return encode_scalar_into(v, out); }

// Encodes into a scratch buffer first, because the code must be known before the value encoder
// takes the value.
void append_scalar(ValueEncoder& enc, const ScalarValue& v) {
  Bytes raw;
  const std::uint8_t code = encode_scalar(v, raw);
  enc.append(code, raw);
}

std::expected<void, Error> check_scalar(const RawValue& raw) {
  const auto exact_leb = [&](bool is_signed) {
    Reader r(raw.bytes);
    if (is_signed) {
      r.leb();
    } else {
      r.uleb();
    }
    // The payload must be exactly one LEB number with nothing after it and must not be empty. For
    // a uint, the bytes 01 02 fail because the reader is not at its end.
    return r.ok() && r.at_end() && !raw.bytes.empty();
  };
  switch (raw.code) {
    case kValNull:
    case kValFalse:
    case kValTrue:
      // Null and the two booleans carry their value in the code, so any payload is refused.
      if (!raw.bytes.empty()) return std::unexpected(corrupt("value with a length but no payload"));
      return {};
    case kValUint:
      if (exact_leb(false)) return {};
      return std::unexpected(corrupt("malformed unsigned integer value"));
    case kValInt:
      if (exact_leb(true)) return {};
      return std::unexpected(corrupt("malformed integer value"));
    case kValCounter:
      if (exact_leb(true)) return {};
      return std::unexpected(corrupt("malformed counter value"));
    case kValTimestamp:
      if (exact_leb(true)) return {};
      return std::unexpected(corrupt("malformed timestamp value"));
    case kValF64:
      if (raw.bytes.size() != 8) return std::unexpected(corrupt("float value is not 8 bytes"));
      return {};
    case kValStr:
      if (!valid_utf8(as_chars(raw.bytes))) {
        return std::unexpected(Error{ErrorKind::InvalidUtf8, "string value is not valid UTF-8"});
      }
      return {};
    // Byte arrays and unknown codes accept any payload.
    default:
      return {};
  }
}

// Does no checks, so it is meant for values that `check_scalar` has passed. An unchecked F64
// shorter than eight bytes reads its missing bytes as zero.
ScalarValue scalar_of(const RawValue& raw) {
  const auto leb = [&](bool is_signed) {
    Reader r(raw.bytes);
    return is_signed ? r.leb() : static_cast<std::int64_t>(r.uleb());
  };
  switch (raw.code) {
    case kValNull:
      return ScalarValue::null();
    case kValFalse:
    case kValTrue:
      return ScalarValue::boolean(raw.code == kValTrue);
    case kValUint:
      return ScalarValue::uint64(static_cast<std::uint64_t>(leb(false)));
    case kValInt:
      return ScalarValue::int64(leb(true));
    case kValCounter:
      return ScalarValue::counter(leb(true));
    case kValTimestamp:
      return ScalarValue::timestamp(leb(true));
    case kValF64: {
      std::uint64_t bits = 0;
      for (std::size_t i = 0; i < 8 && i < raw.bytes.size(); ++i)
        bits |= static_cast<std::uint64_t>(raw.bytes[i]) << (8 * i);
      return ScalarValue::f64(std::bit_cast<double>(bits));
    }
    case kValStr:
      return ScalarValue::str(std::string(as_chars(raw.bytes)));
    case kValBytes:
      return ScalarValue::bytes(raw.bytes);
    default:
      return ScalarValue::unknown(raw.code, std::string(as_chars(raw.bytes)));
  }
}

std::expected<ScalarValue, Error> decode_scalar(const RawValue& raw) {
  if (auto ok = check_scalar(raw); !ok) return std::unexpected(ok.error());
  return scalar_of(raw);
}

// ---- Operation rows -----------------------------------------------------------------------

void OpColumnsEncoder::encode(std::span<const OpRow> rows, OpForm form,
                              std::span<const std::uint32_t> actor_map) {
  // A single row with at most one reference skips the run encoders and writes every column
  // directly.
  if (rows.size() == 1 && rows[0].refs.size() <= 1) {
    encode_one(rows[0], form, actor_map);
    return;
  }
  // The value bytes in one reservation.
  std::size_t raw = 0;
  for (const OpRow& row : rows) raw += row.value.bytes.size();
  begin(raw);
  add(rows, form, actor_map);
  end(form);
}

// The same columns as `add` and `end` make of the row (a test compares the two).
void OpColumnsEncoder::encode_one(const OpRow& row, OpForm form, std::span<const std::uint32_t> actor_map) {
  const bool doc = form == OpForm::Document;
  values_ = ValueBytes::Copied;
  raw_views_.clear();
  raw_view_bytes_ = 0;
  // Room for every column at its longest (a number of ten bytes after each run header), so
  // that the views below stay valid while the later columns are written.
  one_.clear();
  one_.reserve(14 * 11 + 20 + row.key.size() + row.value.bytes.size());
  ncols_ = 0;
  std::size_t start = 0;
  // Records the bytes written since the last column as that column's view. These views stay valid
  // because `one_` never grows past its reservation.
  const auto column = [&](std::uint32_t spec) {
    cols_[ncols_++] = {spec, ByteView(one_.data() + start, one_.size() - start)};
    start = one_.size();
  };
  // An object counter of 0 stands for the root. Nothing is written for it, to match the nulls that
  // `add` appends.
  if (row.obj.counter != 0) UlebEncoder::write_one(one_, actor_map[row.obj.actor]);
  column(col::kObjActor);
  if (row.obj.counter != 0) UlebEncoder::write_one(one_, row.obj.counter);
  column(col::kObjCtr);
  if (row.key_is_elem && row.elem.counter != 0) UlebEncoder::write_one(one_, actor_map[row.elem.actor]);
  column(col::kKeyActor);
  // The counter is written even when it is 0 (the head of a list); only the actor is left out in
  // that case.
  if (row.key_is_elem) DeltaEncoder::write_one(one_, row.elem.counter);
  column(col::kKeyCtr);
  if (!row.key_is_elem) StringEncoder::write_one(one_, row.key);
  column(col::kKeyStr);
  if (doc) {
    UlebEncoder::write_one(one_, actor_map[row.id.actor]);
    column(col::kIdActor);
    DeltaEncoder::write_one(one_, row.id.counter);
    column(col::kIdCtr);
  }
  BooleanEncoder::write_one(one_, row.insert);
  column(col::kInsert);
  UlebEncoder::write_one(one_, row.action);
  column(col::kAction);
  UlebEncoder::write_one(one_, ValueEncoder::meta_of(row.value.code, row.value.bytes.size()));
  column(col::kValMeta);
  put_bytes(one_, row.value.bytes);
  column(col::kValRaw);
  // The group count is always written, even when it is 0. Only the first reference is written
  // after it, because this path takes at most one.
  UlebEncoder::write_one(one_, row.refs.size());
  column(doc ? col::kSuccGroup : col::kPredGroup);
  if (!row.refs.empty()) UlebEncoder::write_one(one_, actor_map[row.refs[0].actor]);
  column(doc ? col::kSuccActor : col::kPredActor);
  if (!row.refs.empty()) DeltaEncoder::write_one(one_, row.refs[0].counter);
  column(doc ? col::kSuccCtr : col::kPredCtr);
}

// Resets every column encoder for a new change or document. Viewed keeps one view per row, so it
// reserves `rows` views. Copied reserves `raw_bytes` of payload. Elsewhere keeps only the
// metadata.
void OpColumnsEncoder::begin(std::size_t raw_bytes, ValueBytes values, std::size_t rows) {
  values_ = values;
  raw_views_.clear();
  if (values == ValueBytes::Viewed) raw_views_.reserve(rows);
  raw_view_bytes_ = 0;
  for (UlebEncoder* e :
       {&obj_actor_, &obj_ctr_, &key_actor_, &id_actor_, &action_, &ref_group_, &ref_actor_}) {
    e->reset();
  }
  key_ctr_.reset();
  id_ctr_.reset();
  ref_ctr_.reset();
  key_str_.reset();
  insert_.reset();
  value_.reset();
  if (values == ValueBytes::Copied) value_.reserve_raw(raw_bytes);
}

void OpColumnsEncoder::add(std::span<const OpRow> rows, OpForm form,
                           std::span<const std::uint32_t> actor_map) {
  const bool doc = form == OpForm::Document;
  // Values and keys lie wherever their operations put them: ask for those of later rows
  // early, so that the reads of many rows overlap.
  constexpr std::size_t kAhead = 12;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Prefetches the row kAhead places on. This only hints the cache and does not change the
    // output.
    if (r + kAhead < rows.size()) {
      const OpRow& ahead = rows[r + kAhead];
      // (Unless only where the value lies is kept.)
      if (values_ == ValueBytes::Copied) fetch_lines_ahead(ahead.value.bytes.data(), ahead.value.bytes.size());
      if (!ahead.key.empty()) fetch_ahead(ahead.key.data());
    }
    const OpRow& row = rows[r];
    // The root object, counter 0, is a null in both object columns.
    if (row.obj.counter == 0) {
      obj_actor_.append_null();
      obj_ctr_.append_null();
    } else {
      obj_actor_.append(std::uint64_t{actor_map[row.obj.actor]});
      obj_ctr_.append(row.obj.counter);
    }
    if (row.key_is_elem) {
      // The head of a list (counter 0) has a null actor, but its counter 0 is still written.
      if (row.elem.counter == 0) {
        key_actor_.append_null();
      } else {
        key_actor_.append(std::uint64_t{actor_map[row.elem.actor]});
      }
      key_ctr_.append(row.elem.counter);
      key_str_.append_null();
    } else {
      key_actor_.append_null();
      key_ctr_.append_null();
      key_str_.append(row.key);
    }
    if (doc) {
      id_actor_.append(std::uint64_t{actor_map[row.id.actor]});
      id_ctr_.append(row.id.counter);
    }
    insert_.append(row.insert);
    action_.append(row.action);
    // Only the metadata is kept; the caller supplies the raw bytes separately, in row order.
    if (values_ == ValueBytes::Elsewhere) {
      value_.append_meta(row.value.code, row.value.bytes.size());
    } else if (values_ == ValueBytes::Viewed) {
      value_.append_meta(row.value.code, row.value.bytes.size());
      if (!row.value.bytes.empty()) {
        // Values that lie one after another (a loaded document's lie in the order a save
        // writes them) make one piece.
        ByteView* last = raw_views_.empty() ? nullptr : &raw_views_.back();
        // Merges adjacent payloads into one view. Two values of 3 and 5 bytes that lie back to
        // back become a single 8-byte piece.
        if (last != nullptr && last->data() + last->size() == row.value.bytes.data()) {
          *last = ByteView(last->data(), last->size() + row.value.bytes.size());
        } else {
          raw_views_.push_back(row.value.bytes);
        }
        raw_view_bytes_ += row.value.bytes.size();
      }
    } else {
      value_.append(row.value.code, row.value.bytes);
    }
    // One group count per row, then one actor and one counter per reference. The reference columns
    // therefore hold items, not rows.
    ref_group_.append(std::uint64_t{row.refs.size()});
    for (const OpId& ref : row.refs) {
      ref_actor_.append(std::uint64_t{actor_map[ref.actor]});
      ref_ctr_.append(ref.counter);
    }
  }

}

// Forwards how many of `total` rows are done to every column encoder, for encodes fed in batches.
void OpColumnsEncoder::expect_rows(std::size_t done, std::size_t total) {
  for (UlebEncoder* e :
       {&obj_actor_, &obj_ctr_, &key_actor_, &id_actor_, &action_, &ref_group_, &ref_actor_}) {
    e->expect_rows(done, total);
  }
  key_ctr_.expect_rows(done, total);
  id_ctr_.expect_rows(done, total);
  ref_ctr_.expect_rows(done, total);
  key_str_.expect_rows(done, total);
  insert_.expect_rows(done, total);
  value_.expect_rows(done, total);
}

// Both forms use the same reference encoders; the form decides whether they are written as
// successors or as predecessors. Only documents get the id columns.
void OpColumnsEncoder::end(OpForm form) {
  const bool doc = form == OpForm::Document;
  ncols_ = 0;
  const auto add_column = [this](std::uint32_t spec, ByteView data) { cols_[ncols_++] = {spec, data}; };
  add_column(col::kObjActor, obj_actor_.finish_view());
  add_column(col::kObjCtr, obj_ctr_.finish_view());
  add_column(col::kKeyActor, key_actor_.finish_view());
  add_column(col::kKeyCtr, key_ctr_.finish_view());
  add_column(col::kKeyStr, key_str_.finish_view());
  if (doc) {
    add_column(col::kIdActor, id_actor_.finish_view());
    add_column(col::kIdCtr, id_ctr_.finish_view());
  }
  add_column(col::kInsert, insert_.finish_view());
  add_column(col::kAction, action_.finish_view());
  add_column(col::kValMeta, value_.finish_meta());
  add_column(col::kValRaw, value_.raw());
  if (doc) {
    add_column(col::kSuccGroup, ref_group_.finish_view());
    add_column(col::kSuccActor, ref_actor_.finish_view());
    add_column(col::kSuccCtr, ref_ctr_.finish_view());
  } else {
    add_column(col::kPredGroup, ref_group_.finish_view());
    add_column(col::kPredActor, ref_actor_.finish_view());
    add_column(col::kPredCtr, ref_ctr_.finish_view());
  }
}

// Copies each column into bytes of its own. The exception is a Viewed raw value column, which
// carries `raw_views_` as pieces until `sort_and_deflate` gathers them.
std::vector<ColumnOut> OpColumnsEncoder::take_columns() {
  std::vector<ColumnOut> out;
  out.reserve(ncols_);
  for (const ColumnView& c : columns()) {
    // Copied value bytes are copied again like the other columns (after a one-row `encode`
    // they lie among them).
    if (c.spec == col::kValRaw && values_ == ValueBytes::Viewed) {
      out.push_back({c.spec, {}, {}, raw_views_});
    } else {
      out.push_back({c.spec, Bytes(c.data.begin(), c.data.end()), {}});
    }
  }
  return out;
}

// Encodes whole rows in one call. Unknown columns are built from each row's extra cells and
// appended after the known ones, still unsorted.
std::vector<ColumnOut> encode_op_rows(std::span<const OpRow> rows, OpForm form,
                                      std::span<const std::uint32_t> actor_map,
                                      std::span<const std::uint32_t> extra_specs) {
  OpColumnsEncoder enc;
  enc.encode(rows, form, actor_map);
  std::vector<ColumnOut> out;
  for (const ColumnView& c : enc.columns())
    out.push_back({c.spec, Bytes(c.data.begin(), c.data.end())});
  if (!extra_specs.empty()) {
    std::vector<const ExtraCells*> cells;
    cells.reserve(rows.size());
    for (const OpRow& row : rows) cells.push_back(row.extra);
    for (ColumnOut& c : encode_extra_columns(cells, extra_specs, actor_map))
      out.push_back(std::move(c));
  }
  return out;
}

std::expected<OpRowReader, Error> OpRowReader::create(std::span<const RawColumn> cols, OpForm form,
                                                      std::size_t num_actors) {
  const bool doc = form == OpForm::Document;
  // Column id is spec >> 4. Documents keep successors under id 8 and changes keep predecessors
  // under id 7.
  const std::uint32_t own_group = doc ? 8 : 7;  // successors or predecessors
  const std::uint32_t other_group = doc ? 7 : 8;
  std::vector<RawColumn> unknown;
  std::vector<std::uint32_t> grouped_ids;
  // Collects the id of every group column present, since the other columns of that id hold items
  // rather than rows.
  for (const RawColumn& c : cols) {
    if ((c.spec & 7) == col::kGroup) grouped_ids.push_back(c.spec >> 4);
  }
  // The reference group counts as grouped even if its group column is absent.
  grouped_ids.push_back(own_group);
  std::uint64_t rows = 0;
  for (const RawColumn& c : cols) {
    const std::uint32_t id = c.spec >> 4;
    if (!is_known_op_spec(c.spec, form)) {
      // Columns in the id ranges of the other form, or inside the reference group, cannot
      // be carried between the two forms.
      if (id == other_group || id == own_group || (!doc && id == 2)) {
        return std::unexpected(corrupt("unsupported column " + std::to_string(c.spec)));
      }
      unknown.push_back(c);
    }
    // Every column is bounded; grouped ones hold items, not rows.
    auto n = count_column_rows(c);
    if (!n) return std::unexpected(n.error());
    // The row count is the largest count among the non-grouped columns. With 5-row object and
    // action columns and a 7-item predecessor actor column, rows is 5.
    const bool grouped = (c.spec & 7) != col::kGroup && contains(grouped_ids, id);
    if (!grouped) rows = std::max(rows, *n);
  }

  auto find = [&](std::uint32_t spec) -> ByteView {
    for (const RawColumn& c : cols) {
      if (c.spec == spec) return c.data;
    }
    return {};
  };
  // Passing the reference group as known makes `ExtraDecoder` refuse unknown columns that try to
  // join it.
  const std::uint32_t known_groups[] = {own_group};
  auto extra = ExtraDecoder::create(unknown, known_groups, num_actors);
  if (!extra) return std::unexpected(extra.error());
  OpRowReader r;
  r.doc_ = doc;
  r.num_actors_ = num_actors;
  r.rows_ = rows;
  r.obj_actor_ = UlebDecoder(find(col::kObjActor));
  r.obj_ctr_ = UlebDecoder(find(col::kObjCtr));
  r.key_actor_ = UlebDecoder(find(col::kKeyActor));
  r.id_actor_ = UlebDecoder(find(col::kIdActor));
  r.action_ = UlebDecoder(find(col::kAction));
  r.ref_group_ = UlebDecoder(find(doc ? col::kSuccGroup : col::kPredGroup));
  r.ref_actor_ = UlebDecoder(find(doc ? col::kSuccActor : col::kPredActor));
  r.key_ctr_ = DeltaDecoder(find(col::kKeyCtr));
  r.id_ctr_ = DeltaDecoder(find(col::kIdCtr));
  r.ref_ctr_ = DeltaDecoder(find(doc ? col::kSuccCtr : col::kPredCtr));
  r.key_str_ = StringDecoder(find(col::kKeyStr));
  r.insert_ = BooleanDecoder(find(col::kInsert));
  r.value_ = ValueDecoder(find(col::kValMeta), find(col::kValRaw));
  r.extra_ = std::move(*extra);
  return r;
}

std::expected<void, Error> OpRowReader::next(DecodedOp& op) {
  // `op` may be reused, so every field is reset before the columns fill it.
  ++row_;
  op.obj = {};
  op.id = {};
  op.elem = {};
  op.key.clear();
  op.refs.clear();
  op.extra.clear();
  op.key_is_elem = false;
  const auto actor_ok = [&](std::uint64_t a) { return a < num_actors_; };
  const auto oa = obj_actor_.next();
  const auto oc = obj_ctr_.next();
  // The actor and the counter must be present together; both absent means the root object.
  if (oa.has_value() != oc.has_value()) return std::unexpected(corrupt("half an object id"));
  if (oc) {
    if (*oc == 0 || !actor_ok(*oa)) return std::unexpected(corrupt("invalid object id"));
    op.obj = {*oc, static_cast<std::uint32_t>(*oa)};
  }
  const auto ks = key_str_.next();
  const auto ka = key_actor_.next();
  const auto kc = key_ctr_.next();
  // A string key makes this a map operation. Otherwise an element counter is required, and a
  // counter of 0 is the head of a list, which needs no actor.
  if (ks) {
    if (!valid_utf8(*ks)) {
      return std::unexpected(Error{ErrorKind::InvalidUtf8, "map key is not valid UTF-8"});
    }
    op.key.assign(ks->data(), ks->size());
  } else {
    if (!kc) return std::unexpected(corrupt("operation without a key"));
    op.key_is_elem = true;
    if (*kc != 0) {
      if (!ka || !actor_ok(*ka)) return std::unexpected(corrupt("invalid element id"));
      op.elem = {*kc, static_cast<std::uint32_t>(*ka)};
    }
  }
  if (doc_) {
    const auto ia = id_actor_.next();
    const auto ic = id_ctr_.next();
    if (!ia || !ic || *ic == 0 || !actor_ok(*ia)) {
      return std::unexpected(corrupt("invalid operation id"));
    }
    op.id = {*ic, static_cast<std::uint32_t>(*ia)};
  }
  op.insert = insert_.next();
  const auto act = action_.next();
  if (!act) return std::unexpected(corrupt("operation without an action"));
  op.action = *act;
  op.value = value_.next();
  if (auto ok = check_scalar(op.value); !ok) return std::unexpected(ok.error());
  // A missing group value reads as no references.
  const std::uint64_t nrefs = ref_group_.next().value_or(0);
  for (std::uint64_t i = 0; i < nrefs; ++i) {
    const auto ra = ref_actor_.next();
    const auto rc = ref_ctr_.next();
    if (!ra || !rc || *rc == 0 || !actor_ok(*ra)) {
      return std::unexpected(corrupt("invalid predecessor or successor id"));
    }
    op.refs.push_back({*rc, static_cast<std::uint32_t>(*ra)});
  }
  // Unknown columns are read in step with the known ones, one row per call.
  if (!extra_.empty()) extra_.read_row(op.extra);
  return {};
}

// Every decoder must be well formed and exhausted, so a column that holds more values than `rows`
// is refused.
std::expected<void, Error> OpRowReader::finish() const {
  const bool all_ok = obj_actor_.ok() && obj_ctr_.ok() && key_actor_.ok() && key_ctr_.ok() &&
                      key_str_.ok() && id_actor_.ok() && id_ctr_.ok() && insert_.ok() &&
                      action_.ok() && value_.ok() && ref_group_.ok() && ref_actor_.ok() &&
                      ref_ctr_.ok();
  if (!all_ok) return std::unexpected(corrupt("malformed operation column"));
  const bool all_done = obj_actor_.done() && obj_ctr_.done() && key_actor_.done() &&
                        key_ctr_.done() && key_str_.done() && id_actor_.done() && id_ctr_.done() &&
                        insert_.done() && action_.done() && value_.done() && ref_group_.done() &&
                        ref_actor_.done() && ref_ctr_.done();
  if (!all_done) return std::unexpected(corrupt("operation columns of different lengths"));
  return extra_.finish();
}

std::expected<DecodedOps, Error> decode_op_rows(std::span<const RawColumn> cols, OpForm form,
                                                std::size_t num_actors) {
  auto reader = OpRowReader::create(cols, form, num_actors);
  if (!reader) return std::unexpected(reader.error());
  DecodedOps result;
  result.extra_specs = reader->extra_specs();
  // Each row is made as it is decoded (a count bounded by the column bytes present).
  result.ops.reserve(static_cast<std::size_t>(reader->rows()));
  for (std::uint64_t row = 0; row < reader->rows(); ++row) {
    if (auto r = reader->next(result.ops.emplace_back()); !r) return std::unexpected(r.error());
  }
  if (auto f = reader->finish(); !f) return std::unexpected(f.error());
  return result;
}

// ---- Unknown columns ----------------------------------------------------------------------

bool ExtraDecoder::Col::done() const noexcept {
  // Raw value and other column types have no decoder of their own and count as done.
  switch (type) {
    case col::kGroup:
    case col::kActor:
    case col::kUleb:
      return uleb.done();
    case col::kDelta:
      return delta.done();
    case col::kBool:
      return boolean.done();
    case col::kString:
      return string.done();
    case col::kValueMeta:
      return value.done();
    default:
      return true;
  }
}

bool ExtraDecoder::Col::ok() const noexcept {
  return uleb.ok() && delta.ok() && boolean.ok() && string.ok() && value.ok();
}

std::expected<ExtraDecoder, Error> ExtraDecoder::create(std::span<const RawColumn> unknown,
                                                        std::span<const std::uint32_t> known_groups,
                                                        std::size_t num_actors) {
  ExtraDecoder d;
  d.num_actors_ = num_actors;
  std::vector<RawColumn> sorted(unknown.begin(), unknown.end());
  // Sorting by spec keeps each id's columns together in type order. A column can join a group
  // column only if that group column was placed before it.
  std::sort(sorted.begin(), sorted.end(),
            [](const RawColumn& a, const RawColumn& b) { return a.spec < b.spec; });
  for (const RawColumn& c : sorted) {
    const std::uint32_t id = c.spec >> 4;
    const std::uint32_t type = c.spec & 7;
    // Unknown columns may not join a known group, such as the reference group.
    if (contains(known_groups, id)) {
      return std::unexpected(corrupt("unsupported column " + std::to_string(c.spec)));
    }
    if (type == col::kValueRaw) continue;  // read together with its metadata column
    Col k;
    k.spec = c.spec;
    k.type = type;
    switch (type) {
      case col::kGroup:
      case col::kActor:
      case col::kUleb:
        k.uleb = UlebDecoder(c.data);
        break;
      case col::kDelta:
        k.delta = DeltaDecoder(c.data);
        break;
      case col::kBool:
        k.boolean = BooleanDecoder(c.data);
        break;
      case col::kString:
        k.string = StringDecoder(c.data);
        break;
      case col::kValueMeta: {
        ByteView raw;
        // The raw column of a value is the spec one above its metadata column.
        for (const RawColumn& o : sorted) {
          if (o.spec == c.spec + 1) raw = o.data;
        }
        k.value = ValueDecoder(c.data, raw);
        break;
      }
      default:
        break;
    }
    // Links the column to an earlier group column of the same id, whose count then says how many
    // items it reads in each row.
    if (type != col::kGroup) {
      for (std::size_t i = 0; i < d.cols_.size(); ++i) {
        if (d.cols_[i].type == col::kGroup && (d.cols_[i].spec >> 4) == id) {
          k.group = static_cast<int>(i);
        }
      }
    }
    d.cols_.push_back(std::move(k));
  }
  return d;
}

std::vector<std::uint32_t> ExtraDecoder::specs() const {
  std::vector<std::uint32_t> s;
  for (const Col& c : cols_) s.push_back(c.spec);
  return s;
}

void ExtraDecoder::read_row(ExtraCells& out) {
  for (Col& c : cols_) {
    // Nulls are kept for grouped items, so each position still lines up with its group. Ungrouped
    // nulls are dropped, and the encoder rebuilds them as nulls when no cell is found.
    const auto read_item = [&](bool keep_null) {
      ExtraCell cell;
      cell.spec = c.spec;
      switch (c.type) {
        case col::kActor:
          if (auto v = c.uleb.next()) {
            cell.kind = CellKind::Actor;
            cell.num = *v;
            // An out-of-range actor is only noted here; `finish` reports it once the whole row set
            // has been read.
            if (*v >= num_actors_) bad_actor_ = true;
          }
          break;
        case col::kUleb:
          if (auto v = c.uleb.next()) {
            cell.kind = CellKind::Number;
            cell.num = *v;
          }
          break;
        case col::kDelta:
          if (auto v = c.delta.next()) {
            cell.kind = CellKind::Number;
            cell.num = *v;
          }
          break;
        case col::kBool:
          // False yields no cell, so a kept boolean cell always means true.
          if (c.boolean.next()) {
            cell.kind = CellKind::Bool;
            cell.num = 1;
          }
          break;
        case col::kString:
          if (auto v = c.string.next()) {
            cell.kind = CellKind::String;
            cell.bytes.assign(v->data(), v->size());
          }
          break;
        case col::kValueMeta: {
          const RawValue raw = c.value.next();
          cell.kind = CellKind::Value;
          cell.num = raw.code;
          cell.bytes.assign(as_chars(raw.bytes));
          break;
        }
        default:
          break;
      }
      if (keep_null || cell.kind != CellKind::Null) out.push_back(std::move(cell));
    };
    if (c.type == col::kGroup) {
      // The count is kept in `pending` for the member columns. It works because a group column
      // precedes its members in `cols_`.
      c.pending = c.uleb.next().value_or(0);
      if (c.pending != 0) out.push_back({c.spec, CellKind::Number, c.pending, {}});
    } else if (c.group >= 0) {
      const std::uint64_t n = cols_[static_cast<std::size_t>(c.group)].pending;
      for (std::uint64_t i = 0; i < n; ++i) {
        if (c.done()) {
          bad_actor_ = true;  // a grouped column shorter than its group
          break;
        }
        read_item(true);
      }
    } else {
      read_item(false);
    }
  }
}

// Each unknown column must be well formed and fully read, and no row may have had a bad actor or a
// short group.
std::expected<void, Error> ExtraDecoder::finish() const {
  for (const Col& c : cols_) {
    if (!c.ok()) return std::unexpected(corrupt("malformed unknown column"));
    if (!c.done()) return std::unexpected(corrupt("unknown column longer than the others"));
  }
  if (bad_actor_) return std::unexpected(corrupt("unknown column does not match its rows"));
  return {};
}

std::vector<ColumnOut> encode_extra_columns(std::span<const ExtraCells* const> rows,
                                            std::span<const std::uint32_t> specs,
                                            std::span<const std::uint32_t> actor_map) {
  std::vector<ColumnOut> out;
  for (const std::uint32_t spec : specs) {
    const std::uint32_t type = spec & 7;
    const std::uint32_t id = spec >> 4;
    if (type == col::kValueRaw) continue;
    // A column is grouped when a group column of its id is among `specs`. Each row then gets every
    // matching cell in order; otherwise it gets the last matching cell, or a null.
    const bool grouped = type != col::kGroup && contains(specs, col::spec(id, col::kGroup));
    UlebEncoder uleb;
    DeltaEncoder delta;
    BooleanEncoder boolean;
    StringEncoder string;
    ValueEncoder value;
    bool any_true = false;
    const auto put = [&](const ExtraCell* cell) {
      const bool null = cell == nullptr || cell->kind == CellKind::Null;
      switch (type) {
        case col::kGroup:
          // A row without a count writes 0 items.
          uleb.append(null ? std::uint64_t{0} : cell->num);
          break;
        case col::kActor:
          if (null) {
            uleb.append_null();
          } else {
            // The stored actor index is mapped to its index in the output through `actor_map`.
            uleb.append(std::uint64_t{actor_map[cell->num]});
          }
          break;
        case col::kUleb:
          if (null) {
            uleb.append_null();
          } else {
            uleb.append(cell->num);
          }
          break;
        case col::kDelta:
          if (null) {
            delta.append_null();
          } else {
            delta.append(cell->num);
          }
          break;
        case col::kBool:
          boolean.append(!null && cell->num != 0);
          any_true = any_true || (!null && cell->num != 0);
          break;
        case col::kString:
          if (null) {
            string.append_null();
          } else {
            string.append(std::string_view(cell->bytes));
          }
          break;
        case col::kValueMeta:
          if (null) {
            value.append(kValNull, {});
          } else {
            value.append(static_cast<std::uint8_t>(cell->num), as_bytes(cell->bytes));
          }
          break;
        default:
          break;
      }
    };
    for (const ExtraCells* cells : rows) {
      if (grouped) {
        if (cells) {
          for (const ExtraCell& c : *cells) {
            if (c.spec == spec) put(&c);
          }
        }
        continue;
      }
      const ExtraCell* found = nullptr;
      if (cells) {
        for (const ExtraCell& c : *cells) {
          if (c.spec == spec) found = &c;
        }
      }
      put(found);
    }
    switch (type) {
      case col::kGroup:
      case col::kActor:
      case col::kUleb:
        out.push_back({spec, std::move(uleb).finish()});
        break;
      case col::kDelta:
        out.push_back({spec, std::move(delta).finish()});
        break;
      case col::kBool: {
        Bytes b = std::move(boolean).finish();
        // An all-false boolean column is emptied, so `write_column_meta` leaves it out.
        if (!any_true) b.clear();
        out.push_back({spec, std::move(b)});
        break;
      }
      case col::kString:
        out.push_back({spec, std::move(string).finish()});
        break;
      case col::kValueMeta: {
        auto v = std::move(value).finish();
        out.push_back({spec, std::move(v.meta)});
        // A metadata column brings its raw column with it at spec + 1, which is why raw specs are
        // skipped above.
        out.push_back({spec + 1, std::move(v.raw)});
        break;
      }
      default:
        break;
    }
  }
  return out;
}

}  // namespace automerge::detail
