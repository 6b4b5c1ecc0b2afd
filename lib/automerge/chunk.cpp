#include "lib/automerge/chunk.h"

#include <libdeflate.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "lib/automerge/literal_deflate.h"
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
struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};

// The first guess of what a column inflates to: the format does not store it, and columns of
// history-like documents inflate to about ten times their size.
constexpr std::size_t kFirstGuessRatio = 16;

}  // namespace

std::expected<Buffer, Error> InflateBudget::inflate(ByteView deflated) {
  // One decompressor per thread, kept: it is small, and loads inflate many columns.
  thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d;
  if (!d) d.reset(libdeflate_alloc_decompressor());
  if (!d) return std::unexpected(Error{ErrorKind::TooLarge, "no memory to inflate"});
  // The whole output must fit the buffer: start from a guess and grow it (an attempt that
  // runs out of room is repeated whole), never past what is left of the budget.
  std::size_t room = std::min(left_, std::max<std::size_t>(4096, deflated.size() * kFirstGuessRatio));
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

namespace {

// libdeflate's level 5: on history-like documents as small as the reference implementation's
// saves (about 1 % smaller), in about half the time zlib takes at its level 3.
constexpr int kDeflateLevel = 5;

// The compressor, made when first needed, and one output buffer, for the columns of one save
// (a compressor is a few hundred KiB of tables).
class Compressor {
 public:
  // Room for the worst-case output of `n` bytes, left uninitialised: only the part an output
  // takes is ever touched.
  std::span<std::uint8_t> room(std::size_t n) {
    const std::size_t bound = libdeflate_deflate_compress_bound(get(), n);
    if (room_.size() < bound) room_.resize(bound);
    return {room_.data(), bound};
  }
  libdeflate_compressor* get() {
    if (!c_) c_.reset(libdeflate_alloc_compressor(kDeflateLevel));
    if (!c_) throw std::bad_alloc();
    return c_.get();
  }

 private:
  std::unique_ptr<libdeflate_compressor, FreeCompressor> c_;
  Buffer room_;
};

// Whether a window of data has almost no repeated 4-byte sequences.
bool window_looks_random(ByteView w) {
  std::array<std::uint32_t, 4096> seen;
  seen.fill(0);
  // Enough repeats to call the data not random end the count early (text repeats from its
  // first few hundred bytes on).
  const std::size_t enough = w.size() / 8;
  std::size_t repeats = 0;
  for (std::size_t i = 0; i + 4 <= w.size(); ++i) {
    std::uint32_t v;
    std::memcpy(&v, w.data() + i, 4);
    const std::uint32_t h = (v * 2654435761u) >> 20;
    // Only the sequence last seen under this hash is kept (and a zero word counts as seen
    // before: a guess, which is all this needs).
    repeats += seen[h] == v ? 1 : 0;
    if (repeats > enough) return false;
    seen[h] = v;
  }
  return repeats * 8 < w.size();
}

// Whether the data has almost no repeated 4-byte sequences, judged from windows at its start,
// middle and end (data that changes kind part way is not taken for random).
bool looks_random(ByteView data) {
  constexpr std::size_t kWindow = 4096;
  if (data.size() < 256) return false;
  if (data.size() <= 3 * kWindow) return window_looks_random(data);
  return window_looks_random(data.first(kWindow)) &&
         window_looks_random(data.subspan(data.size() / 2 - kWindow / 2, kWindow)) &&
         window_looks_random(data.last(kWindow));
}

Bytes deflate_one(ByteView in, Compressor& compressor) {
  // A search for repeated strings in random-looking data finds next to nothing and costs
  // several times as much per byte as coding its bytes as they are.
  if (looks_random(in)) return deflate_literals(in);
  const std::span<std::uint8_t> room = compressor.room(in.size());
  const std::size_t n = libdeflate_deflate_compress(compressor.get(), in.data(), in.size(), room.data(), room.size());
  return Bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

std::vector<Bytes> deflate_all(std::span<const ByteView> inputs) {
  // Each input whole, one after the other on the calling thread. Spreading pieces over
  // threads shortens a large save's wall time, but costs more CPU in all: the threads, the
  // walk that joins the pieces into one stream, and the matches lost at each piece's start.
  Compressor compressor;
  std::vector<Bytes> out;
  out.reserve(inputs.size());
  for (const ByteView in : inputs) out.push_back(deflate_one(in, compressor));
  return out;
}

Bytes deflate_raw(ByteView data) {
  Compressor compressor;
  return deflate_one(data, compressor);
}

Bytes wrap_chunk(ChunkType type, ByteView contents, ChangeHash* hash_out) {
  Bytes header;
  header_into(header, type, contents.size());
  const ChangeHash h = sha256(header, contents);
  if (hash_out) *hash_out = h;
  Bytes out;
  out.reserve(8 + header.size() + contents.size());
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  out.insert(out.end(), h.bytes.begin(), h.bytes.begin() + 4);
  put_bytes(out, header);
  put_bytes(out, contents);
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
