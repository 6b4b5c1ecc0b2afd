#include "lib/automerge/chunk.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "lib/automerge/sha256.h"

namespace automerge::detail {
namespace {

Error corrupt(std::string m) { return Error{ErrorKind::Corrupt, std::move(m)}; }

void header_into(Bytes& out, ChunkType type, std::size_t len) {
  out.push_back(static_cast<std::uint8_t>(type));
  put_uleb(out, len);
}

}  // namespace

std::expected<Bytes, Error> InflateBudget::inflate(ByteView deflated) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::unexpected(corrupt("inflate failed"));
  Bytes out;
  out.resize(std::min<std::size_t>(left_, std::max<std::size_t>(deflated.size() * 4, 4096)));
  zs.next_in = const_cast<Bytef*>(deflated.data());
  zs.avail_in = static_cast<uInt>(deflated.size());
  std::size_t produced = 0;
  int rc = Z_OK;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= left_) {
        inflateEnd(&zs);
        return std::unexpected(
            Error{ErrorKind::TooLarge, "compressed data inflates beyond the load limit"});
      }
      out.resize(std::min(left_, out.size() * 2));
    }
    const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(room);
    rc = ::inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && zs.avail_out != 0) break;  // truncated
  }
  const bool all_input = zs.avail_in == 0;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || !all_input) return std::unexpected(corrupt("bad DEFLATE data"));
  out.resize(produced);
  left_ -= produced;
  return out;
}

namespace {

// zlib's fastest level that still searches for matches well: on history-like documents it
// costs about 60 % of the CPU time of level 5 for about 9 % more bytes, and saving runs after
// every change.
constexpr int kDeflateLevel = 3;

// One raw DEFLATE segment. `dict` primes the window with the input that precedes the
// segment; a segment that is not the last ends byte-aligned (sync flush), so segments
// concatenate into one stream.
Bytes deflate_segment(ByteView in, ByteView dict, bool last, int strategy) {
  z_stream zs{};
  if (deflateInit2(&zs, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK) {
    return {};
  }
  if (!dict.empty()) deflateSetDictionary(&zs, dict.data(), static_cast<uInt>(dict.size()));
  Bytes out(deflateBound(&zs, static_cast<uLong>(in.size())) + 16);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    const int rc = ::deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (last ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    out.resize(out.size() * 2);
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Whether the data has almost no repeated 4-byte sequences (random identifiers, hashes):
// string matching would only cost time there, so such columns get Huffman coding alone.
bool looks_random(ByteView data) {
  const std::size_t n = std::min<std::size_t>(data.size(), 8192);
  if (n < 256) return false;
  std::vector<std::uint32_t> seen(4096, 0xffffffffu);
  std::size_t repeats = 0;
  for (std::size_t i = 0; i + 4 <= n; ++i) {
    std::uint32_t v;
    std::memcpy(&v, data.data() + i, 4);
    const std::uint32_t h = (v * 2654435761u) >> 20;
    const std::uint32_t prev = seen[h];
    if (prev != 0xffffffffu && std::memcmp(data.data() + prev, data.data() + i, 4) == 0) ++repeats;
    seen[h] = static_cast<std::uint32_t>(i);
  }
  return repeats * 8 < n;
}

}  // namespace

std::vector<Bytes> deflate_all(std::span<const ByteView> inputs) {
  // Large inputs are deflated in segments on several threads; each segment sees the 32 KiB
  // before it, so the result is nearly as small as one pass and the same on every run.
  constexpr std::size_t kSegment = 64u << 10;
  constexpr std::size_t kWindow = 32u << 10;
  struct Job {
    std::size_t input;
    std::size_t begin;
    std::size_t len;
    bool last;
    int strategy;
  };
  std::vector<Job> jobs;
  std::size_t total = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const ByteView in = inputs[i];
    total += in.size();
    const int strategy = looks_random(in) ? Z_HUFFMAN_ONLY : Z_FILTERED;
    for (std::size_t b = 0;; b += kSegment) {
      const std::size_t len = std::min(kSegment, in.size() - b);
      jobs.push_back({i, b, len, b + len == in.size(), strategy});
      if (b + len == in.size()) break;
    }
  }
  std::vector<Bytes> parts(jobs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) {
      const Job& job = jobs[j];
      const ByteView in = inputs[job.input];
      const std::size_t dict = job.strategy == Z_HUFFMAN_ONLY ? 0 : std::min(job.begin, kWindow);
      parts[j] = deflate_segment(in.subspan(job.begin, job.len), in.subspan(job.begin - dict, dict),
                                 job.last, job.strategy);
    }
  };
  const unsigned threads =
      total < (256u << 10) ? 1u
                           : std::min<unsigned>({std::max(1u, std::thread::hardware_concurrency()),
                                                 4u, static_cast<unsigned>(jobs.size())});
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (...) {
    // No thread to spare: the calling thread does the rest.
  }
  work();
  for (std::thread& t : pool) t.join();

  std::vector<Bytes> out(inputs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    Bytes& o = out[jobs[j].input];
    o.insert(o.end(), parts[j].begin(), parts[j].end());
  }
  return out;
}

Bytes deflate_raw(ByteView data) { return std::move(deflate_all({&data, 1})[0]); }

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
                                                      std::vector<Bytes>& storage) {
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
