#pragma once
// Columnar storage of operations (in change chunks and document chunks), of the change
// metadata of document chunks, and of columns this library does not know.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/automerge/chunk.h"
#include "lib/automerge/encoding.h"
#include "lib/automerge/types.h"

namespace automerge::detail {

// An operation id inside the library: the actor is an index into some actor table (the
// change's own, a document chunk's, or the in-memory document's). Counter 0 names the root
// object, or the head of a list when used as a list key.
struct OpId {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  bool operator==(const OpId&) const noexcept = default;
};

struct OpIdHasher {
  std::size_t operator()(const OpId& id) const noexcept {
    return static_cast<std::size_t>(id.counter * 0x9e3779b97f4a7c15ull) ^ id.actor;
  }
};

namespace col {
constexpr std::uint32_t spec(std::uint32_t id, std::uint32_t type) { return id << 4 | type; }
enum Type : std::uint32_t {
  kGroup = 0,
  kActor = 1,
  kUleb = 2,
  kDelta = 3,
  kBool = 4,
  kString = 5,
  kValueMeta = 6,
  kValueRaw = 7,
};
inline constexpr std::uint32_t kDeflateBit = 8;

// Operation columns.
inline constexpr std::uint32_t kObjActor = spec(0, kActor);
inline constexpr std::uint32_t kObjCtr = spec(0, kUleb);
inline constexpr std::uint32_t kKeyActor = spec(1, kActor);
inline constexpr std::uint32_t kKeyCtr = spec(1, kDelta);
inline constexpr std::uint32_t kKeyStr = spec(1, kString);
inline constexpr std::uint32_t kIdActor = spec(2, kActor);
inline constexpr std::uint32_t kIdCtr = spec(2, kDelta);
inline constexpr std::uint32_t kInsert = spec(3, kBool);
inline constexpr std::uint32_t kAction = spec(4, kUleb);
inline constexpr std::uint32_t kValMeta = spec(5, kValueMeta);
inline constexpr std::uint32_t kValRaw = spec(5, kValueRaw);
inline constexpr std::uint32_t kPredGroup = spec(7, kGroup);
inline constexpr std::uint32_t kPredActor = spec(7, kActor);
inline constexpr std::uint32_t kPredCtr = spec(7, kDelta);
inline constexpr std::uint32_t kSuccGroup = spec(8, kGroup);
inline constexpr std::uint32_t kSuccActor = spec(8, kActor);
inline constexpr std::uint32_t kSuccCtr = spec(8, kDelta);

// Change columns of a document chunk.
inline constexpr std::uint32_t kChActor = spec(0, kActor);
inline constexpr std::uint32_t kChSeq = spec(0, kDelta);
inline constexpr std::uint32_t kChMaxOp = spec(1, kDelta);
inline constexpr std::uint32_t kChTime = spec(2, kDelta);
inline constexpr std::uint32_t kChMessage = spec(3, kString);
inline constexpr std::uint32_t kChDepsGroup = spec(4, kGroup);
inline constexpr std::uint32_t kChDepsIndex = spec(4, kDelta);
inline constexpr std::uint32_t kChExtraMeta = spec(5, kValueMeta);
inline constexpr std::uint32_t kChExtraRaw = spec(5, kValueRaw);
}  // namespace col

// Operation actions.
enum Action : std::uint64_t {
  kMakeMap = 0,
  kPut = 1,
  kMakeList = 2,
  kDelete = 3,
  kMakeText = 4,
  kIncrement = 5,
  kMakeTable = 6,
  kMark = 7,
};

// ---- Cells of unknown columns -------------------------------------------------------------

enum class CellKind : std::uint8_t { Null, Number, Actor, Bool, String, Value };

// One value of a column this library does not know, kept so the column can be written back.
// Nulls (and false) of plain columns are not stored; items of grouped columns always are.
struct ExtraCell {
  std::uint32_t spec = 0;  // the column (for value pairs: the metadata column)
  CellKind kind = CellKind::Null;
  std::uint64_t num = 0;  // number, actor index, boolean or value type code
  std::string bytes;      // string or value bytes
  bool operator==(const ExtraCell&) const = default;
};
using ExtraCells = std::vector<ExtraCell>;

// ---- Column sets --------------------------------------------------------------------------

struct RawColumn {
  std::uint32_t spec = 0;  // deflate bit cleared
  ByteView data;
};

struct ColumnOut {
  std::uint32_t spec = 0;
  Bytes data;
  // Instead of `data`: the column as pieces lying elsewhere, one after another (a value column
  // straight from where the values lie; they must outlive the column).
  std::vector<ByteView> pieces{};
  // The same, the list of pieces itself lying elsewhere (it must outlive the column too).
  std::span<const ByteView> piece_list{};
  std::span<const ByteView> all_pieces() const noexcept {
    return pieces.empty() ? piece_list : std::span<const ByteView>(pieces);
  }
  std::size_t size() const noexcept;
};

struct ColumnMeta {
  std::uint32_t spec = 0;  // as stored, deflate bit included
  std::uint64_t length = 0;
};

std::expected<std::vector<ColumnMeta>, Error> read_column_meta(Reader& r);

// Slices the column data that follows the metadata; inflates deflated columns when allowed.
// Duplicate specifications (also one plain and one deflated) and a raw value column without
// its metadata column are refused.
std::expected<std::vector<RawColumn>, Error> read_column_data(Reader& r,
                                                              const std::vector<ColumnMeta>& meta,
                                                              bool allow_deflate,
                                                              InflateBudget& budget,
                                                              std::vector<Buffer>& storage);

// Sorts each set by specification and deflates the columns of at least `threshold` bytes
// (setting their deflate bit), one after another, as long as the deflated columns
// together stay within `inflate_limit` bytes (what a load inflates); the rest stay plain, and
// so does a column whose deflated form would be no smaller. Columns given as pieces are
// deflated from them, or gathered when they stay plain.
void sort_and_deflate(std::span<std::vector<ColumnOut>* const> sets, std::size_t threshold,
                      std::size_t inflate_limit);
// Sorts by specification and writes the metadata of the non-empty columns, whose `data`
// follows in that order (none is left as pieces after `sort_and_deflate`).
void write_column_meta(std::vector<ColumnOut>& cols, Bytes& meta);

// ---- Values -------------------------------------------------------------------------------

// A scalar in its stored form: appends its bytes to `out` and returns its type code. The
// stored form of a value is canonical (shortest LEB128), so a value read back and written
// again keeps its bytes.
std::uint8_t encode_scalar(const ScalarValue& v, Bytes& out);
std::uint8_t encode_scalar(const ScalarValue& v, Buffer& out);
void append_scalar(ValueEncoder& enc, const ScalarValue& v);
// Whether a stored value is well formed (numbers in shortest form, strings UTF-8).
std::expected<void, Error> check_scalar(const RawValue& raw);
// The scalar of a stored value that passed `check_scalar`.
ScalarValue scalar_of(const RawValue& raw);
std::expected<ScalarValue, Error> decode_scalar(const RawValue& raw);

// ---- Operation rows -----------------------------------------------------------------------

enum class OpForm { Change, Document };

// One operation to encode; actor indices are in the caller's space and go through the
// encoder's actor map.
struct OpRow {
  OpId obj;
  OpId id;    // document form only
  OpId elem;  // list element when key_is_elem (counter 0: head)
  std::string_view key;
  RawValue value;  // in its stored form (null when empty)
  std::span<const OpId> refs;  // predecessors (change form) or successors (document form)
  const ExtraCells* extra = nullptr;
  std::uint64_t action = kPut;
  bool insert = false;
  bool key_is_elem = false;
};

struct ColumnView {
  std::uint32_t spec = 0;
  ByteView data;
};

// Encodes the known operation columns; keeps its buffers between uses, so encoding many
// small changes allocates little.
class OpColumnsEncoder {
 public:
  void encode(std::span<const OpRow> rows, OpForm form, std::span<const std::uint32_t> actor_map);
  // What becomes of the rows' value bytes: copied into the raw value column; left where they
  // lie, raw_views() listing where; or left to the caller, who has them one after another
  // elsewhere. Either way but the first, the raw value column's own data stays empty.
  enum class ValueBytes { Copied, Viewed, Elsewhere };
  // The same in parts, so that the rows need not all exist at once: `begin` (with room for
  // `raw_bytes` copied value bytes, or `rows` views), `add` as often as needed, then `end`.
  // Viewed values that lie one after another are listed as one view.
  void begin(std::size_t raw_bytes, ValueBytes values = ValueBytes::Copied, std::size_t rows = 0);
  void add(std::span<const OpRow> rows, OpForm form, std::span<const std::uint32_t> actor_map);
  // After the first rows: room in every column for `total` rows at the rate of the `done`
  // rows added (a long column then grows once).
  void expect_rows(std::size_t done, std::size_t total);
  void end(OpForm form);
  // In specification order, empty columns included; valid until the next `encode`.
  std::span<const ColumnView> columns() const noexcept { return {cols_.data(), ncols_}; }
  // The columns as owned data, or (the value bytes, when viewed) as the pieces where they lie,
  // listed in the encoder: it must outlive them, and not be begun again before.
  std::vector<ColumnOut> take_columns();
  std::span<const ByteView> raw_views() const noexcept { return raw_views_; }
  std::size_t raw_view_bytes() const noexcept { return raw_view_bytes_; }

