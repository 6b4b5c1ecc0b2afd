#pragma once
// Change chunks: decoding, and the one canonical encoding used for local commits, for
// changes rebuilt from document chunks, and to check incoming changes.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/automerge/columns.h"
#include "lib/automerge/types.h"

namespace automerge::detail {

struct DecodedChange {
  std::vector<ChangeHash> deps;
  std::vector<ActorId> actors;  // the author first, then the chunk's other actors
  std::uint64_t seq = 0;
  std::uint64_t start_op = 0;
  std::int64_t time = 0;
  std::optional<std::string> message;
  DecodedOps ops;  // refs are predecessors; actor indices into `actors`
  Bytes extra_bytes;
};

// Decodes the contents of a (decompressed) change chunk.
std::expected<DecodedChange, Error> decode_change(ByteView contents);

struct ChangeHeader {
  std::span<const ChangeHash> deps;
  std::uint32_t author = 0;  // index into the actor table given to the encoder
  std::uint64_t seq = 0;
  std::uint64_t start_op = 0;
  std::int64_t time = 0;
  const std::optional<std::string>* message = nullptr;
  ByteView extra_bytes;
};

// Encodes change contents in canonical form: the other actors are exactly those the
// operations refer to, sorted by bytes; operations in counter order with sorted
// predecessors. Actor indices in `rows` index `actors`.
class ChangeEncoder {
 public:
  Bytes encode(const ChangeHeader& header, std::span<const OpRow> rows,
               std::span<const ActorId> actors, std::span<const std::uint32_t> extra_specs);
  // The same, appended to `out` (no copy of its own); returns how many bytes it appended.
  std::size_t encode_into(Bytes& out, const ChangeHeader& header, std::span<const OpRow> rows,
                          std::span<const ActorId> actors, std::span<const std::uint32_t> extra_specs);
  std::size_t encode_into(Buffer& out, const ChangeHeader& header, std::span<const OpRow> rows,
                          std::span<const ActorId> actors, std::span<const std::uint32_t> extra_specs);
  // The hash of the change chunk the same contents make, without putting them together.
  ChangeHash hash(const ChangeHeader& header, std::span<const OpRow> rows, std::span<const ActorId> actors,
                  std::span<const std::uint32_t> extra_specs);
  // Makes rows [begin, end) of a change, into `out` (cleared first).
  using RowSource = std::function<void(std::size_t begin, std::size_t end, KeptVector<OpRow>& out)>;
  // The same hash for a change of `count` rows without unknown columns, its rows made a batch
  // at a time, so that neither they nor the contents ever exist whole: the value bytes are
  // hashed where the rows point.
  ChangeHash hash(const ChangeHeader& header, std::size_t count, const RowSource& rows,
                  std::span<const ActorId> actors);
  // Appends to `out` a change of `count` rows without unknown columns, its rows made a batch
  // at a time; their value bytes are not read from the rows but are `raw_values`, where they
  // lie one after another in row order. Returns how many bytes it appended.
  std::size_t encode_into(Buffer& out, const ChangeHeader& header, std::size_t count, const RowSource& rows,
                          std::span<const ActorId> actors, ByteView raw_values);

 private:
  // Encodes into head_ (everything before the column data), views_ and extra_; returns the
  // contents' length.
  std::size_t prepare(const ChangeHeader& header, std::span<const OpRow> rows, std::span<const ActorId> actors,
                      std::span<const std::uint32_t> extra_specs);

  std::vector<std::uint32_t> map_;  // global actor index -> index in the change
  std::vector<std::uint32_t> used_;
  OpColumnsEncoder columns_;
  std::vector<ColumnView> views_;
  // The actors the rows name besides the author, into used_.
  void note_actors(std::span<const OpRow> rows, std::uint32_t author);
  // Orders used_, maps the actors, and writes the contents up to the column metadata.
  void write_head(const ChangeHeader& header, std::span<const ActorId> actors);
  ChangeHash hash_pieces(std::size_t length, ByteView extra_bytes);
  // Appends head_ and the columns in views_ (the raw value column, when the encoder does not
  // hold its bytes, as `raw_elsewhere`), then `extra_bytes`; `length` is their total.
  template <class Out>
  std::size_t append_contents(Out& out, std::size_t length, ByteView raw_elsewhere, ByteView extra_bytes);
  // Encodes rows a batch at a time into head_, views_ and the columns (the value bytes left
  // as `values` says; `raw_bytes` of them when they lie elsewhere); returns the contents'
  // length.
  std::size_t prepare_batched(const ChangeHeader& header, std::size_t count, const RowSource& rows,
                              std::span<const ActorId> actors, OpColumnsEncoder::ValueBytes values,
                              std::size_t raw_bytes);

  std::vector<ColumnOut> extra_;
  Bytes head_;
  KeptVector<OpRow> batch_;
};

}  // namespace automerge::detail
