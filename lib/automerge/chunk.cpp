#include "lib/automerge/chunk.h"

#include <libdeflate.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "lib/automerge/sha256.h"

namespace automerge::detail {
namespace {

Error corrupt(std::string m) { return Error{ErrorKind::Corrupt, std::move(m)}; }

void header_into(Bytes& out, ChunkType type, std::size_t len) {
  out.push_back(static_cast<std::uint8_t>(type));
  put_uleb(out, len);
}

}  // namespace

namespace {

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

// The first guess of what a column inflates to, when nothing tells: the format does not store
// it. Small ones are given room for much (a change chunk of a history-like document inflates to
// about ten times its size); large ones, whose room would be most of what a load takes,
// less (identifiers and counters shrink little), and grow when it runs out.
constexpr std::size_t kFirstGuessRatio = 16;
constexpr std::size_t kLargeFirstGuessRatio = 4;
constexpr std::size_t kLargeInput = std::size_t{64} << 10;

}  // namespace

std::expected<Buffer, Error> InflateBudget::inflate(ByteView deflated, std::size_t expected) {
  // One decompressor per thread, kept: it is small, and loads inflate many columns.
  thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d;
  if (!d) d.reset(libdeflate_alloc_decompressor());
  if (!d) return std::unexpected(Error{ErrorKind::TooLarge, "no memory to inflate"});
  // The whole output must fit the buffer: start from a guess and grow it (an attempt that
  // runs out of room is repeated whole), never past what is left of the budget.
  const std::size_t ratio = deflated.size() < kLargeInput ? kFirstGuessRatio : kLargeFirstGuessRatio;
  std::size_t room = std::min(left_, expected != 0 ? expected : std::max<std::size_t>(4096, deflated.size() * ratio));
  Buffer out;
  for (;;) {
    out.clear();  // nothing of a failed attempt is worth copying into a larger buffer
    out.resize(room);
    prefer_huge_pages(out);
    std::size_t used_in = 0;
    std::size_t produced = 0;
    const libdeflate_result rc = libdeflate_deflate_decompress_ex(
        d.get(), deflated.data(), deflated.size(), out.data(), out.size(), &used_in, &produced);
    if (rc == LIBDEFLATE_SUCCESS) {
      if (used_in != deflated.size()) return std::unexpected(corrupt("bad DEFLATE data"));
      out.resize(produced);
      left_ -= produced;
      return out;
    }
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) return std::unexpected(corrupt("bad DEFLATE data"));
    if (room >= left_) {
      return std::unexpected(
          Error{ErrorKind::TooLarge, "compressed data inflates beyond the load limit"});
    }
    room = room > left_ / 4 ? left_ : room * 4;
  }
}

ChangeHash change_hash(ByteView contents) {
  std::uint8_t header[11] = {static_cast<std::uint8_t>(ChunkType::Change)};
  std::size_t header_size = 1;
  for (std::uint64_t n = contents.size();; n >>= 7) {
    header[header_size++] = static_cast<std::uint8_t>((n & 0x7f) | (n >= 0x80 ? 0x80 : 0));
    if (n < 0x80) break;
  }
  return sha256(ByteView(header, header_size), contents);
}

Bytes wrap_chunk(ChunkType type, ByteView contents, ChangeHash* hash_out) {
  const ByteView parts[] = {contents};
  return chunk_of(type, parts, hash_out);
}

Bytes chunk_of(ChunkType type, std::span<const ByteView> parts, ChangeHash* hash_out) {
  std::size_t length = 0;
  for (const ByteView p : parts) length += p.size();
  constexpr std::size_t kChecksumEnd = 8;
  Bytes out;
  out.reserve(kChecksumEnd + 11 + length);
  out.resize(kChecksumEnd);  // the magic bytes, then the checksum once the hash is known
  std::memcpy(out.data(), kMagic.data(), kMagic.size());
  header_into(out, type, length);
  for (const ByteView p : parts) put_bytes(out, p);
  const ChangeHash h = sha256(ByteView(out).subspan(kChecksumEnd), {});
  if (hash_out) *hash_out = h;
  std::memcpy(out.data() + kMagic.size(), h.bytes.data(), 4);
  return out;
}

std::expected<std::vector<Chunk>, Error> split_chunks(ByteView input, InflateBudget& budget,
                                                      std::vector<Buffer>& storage) {
  std::vector<Chunk> chunks;
  Reader r(input);
  while (!r.at_end()) {
    const std::size_t start = input.size() - r.remaining();
    const ByteView magic = r.take(4);
    if (!r.ok() || !std::equal(magic.begin(), magic.end(), kMagic.begin())) {
      return std::unexpected(corrupt("not an Automerge chunk (bad magic bytes)"));
    }
    const ByteView checksum = r.take(4);
    const std::uint8_t type = r.byte();
    const std::uint64_t len = r.uleb();
    const ByteView contents = r.take(len);
    if (!r.ok()) return std::unexpected(corrupt(std::string("truncated chunk: ") + r.error()));
    if (type > 2) return std::unexpected(corrupt("unknown chunk type " + std::to_string(type)));
    Chunk c;
    c.stored_type = static_cast<ChunkType>(type);
    c.type = c.stored_type;
    c.contents = contents;
    c.whole = input.subspan(start, input.size() - r.remaining() - start);
    if (c.stored_type == ChunkType::CompressedChange) {
      auto inflated = budget.inflate(contents);
      if (!inflated) return std::unexpected(inflated.error());
      storage.push_back(std::move(*inflated));
      c.contents = storage.back();
      c.type = ChunkType::Change;
    }
    Bytes header;
    header_into(header, c.type, c.contents.size());
    c.hash = sha256(header, c.contents);
    if (std::memcmp(c.hash.bytes.data(), checksum.data(), 4) != 0) {
      return std::unexpected(corrupt("chunk checksum does not match"));
    }
    chunks.push_back(c);
  }
  return chunks;
}

}  // namespace automerge::detail
