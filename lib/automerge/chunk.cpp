#include "lib/automerge/chunk.h"

#include <libdeflate.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "lib/automerge/deflate_blocks.h"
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
// Data with almost no repeated strings (random identifiers, hashes) gains nothing from a
// longer search for matches, and costs the most time per byte there: its fastest level
// leaves it as small.
constexpr int kRandomDataLevel = 1;

// One compressor per level, made when first needed, and one output buffer: a thread
// compressing many pieces makes each once instead of once a piece (a compressor is a few
// hundred KiB of tables).
class Compressors {
 public:
  // Room for the worst-case output of `n` bytes, left uninitialised: only the part an output
  // takes is ever touched.
  std::span<std::uint8_t> room(libdeflate_compressor* c, std::size_t n) {
    const std::size_t bound = libdeflate_deflate_compress_bound(c, n);
    if (room_.size() < bound) room_.resize(bound);
    return {room_.data(), bound};
  }
  libdeflate_compressor* at(int level) {
    for (auto& [l, c] : made_) {
      if (l == level) return c.get();
    }
    std::unique_ptr<libdeflate_compressor, FreeCompressor> c(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
    return made_.emplace_back(level, std::move(c)).second.get();
  }

 private:
  std::vector<std::pair<int, std::unique_ptr<libdeflate_compressor, FreeCompressor>>> made_;
  Buffer room_;
};

Bytes deflate_one(ByteView in, int level, Compressors& compressors) {
  libdeflate_compressor* c = compressors.at(level);
  const std::span<std::uint8_t> room = compressors.room(c, in.size());
  const std::size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), room.data(), room.size());
  return Bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(n));
}

// Whether the data has almost no repeated 4-byte sequences, judged from its first 8 KiB.
bool looks_random(ByteView data) {
  const std::size_t n = std::min<std::size_t>(data.size(), 8192);
  if (n < 256) return false;
  std::array<std::uint32_t, 4096> seen;
  seen.fill(0xffffffffu);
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
  // Large inputs are compressed in pieces on a few threads, each piece a stream of its own
  // that is then made to continue into the next one, so each input is still one stream. A
  // piece starts without the 32 KiB before it, which costs about 1 % of the size at this
  // piece size; random data loses nothing by it and goes in smaller pieces.
  constexpr std::size_t kPiece = 256u << 10;
  constexpr std::size_t kRandomPiece = 64u << 10;
  struct Job {
    std::size_t input;
    std::size_t begin;
    std::size_t len;
    int level;
    bool last;
  };
  std::vector<Job> jobs;
  std::size_t total = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    total += inputs[i].size();
    const bool random = looks_random(inputs[i]);
    const std::size_t piece = random ? kRandomPiece : kPiece;
    for (std::size_t b = 0;; b += piece) {
      const std::size_t len = std::min(piece, inputs[i].size() - b);
      jobs.push_back({i, b, len, random ? kRandomDataLevel : kDeflateLevel, b + len == inputs[i].size()});
      if (jobs.back().last) break;
    }
  }
  // The largest first, so that no thread is left with a large piece at the end.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.len > b.len; });
  std::vector<Bytes> parts(jobs.size());
  std::vector<char> joinable(jobs.size(), 1);
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  const auto work = [&] {
    Compressors compressors;
    for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) {
      const Job& job = jobs[j];
      try {
        parts[j] = deflate_one(inputs[job.input].subspan(job.begin, job.len), job.level, compressors);
        if (!job.last) joinable[j] = make_continuable(parts[j]) ? 1 : 0;
      } catch (...) {
        const std::lock_guard lock(failure_lock);
        failure = std::current_exception();
      }
    }
  };
  constexpr std::size_t kParallelFrom = 256u << 10;
  const unsigned threads =
      total < kParallelFrom
          ? 1u
          : std::min<unsigned>({std::max(1u, std::thread::hardware_concurrency()), 4u,
                                static_cast<unsigned>(jobs.size())});
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (...) {
    // No thread to spare: the calling thread does the rest.
  }
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);

  // Back in input order; an input whose pieces could not be joined is compressed whole.
  std::vector<std::size_t> order(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) order[j] = j;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return jobs[a].input != jobs[b].input ? jobs[a].input < jobs[b].input : jobs[a].begin < jobs[b].begin;
  });
  std::vector<char> whole(inputs.size(), 0);
  std::vector<int> level(inputs.size(), kDeflateLevel);
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    whole[jobs[j].input] |= joinable[j] ? 0 : 1;
    level[jobs[j].input] = jobs[j].level;
  }
  std::vector<Bytes> out(inputs.size());
  for (const std::size_t j : order) {
    const std::size_t i = jobs[j].input;
    if (whole[i]) continue;
    if (out[i].empty()) {
      out[i] = std::move(parts[j]);
    } else {
      out[i].insert(out[i].end(), parts[j].begin(), parts[j].end());
    }
  }
  Compressors compressors;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (whole[i]) out[i] = deflate_one(inputs[i], level[i], compressors);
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
