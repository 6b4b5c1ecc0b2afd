#pragma once
// Joining separately compressed DEFLATE streams into one stream, so that a large column can
// be compressed in pieces on several threads and still be stored as the single stream the
// format asks for. A stream ends with a block marked last; a piece that is to be followed by
// another loses that mark, and gets an empty stored block that brings it to a byte boundary
// (as a zlib sync flush ends), so the next piece's first block can start at its first byte.

#include <cstddef>
#include <optional>

#include "lib/automerge/encoding.h"

namespace automerge::detail {

// Where a well-formed raw DEFLATE stream's last block starts and where the stream ends, in
// bits from its start, found by walking its blocks without producing output.
struct DeflateStreamEnds {
  std::size_t last_block_bit = 0;
  std::size_t end_bit = 0;
};

// Absent when the data is not one complete, well-formed stream that fills its last byte.
std::optional<DeflateStreamEnds> find_stream_ends(ByteView stream);

// Makes a complete stream continuable: clears its last-block mark and appends an empty
// stored block. False (and `stream` unchanged) when the stream cannot be walked.
bool make_continuable(Bytes& stream);

}  // namespace automerge::detail