 private:
  // `encode` of one row with at most one reference (most changes of a long history): each
  // column holds one value or none, written one after another into one buffer.
  void encode_one(const OpRow& row, OpForm form, std::span<const std::uint32_t> actor_map);

  UlebEncoder obj_actor_, obj_ctr_, key_actor_, id_actor_, action_, ref_group_, ref_actor_;
  DeltaEncoder key_ctr_, id_ctr_, ref_ctr_;
  StringEncoder key_str_;
  BooleanEncoder insert_;
  ValueEncoder value_;
  std::array<ColumnView, 14> cols_;  // the document form's columns, the most there are
  std::size_t ncols_ = 0;
  ValueBytes values_ = ValueBytes::Copied;
  KeptVector<ByteView> raw_views_;
  std::size_t raw_view_bytes_ = 0;
  Buffer one_;  // the columns of `encode_one`
};

// Known and unknown operation columns as owned data (document saves with unknown columns).
std::vector<ColumnOut> encode_op_rows(std::span<const OpRow> rows, OpForm form,
                                      std::span<const std::uint32_t> actor_map,
                                      std::span<const std::uint32_t> extra_specs);

// One decoded operation; actor indices are those of the chunk.
struct DecodedOp {
  OpId obj;
  OpId id;
  OpId elem;
  std::string key;
  RawValue value;  // checked; a view into the column data
  std::vector<OpId> refs;
  ExtraCells extra;
  std::uint64_t action = kPut;
  bool insert = false;
  bool key_is_elem = false;
};

struct DecodedOps {
  std::vector<DecodedOp> ops;
  std::vector<std::uint32_t> extra_specs;  // unknown columns present, sorted
};

std::expected<DecodedOps, Error> decode_op_rows(std::span<const RawColumn> cols, OpForm form,
                                                std::size_t num_actors);

// ---- Unknown columns in general (also used for the change columns of documents) ----------

// Decodes unknown columns row by row. `known_groups` lists column ids whose group column is
// a known one; an unknown column in such a group is refused.
class ExtraDecoder {
 public:
  static std::expected<ExtraDecoder, Error> create(std::span<const RawColumn> unknown,
                                                   std::span<const std::uint32_t> known_groups,
                                                   std::size_t num_actors);
  bool empty() const noexcept { return cols_.empty(); }
  void read_row(ExtraCells& out);
  // Checks actor indices and that no column was left with values past the last row.
  std::expected<void, Error> finish() const;
  std::vector<std::uint32_t> specs() const;

