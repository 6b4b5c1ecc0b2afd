#pragma once
// Change chunks: decoding, and the one canonical encoding used for local commits, for
// changes rebuilt from document chunks, and to check incoming changes.

#include <cstdint>
#include <expected>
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
  // The hash of the change chunk the same contents make, without putting them together.
  ChangeHash hash(const ChangeHeader& header, std::span<const OpRow> rows, std::span<const ActorId> actors,
                  std::span<const std::uint32_t> extra_specs);

 private:
  // Encodes into head_ (everything before the column data), views_ and extra_; returns the
  // contents' length.
  std::size_t prepare(const ChangeHeader& header, std::span<const OpRow> rows, std::span<const ActorId> actors,
                      std::span<const std::uint32_t> extra_specs);

  std::vector<std::uint32_t> map_;  // global actor index -> index in the change
  std::vector<std::uint32_t> used_;
  OpColumnsEncoder columns_;
  std::vector<ColumnView> views_;
  std::vector<ColumnOut> extra_;
  Bytes head_;
  std::vector<ByteView> pieces_;
};

}  // namespace automerge::detail
