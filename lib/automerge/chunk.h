#pragma once
// The chunk container: magic bytes, a checksum (the first four bytes of the SHA-256 of type,
// length and contents), a type byte, a uLEB length and the contents. Also inflating, with a
// budget, for compressed change chunks and compressed document columns.

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

#include "lib/automerge/encoding.h"
#include "lib/automerge/sha256.h"
#include "lib/automerge/types.h"

namespace automerge::detail {

inline constexpr std::array<std::uint8_t, 4> kMagic{0x85, 0x6f, 0x4a, 0x83};

enum class ChunkType : std::uint8_t { Document = 0, Change = 1, CompressedChange = 2 };

// Upper bound of bytes inflated while loading one input (compressed chunks and columns).
inline constexpr std::size_t kMaxInflatedBytes = 64u << 20;
// Upper bound of operations and of changes decoded from one input.
inline constexpr std::size_t kMaxRows = 1u << 20;

// Counts inflated bytes across one load so that the total stays bounded.
class InflateBudget {
 public:
  explicit InflateBudget(std::size_t limit = kMaxInflatedBytes) : left_(limit) {}
  // `expected`: what the data should inflate to, when something tells (0: nothing does); the
  // output is still refused past the budget, and given more room when it is larger.
  std::expected<Buffer, Error> inflate(ByteView deflated, std::size_t expected = 0);

 private:
  std::size_t left_;
};

// A chunk as found in the input. For a compressed change chunk, `contents` is the inflated
// change and `type` is Change; `stored_type` keeps what the input said.
struct Chunk {
  ChunkType type = ChunkType::Document;
  ChunkType stored_type = ChunkType::Document;
  ByteView contents;
  ByteView whole;   // the chunk's bytes in the input
  ChangeHash hash;  // SHA-256 over type, length and (uncompressed) contents
};

// Splits `input` into chunks, checking magic bytes and checksums. Inflated contents are
// kept in `storage` (which must outlive the chunks).
std::expected<std::vector<Chunk>, Error> split_chunks(ByteView input, InflateBudget& budget,
                                                      std::vector<Buffer>& storage);

// The hash of a change: over its chunk's type and length, then the contents.
ChangeHash change_hash(ByteView contents);

// Wraps contents in a chunk header; returns the chunk bytes and the contents' hash.
Bytes wrap_chunk(ChunkType type, ByteView contents, ChangeHash* hash_out = nullptr);
// The same of contents given as parts one after another, each copied once, into the chunk.
Bytes chunk_of(ChunkType type, std::span<const ByteView> parts, ChangeHash* hash_out = nullptr);

}  // namespace automerge::detail