 private:
  struct Col {
    std::uint32_t spec = 0;
    std::uint32_t type = 0;
    int group = -1;  // index of the group column of this column's id, or -1
    UlebDecoder uleb;
    DeltaDecoder delta;
    BooleanDecoder boolean;
    StringDecoder string;
    ValueDecoder value;
    std::uint64_t pending = 0;  // for a group column: items of the current row
    bool done() const noexcept;
    bool ok() const noexcept;
  };
  std::vector<Col> cols_;
  std::size_t num_actors_ = 0;
  bool bad_actor_ = false;
};

// Decodes operation rows one at a time, so that a caller can put each where it belongs
// without an array of every decoded row in between.
class OpRowReader {
 public:
  static std::expected<OpRowReader, Error> create(std::span<const RawColumn> cols, OpForm form,
                                                  std::size_t num_actors);
  // The row count: that of the longest column, so bounded by the bytes present.
  std::uint64_t rows() const noexcept { return rows_; }
  std::uint64_t rows_read() const noexcept { return row_; }
  // Unknown columns present, sorted.
  std::vector<std::uint32_t> extra_specs() const { return extra_.specs(); }
  // The next row into `op`, whose buffers are reused; call at most rows() times.
  std::expected<void, Error> next(DecodedOp& op);
  // After the last row: no column malformed, none with values left over.
  std::expected<void, Error> finish() const;

 private:
  OpRowReader() = default;
  bool doc_ = false;
  std::size_t num_actors_ = 0;
  std::uint64_t rows_ = 0;
  std::uint64_t row_ = 0;
  UlebDecoder obj_actor_, obj_ctr_, key_actor_, id_actor_, action_, ref_group_, ref_actor_;
  DeltaDecoder key_ctr_, id_ctr_, ref_ctr_;
  StringDecoder key_str_;
  BooleanDecoder insert_;
  ValueDecoder value_;
  ExtraDecoder extra_;
};

// Encodes unknown columns over rows (`rows[i]` may be null: no cells).
std::vector<ColumnOut> encode_extra_columns(std::span<const ExtraCells* const> rows,
                                            std::span<const std::uint32_t> specs,
                                            std::span<const std::uint32_t> actor_map);

// Row count of a column (values it holds, nulls included). Used to size decoding.
std::expected<std::uint64_t, Error> count_column_rows(const RawColumn& c);

}  // namespace automerge::detail
